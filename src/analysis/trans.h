// Spectra of a segment and the linear-prediction error (TRANSFORM menu),
// and the pieces the measurements share with them: the segment reader, the
// analysis windows, the dB conversion and the storage of a spectrum.
//
// Owns the TRANSFORM settings (ftspc, ftpad); the analysis settings lpnco,
// lpwnt and lphfe are the SET menu's (audio/setup.h).  A spectrum is stored in the clip
// as kind 1: N/2 frames plus the end frame, point j the level at j*fs/N, a
// sample value v meaning v / ftdbsc + ftdbof decibels.  With both spectra
// channel 0 holds the FFT and channel 1 the LPC spectrum.
#pragma once
#include "analysis/rfft.h"

#include <cstdint>

#include "audio/setup.h"  // lpnco, lpwnt, lphfe, fmwnt, fmhfe

// A spectrum sample v stands for v / ftdbsc + ftdbof decibels.
extern double ftdbof;  // dB offset of stored spectra (60.0)
extern double ftdbsc;  // stored units per dB (32767 / 60)

extern int ftspc;       // 1 FFT only, 2 LPC only, 3 both
extern int ftpad;       // extra doublings of the transform length (0..9)
extern long nfft_max;   // largest transform length (2^30)

// Test seam: when set to k > 0, the k-th following analysis work-array
// allocation fails.
extern int anal_alloc_fail;

void transform();
void calc_ft();
void lpeseg();

// Spectrum of the active signal's frames from mark m1 up to mark m2 into
// entry row (not the active one).  Returns 1 when a spectrum was stored.
int fourier_transform(int row, int m1, int m2);
// Replaces frames mark m1 .. mark m2 of entry row, each channel on its own,
// by their adaptive-lattice prediction error; asks for the order.
void lperr(int row, int m1, int m2);

// x[0 .. n-1] := the n samples s[0], s[stride], ... with the zero level
// removed (emph 0) or as first differences (x[0] = 0), then windowed.
void get_data(float* x, const int16_t* s, long n, int zero, int emph, int wtype, int stride = 1);
// Multiplies x[0 .. n-1] by window type 1 (Hamming) or 2 (Blackman), the
// cosine argument running from -pi to pi over the n points (a single point
// gets weight 1); other types leave x unchanged.
void window(float* x, long n, int wtype);
// 20 log10 v for v > 0.0001, else -80.
double db(double v);
// Turns a packed spectrum of length 2h into h + 1 dB magnitudes in place
// (x[0] at 0 Hz ... x[h] at half the rate); returns their sum.  With pr it
// reports its progress (see rfft.h) and stops when told to, setting
// *stopped (x is then half converted).
double dbmag(float* x, long h, const rfft_progress* pr = nullptr, bool* stopped = nullptr);
// out[start + i*stride] := clamp(floor((v[i] - offset) * scale + 0.5)) for
// i < count, clamped to -32768 .. 32767.
void put_data(const float* v, int16_t* out, long count, long start, long stride, double scale, double offset);
// Transform length for n points: the power of two covering n, pad more
// doublings (for pad 1 .. 15), never above nmax; within nmax, at least
// p + 1 when an LPC polynomial of order p is transformed, and at least 2.
// Below n when nmax is.
long fft_length(long n, int p, int pad, long nmax);
// Stores the spectra of an n-point segment as the samples of a spectrum
// (h + 1 points per channel, a value v meaning v / dbsc + dbof dB): which
// bit 0, the FFT levels fdb into channel 0; bit 1, the LPC spectrum into
// the next channel, from adb, the dB of the transformed predictor
// polynomial |A|.  fdb and adb are h + 1 levels as dbmag leaves them, fsum
// and asum the sums it returned (fsum is needed for the LPC spectrum even
// when the FFT levels are not stored: their average sets its level).  The
// FFT levels are corrected for the number of points (db(n) - 35.1); the
// LPC model spectrum 1/|A|^2 is shifted by (fsum + asum) / h.
void spectrum_store(int16_t* out, int which, long n, long h, const float* fdb, double fsum, const float* adb,
                    double asum, double dbof, double dbsc);
// The n samples v[0], v[stride], ... replaced by their prediction error
// through a p-stage adaptive lattice (streak), each stored as
// zero + error in its low 16 bits; st is the lattice's p + 1 floats of
// state, zeroed by the caller before the first sample.  With pr it reports
// its progress from pr->from to pr->to and stops when told to: true then
// (the run is half done), false when it went through.
bool lp_error(int16_t* v, long n, long stride, int zero, int p, float* st, const rfft_progress* pr = nullptr);

// The LPC order for a signal at rate adrate (lpnco, or adrate/1000 + 2).
int lpc_order(int adrate);
// Work array of n floats, or null (also through anal_alloc_fail).
float* anal_alloc(long n);
void reset_trans();
