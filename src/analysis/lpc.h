// Linear-prediction kernels: autocorrelation with the Levinson-Durbin
// solution, an adaptive lattice filter, and a spectral peak picker.
//
// Contract: pure functions over arrays the caller owns and sizes; nothing
// is allocated, nothing is shown; failure is a return code.
#pragma once

#include <cstdint>

// Autocorrelation of x[0 .. n-1] to lag p and the order-p predictor.
//   in:  x[0 .. n-1], p >= 1
//   out: a[0 .. p] (a[0] = 1), the prediction-error filter
//        A(z) = sum a[i] z^-i; *err the final prediction error;
//        k[0 .. p-1] the reflection coefficients (k[m-1] of order m, with
//        k_m = -(sum_{i<m} a_i r_{m-i}) / E_{m-1}); r[0 .. p] the lags.
// The lag sums are accumulated in double and stored rounded to float.
// Returns 0, or 1 when the matrix is singular: r[0] <= 0, or a prediction
// error at any order that is not positive or not a number (*err then holds
// that error, a and k what was computed up to that order).
int autoc(int64_t n, const float* x, int p, float* a, float* err, float* k, float* r);

// One sample through a p-stage adaptive lattice.  st[0 .. p] is the state the
// caller keeps between calls, zeroed before the first.  Each stage takes its
// reflection coefficient from the current sample alone (harmonic mean of the
// forward and the delayed backward error).  Returns the forward error of the
// last stage, truncated toward zero; with p = 0 the sample itself.
int streak(int s, int p, float* st);

// Peaks of a linear power spectrum y[0 .. n-1] sampled at 0, df, 2 df, ...
// with df = fs / (2n).  Each maximum at a point 2 ... n-3 gets a parabola
// through it and its neighbours; a peak is stored when the parabola opens
// downward: fq its vertex (Hz), bw its width at half the peak value (Hz).
// At most maxpk peaks are stored, further maxima are ignored.  Returns the
// number stored.
int findpk(const float* y, int n, double fs, float* fq, float* bw, int maxpk);
