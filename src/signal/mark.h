// Letter marks and the From/To segment dialog.
#pragma once

int getmark(int k);
int newmark();
void blankmarks(int row);
const char* marktext(int i);
int getwinmrk(const char* prompt);
void ordmrk();
void markquery();
void ins_mark();
void ins_new_mark();
void del_mark();
void goto_mark();
// Blanks the marks of the active window and shows it again.
void blank_active();
void reset_marks();
