// Scroll mode: one frame per pixel column, paged and scrolled sideways.
#pragma once

extern int scrollmode, scrollrate;
void showwave(int w);
void setup_sm();
void showwindow_sm();
void ins_mark_sm();
void ins_new_mark_sm();
void del_mark_sm();
void goto_mark_sm();
void pan_left_sm();
void pan_right_sm();
void window_edit();
void reset_showwave();
