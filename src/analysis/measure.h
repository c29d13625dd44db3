// The measurements of a segment as values: what CALCULATE shows, callable
// without the screen (the batch program and the measurement table use
// them too).  Each takes the segment's samples s[0], s[stride], ... (n
// frames of one channel, 16-bit about the zero level), the rate and the
// settings it needs, and returns its figures with a status; nothing is
// shown and nothing in the signal changes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/formant.h"
#include "analysis/pitch.h"

// Why a measurement has no figures (ok: it has).
enum class meas_status {
    ok, no_points, too_many, too_few, bad_order, singular,
    no_memory,         // the coefficient (or moments) array
    no_sample_memory,  // the sample array of LPC
    no_energy, one_bin,
    stopped            // the caller's tick said stop
};

// Long measurements say how far they have got: tick(done) with done in
// 0 .. 1, every MEAS_TICK_FRAMES frames or so; true stops the measurement,
// which then returns the status stopped and no figures.  An empty tick is
// never called.  The figures do not depend on whether a tick is given.
using meas_tick = std::function<bool(double)>;
constexpr long MEAS_TICK_FRAMES = 1L << 20;

// The text CALCULATE shows for a status (empty for ok).
const char* meas_text(meas_status st);

struct rms_result {
    meas_status st = meas_status::ok;
    double rms = 0, dc = 0;  // about the zero level; rms about the mean
    int min = 0, max = 0;    // raw sample values
    long n = 0;
};
rms_result measure_rms(const int16_t* s, long n, int stride, int zero, const meas_tick& tick = {});

struct duration_result {
    long frames = 0;
    double value = 0;          // in unit
    const char* unit = "msec"; // "msec", or "sec" from 10 s on
};
duration_result measure_duration(long frames, int rate);

// Linear prediction of the segment as CALCULATE LPC and Area show it:
// the segment reader's emphasis and window, autoc in single precision.
struct lpc_result {
    meas_status st = meas_status::ok;
    int p = 0;
    std::vector<float> a;      // a[0 .. p]
    std::vector<float> k;      // reflection coefficients k[0 .. p-1]
    float err = 0;
};
// order <= 0: rate / 1000 + 2.  Limits: 1 .. 32767 points, order 1 .. 50
// and at most n.
// The size and order checks alone (ok, no_points, too_many, bad_order),
// and the order they settle on in *p.
meas_status lpc_check(long n, int rate, int order, int* p);
// The LPC order: order when it is above 0, else rate / 1000 + 2.
int lpc_auto_order(int order, int rate);
lpc_result measure_lpc(const int16_t* s, long n, int stride, int zero, int rate, int order, int emph, int wtype);
// Acoustic-tube section areas from the lips inward (A_0 = 1): p values.
std::vector<float> tube_areas(const lpc_result& r);
// The same areas from the p reflection coefficients k[0 .. p-1] (k[p-1]
// the coefficient of order p, the lips' section), unrounded: area[i - 1] =
// A_i = A_(i-1) (1 + k) / (1 - k), k = k[p-i], each ratio rounded to float.
void tube_products(const float* k, int p, double* area);

struct formants_result {
    meas_status st = meas_status::ok;
    int p = 0;
    std::vector<formant> f;    // by frequency
};
// Formants of the segment from the roots of its predictor polynomial
// (formant_method), same limits and order choice as measure_lpc.
formants_result measure_formants(const int16_t* s, long n, int stride, int zero, int rate, int order, int emph,
                                 int wtype);

struct moments_result {
    meas_status st = meas_status::ok;
    double mean = 0, sd = 0, skew = 0, kurt = 0;  // kHz, kHz, normalised 3rd, excess 4th
};
// Limits: 2 .. 16384 points.  wtype 0 none, 1 Hamming, else Blackman.
moments_result measure_moments(const int16_t* s, long n, int stride, int zero, int rate, int wtype, int emph);

struct pitch_result {
    meas_status st = meas_status::ok;  // too_few: shorter than one frame
    pitch_stats stats;
};
pitch_result measure_pitch(const int16_t* s, long n, int stride, int zero, int rate, double floor, double ceiling,
                           const meas_tick& tick = {});
