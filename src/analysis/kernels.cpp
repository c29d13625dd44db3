// The analysis kernels that the TRANSFORM and CALCULATE commands and the
// spectrogram share: the segment reader get_data, the analysis windows, the
// dB conversion, the storage of a spectrum as samples (put_data and the
// levels of a whole spectrum, spectrum_store), the LP error of a run of
// samples (lp_error) and the work-array allocator (declared in trans.h).  Pure functions over caller-owned
// arrays: no globals but the allocation test seam, no messages.
#include "analysis/trans.h"
#include "analysis/lpc.h"
#include "signal/report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

int anal_alloc_fail = 0;
// The encoding of stored spectra, shared by the spectra that write it and
// the plot-file writer that reads it back as decibels.
double ftdbof = 60.0;
double ftdbsc = 32767.0 / 60.0;

namespace {
constexpr double tpi = 6.2831853;
// Window table, indexed by window type: cosine-series coefficients.
constexpr double wcoef[3][3] = {{1.0}, {0.53836, 0.46164}, {0.42, 0.5, 0.08}};
constexpr int ncoef[3] = {1, 2, 3};
}  // namespace

float* anal_alloc(long n) {
    if (anal_alloc_fail > 0 && --anal_alloc_fail == 0) return nullptr;
    if (n < 1) n = 1;
    return new (std::nothrow) float[static_cast<size_t>(n)];
}

namespace {
// float(v) when v is only known to within err: the float nearest to v, or
// false when v lies so near a midpoint between two floats that the error
// could put the exact value on the other side.  The midpoints lie half a
// spacing from the float (2^(E-24) for exponent E; below a power of two,
// where the spacing halves, 2^(E-25)).
inline bool float_within(double v, double err, float* out) {
    const float f = float(v);
    uint32_t b;
    std::memcpy(&b, &f, 4);
    const int e = int((b >> 23) & 0xFF);
    if (e < 2 || e == 0xFF) return false;  // zero, tiny, or not finite
    const int E = e - 127 - ((b & 0x7FFFFF) == 0 ? 25 : 24);
    const uint64_t hb = uint64_t(E + 1023) << 52;
    double half;
    std::memcpy(&half, &hb, 8);
    if (std::fabs(v - double(f)) + err >= half) return false;
    *out = f;
    return true;
}

// The weight of window type wtype at argument t, as the direct formula
// computes it: c[0] + c[1] cos t (+ c[2] cos 2t).
inline double wexact(const double* c, int nc, double t) {
    double w = c[0];  // c[0] * cos(0): cos(0) is exactly 1
    for (int k = 1; k < nc; ++k) w += c[k] * std::cos(k * t);
    return w;
}
}  // namespace

void window(float* x, long n, int wtype) {
    if (wtype < 1 || wtype > 2) return;
    if (n == 1) return;  // a single point: weight 1 (the cosine's argument would be 0/0)
    const double* c = wcoef[wtype];
    const int nc = ncoef[wtype];
    // The window is symmetric: point n-1-i has the argument -t of point i
    // (the same value negated exactly), and cos(-t) = cos(t), so each weight
    // serves both halves.  cos t runs by rotation from a cosine and sine
    // taken afresh every 32 points (error below 1e-13); each weight is
    // rounded to float from it unless it lies within 1e-12 of a rounding
    // midpoint, where the direct formula decides, so every weight is the
    // float the direct formula gives.
    const double step = tpi / double(n - 1);
    const double cd = std::cos(step), sd = std::sin(step);
    double C = 1, S = 0;
    for (long i = 0, j = n - 1; i <= j; ++i, --j) {
        const double t = (double(i) - double(n - 1) / 2) * tpi / double(n - 1);
        if ((i & 31) == 0) {
            C = std::cos(t);
            S = std::sin(t);
        } else {
            const double c2 = C * cd - S * sd;
            S = S * cd + C * sd;
            C = c2;
        }
        const double wa = nc == 2 ? c[0] + c[1] * C : c[0] + c[1] * C + c[2] * (2 * C * C - 1);
        float w;
        if (!float_within(wa, 1e-12, &w)) w = float(wexact(c, nc, t));
        x[i] *= w;
        if (j != i) x[j] *= w;
    }
}

void get_data(float* x, const int16_t* s, long n, int zero, int emph, int wtype, int stride) {
    if (n <= 0) return;
    if (emph) {
        x[0] = 0;
        for (long i = 1; i < n; ++i) x[i] = float(s[i * stride] - s[(i - 1) * stride]);
    } else {
        for (long i = 0; i < n; ++i) x[i] = float(s[i * stride] - zero);
    }
    if (wtype > 0) window(x, n, wtype);
}

double db(double v) { return v > 0.0001 ? 20 * std::log10(v) : -80.0; }

namespace {
// 10 log10 s for s > 0 and normal, to within 1e-11 dB: s = 2^e (1 + f),
// f split at its top 7 bits into k / 128 and the rest; ln(1 + f) =
// ln(1 + k/128) + ln(1 + r) with r = (f - k/128) / (1 + k/128), |r| < 1/128,
// from a table of 128 logarithms and reciprocals and the series of
// ln(1 + r) to r^6.
struct log_table {
    double ln[129], inv[129];
    log_table() {
        for (int k = 0; k <= 128; ++k) {
            ln[k] = std::log1p(k / 128.0);
            inv[k] = 1 / (1 + k / 128.0);
        }
    }
};
inline double db_power_fast(double s) {
    static const log_table tab;
    uint64_t b;
    std::memcpy(&b, &s, 8);
    const int e = int((b >> 52) & 0x7FF) - 1023;
    const int k = int((b >> 45) & 0x7F);
    const uint64_t mb = (b & 0xFFFFFFFFFFFFFull) | 0x3FF0000000000000ull;  // 1 + f
    double m;
    std::memcpy(&m, &mb, 8);
    const double r = (m - (1 + k / 128.0)) * tab.inv[k];
    const double l1 = r * (1 + r * (-0.5 + r * (1.0 / 3 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6))))));
    const double ln = double(e) * 0.69314718055994531 + tab.ln[k] + l1;
    return ln * 4.3429448190325182;  // 10 / ln 10
}
}  // namespace

double dbmag(float* x, long h, const rfft_progress* pr, bool* stopped) {
    // The levels at 0 Hz and at half the rate are real parts: their size,
    // not their sign, is the level.
    x[0] = float(db(std::fabs(double(x[0]))));
    const float top = float(db(std::fabs(double(x[1]))));
    double sum = x[0];
    // In pieces, between which a long spectrum shows its progress and can
    // be stopped.
    constexpr long CHUNK = 1L << 16;
    for (long j0 = 1; j0 < h; j0 += CHUNK) {
        const long j1 = std::min(h, j0 + CHUNK);
        for (long j = j0; j < j1; ++j) {
            // The squares of two floats are exact in double and their sum is
            // rounded once, so sqrt of it is the magnitude hypot gives.  The
            // level comes from a fast logarithm unless it lies within 1e-9 dB
            // of a float rounding midpoint (or near the -80 dB floor), where
            // db() decides: every level is the float db() gives.
            const double re = x[2 * j], im = x[2 * j + 1];
            const double p = re * re + im * im;
            float v;
            if (!(p > 2e-8 && p < 1e300) || !float_within(db_power_fast(p), 1e-9, &v)) v = float(db(std::sqrt(p)));
            x[j] = v;
            sum += v;
        }
        if (pr && progress(pr->name, pr->from + (pr->to - pr->from) * double(j1) / double(h))) {
            if (stopped) *stopped = true;
            return 0;
        }
    }
    x[h] = top;
    return sum + top;
}

void put_data(const float* v, int16_t* out, long count, long start, long stride, double scale, double offset) {
    for (long i = 0; i < count; ++i) {
        // floor, clamped to the 16-bit range, without the library's floor
        // (a call at the build's baseline): values beyond the range clamp
        // before they are truncated, and truncation toward zero is floor
        // once a negative value with a fraction is taken one lower.
        const double y = (double(v[i]) - offset) * scale + 0.5;
        int q;
        if (!(y == y)) q = -32768;  // not a number
        else if (y <= -32768.0) q = -32768;
        else if (y >= 32767.0) q = 32767;
        else {
            q = int(y);
            if (double(q) > y) --q;
        }
        out[start + i * stride] = int16_t(q);
    }
}

long fft_length(long n, int p, int pad, long nmax) {
    long N = 1;
    while (N < n && N < nmax) N *= 2;
    if (pad >= 1 && pad <= 15)
        for (int i = 0; i < pad && N < nmax; ++i) N *= 2;
    while (N < p + 1 && N < nmax) N *= 2;
    if (N < 2 && N < nmax) N = 2;
    return N;
}

void spectrum_store(int16_t* out, int which, long n, long h, const float* fdb, double fsum, const float* adb,
                    double asum, double dbof, double dbsc) {
    const int nch = (which & 1) + ((which >> 1) & 1);
    if (nch == 0) return;
    const double g = db(double(n)) - 35.1;  // level correction for the number of points
    if (which & 1) put_data(fdb, out, h + 1, 0, nch, dbsc, g + dbof);
    if (which & 2) {
        // The model spectrum 1/|A|^2 is the negated dB of A, shifted by the
        // mean of both spectra's levels to the FFT spectrum's average level.
        const double M = (fsum + asum) / double(h);
        put_data(adb, out, h + 1, (which & 1) ? 1 : 0, nch, -dbsc, M - (g + dbof));
    }
}

bool lp_error(int16_t* v, long n, long stride, int zero, int p, float* st, const rfft_progress* pr) {
    // In pieces, between which a long signal shows its progress and can be
    // stopped.
    constexpr long CHUNK = 1L << 16;
    for (long i0 = 0; i0 < n; i0 += CHUNK) {
        const long i1 = std::min(n, i0 + CHUNK);
        for (long i = i0; i < i1; ++i) {
            int16_t& s = v[i * stride];
            const int e = streak(s - zero, p, st);
            s = int16_t(uint16_t(unsigned(e + zero) & 0xFFFFu));
        }
        if (pr && progress(pr->name, pr->from + (pr->to - pr->from) * double(i1) / double(n))) return true;
    }
    return false;
}
