// In-place real FFT.  The transform runs as an optional radix-2 pass, then
// floor(m/2) radix-4 passes of growing block size, then one reordering pass
// that brings the values into the packed order of rfft.h.  One cosine and
// one sine are evaluated per twiddle group.
#include "analysis/rfft.h"

#include <cmath>
#include <utility>

namespace {
constexpr double tpi = 6.2831853071796;   // 2 pi
constexpr double srh = 0.70710678118655;  // sqrt(1/2)
constexpr int max = 32;                   // exponent bound of n2pow
}  // namespace

int n2pow(int64_t n) {
    for (int m = 1; m < max; ++m)
        if (n == (int64_t(1) << m)) return m;
    return -1;
}

int64_t bitrev(int64_t j, int m) {
    if (m <= 1) return j & 1;
    int64_t r = 0;
    for (int b = 0; b < m - 1; ++b) {
        r = (r << 1) | (j & 1);
        j >>= 1;
    }
    return r;
}

void rfft2(int64_t h, float* x) {
    for (int64_t i = 0; i < h; ++i) {
        float a = x[i], b = x[i + h];
        x[i] = a + b;
        x[i + h] = a - b;
    }
}

void rfft4(int64_t a, int64_t L, float* x) {
    const float th0 = float(tpi / double(L));
    const int e = n2pow(L / 4);
    const int64_t G = (L / 4 + 1) / 2;
    int64_t jr = 2, ji = 3, jl = 2;
    float* q0 = x;
    float* q1 = x + a;
    float* q2 = x + 2 * a;
    float* q3 = x + 3 * a;

    // Group 0: the first block has twiddle 1, the second (if any) the
    // eighth-turn twiddle.
    for (int64_t k = 0; k < a; ++k) {
        float r0 = q0[k], r1 = q1[k], r2 = q2[k], r3 = q3[k];
        float s02 = r0 + r2, s13 = r1 + r3;
        q0[k] = s02 + s13;
        q1[k] = s02 - s13;
        q2[k] = r0 - r2;
        q3[k] = r1 - r3;
    }
    if (L > 4) {
        for (int64_t k = 4 * a; k < 5 * a; ++k) {
            float r0 = q0[k], r1 = q1[k], r2 = q2[k], r3 = q3[k];
            float t0 = float((r1 - r3) * srh);
            float t1 = float((r1 + r3) * srh);
            q0[k] = r0 + t0;
            q1[k] = t1 - r2;
            q2[k] = r0 - t0;
            q3[k] = r2 + t1;
        }
    }

    for (int64_t j = 1; j < G; ++j) {
        const double ang = double(bitrev(j, e)) * double(th0);
        const float c1 = float(std::cos(ang)), s1 = float(std::sin(ang));
        const float c2 = c1 * c1 - s1 * s1, s2 = 2 * c1 * s1;
        const float c3 = c1 * c2 - s1 * s2, s3 = c2 * s1 + s2 * c1;
        const int64_t k0 = 4 * a * jr, d = 4 * a * (ji - jr);
        for (int64_t k = k0; k < k0 + a; ++k) {
            const int64_t kp = k + d;
            float b0 = q0[k], b1 = q1[k], b2 = q2[k], b3 = q3[k];
            float b0p = q0[kp], b1p = q1[kp], b2p = q2[kp], b3p = q3[kp];
            float pr1 = b1 * c1 - b1p * s1, pi1 = b1p * c1 + b1 * s1;
            float pr2 = b2 * c2 - b2p * s2, pi2 = b2p * c2 + b2 * s2;
            float pr3 = b3 * c3 - b3p * s3, pi3 = b3p * c3 + b3 * s3;
            float u0 = b0 + pr2, u1 = pr1 + pr3;
            float v0 = b0p + pi2, v1 = pi1 + pi3;
            float w0 = b0 - pr2, w1 = pi1 - pi3;
            float t = b0p - pi2, z1 = pr1 - pr3;
            q0[k] = u0 + u1;
            q2[kp] = u0 - u1;
            q3[kp] = v0 + v1;
            q1[k] = v1 - v0;
            q2[k] = w0 - w1;
            q0[kp] = w0 + w1;
            q1[kp] = t + z1;
            q3[k] = z1 - t;
        }
        jr += 2;
        ji -= 2;
        if (ji <= jl) {
            ji = 2 * jr - 1;
            jl = jr;
        }
    }
}

void rfftbr(int m, float* x) {
    const int64_t n = int64_t(1) << m;
    // Step 1, indices counted from 1: reverse the order inside each run of
    // the pairs the radix-4 passes left behind.
    int64_t j = 4, jl = 2;
    for (int64_t i = 4; i <= n; i += 2) {
        if (j > i) std::swap(x[i - 1], x[j - 1]);
        j -= 2;
        if (j <= jl) {
            j = 2 * i;
            jl = i;
        }
    }
    // Step 2: bit-reversed order of the pairs.
    for (int64_t i = 0; i <= n - 2; i += 2) {
        int64_t r = 2 * bitrev(i / 2, m);
        if (i < r) {
            std::swap(x[i], x[r]);
            std::swap(x[i + 1], x[r + 1]);
        }
    }
    // Step 3: the passes produce conjugates.
    for (int64_t i = 3; i <= n - 1; i += 2) x[i] = -x[i];
}

int rfft(float* x, int64_t n) {
    const int m = n2pow(n);
    if (m <= 0) return 1;
    int64_t L = 1;
    if (m & 1) {
        rfft2(n / 2, x);
        L = 2;
    }
    for (int s = 0; s < m / 2; ++s) {
        L *= 4;
        rfft4(n / L, L, x);
    }
    rfftbr(m, x);
    return 0;
}
