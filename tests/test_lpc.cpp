// Linear-prediction kernels: autoc against a double-precision Levinson-Durbin
// written here, its singular cases, the adaptive lattice and the peak picker.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/lpc.h"

namespace {

// Plain double-precision autocorrelation and Levinson-Durbin.
struct ref_lpc {
    std::vector<double> a, k, r;
    double err = 0;
    ref_lpc(const std::vector<float>& x, int p) : a(size_t(p + 1)), k(size_t(p)), r(size_t(p + 1)) {
        const size_t n = x.size();
        for (int i = 0; i <= p; ++i)
            for (size_t j = 0; j + size_t(i) < n; ++j) r[size_t(i)] += double(x[j]) * x[j + size_t(i)];
        a[0] = 1;
        double e = r[0];
        for (int m = 1; m <= p; ++m) {
            double s = 0;
            for (int i = 0; i < m; ++i) s += a[size_t(i)] * r[size_t(m - i)];
            const double km = -s / e;
            std::vector<double> b = a;
            for (int i = 1; i < m; ++i) b[size_t(i)] = a[size_t(i)] + km * a[size_t(m - i)];
            b[size_t(m)] = km;
            a = b;
            k[size_t(m - 1)] = km;
            e *= 1 - km * km;
        }
        err = e;
    }
};

std::vector<float> ar2(size_t n, unsigned seed) {
    // A resonance at 0.1 of the rate with radius 0.95 driven by noise.
    std::mt19937 g(seed);
    std::normal_distribution<double> u(0, 100);
    std::vector<float> x(n);
    double y1 = 0, y2 = 0;
    const double c = 2 * 0.95 * std::cos(2 * M_PI * 0.1), d = -0.95 * 0.95;
    for (auto& v : x) {
        const double y = u(g) + c * y1 + d * y2;
        y2 = y1;
        y1 = y;
        v = float(y);
    }
    return x;
}

TEST(Autoc, MatchesDoubleLevinson) {
    for (int p : {1, 2, 10, 12, 50}) {
        auto x = ar2(2000, unsigned(p));
        std::vector<float> a(static_cast<size_t>(p) + 1), k(static_cast<size_t>(p)), r(static_cast<size_t>(p) + 1);
        float err = 0;
        ASSERT_EQ(autoc(int64_t(x.size()), x.data(), p, a.data(), &err, k.data(), r.data()), 0) << p;
        ref_lpc ref(x, p);
        EXPECT_EQ(a[0], 1.0f);
        for (int i = 0; i <= p; ++i) {
            EXPECT_NEAR(r[size_t(i)], ref.r[size_t(i)], 1e-6 * ref.r[0]) << p << " r" << i;
            EXPECT_NEAR(a[size_t(i)], ref.a[size_t(i)], 2e-4) << p << " a" << i;
        }
        for (int i = 0; i < p; ++i) EXPECT_NEAR(k[size_t(i)], ref.k[size_t(i)], 2e-4) << p << " k" << i;
        EXPECT_NEAR(err, ref.err, 1e-3 * ref.err) << p;
    }
}

TEST(Autoc, FirstOrderSequence) {
    std::vector<float> x(200);
    for (size_t t = 0; t < x.size(); ++t) x[t] = float(std::pow(0.9, double(t)));
    float a[2], k[1], r[2], err;
    ASSERT_EQ(autoc(200, x.data(), 1, a, &err, k, r), 0);
    EXPECT_NEAR(k[0], -0.9, 1e-6);
    EXPECT_EQ(a[1], k[0]);
    EXPECT_NEAR(err, r[0] * (1 - 0.81), 1e-4 * r[0]);
}

TEST(Autoc, SingularCases) {
    float a[13], k[12], r[13], err = 0;
    std::vector<float> zero(100, 0.0f);
    EXPECT_EQ(autoc(100, zero.data(), 12, a, &err, k, r), 1);

    // A long constant run of large values under a Hamming window: in float
    // the lag sums go wrong (r[1] > r[0]) and the first error turns
    // negative.  Accumulated in double the run is a clean, near-singular
    // predictor: either refused or with every error positive and |k| <= 1.
    std::vector<float> c(8000);
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = 20000.0f * float(0.53836 + 0.46164 * std::cos((double(i) - 3999.5) * 6.2831853 / 7999.0));
    const int rc = autoc(int64_t(c.size()), c.data(), 12, a, &err, k, r);
    EXPECT_LE(r[1], r[0]);
    EXPECT_GT(k[0], -1.0f);
    if (rc == 0) {
        EXPECT_GT(err, 0);
        for (float v : k) EXPECT_LE(std::fabs(v), 1.0f);
    }

    // Order 1 alone: lag sums that overflow single precision (r[0] and r[1]
    // both infinite) make the first-order error not a number, which only
    // the check at order 1 sees when p is 1.
    std::vector<float> big = {3e38f, 3e38f, 3e38f};
    EXPECT_EQ(autoc(3, big.data(), 1, a, &err, k, r), 1) << "order 1, error " << err;
    EXPECT_FALSE(err > 0);

    // An infinite sample makes the first error not a number: refused.
    std::vector<float> inf = {1.0f, INFINITY, 2.0f, 3.0f};
    EXPECT_EQ(autoc(4, inf.data(), 2, a, &err, k, r), 1);
}

TEST(Streak, StagesAndZeroInputs) {
    float st[4] = {0, 0, 0, 0};
    EXPECT_EQ(streak(1234, 0, st), 1234);
    EXPECT_EQ(st[0], 1234.0f);

    // Both inputs of every stage zero: K = 0, output 0, no NaN in the state.
    float z[4] = {0, 0, 0, 0};
    EXPECT_EQ(streak(0, 3, z), 0);
    for (float v : z) EXPECT_EQ(v, 0.0f);

    // One stage by hand: f = 3, b = previous sample 4.
    float s1[2] = {0, 0};
    streak(4, 1, s1);  // f = 4, b = 0: K = 0, st[1] := 0
    const double K = -2.0 * 3 * 4 / (9 + 16);
    EXPECT_EQ(streak(3, 1, s1), int(std::trunc(3 + K * 4)));
    EXPECT_FLOAT_EQ(s1[1], float(4 + K * 3));
    EXPECT_EQ(s1[0], 3.0f);
    // Negative results truncate toward zero.
    float s2[2] = {0, 0};
    streak(-4, 1, s2);
    EXPECT_EQ(streak(-3, 1, s2), int(std::trunc(-3 - K * 4)));
}

TEST(Findpk, PeaksEdgesAndCapacity) {
    const double fs = 10000;
    const int n = 64;  // df = fs / 128
    const double df = float(fs / (2 * n));
    // A symmetric peak at point 20: its centre exactly.
    std::vector<float> y(n, 1.0f);
    y[19] = 5, y[20] = 9, y[21] = 5;
    float fq[25], bw[25];
    ASSERT_EQ(findpk(y.data(), n, fs, fq, bw, 25), 1);
    EXPECT_FLOAT_EQ(fq[0], float(20 * df));
    // Parabola 9 - 4 u^2 (u in points) is at 4.5 for u = +-sqrt(9/8).
    EXPECT_NEAR(bw[0], 2 * std::sqrt(9.0 / 8.0) * df, 1e-3);

    // A flat top of two equal highest values: once, halfway between.
    std::vector<float> f(n, 1.0f);
    f[29] = 4, f[30] = 7, f[31] = 7, f[32] = 4;
    ASSERT_EQ(findpk(f.data(), n, fs, fq, bw, 25), 1);
    EXPECT_NEAR(fq[0], 30.5 * df, 1e-3);

    // Maxima at the first two and the last two points are not reported.
    for (int at : {0, 1, n - 2, n - 1}) {
        std::vector<float> e(n);
        for (int i = 0; i < n; ++i) e[size_t(i)] = float(100 - std::abs(i - at));
        EXPECT_EQ(findpk(e.data(), n, fs, fq, bw, 25), 0) << at;
    }

    // Many maxima, small capacity: no more than the capacity is written.
    std::vector<float> saw(n);
    for (int i = 0; i < n; ++i) saw[size_t(i)] = float(i % 4 == 2 ? 3 : (i % 4 == 0 ? 0 : 1));
    float fq3[4] = {0, 0, 0, -1}, bw3[4] = {0, 0, 0, -1};
    EXPECT_EQ(findpk(saw.data(), n, fs, fq3, bw3, 3), 3);
    EXPECT_EQ(fq3[3], -1.0f);
    EXPECT_EQ(bw3[3], -1.0f);
    EXPECT_GT(findpk(saw.data(), n, fs, fq, bw, 25), 3);
}

}  // namespace
