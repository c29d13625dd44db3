// Short-time analysis of a spectrogram; see spectrogram.h.
#include "analysis/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "analysis/rfft.h"
#include "analysis/trans.h"
#include "platform/cpu.h"

bool spg_lag_off = false;
int spg_lag_simd = 2;

spgpar spg_param(int rate, int narrow, int rows, int emph, int wtype, double frac) {
    if (rate <= 0) rate = 10000;
    if (rows < 2) rows = 2;
    if (!(frac > 0 && frac <= 1)) frac = 1;
    long n = std::lround((narrow ? 0.030 : 0.004) * rate);
    n = std::clamp(n, 4L, 32768L);
    // The transform grows until the band shown has two bins a row, but not
    // past SPG_ROWS_FFT for that: a very low top frequency would otherwise
    // ask for transforms of millions of points per frame (minutes for one
    // redraw).  Rows beyond the bins then repeat the nearest bin.
    int nfft = 8;
    while (nfft < n || (nfft < SPG_ROWS_FFT && nfft * frac < 2.0 * (rows - 1))) nfft *= 2;
    return {int(n), nfft, emph ? 1 : 0, wtype};
}

void spg_wintab(float* w, int n, int wtype) {
    if (n <= 0) return;
    std::fill(w, w + n, 1.0f);
    window(w, n, wtype);  // the analysis window of the spectra: one formula for both
}

namespace {

bool valid(const spgpar& p) {
    return p.nwin >= 1 && p.nfft >= 2 && p.nfft >= p.nwin && !(p.nfft & (p.nfft - 1));
}

// One frame's samples into out[0 .. nwin-1]: frames s0 = c - nwin/2 ...
// of data, the zero level removed or first-differenced, times the window
// (each value the float product); p and stride already checked.
#if defined(__x86_64__)
// The inside of one channel, eight and then four at a time: (d[i] - d[i -
// 1]) or (d[i] - zero), times win[i] in single precision, as floats or
// doubles.  Returns the first point left.
template <class T>
__attribute__((target("avx2"))) int fill_avx2(const int16_t* d, int n, int emph, int zero, const float* win,
                                               T* out) {
    const __m256i z8 = _mm256_set1_epi32(zero);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)));
        const __m256i b = emph ? _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i - 1))) : z8;
        const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(a, b)), _mm256_loadu_ps(win + i));
        if constexpr (std::is_same_v<T, double>) {
            _mm256_storeu_pd(out + i, _mm256_cvtps_pd(_mm256_castps256_ps128(f)));
            _mm256_storeu_pd(out + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)));
        } else {
            _mm256_storeu_ps(out + i, f);
        }
    }
    const __m128i z = _mm_set1_epi32(zero);
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)));
        const __m128i b = emph ? _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i - 1))) : z;
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(a, b)), _mm_loadu_ps(win + i));
        if constexpr (std::is_same_v<T, double>) _mm256_storeu_pd(out + i, _mm256_cvtps_pd(f));
        else _mm_storeu_ps(out + i, f);
    }
    return i;
}
#endif

template <class T>
void frame_fill(const int16_t* data, long nframes, int stride, int zero, long c, const spgpar& p, const float* win,
                T* out) {
    const long s0 = c - p.nwin / 2;
    auto at = [&](long k) { return k >= 0 && k < nframes ? int(data[k * stride]) : zero; };
    const bool inside = s0 - 1 >= 0 && s0 + p.nwin <= nframes;
#if defined(__x86_64__)
    static const bool avx2 = has_avx2();
    if (inside && stride == 1 && avx2) {
        const int16_t* d = data + s0;
        for (int i = fill_avx2(d, p.nwin, p.emph, zero, win, out); i < p.nwin; ++i)
            out[i] = T(float(int(d[i]) - (p.emph ? int(d[i - 1]) : zero)) * win[i]);
        return;
    }
#endif
    if (p.emph) {
        if (inside && stride == 1) {
            const int16_t* d = data + s0;
            for (int i = 0; i < p.nwin; ++i) out[i] = T(float(int(d[i]) - int(d[i - 1])) * win[i]);
        } else {
            int prev = at(s0 - 1);
            for (int i = 0; i < p.nwin; ++i) {
                const int v = at(s0 + i);
                out[i] = T(float(v - prev) * win[i]);
                prev = v;
            }
        }
    } else {
        for (int i = 0; i < p.nwin; ++i) out[i] = T(float(at(s0 + i) - zero) * win[i]);
    }
}

// acc[k] += |X(k)|^2 of the packed spectrum x (nh = nfft/2; each power
// the float r r + i i, as frame_power gives it).
void power_add(const float* x, int nh, double* acc) {
    acc[0] += double(x[0] * x[0]);
    acc[nh] += double(x[1] * x[1]);
    for (int k = 1; k < nh; ++k) acc[k] += double(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void power_add_avx2(const float* x, int nh, double* acc) {
    const double a0 = acc[0] + double(x[0] * x[0]), an = double(x[1] * x[1]);
    int k = 0;
    for (; k + 4 <= nh; k += 4) {
        const __m256 v = _mm256_loadu_ps(x + 2 * k);
        const __m256 q = _mm256_mul_ps(v, v);
        // r^2 + i^2 of bins k .. k + 3 (lanes 0, 2, 4, 6 of the pair sums).
        const __m256 s = _mm256_add_ps(q, _mm256_permute_ps(q, 0xB1));
        const __m128 p = _mm_shuffle_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1), 0x88);
        _mm256_storeu_pd(acc + k, _mm256_add_pd(_mm256_loadu_pd(acc + k), _mm256_cvtps_pd(p)));
    }
    for (; k < nh; ++k) acc[k] += double(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
    // Bin 0 was taken as x[0]^2 + x[1]^2 above: it gets its own power.
    acc[0] = a0;
    acc[nh] += an;
}
#endif

// One frame's power into pw; p and stride already checked.
int frame_power(const int16_t* data, long nframes, int stride, int zero, long c, const spgpar& p,
                const float* win, float* work, float* pw) {
    frame_fill(data, nframes, stride, zero, c, p, win, work);
    std::fill(work + p.nwin, work + p.nfft, 0.0f);
    if (rfft(work, p.nfft) != 0) return 1;
    const int nh = p.nfft / 2;
    pw[0] = work[0] * work[0];
    pw[nh] = work[1] * work[1];
    for (int k = 1; k < nh; ++k) pw[k] = work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1];
    return 0;
}

// ---------------------------------------------------------------- lag form
//
// The power of a frame v[0 .. nwin-1] at bin k is the transform of its
// autocorrelation: |X(k)|^2 = R(0) + 2 sum_{l >= 1} R(l) cos(2 pi k l /
// nfft), R(l) = sum_i v[i] v[i + l].  The sum of the powers of many frames
// is therefore the transform of the sum of their autocorrelations: a mean
// of count frames costs count nwin (nwin + 1) / 2 products and one cosine
// sum, instead of count transforms of nfft points.  Everything runs in
// double, so the mean is the one the transforms would give but with less
// rounding.  Worth it for a short window in a long transform (the
// wideband analysis: 40 frames' products against 1024-point transforms).
}  // namespace

bool spg_lag_form(const spgpar& p) {
    // nfft at most 8192 keeps the cosine table within 2.2 MB.
    return p.nwin <= 128 && p.nfft <= 8192 && double(p.nwin) * p.nwin < 0.5 * p.nfft * std::log2(double(p.nfft));
}

namespace {

// The cosines of the lag form for one analysis: for lag l >= 1 and bin k
// = 0 ... nh/2, 2 cos(2 pi k l / nfft), in rows of nq (a multiple of 16)
// per lag, and a row of zeros for lag nwin.  Kept per thread for the last analysis asked, like the
// transform's own tables.
struct lagtab {
    int nwin = 0, nfft = 0, nq = 0;
    std::vector<double> c;
    std::vector<double> v, acc, e, o, r;  // one frame, the lag sums, the even and odd parts, R
};
thread_local lagtab lagt;

// The tables for p, or null when their memory cannot be had (the mean is
// then taken from the transforms).
lagtab* lag_tables(const spgpar& p) {
    lagtab& t = lagt;
    if (t.nwin == p.nwin && t.nfft == p.nfft) return &t;
    const int nh = p.nfft / 2, nq = (nh / 2 + 1 + 15) / 16 * 16;
    try {
        t.nwin = t.nfft = 0;
        t.c.assign((size_t(p.nwin) + 1) * nq, 0.0);  // row nwin: zeros
        t.v.assign(size_t(p.nwin) + 12, 0.0);
        t.acc.assign(4 * (size_t(p.nwin) + 8), 0.0);
        t.e.assign(size_t(nq), 0.0);
        t.o.assign(size_t(nq), 0.0);
        t.r.assign(size_t(p.nwin) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        t = lagtab{};
        return nullptr;
    }
    for (int l = 1; l < p.nwin; ++l)
        for (int k = 0; k <= nh / 2; ++k)
            t.c[size_t(l) * nq + k] = 2 * std::cos(2 * M_PI * double((long(k) * l) % p.nfft) / p.nfft);
    t.nwin = p.nwin;
    t.nfft = p.nfft;
    t.nq = nq;
    return &t;
}

// acc[4 l + q] += the products v[i] v[i + l] with i = q mod 4, l < n; v
// holds zeros at n ... n + 7, acc at least 4 (n + 4) values.
void lag_add(const double* v, int n, double* acc) {
    for (int l = 0; l < n; ++l)
        for (int i = 0; i < n - l; ++i) acc[4 * l + (i & 3)] += v[i] * v[i + l];
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void lag_add_avx2(const double* v, int n, double* acc) {
    for (int l = 0; l < n; l += 4) {
        __m256d a0 = _mm256_loadu_pd(acc + 4 * l), a1 = _mm256_loadu_pd(acc + 4 * l + 4);
        __m256d a2 = _mm256_loadu_pd(acc + 4 * l + 8), a3 = _mm256_loadu_pd(acc + 4 * l + 12);
        // Lags l ... l + 3 together; past the frame's end v is zero, so
        // the terms beyond each lag's own count add nothing.
        for (int i = 0; i < n - l; i += 4) {
            const __m256d x = _mm256_loadu_pd(v + i);
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(x, _mm256_loadu_pd(v + i + l)));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(x, _mm256_loadu_pd(v + i + l + 1)));
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(x, _mm256_loadu_pd(v + i + l + 2)));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(x, _mm256_loadu_pd(v + i + l + 3)));
        }
        _mm256_storeu_pd(acc + 4 * l, a0);
        _mm256_storeu_pd(acc + 4 * l + 4, a1);
        _mm256_storeu_pd(acc + 4 * l + 8, a2);
        _mm256_storeu_pd(acc + 4 * l + 12, a3);
    }
}

// The same with fused multiply-adds, eight lags at a time so that eight
// independent sums keep the adders busy; acc holds 4 (n + 8) values and v
// zeros at n ... n + 11.
__attribute__((target("avx2,fma"))) void lag_add_fma(const double* v, int n, double* acc) {
    for (int l = 0; l < n; l += 8) {
        double* al = acc + 4 * l;
        __m256d a0 = _mm256_loadu_pd(al), a1 = _mm256_loadu_pd(al + 4), a2 = _mm256_loadu_pd(al + 8);
        __m256d a3 = _mm256_loadu_pd(al + 12), a4 = _mm256_loadu_pd(al + 16), a5 = _mm256_loadu_pd(al + 20);
        __m256d a6 = _mm256_loadu_pd(al + 24), a7 = _mm256_loadu_pd(al + 28);
        const double* w = v + l;
        for (int i = 0; i < n - l; i += 4) {
            const __m256d x = _mm256_loadu_pd(v + i);
            a0 = _mm256_fmadd_pd(x, _mm256_loadu_pd(w + i), a0);
            a1 = _mm256_fmadd_pd(x, _mm256_loadu_pd(w + i + 1), a1);
            a2 = _mm256_fmadd_pd(x, _mm256_loadu_pd(w + i + 2), a2);
            a3 = _mm256_fmadd_pd(x, _mm256_loadu_pd(w + i + 3), a3);
            a4 = _mm256_fmadd_pd(x, _mm256_loadu_pd(w + i + 4), a4);
            a5 = _mm256_fmadd_pd(x, _mm256_loadu_pd(w + i + 5), a5);
            a6 = _mm256_fmadd_pd(x, _mm256_loadu_pd(w + i + 6), a6);
            a7 = _mm256_fmadd_pd(x, _mm256_loadu_pd(w + i + 7), a7);
        }
        _mm256_storeu_pd(al, a0);
        _mm256_storeu_pd(al + 4, a1);
        _mm256_storeu_pd(al + 8, a2);
        _mm256_storeu_pd(al + 12, a3);
        _mm256_storeu_pd(al + 16, a4);
        _mm256_storeu_pd(al + 20, a5);
        _mm256_storeu_pd(al + 24, a6);
        _mm256_storeu_pd(al + 28, a7);
    }
}

// e[k] += r c[k], o[k] += r' c'[k] over nq values (a multiple of four).
__attribute__((target("avx2"))) void cos_add_avx2(double* y, double r, const double* c, int nq) {
    const __m256d rv = _mm256_set1_pd(r);
    for (int k = 0; k < nq; k += 4)
        _mm256_storeu_pd(y + k, _mm256_add_pd(_mm256_loadu_pd(y + k), _mm256_mul_pd(rv, _mm256_loadu_pd(c + k))));
}
#endif
#if defined(__x86_64__)
// e[k] = r[0] + sum of the even lags' r[l] c[l][k], o[k] = the odd lags'
// (l < n; r[n] = 0 and row n of c zero), sixteen bins at a time in
// registers with fused multiply-adds.
__attribute__((target("avx2,fma"))) void cos_sums_fma(const double* r, int n, const double* c, int nq, double* e,
                                                       double* o) {
    for (int k = 0; k < nq; k += 16) {
        __m256d e0 = _mm256_set1_pd(r[0]), e1 = e0, e2 = e0, e3 = e0;
        __m256d o0 = _mm256_setzero_pd(), o1 = o0, o2 = o0, o3 = o0;
        for (int l = 1; l < n; l += 2) {
            const double* co = c + size_t(l) * nq + k;
            const double* ce = co + nq;
            const __m256d ro = _mm256_set1_pd(r[l]), re = _mm256_set1_pd(r[l + 1]);
            o0 = _mm256_fmadd_pd(ro, _mm256_loadu_pd(co), o0);
            o1 = _mm256_fmadd_pd(ro, _mm256_loadu_pd(co + 4), o1);
            o2 = _mm256_fmadd_pd(ro, _mm256_loadu_pd(co + 8), o2);
            o3 = _mm256_fmadd_pd(ro, _mm256_loadu_pd(co + 12), o3);
            e0 = _mm256_fmadd_pd(re, _mm256_loadu_pd(ce), e0);
            e1 = _mm256_fmadd_pd(re, _mm256_loadu_pd(ce + 4), e1);
            e2 = _mm256_fmadd_pd(re, _mm256_loadu_pd(ce + 8), e2);
            e3 = _mm256_fmadd_pd(re, _mm256_loadu_pd(ce + 12), e3);
        }
        _mm256_storeu_pd(e + k, e0);
        _mm256_storeu_pd(e + k + 4, e1);
        _mm256_storeu_pd(e + k + 8, e2);
        _mm256_storeu_pd(e + k + 12, e3);
        _mm256_storeu_pd(o + k, o0);
        _mm256_storeu_pd(o + k + 4, o1);
        _mm256_storeu_pd(o + k + 8, o2);
        _mm256_storeu_pd(o + k + 12, o3);
    }
}
#endif
void cos_add(double* y, double r, const double* c, int nq) {
    for (int k = 0; k < nq; ++k) y[k] += r * c[k];
}

// The mean power of count frames by the lag form; p checked, count >= 2.
void mean_lags(lagtab* tp, const int16_t* data, long nframes, int stride, int zero, long c, long count, long hop,
               const spgpar& p, const float* win, float* work, float* pw) {
    lagtab& t = *tp;
#if defined(__x86_64__)
    const bool avx2 = spg_lag_simd >= 1 && has_avx2(), fma = spg_lag_simd >= 2 && has_fma();
#else
    constexpr bool avx2 = false;
#endif
    (void)work;
    const int n = p.nwin, nh = p.nfft / 2, nq = t.nq;
    std::fill(t.acc.begin(), t.acc.end(), 0.0);
    for (long m = 0; m < count; ++m) {
        // The frame exactly as the transform would take it (float values).
        frame_fill(data, nframes, stride, zero, c + m * hop, p, win, t.v.data());
#if defined(__x86_64__)
        if (fma) lag_add_fma(t.v.data(), n, t.acc.data());
        else if (avx2) lag_add_avx2(t.v.data(), n, t.acc.data());
        else
#endif
            lag_add(t.v.data(), n, t.acc.data());
    }
    // P(k) = E(k) + O(k) and P(nh - k) = E(k) - O(k): the even lags'
    // cosines are the same at k and nh - k, the odd lags' change sign.
    for (int l = 0; l < n; ++l) {
        const double* a = t.acc.data() + 4 * l;
        t.r[size_t(l)] = (a[0] + a[1]) + (a[2] + a[3]);
    }
#if defined(__x86_64__)
    if (fma) {
        cos_sums_fma(t.r.data(), n, t.c.data(), nq, t.e.data(), t.o.data());
    } else
#endif
    {
        std::fill(t.e.begin(), t.e.end(), t.r[0]);
        std::fill(t.o.begin(), t.o.end(), 0.0);
        for (int l = 1; l < n; ++l) {
            double* y = (l & 1 ? t.o : t.e).data();
            const double* cl = t.c.data() + size_t(l) * nq;
#if defined(__x86_64__)
            if (avx2) cos_add_avx2(y, t.r[size_t(l)], cl, nq);
            else
#endif
                cos_add(y, t.r[size_t(l)], cl, nq);
        }
    }
    const double inv = 1.0 / double(count);
    for (int k = 0; k <= nh / 2; ++k) {
        const double e = t.e[size_t(k)], o = t.o[size_t(k)];
        pw[k] = float(std::max(0.0, (e + o) * inv));
        pw[nh - k] = float(std::max(0.0, (e - o) * inv));
    }
}

}  // namespace

int spg_frame(const int16_t* data, long nframes, int stride, int zero, long c, const spgpar& p,
              const float* win, float* work, float* pw) {
    if (!valid(p) || stride < 1 || (!data && nframes > 0)) return 1;
    return frame_power(data, nframes, stride, zero, c, p, win, work, pw);
}

int spg_mean(const int16_t* data, long nframes, int stride, int zero, long c, long count, long hop,
             const spgpar& p, const float* win, float* work, double* acc, float* pw) {
    if (!valid(p) || stride < 1 || (!data && nframes > 0) || count < 1 || hop < 1) return 1;
    const int nb = p.nfft / 2 + 1;
    if (count == 1) return frame_power(data, nframes, stride, zero, c, p, win, work, pw);
    if (lagtab* t = !spg_lag_off && spg_lag_form(p) ? lag_tables(p) : nullptr) {
        mean_lags(t, data, nframes, stride, zero, c, count, hop, p, win, work, pw);
        return 0;
    }
    std::fill(acc, acc + nb, 0.0);
#if defined(__x86_64__)
    static const bool avx2 = has_avx2();
#else
    constexpr bool avx2 = false;
#endif
    for (long m = 0; m < count; ++m) {
        frame_fill(data, nframes, stride, zero, c + m * hop, p, win, work);
        std::fill(work + p.nwin, work + p.nfft, 0.0f);
        if (rfft(work, p.nfft) != 0) return 1;
#if defined(__x86_64__)
        if (avx2) power_add_avx2(work, p.nfft / 2, acc);
        else
#endif
            power_add(work, p.nfft / 2, acc);
    }
    const double inv = 1.0 / double(count);
    for (int k = 0; k < nb; ++k) pw[k] = float(acc[k] * inv);
    return 0;
}

namespace {

// 10 log10 x for normal floats x, written so that a loop over it becomes
// packed instructions (integer steps and selects, no branches): x = m 2^e
// with m in [sqrt 1/2, sqrt 2), ln m = 2 atanh((m - 1) / (m + 1)) by its
// series to the 11th power (error below 1e-9 there), so the result is
// within a few single-precision roundings of the exact level.
inline float db10(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    uint32_t mb = (b & 0x007FFFFFu) | 0x3F800000u;    // m in [1, 2)
    const uint32_t big = mb > 0x3FB504F3u ? 1u : 0u;  // m > sqrt 2: halve it
    mb -= big << 23;
    const int e = int((b >> 23) & 0xFFu) - 127 + int(big);
    float m;
    std::memcpy(&m, &mb, 4);
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    const float ln_m =
        2.0f * t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9 + t2 * (1.0f / 11))))));
    // 10 log10 x = 10 / ln 10 (ln m + e ln 2).
    return 4.34294481903251828f * ln_m + 3.01029995663981195f * float(e);
}

void db_loop(const float* p, int n, float* out) {
    for (int i = 0; i < n; ++i) {
        const float x = p[i];
        const float d = db10(x);
        out[i] = x < 1e-10f ? SPG_MIN : d;
    }
}
#if defined(__x86_64__)
// db_loop eight lanes at a time: db10's single-precision operations one
// for one, in the same order and without fused multiply-adds, so each
// level is the same to the bit.
__attribute__((target("avx2"))) void db_loop_avx2(const float* p, int n, float* out) {
    const __m256i mant = _mm256_set1_epi32(0x007FFFFF), one = _mm256_set1_epi32(0x3F800000);
    const __m256i root2 = _mm256_set1_epi32(0x3FB504F3), bias = _mm256_set1_epi32(127), ff = _mm256_set1_epi32(0xFF);
    const __m256 f1 = _mm256_set1_ps(1.0f), f2 = _mm256_set1_ps(2.0f), floor = _mm256_set1_ps(1e-10f);
    const __m256 c3 = _mm256_set1_ps(1.0f / 3), c5 = _mm256_set1_ps(1.0f / 5), c7 = _mm256_set1_ps(1.0f / 7);
    const __m256 c9 = _mm256_set1_ps(1.0f / 9), c11 = _mm256_set1_ps(1.0f / 11);
    const __m256 k10 = _mm256_set1_ps(4.34294481903251828f), k2 = _mm256_set1_ps(3.01029995663981195f);
    const __m256 lo = _mm256_set1_ps(SPG_MIN);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(p + i);
        const __m256i b = _mm256_castps_si256(x);
        __m256i mb = _mm256_or_si256(_mm256_and_si256(b, mant), one);
        const __m256i big = _mm256_cmpgt_epi32(mb, root2);  // -1 where m > sqrt 2
        mb = _mm256_add_epi32(mb, _mm256_slli_epi32(big, 23));
        const __m256i e = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(b, 23), ff), bias), big);
        const __m256 m = _mm256_castsi256_ps(mb);
        const __m256 t = _mm256_div_ps(_mm256_sub_ps(m, f1), _mm256_add_ps(m, f1)), t2 = _mm256_mul_ps(t, t);
        __m256 q = _mm256_add_ps(c9, _mm256_mul_ps(t2, c11));
        q = _mm256_add_ps(c7, _mm256_mul_ps(t2, q));
        q = _mm256_add_ps(c5, _mm256_mul_ps(t2, q));
        q = _mm256_add_ps(c3, _mm256_mul_ps(t2, q));
        q = _mm256_add_ps(f1, _mm256_mul_ps(t2, q));
        const __m256 ln_m = _mm256_mul_ps(_mm256_mul_ps(f2, t), q);
        const __m256 d = _mm256_add_ps(_mm256_mul_ps(k10, ln_m), _mm256_mul_ps(k2, _mm256_cvtepi32_ps(e)));
        _mm256_storeu_ps(out + i, _mm256_blendv_ps(d, lo, _mm256_cmp_ps(x, floor, _CMP_LT_OQ)));
    }
    db_loop(p + i, n - i, out + i);
}
#endif

}  // namespace

void spg_db(const float* p, int n, float* out) {
#if defined(__x86_64__)
    static const bool avx2 = has_avx2();
    if (avx2 && spg_lag_simd >= 1) {
        db_loop_avx2(p, n, out);
        return;
    }
#endif
    db_loop(p, n, out);
}

void spg_rowbins(int nfft, int rows, double frac, int* first) {
    if (rows < 1) return;
    if (!(frac > 0 && frac <= 1)) frac = 1;
    const long nh = nfft >= 2 ? nfft / 2 : 0;
    // Bin k goes to row floor(k scale + 1/2); with frac 1 the scale is
    // (rows - 1) / nh exactly (nh a power of two), so that is the nearest
    // row with halves rounded up, in exact arithmetic.  The rows rise with
    // k, so each row's bins are one run.
    const double scale = nh > 0 ? double(rows - 1) / (double(nh) * frac) : 0;
    long k = 0;
    for (int r = 0; r < rows; ++r) {
        first[r] = int(k);
        while (k <= nh && std::floor(double(k) * scale + 0.5) <= double(r)) ++k;
    }
    first[rows] = int(k);
}

void spg_rowmax(const float* pw, const int* first, int rows, float* out) {
    for (int r = 0; r < rows; ++r) {
        float m = 0.0f;
        for (int k = first[r]; k < first[r + 1]; ++k) m = m > pw[k] ? m : pw[k];
        // A row between two bins (fewer bins than rows) shows the next bin
        // up, or the last bin of the band when none is left above it.
        if (first[r] == first[r + 1]) {
            const int k = first[r] < first[rows] ? first[r] : first[rows] - 1;
            if (k >= 0) m = pw[k];
        }
        out[r] = m;
    }
    spg_db(out, rows, out);
}

void spg_rows(const float* pw, int nfft, int rows, float* out, double frac) {
    if (rows < 1 || nfft < 2) return;
    std::vector<int> first(size_t(rows) + 1);
    spg_rowbins(nfft, rows, frac, first.data());
    spg_rowmax(pw, first.data(), rows, out);
}

void spg_greys(const float* l, int n, float top, double range, int levels, uint8_t* out) {
    for (int i = 0; i < n; ++i) out[i] = uint8_t(spg_grey(l[i], top, range, levels));
}
