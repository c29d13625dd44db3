// Short-time analysis of a spectrogram; see spectrogram.h.
#include "analysis/spectrogram.h"

#include <algorithm>
#include <cmath>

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

void spg_rows(const float* pw, int nfft, int rows, float* out, double frac) {
    if (rows < 1 || nfft < 2) return;
    if (!(frac > 0 && frac <= 1)) frac = 1;
    const long nh = nfft / 2;
    // With frac 1 the scale is (rows - 1) / nh exactly (nh a power of two),
    // so r is the nearest row with halves rounded up, in exact arithmetic.
    const double scale = double(rows - 1) / (double(nh) * frac);
    std::fill(out, out + rows, 0.0f);
    for (long k = 0; k <= nh; ++k) {
        const long r = long(std::floor(double(k) * scale + 0.5));
        if (r >= rows) break;
        out[r] = std::max(out[r], pw[k]);
    }
    for (int r = 0; r < rows; ++r) out[r] = out[r] < 1e-10f ? SPG_MIN : 10.0f * std::log10(out[r]);
}

int spg_grey(float l, float top, double range, int levels) {
    if (l <= SPG_MIN || top <= SPG_MIN || levels < 1) return 0;
    if (!(range > 0)) range = SPG_RANGE;
    const double v = (l - (top - range)) / range * (levels - 1);
    return int(std::clamp(std::lround(v), 0L, long(levels - 1)));
}
