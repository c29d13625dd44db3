// VIEW and WINDOW commands: zoom, pan, segment views, window management.
#pragma once

void viewquery();
void viewall();
void viewclp();
void viewseg();
void pan();
void pan_left();
void pan_right();
void zoom();
void zoom_in();
void zoom_out();
void windquery();
void window_new();
void window_close();
void window_scroll();
void window_max();
void window_dup();
void window_up();
void windswap(int a, int b);
void reset_view();
