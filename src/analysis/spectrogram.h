// Spectrograms: a signal window's view drawn as its short-time spectrum,
// time across, frequency upward from 0 Hz at the bottom to half the rate at
// the top, level as a grey ramp from the floor (70 dB below the view's
// loudest) to white.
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
// The kernel (spg_param, spg_wintab, spg_frame, spg_rows) is pure: caller-
// owned buffers, no globals, no messages.  Only the first channel of a
// multichannel signal is analysed.
#pragma once
#include <cstdint>

#include "signal/edit.h"

extern int spg_on[NWIN];      // 1: window i shows its spectrogram (F7)
extern int spg_narrow[NWIN];  // 1: narrowband (30 ms), 0: wideband (4 ms) (F8)

constexpr double SPG_RANGE = 70.0;  // dB shown below the reference level
constexpr float SPG_MIN = -100.0f;  // level of a row without energy: always the floor

// How one column is analysed.
struct spgpar {
    int nwin;   // analysis length in frames: 4 ms or 30 ms at the rate, 4 ... 32768
    int nfft;   // transform length: the least power of two >= nwin and >= 2 (rows - 1)
    int emph;   // 1: first difference (high-frequency emphasis), 0: zero level removed
    int wtype;  // analysis window: 0 none, 1 Hamming, 2 Blackman
    bool operator==(const spgpar&) const = default;
};
// The analysis of a band of rows pixel rows for a signal at rate Hz
// (rate <= 0 counts as 10000, rows < 2 as 2) with the given emphasis and
// window type.
spgpar spg_param(int rate, int narrow, int rows, int emph, int wtype);

// The settings of linear prediction that the spectrogram follows: emphasis
// (lphfe) and window type (lpwnt).
int spg_emph();
int spg_wtype();

// w[0 .. n-1]: the coefficients of window type wtype over n points, t running
// from -pi to pi (Hamming 0.53836 + 0.46164 cos t, Blackman 0.42 + 0.5 cos t
// + 0.08 cos 2t, each rounded to single precision; any other type all 1).
void spg_wintab(float* w, int n, int wtype);

// The power spectrum of the frame of p.nwin frames centred on frame c:
// frames c - nwin/2 ... c - nwin/2 + nwin - 1 of data (frame k is data[k *
// stride], 0 <= k < nframes; frames outside read as the zero level), the
// zero level removed or first-differenced (each frame minus the one before
// it, also across the frame's first edge), multiplied by win[0 .. nwin-1],
// padded with zeros to p.nfft and transformed.
//   work: p.nfft floats, overwritten.  pw: out, p.nfft/2 + 1 values, pw[k] =
//   |X(k)|^2 unscaled, bin k at k * rate / nfft.
// Returns 0; 1 when p is not a valid analysis or stride < 1 (pw untouched).
int spg_frame(const int16_t* data, long nframes, int stride, int zero, long c, const spgpar& p,
              const float* win, float* work, float* pw);

// Rows of a column from a power spectrum of nfft/2 + 1 bins: out[r], r = 0
// (0 Hz) ... rows - 1 (half the rate), is the level in dB (10 log10) of the
// strongest bin k whose frequency is nearest to row r's (r = round(k (rows
// - 1) / (nfft/2))); SPG_MIN where that bin has no energy (< 1e-10).
// nfft/2 >= rows - 1 gives every row at least one bin.
void spg_rows(const float* pw, int nfft, int rows, float* out);

// Grey level (0 .. GREYS-1) of a row level l under the reference level top.
int spg_grey(float l, float top);

// Whether window i shows a spectrogram now: switched on and holding a
// waveform (not a spectrum, not empty).
int spg_shows(int i);
// F7: the active window between waveform and spectrogram (a spectrum or an
// empty window beeps); F8: wideband and narrowband (beeps unless the window
// shows a spectrogram).  Both redraw the active window.
void spg_toggle();
void spg_band();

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
struct spgcounts {
    long transforms;
    long columns[NWIN + 1];
};
extern spgcounts spg_count;
// The kept level of column j, row r (0 = bottom) of window i's image (NWIN:
// scroll mode), or SPG_MIN outside it; and its reference level.
float spg_level(int i, int j, int r);
float spg_top(int i);

void reset_spectrogram();
