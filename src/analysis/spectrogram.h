// The short-time analysis behind a spectrogram: the lengths of an analysis,
// the window's coefficients, the power spectrum of one frame and the mean
// power of a run of frames, the rows of a picture column in dB, and grey
// levels as numbers.
//
// Pure kernels: caller-owned buffers, no globals, no messages, no screen.
// The view that draws spectrograms in the signal windows is
// display/spgview.
#pragma once
#include <algorithm>
#include <cstdint>

constexpr double SPG_RANGE = 70.0;  // default dB shown below the reference level
constexpr float SPG_MIN = -100.0f;  // level of a row without energy: always the floor

// How one column is analysed.
struct spgpar {
    int nwin;   // analysis length in frames: 4 ms or 30 ms at the rate, 4 ... 32768
    int nfft;   // transform length: the least power of two >= nwin and >= min(2 (rows - 1) / frac, SPG_ROWS_FFT)
    int emph;   // 1: first difference (high-frequency emphasis), 0: zero level removed
    int wtype;  // analysis window: 0 none, 1 Hamming, 2 Blackman
    bool operator==(const spgpar&) const = default;
};
// The analysis of a band of rows pixel rows for a signal at rate Hz
// (rate <= 0 counts as 10000, rows < 2 as 2) with the given emphasis and
// window type, the rows running from 0 Hz to frac times half the rate
// (0 < frac <= 1; anything else counts as 1).  The transform takes two
// bins a row up to SPG_ROWS_FFT points (a longer analysis window still gets
// a transform of its length); beyond that rows share bins.
constexpr int SPG_ROWS_FFT = 16384;
spgpar spg_param(int rate, int narrow, int rows, int emph, int wtype, double frac = 1.0);

// The step between the frames that are averaged into one column: half the
// analysis length (at least one frame).
inline long spg_hop(const spgpar& p) { return p.nwin > 1 ? p.nwin / 2 : 1; }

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

// The mean power spectrum of the count frames centred on c, c + hop, ...,
// c + (count - 1) hop (each as spg_frame takes it) into pw (p.nfft/2 + 1
// values).  work: p.nfft floats; acc: p.nfft/2 + 1 doubles, both
// overwritten.  Returns 0; 1 for a bad analysis, count < 1 or hop < 1 (pw
// untouched).
//
// A short window in a long transform (nwin^2 < nfft log2(nfft) / 2, nwin
// <= 128, nfft <= 8192) takes the mean from the frames' summed autocorrelations in
// double, one cosine sum per mean instead of a transform per frame; it
// then keeps, per thread, a table of nwin (nfft/4 + 4) doubles for the
// last analysis (about 160 kB for the wideband analysis at 10 kHz).
int spg_mean(const int16_t* data, long nframes, int stride, int zero, long c, long count, long hop,
             const spgpar& p, const float* win, float* work, double* acc, float* pw);

// Whether spg_mean takes the summed autocorrelations for analysis p.
bool spg_lag_form(const spgpar& p);
// Test seams: spg_lag_off true makes spg_mean transform every frame;
// spg_lag_simd picks the code of the autocorrelations: 2 the best the
// processor has, 1 AVX2 without fused multiply-adds, 0 plain loops (0 also
// makes spg_db take its plain loop, whose levels are the same to the bit).
extern bool spg_lag_off;
extern int spg_lag_simd;

// Rows of a column from a power spectrum of nfft/2 + 1 bins: out[r], r = 0
// (0 Hz) ... rows - 1 (frac times half the rate), is the level in dB (10
// log10, by spg_db) of the strongest bin k whose frequency is nearest to
// row r's (r = round(k (rows - 1) / (frac nfft/2)), halves up); bins above
// the top row are left out; SPG_MIN where that bin has no energy (< 1e-10)
// or the row has no bin.  nfft/2 frac >= rows - 1 gives every row at least
// one bin.
void spg_rows(const float* pw, int nfft, int rows, float* out, double frac = 1.0);
// The same in two steps, for many columns of one analysis: the bins of
// row r are first[r] ... first[r + 1] - 1 (first: rows + 1 values), and
// spg_rowmax takes the strongest of each row and its level.
void spg_rowbins(int nfft, int rows, double frac, int* first);
void spg_rowmax(const float* pw, const int* first, int rows, float* out);

// out[i] := 10 log10 p[i] (within 1e-4 dB), or SPG_MIN where p[i] < 1e-10;
// out may be p.
void spg_db(const float* p, int n, float* out);

// Grey level (0 .. levels - 1) of a row level l under the reference level
// top, the range dB below top being the darkest: (l - (top - range)) (levels
// - 1) / range rounded, halves up, in single precision, clamped; 0 for a
// row or a reference at SPG_MIN.  spg_greys does it for l[0 .. n-1].
inline int spg_grey(float l, float top, double range, int levels) {
    const float rg = range > 0 ? float(range) : float(SPG_RANGE);
    const float base = top - rg, k = float(levels - 1) / rg;
    const float v = std::clamp((l - base) * k + 0.5f, 0.0f, float(levels > 1 ? levels - 1 : 0));
    return l <= SPG_MIN || top <= SPG_MIN ? 0 : int(v);
}
void spg_greys(const float* l, int n, float top, double range, int levels, uint8_t* out);
