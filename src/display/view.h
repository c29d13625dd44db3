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
// The mouse wheel: pans the active view a tenth of its width (dir -1 back,
// 1 on); zooms in (dir 1, half the span) or out (dir -1, twice the span)
// around frame f, which keeps its place in the window.
void wheel_pan(int dir);
void wheel_zoom(int dir, long f);
void windquery();
void window_new();
void window_close();
void window_scroll();
void window_max();
void window_dup();
void window_up();
void windswap(int a, int b);
void reset_view();
