// Screen layout and the signal windows: frames, titles, waveforms, marks,
// the cursor line and its readout, the change of active window.
#pragma once

#include <cstdint>

struct sigrec;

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
// Redraws the title band of each shown window whose changed mark (the * after
// the name) no longer agrees with its signal: after a command, an undo, a save.
void title_marks();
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

// The drag selection: frames a..b (a <= b) of window w, made by pressing,
// dragging and releasing the left button over the waveform.  It is drawn as
// a band inverted by XOR (over a spectrogram, its greys moved half the
// ramp) while its window is active, and answers "=" in the From/To dialog.
// A change of the entry's length (a cut, a paste, a load) drops it.
void sel_set(int w, long a, long b);
void sel_clear();
// True, with the frames, when window w has a selection.
bool sel_get(int w, long* a, long* b);
// Draws the band of the active window's selection, or takes it away; the
// band is an XOR figure like the cursor, remembered until taken away.
void sel_show();
void sel_hide();

// Helpers shared with scroll mode and the tests.
// Colour of channel j's strokes: wavcol - j, kept inside the palette 0..15.
int wave_colour(int j);
// Full scale for a resolution: 2^bits, 1 (nothing drawn) for bits <= 0.
long full_scale(int bits);
// Sampling rate used for times: adrate, or def_rate while adrate <= 0.
int win_rate(const sigrec& r);
// Digits of the duration in microseconds, minus one (0 for an empty entry).
int calc_tmag(const sigrec& r);
// Pixel column of frame s in the active window.
int mappix(long s);
// The two texts of window i's title band (sets its tmag).
void title_texts(int i, char* left, int nl, char* right, int nr);
// The cursor readout of the active window, as curstime writes it.
void curstext(char* out, int size);
