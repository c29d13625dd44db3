// Short-time analysis of a spectrogram; see spectrogram.h.
#include "analysis/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/rfft.h"
#include "analysis/trans.h"

spgpar spg_param(int rate, int narrow, int rows, int emph, int wtype, double frac) {
    if (rate <= 0) rate = 10000;
    if (rows < 2) rows = 2;
    if (!(frac > 0 && frac <= 1)) frac = 1;
    long n = std::lround((narrow ? 0.030 : 0.004) * rate);
    n = std::clamp(n, 4L, 32768L);
    int nfft = 8;
    while (nfft < n || nfft * frac < 2.0 * (rows - 1)) nfft *= 2;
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

// One frame's power into pw; p and stride already checked.
int frame_power(const int16_t* data, long nframes, int stride, int zero, long c, const spgpar& p,
                const float* win, float* work, float* pw) {
    const long s0 = c - p.nwin / 2;
    auto at = [&](long k) { return k >= 0 && k < nframes ? int(data[k * stride]) : zero; };
    const bool inside = s0 - 1 >= 0 && s0 + p.nwin <= nframes;
    if (p.emph) {
        if (inside && stride == 1) {
            const int16_t* d = data + s0;
            for (int i = 0; i < p.nwin; ++i) work[i] = float(int(d[i]) - int(d[i - 1])) * win[i];
        } else {
            int prev = at(s0 - 1);
            for (int i = 0; i < p.nwin; ++i) {
                const int v = at(s0 + i);
                work[i] = float(v - prev) * win[i];
                prev = v;
            }
        }
    } else {
        for (int i = 0; i < p.nwin; ++i) work[i] = float(at(s0 + i) - zero) * win[i];
    }
    std::fill(work + p.nwin, work + p.nfft, 0.0f);
    if (rfft(work, p.nfft) != 0) return 1;
    const int nh = p.nfft / 2;
    pw[0] = work[0] * work[0];
    pw[nh] = work[1] * work[1];
    for (int k = 1; k < nh; ++k) pw[k] = work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1];
    return 0;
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
    std::fill(acc, acc + nb, 0.0);
    for (long m = 0; m < count; ++m) {
        if (frame_power(data, nframes, stride, zero, c + m * hop, p, win, work, pw) != 0) return 1;
        for (int k = 0; k < nb; ++k) acc[k] += pw[k];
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

}  // namespace

void spg_db(const float* p, int n, float* out) {
    for (int i = 0; i < n; ++i) {
        const float x = p[i];
        const float d = db10(x);
        out[i] = x < 1e-10f ? SPG_MIN : d;
    }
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
