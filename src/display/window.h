// Screen layout and the signal windows: frames, titles, waveforms, marks,
// the cursor line and its readout, the change of active window.
#pragma once

extern int scrp0, scrp1, scrp2, ct_dp, curs_y, curs_h;
extern const char* ct_tu;
extern float ct_dt;
extern int markpix[32];
extern int curspnt, cursmin, cursmax, maximize, scrollbox, scroff;

void init_wind();
void windinit(int i);
void windpos(int i);
void showwindow(int i);
void outline_box(int i, int colour);
void title_box(int i);
void signal_box(int i);
void place_cursor(int i);
void showscrollbox(int i);
void activate_window(int i);
void curstime();
void update_cursor();
void update_mark(int k, int pos);
void chaw(int w);
void goto_samp(long s);
void showdata();
void showall();
void makescrn();
void reset_window();
