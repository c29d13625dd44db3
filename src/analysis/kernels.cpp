// The analysis kernels that the TRANSFORM and CALCULATE commands and the
// spectrogram share: the segment reader get_data, the analysis windows, the
// dB conversion, the storage of a spectrum as samples and the work-array
// allocator (declared in trans.h).  Pure functions over caller-owned
// arrays: no globals but the allocation test seam, no messages.
#include "analysis/trans.h"

#include <algorithm>
#include <cmath>
#include <new>

int anal_alloc_fail = 0;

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

void window(float* x, long n, int wtype) {
    if (wtype < 1 || wtype > 2) return;
    if (n == 1) return;  // a single point: weight 1 (the cosine's argument would be 0/0)
    const double* c = wcoef[wtype];
    for (long i = 0; i < n; ++i) {
        const double t = (double(i) - double(n - 1) / 2) * tpi / double(n - 1);
        double w = 0;
        for (int j = 0; j < ncoef[wtype]; ++j) w += c[j] * std::cos(j * t);
        x[i] *= float(w);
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

double dbmag(float* x, long h) {
    // The levels at 0 Hz and at half the rate are real parts: their size,
    // not their sign, is the level.
    x[0] = float(db(std::fabs(double(x[0]))));
    const float top = float(db(std::fabs(double(x[1]))));
    double sum = x[0];
    for (long j = 1; j < h; ++j) {
        x[j] = float(db(std::hypot(double(x[2 * j]), double(x[2 * j + 1]))));
        sum += x[j];
    }
    x[h] = top;
    return sum + top;
}

void put_data(const float* v, int16_t* out, long count, long start, long stride, double scale, double offset) {
    for (long i = 0; i < count; ++i) {
        double q = std::floor((double(v[i]) - offset) * scale + 0.5);
        q = std::isnan(q) ? -32768.0 : std::clamp(q, -32768.0, 32767.0);
        out[start + i * stride] = int16_t(q);
    }
}
