// Built-in texts (usage, help screen, help file) and the information box.
#pragma once

extern int ibx1, iby1, ibx2, iby2, ibss;
[[noreturn]] void helptext();
[[noreturn]] void usage();
void showhelp();
int ib_open(int w, int h);
void ib_text(int x, int y, const char* text);
void ib_close();
void reset_help();
