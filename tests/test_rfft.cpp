// The real FFT against a plain double-precision DFT and against numpy, its
// refusals, its index helpers and small exact cases.
//
// Tolerance: over all bins, max |error| / (sqrt(n) * rms(x)) <= 2e-7 * m for
// n = 2^m: single-precision rounding grows with the number of passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/rfft.h"
#include "testutil.h"

namespace {

std::vector<float> noise(int64_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> u(-1000, 1000);
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x) v = u(g);
    return x;
}

double rms(const std::vector<float>& x) {
    double s = 0;
    for (float v : x) s += double(v) * v;
    return std::sqrt(s / double(x.size()));
}

// Bin k of a packed spectrum as (re, im).
void bin(const std::vector<float>& y, int64_t k, double& re, double& im) {
    const int64_t n = int64_t(y.size());
    if (k == 0) re = y[0], im = 0;
    else if (k == n / 2) re = y[1], im = 0;
    else re = y[size_t(2 * k)], im = y[size_t(2 * k + 1)];
}

double tolerance(int m) { return 2e-7 * m; }

// Both vector schedules: AVX2 (where the processor has it) and SSE2.
class RfftBoth : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { rfft_no_avx2 = GetParam(); }
    void TearDown() override { rfft_no_avx2 = false; }
};
INSTANTIATE_TEST_SUITE_P(Schedules, RfftBoth, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "sse2" : "native"; });

TEST_P(RfftBoth, MatchesDoubleDft) {
    for (int m = 1; m <= 12; ++m) {
        const int64_t n = int64_t(1) << m;
        auto x = noise(n, unsigned(m));
        auto y = x;
        ASSERT_EQ(rfft(y.data(), n), 0);
        double emax = 0;
        for (int64_t k = 0; k <= n / 2; ++k) {
            double re = 0, im = 0;
            for (int64_t t = 0; t < n; ++t) {
                const double ang = -2 * M_PI * double((k * t) % n) / double(n);
                re += x[size_t(t)] * std::cos(ang);
                im += x[size_t(t)] * std::sin(ang);
            }
            double gr, gi;
            bin(y, k, gr, gi);
            emax = std::max(emax, std::hypot(gr - re, gi - im));
        }
        EXPECT_LE(emax / (std::sqrt(double(n)) * rms(x)), tolerance(m)) << "n = " << n;
    }
}

// numpy's rfft in double precision of the same float input, sizes 2 ... 2^22
// (small and large sizes take different schedules inside rfft).
TEST_P(RfftBoth, MatchesNumpy) {
    const std::string dir = temp_dir(GetParam() ? "rfft_numpy_sse2" : "rfft_numpy");
    const int mmax = 22;
    std::vector<std::vector<float>> in(mmax + 1);
    {
        FILE* f = std::fopen((dir + "/in.f32").c_str(), "wb");
        ASSERT_TRUE(f);
        for (int m = 1; m <= mmax; ++m) {
            in[size_t(m)] = noise(int64_t(1) << m, 100u + unsigned(m));
            std::fwrite(in[size_t(m)].data(), 4, in[size_t(m)].size(), f);
        }
        std::fclose(f);
    }
    const std::string py =
        "import numpy as np\n"
        "d = np.fromfile('" + dir + "/in.f32', dtype=np.float32).astype(np.float64)\n"
        "o = []\n"
        "p = 0\n"
        "for m in range(1, " + std::to_string(mmax + 1) + "):\n"
        "    n = 1 << m\n"
        "    X = np.fft.rfft(d[p:p + n]); p += n\n"
        "    o.append(np.stack([X.real, X.imag], 1).ravel())\n"
        "np.concatenate(o).tofile('" + dir + "/out.f64')\n";
    put_file(dir + "/ref.py", py);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + dir + "/ref.py").c_str()), 0);
    const std::string ref = read_file(dir + "/out.f64");
    const double* r = reinterpret_cast<const double*>(ref.data());
    size_t off = 0;
    for (int m = 1; m <= mmax; ++m) {
        const int64_t n = int64_t(1) << m;
        ASSERT_GE(ref.size() / 8, off + size_t(n + 2));
        auto y = in[size_t(m)];
        ASSERT_EQ(rfft(y.data(), n), 0);
        double emax = 0;
        for (int64_t k = 0; k <= n / 2; ++k) {
            double gr, gi;
            bin(y, k, gr, gi);
            emax = std::max(emax, std::hypot(gr - r[off + size_t(2 * k)], gi - r[off + size_t(2 * k + 1)]));
        }
        off += size_t(n + 2);
        EXPECT_LE(emax / (std::sqrt(double(n)) * rms(in[size_t(m)])), tolerance(m)) << "n = " << n;
    }
}

// The passes on their own, in the order their contract gives (radix 2 for
// odd m, then radix-4 passes of block size 4, 16, ..., then the reordering),
// give the same packed spectrum.
TEST(Rfft, PassesMakeThePackedSpectrum) {
    for (int m : {1, 2, 5, 8, 11, 12}) {
        const int64_t n = int64_t(1) << m;
        auto x = noise(n, 50u + unsigned(m));
        auto y = x, z = x;
        ASSERT_EQ(rfft(y.data(), n), 0);
        int64_t L = 1;
        if (m & 1) {
            rfft2(n / 2, z.data());
            L = 2;
        }
        for (int s = 0; s < m / 2; ++s) {
            L *= 4;
            rfft4(n / L, L, z.data());
        }
        rfftbr(m, z.data());
        double emax = 0;
        for (int64_t i = 0; i < n; ++i) emax = std::max(emax, std::fabs(double(y[size_t(i)]) - z[size_t(i)]));
        EXPECT_LE(emax / (std::sqrt(double(n)) * rms(x)), 2 * tolerance(m)) << "n = " << n;
    }
}

TEST(Rfft, SmallExactCases) {
    float two[2] = {3, 5};
    ASSERT_EQ(rfft(two, 2), 0);
    EXPECT_EQ(two[0], 8);
    EXPECT_EQ(two[1], -2);

    // Unit impulse at t = 1, n = 8: X(k) = e^(-2 pi i k / 8).
    std::vector<float> x(8, 0.0f);
    x[1] = 1;
    ASSERT_EQ(rfft(x.data(), 8), 0);
    EXPECT_FLOAT_EQ(x[0], 1);
    EXPECT_FLOAT_EQ(x[1], -1);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(x[size_t(2 * k)], std::cos(2 * M_PI * k / 8), 1e-7) << k;
        EXPECT_NEAR(x[size_t(2 * k + 1)], -std::sin(2 * M_PI * k / 8), 1e-7) << k;
    }
}

TEST(Rfft, RefusesNonPowersAndLeavesInput) {
    for (int64_t n : {0, 1, 3, 12, 1000}) {
        std::vector<float> x(static_cast<size_t>(std::max<int64_t>(n, 1)), 7.5f);
        EXPECT_EQ(rfft(x.data(), n), 1) << n;
        for (float v : x) EXPECT_EQ(v, 7.5f) << n;
    }
    EXPECT_EQ(rfft(nullptr, -4), 1);
}

TEST(Rfft, IndexHelpers) {
    struct { int64_t n; int m; } pows[] = {{1, -1}, {2, 1}, {4, 2}, {1024, 10}, {int64_t(1) << 31, 31},
                                          {int64_t(1) << 32, -1}, {0, -1}, {-2, -1}, {6, -1}};
    for (auto c : pows) EXPECT_EQ(n2pow(c.n), c.m) << c.n;
    struct { int64_t j; int m; int64_t r; } revs[] = {
        {0b1, 0, 1}, {0b10, 1, 0}, {0b11, 1, 1}, {0b001, 4, 0b100}, {0b110, 4, 0b011},
        {0b1011, 4, 0b110}, {1, 11, 512}};
    for (auto c : revs) EXPECT_EQ(bitrev(c.j, c.m), c.r) << c.j << " " << c.m;
}

}  // namespace
