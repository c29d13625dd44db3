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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/cpu.h"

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

// The weight from cos t: c[0] + c[1] cos t (+ c[2] (2 cos^2 t - 1)).
inline double wfrom(const double* c, int nc, double C) {
    return nc == 2 ? c[0] + c[1] * C : c[0] + c[1] * C + c[2] * (2 * C * C - 1);
}

// The window's points run in blocks of WB: cos t of point i0 + k is
// C0 cos(k d) - S0 sin(k d) from the block's own cosine and sine C0, S0
// and a table of cos(k d), sin(k d), so no point waits for the one before.
constexpr int WB = 32;
struct wblock {
    const double* c;
    int nc;
    double ck[WB], sk[WB];
};

// Point i of block i0 (C0, S0) by the direct formula where the fast value
// lies too near a rounding midpoint.
inline float wpoint(const wblock& b, long i0, long i, double C0, double S0, double t0step, double tbase) {
    const int k = int(i - i0);
    const double C = C0 * b.ck[k] - S0 * b.sk[k];
    float w;
    if (!float_within(wfrom(b.c, b.nc, C), 1e-12, &w)) w = float(wexact(b.c, b.nc, (double(i) - tbase) * t0step));
    return w;
}

#if defined(__x86_64__)
// float_within for four values at once: the floats nearest to v, and a
// mask of four bits, set for the lanes whose float is certain.
__attribute__((target("avx2"))) inline int float_within4(__m256d v, double err, __m128* out) {
    const __m128 f = _mm256_cvtpd_ps(v);
    const __m128i b = _mm_castps_si128(f);
    const __m128i e = _mm_and_si128(_mm_srli_epi32(b, 23), _mm_set1_epi32(0xFF));
    const __m128i mant0 = _mm_cmpeq_epi32(_mm_and_si128(b, _mm_set1_epi32(0x7FFFFF)), _mm_setzero_si128());
    // 2^(E-127) as a float from the exponent alone, then the half spacing
    // 2^-24 of it (2^-25 at a power of two).
    const __m128 pw = _mm_castsi128_ps(_mm_slli_epi32(e, 23));
    const __m128 sc = _mm_blendv_ps(_mm_set1_ps(0x1p-24f), _mm_set1_ps(0x1p-25f), _mm_castsi128_ps(mant0));
    const __m256d half = _mm256_cvtps_pd(_mm_mul_ps(pw, sc));
    const __m256d dist = _mm256_add_pd(
        _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(v, _mm256_cvtps_pd(f))), _mm256_set1_pd(err));
    const __m128i eok = _mm_and_si128(_mm_cmpgt_epi32(e, _mm_set1_epi32(1)),
                                      _mm_xor_si128(_mm_cmpeq_epi32(e, _mm_set1_epi32(0xFF)), _mm_set1_epi32(-1)));
    const int near = _mm256_movemask_pd(_mm256_cmp_pd(dist, half, _CMP_LT_OQ));
    *out = f;
    return near & _mm_movemask_ps(_mm_castsi128_ps(eok));
}

// Points i .. of block i0 four at a time while they and their mirrors
// n-1-i stay apart; returns the first point left for the plain loop.
__attribute__((target("avx2"))) long window_block_avx2(float* x, long n, const wblock& b, long i0, long i1,
                                                        double C0, double S0, double t0step, double tbase) {
    long i = i0;
    const __m256d c0 = _mm256_set1_pd(C0), s0 = _mm256_set1_pd(S0);
    const __m256d k0 = _mm256_set1_pd(b.c[0]), k1 = _mm256_set1_pd(b.c[1]);
    const __m256d k2 = _mm256_set1_pd(b.nc > 2 ? b.c[2] : 0.0);
    for (; i + 4 <= i1 && 2 * i < n - 7; i += 4) {
        const int k = int(i - i0);
        const __m256d C = _mm256_sub_pd(_mm256_mul_pd(c0, _mm256_loadu_pd(b.ck + k)),
                                        _mm256_mul_pd(s0, _mm256_loadu_pd(b.sk + k)));
        __m256d wa = _mm256_add_pd(k0, _mm256_mul_pd(k1, C));
        if (b.nc > 2)
            wa = _mm256_add_pd(wa, _mm256_mul_pd(k2, _mm256_sub_pd(_mm256_mul_pd(_mm256_add_pd(C, C), C),
                                                                   _mm256_set1_pd(1.0))));
        __m128 w;
        if (float_within4(wa, 1e-12, &w) != 15) {
            alignas(16) float l[4];
            _mm_store_ps(l, w);
            for (int q = 0; q < 4; ++q) l[q] = wpoint(b, i0, i + q, C0, S0, t0step, tbase);
            w = _mm_load_ps(l);
        }
        const long j = n - 1 - i - 3;  // the mirrors n-1-i-3 .. n-1-i, in reverse
        _mm_storeu_ps(x + i, _mm_mul_ps(_mm_loadu_ps(x + i), w));
        _mm_storeu_ps(x + j, _mm_mul_ps(_mm_loadu_ps(x + j), _mm_shuffle_ps(w, w, _MM_SHUFFLE(0, 1, 2, 3))));
    }
    return i;
}
#endif
}  // namespace

void window(float* x, long n, int wtype) {
    if (wtype < 1 || wtype > 2) return;
    if (n == 1) return;  // a single point: weight 1 (the cosine's argument would be 0/0)
    // The window is symmetric: point n-1-i has the argument -t of point i
    // (the same value negated exactly), and cos(-t) = cos(t), so each weight
    // serves both halves.  cos t comes from a cosine and sine taken afresh
    // at the start of every block of 32 points and a table of the rotations
    // within a block (error below 1e-15); each weight is rounded to float
    // from it unless it lies within 1e-12 of a rounding midpoint, where the
    // direct formula decides, so every weight is the float the direct
    // formula gives.
    wblock b;
    b.c = wcoef[wtype];
    b.nc = ncoef[wtype];
    const double step = tpi / double(n - 1);
    for (int k = 0; k < WB; ++k) {
        b.ck[k] = std::cos(k * step);
        b.sk[k] = std::sin(k * step);
    }
    const double tbase = double(n - 1) / 2;
    const double t0step = tpi / double(n - 1);
#if defined(__x86_64__)
    static const bool avx2 = has_avx2();
#endif
    const long half = (n + 1) / 2;  // points 0 .. half - 1 and their mirrors
    for (long i0 = 0; i0 < half; i0 += WB) {
        const double t = (double(i0) - tbase) * t0step;
        const double C0 = std::cos(t), S0 = std::sin(t);
        const long i1 = std::min(half, i0 + WB);
        long i = i0;
#if defined(__x86_64__)
        if (avx2) i = window_block_avx2(x, n, b, i0, i1, C0, S0, t0step, tbase);
#endif
        for (; i < i1; ++i) {
            const float w = wpoint(b, i0, i, C0, S0, t0step, tbase);
            const long j = n - 1 - i;
            x[i] *= w;
            if (j != i) x[j] *= w;
        }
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

#if defined(__x86_64__)
namespace {
// 10 log10 p for four doubles p in (2e-8, 1e300), to within 1e-11 dB:
// p = 2^e m with m in [sqrt 1/2, sqrt 2), ln m = 2 atanh t, t = (m - 1) /
// (m + 1), |t| < 0.1716, by its series to t^13 (the rest below 5e-13).
__attribute__((target("avx2"))) inline __m256d db_power4(__m256d p) {
    const __m256i b = _mm256_castpd_si256(p);
    const __m256i one = _mm256_set1_epi64x(0x3FF0000000000000LL);
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(b, _mm256_set1_epi64x(0xFFFFFFFFFFFFFLL)), one));
    // The biased exponent as a double: its bits under 2^52, minus 2^52.
    const __m256d magic = _mm256_castsi256_pd(_mm256_set1_epi64x(0x4330000000000000LL));
    __m256d e = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(b, 52), _mm256_castpd_si256(magic))),
                              magic);
    e = _mm256_sub_pd(e, _mm256_set1_pd(1023.0));
    const __m256d big = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), big);
    e = _mm256_add_pd(e, _mm256_and_pd(big, _mm256_set1_pd(1.0)));
    const __m256d t = _mm256_div_pd(_mm256_sub_pd(m, _mm256_set1_pd(1.0)), _mm256_add_pd(m, _mm256_set1_pd(1.0)));
    const __m256d t2 = _mm256_mul_pd(t, t);
    // 1 + t2/3 + ... + t2^6/13 in Estrin's order: short chains that overlap.
    const __m256d t4 = _mm256_mul_pd(t2, t2), t8 = _mm256_mul_pd(t4, t4);
    const __m256d p01 = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(t2, _mm256_set1_pd(1.0 / 3)));
    const __m256d p23 = _mm256_add_pd(_mm256_set1_pd(1.0 / 5), _mm256_mul_pd(t2, _mm256_set1_pd(1.0 / 7)));
    const __m256d p45 = _mm256_add_pd(_mm256_set1_pd(1.0 / 9), _mm256_mul_pd(t2, _mm256_set1_pd(1.0 / 11)));
    const __m256d p46 = _mm256_add_pd(p45, _mm256_mul_pd(t4, _mm256_set1_pd(1.0 / 13)));
    const __m256d s = _mm256_add_pd(_mm256_add_pd(p01, _mm256_mul_pd(t4, p23)), _mm256_mul_pd(t8, p46));
    const __m256d ln = _mm256_add_pd(_mm256_mul_pd(e, _mm256_set1_pd(0.69314718055994531)),
                                     _mm256_mul_pd(_mm256_add_pd(t, t), s));
    return _mm256_mul_pd(ln, _mm256_set1_pd(4.3429448190325182));  // 10 / ln 10
}

// The levels of bins j .. j1 - 1 four at a time (see dbmag); returns the
// first bin left for the plain loop.
__attribute__((target("avx2"))) long dbmag_avx2(float* x, long j, long j1, double& sum) {
    for (; j + 4 <= j1; j += 4) {
        // re, im of bins j, j + 1 and of j + 2, j + 3, squared exactly in
        // double and summed in pairs once (as the plain loop does).
        const __m256 v = _mm256_loadu_ps(x + 2 * j);
        const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
        const __m256d p = _mm256_permute4x64_pd(_mm256_hadd_pd(_mm256_mul_pd(lo, lo), _mm256_mul_pd(hi, hi)), 0xD8);
        const __m256d inr = _mm256_and_pd(_mm256_cmp_pd(p, _mm256_set1_pd(2e-8), _CMP_GT_OQ),
                                          _mm256_cmp_pd(p, _mm256_set1_pd(1e300), _CMP_LT_OQ));
        __m128 f;
        const int ok = float_within4(db_power4(p), 1e-9, &f) & _mm256_movemask_pd(inr);
        alignas(16) float l[4];
        _mm_store_ps(l, f);
        if (ok != 15) {
            alignas(32) double pp[4];
            _mm256_store_pd(pp, p);
            for (int q = 0; q < 4; ++q)
                if (!(ok >> q & 1)) l[q] = float(db(std::sqrt(pp[q])));
        }
        // The bins below j were read already: the levels go in place, and
        // the sum runs in the order of the bins.
        for (int q = 0; q < 4; ++q) {
            x[j + q] = l[q];
            sum += l[q];
        }
    }
    return j;
}
}  // namespace
#endif

double dbmag(float* x, long h, const rfft_progress* pr, bool* stopped) {
    // The levels at 0 Hz and at half the rate are real parts: their size,
    // not their sign, is the level.
    x[0] = float(db(std::fabs(double(x[0]))));
    const float top = float(db(std::fabs(double(x[1]))));
    double sum = x[0];
#if defined(__x86_64__)
    static const bool avx2 = has_avx2();
#endif
    // In pieces, between which a long spectrum shows its progress and can
    // be stopped.
    constexpr long CHUNK = 1L << 16;
    for (long j0 = 1; j0 < h; j0 += CHUNK) {
        const long j1 = std::min(h, j0 + CHUNK);
        long j = j0;
        // The bins' levels land below the values still to be read (bin j
        // at x[j] from x[2j], x[2j + 1]), except bin 1, which reads x[2],
        // x[3] and writes x[1] once x[1] has been set aside.
#if defined(__x86_64__)
        if (avx2) j = dbmag_avx2(x, j, j1, sum);
#endif
        for (; j < j1; ++j) {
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
