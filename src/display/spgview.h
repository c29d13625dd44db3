// Spectrograms in the signal windows: a window's view drawn as its
// short-time spectrum, time across, frequency upward from 0 Hz at the
// bottom to the top frequency (half the rate unless SET Spectrogram says
// less), with ticks every so many kHz at the left edge, level as a grey
// ramp from the floor (by default 70 dB below the view's loudest) to white
// (or the other way round, dark on light).  A column that stands for a hop
// of frames or more shows the mean power of the analysis frames whose
// centres lie in it, on a grid of half the analysis length.
//
// Owns which windows show a spectrogram and in which band (spg_on,
// spg_narrow), the image kept per window and the image of scroll mode.  An
// image column is kept together with the frames it was computed from and a
// hash of their samples, so a redraw computes only the columns whose frames
// or samples changed: a cursor move, a mark, a message or a change of the
// active window draw nothing of it, a redraw of an unchanged window copies
// the kept image, and an edit is seen by the hash without any command
// having to report it.
//
// The analysis itself is the pure kernel of analysis/spectrogram.  Only the
// first channel of a multichannel signal is analysed.
#pragma once

#include "analysis/spectrogram.h"
#include "signal/edit.h"

extern int spg_on[NWIN];      // 1: window i shows its spectrogram (F7)
extern int spg_narrow[NWIN];  // 1: narrowband (30 ms), 0: wideband (4 ms) (F8)
extern int spg_fmt[NWIN];     // 1: the formant track over the spectrogram (F9)
extern int spg_pitch[NWIN];   // 1: the pitch contour over the spectrogram (F10)

// The settings of linear prediction that the spectrogram follows: emphasis
// (lphfe) and window type (lpwnt).
int spg_emph();
int spg_wtype();
// The settings of SET Spectrogram: the top row's share of half the rate
// for a signal at rate Hz (spgtop, at most 1), and the dB range shown
// below the reference level (spgrange).
double spg_frac(int rate);
double spg_range();
// Columns at the band's left edge that may carry the frequency ticks and
// their figures.
constexpr int SPG_TICKW = 5 + 7 * 8;

// Whether window i shows a spectrogram now: switched on and holding a
// waveform (not a spectrum, not empty).
int spg_shows(int i);
// F7: the active window between waveform and spectrogram (a spectrum or an
// empty window beeps); F8: wideband and narrowband (beeps unless the window
// shows a spectrogram).  Both redraw the active window.
void spg_toggle();
void spg_band();
// F9: the formant track, F10: the pitch contour over the active window's
// spectrogram on and off (a window without a spectrogram beeps).  The
// formant track is F1-F4 of each pixel column as points, from the roots of
// the predictor polynomial (analysis/formant: the SET LPC order, window
// and emphasis) of the 25 ms around the column's centre frame; the pitch
// contour is a line of each column's F0 (analysis/pitch, a short track
// around the column's centre, SET Pitch's floor and ceiling) on its own
// scale from floor to ceiling, marked in Hz at the right edge.  Both
// follow zoom, pan, scroll mode and edits, and like the image compute
// only columns whose frames or samples changed.
void spg_ftoggle();
void spg_ptoggle();
// The kept track of window i (NWIN: scroll mode) at column j: formant k
// (0 = F1) in Hz, 0 where the column has fewer; the F0 in Hz, 0 where
// unvoiced; -1 where nothing is kept.
float spg_formant(int i, int j, int k);
float spg_f0(int i, int j);

// Draws window i's spectrogram into its signal area (the band of
// signal_box), from the kept image where it still holds.
void spg_draw(int i);
// Scroll mode: columns xoff ... xoff + n - 1 of the page starting at frame
// page, one frame per column, in rows top ... bottom.  The kept image moves
// with the page, so after a page shift only the new columns are computed.
// full: the whole page is drawn, which fixes the reference level; the
// columns of a shift take the reference of the last full draw, so they match
// the columns shifted on the screen.
void spg_draw_sm(int page, int xoff, int n, int top, int bottom, int full);

// The frequency in Hz at screen point (x, y) when it lies on the active
// window's spectrogram (normal or scroll display), else -1.
double spg_freq_at(int x, int y);

// Counts for the tests: transforms computed, and columns computed for each
// window's image (entry NWIN: the scroll-mode image).
// Also the track columns computed (formants, pitch) and track points drawn.
struct spgcounts {
    long transforms;
    long columns[NWIN + 1];
    long fpoints, ppoints, drawn;
};
extern spgcounts spg_count;
// The kept level of column j, row r (0 = bottom) of window i's image (NWIN:
// scroll mode), or SPG_MIN outside it; and its reference level.
float spg_level(int i, int j, int r);
float spg_top(int i);

void reset_spectrogram();
