// The analysis kernels the TRANSFORM and CALCULATE commands and the area
// display call, on plain buffers: the storage of a spectrum's levels, the LP
// error of a run with its progress and stop, and the tube areas.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/lpc.h"
#include "analysis/measure.h"
#include "analysis/trans.h"
#include "audio/rap.h"
#include "signal/report.h"

namespace {

// put_data's rule: floor((v - offset) scale + 0.5), clamped.
int16_t stored(double v, double offset, double scale) {
    const double y = std::floor((v - offset) * scale + 0.5);
    return int16_t(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
}

TEST(SpectrumStore, ChannelsAndLevelsOfEachChoice) {
    const long h = 4, n = 1000;
    const float f[h + 1] = {10, 70, 95.5f, 60, -80};
    const float a[h + 1] = {0, -3, 12, 40, 5};
    const double fsum = 155.5, asum = 54;  // as dbmag would return them
    const double dbof = 60, dbsc = 32767.0 / 60, g = 20 * std::log10(double(n)) - 35.1;
    const double M = (fsum + asum) / h;
    for (int which : {1, 2, 3}) {
        const int nch = (which & 1) + ((which >> 1) & 1);
        std::vector<int16_t> out(size_t((h + 1) * nch), 12345), want(out.size());
        for (long j = 0; j <= h; ++j) {
            int c = 0;
            if (which & 1) want[size_t(j * nch + c++)] = stored(f[j], g + dbof, dbsc);
            if (which & 2) want[size_t(j * nch + c)] = stored(a[j], M - (g + dbof), -dbsc);
        }
        spectrum_store(out.data(), which, n, h, f, fsum, which & 2 ? a : nullptr, asum, dbof, dbsc);
        EXPECT_EQ(out, want) << "which " << which;
    }
    // The worked sine: a bin of magnitude 512000 over 1024 points is 15881.
    const float peak[2] = {float(db(512000.0)), -80};  // h = 1: two levels
    int16_t one[2] = {};
    spectrum_store(one, 1, 1024, 1, peak, 0, nullptr, 0, 60, 32767.0 / 60);
    EXPECT_EQ(one[0], 15881);
    std::vector<int16_t> untouched(4, 7);
    spectrum_store(untouched.data(), 0, 1024, 1, peak, 0, nullptr, 0, 60, 32767.0 / 60);
    EXPECT_EQ(untouched, std::vector<int16_t>(4, 7)) << "no spectrum chosen: nothing stored";
}

std::vector<double> seen;
int stop_after = -1;
bool keep_progress(std::string_view, double done) {
    seen.push_back(done);
    return stop_after >= 0 && int(seen.size()) > stop_after;
}
void no_done() {}

TEST(LpErrorKernel, EachSampleOfTheStrideThroughTheLattice) {
    // Two channels; channel 1 goes through the lattice with its own state,
    // channel 0 stays.  Long enough for several progress pieces.
    const long n = 200000;
    std::vector<int16_t> v(size_t(2 * n));
    for (long i = 0; i < n; ++i) {
        v[size_t(2 * i)] = int16_t(i);
        v[size_t(2 * i + 1)] = int16_t(100 + 3000 * std::sin(i * 0.01) + (i * 7919) % 61);
    }
    std::vector<int16_t> want = v;
    float ms[6] = {};
    for (long i = 0; i < n; ++i) {
        const int e = streak(want[size_t(2 * i + 1)] - 100, 5, ms);
        want[size_t(2 * i + 1)] = int16_t(uint16_t((e + 100) & 0xFFFF));
    }
    set_progress(keep_progress, no_done);
    seen.clear();
    stop_after = -1;
    float st[6] = {};
    const rfft_progress pr{"LP ERROR", 0.5, 1.0};
    EXPECT_FALSE(lp_error(v.data() + 1, n, 2, 100, 5, st, &pr));
    EXPECT_EQ(v, want);
    ASSERT_GE(seen.size(), 3u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_GT(seen.front(), 0.5);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);

    // Told to stop at its first report: the first piece is done, the rest
    // of the run is as it was.
    std::vector<int16_t> w(size_t(n), 50);
    float st2[3] = {};
    seen.clear();
    stop_after = 0;
    EXPECT_TRUE(lp_error(w.data(), n, 1, 0, 2, st2, &pr));
    EXPECT_EQ(seen.size(), 1u);
    long changed = 0;
    for (long i = 0; i < n; ++i) changed += w[size_t(i)] != 50;
    EXPECT_GT(changed, 0);
    EXPECT_EQ(w[size_t(n - 1)], 50);
    // Without a progress argument nothing is reported.
    seen.clear();
    EXPECT_FALSE(lp_error(w.data(), n, 1, 0, 2, st2));
    EXPECT_TRUE(seen.empty());
    set_progress(nullptr, nullptr);
}

TEST(TubeAreas, ProductsFromTheLipsInward) {
    // k[p-1] is the lips' section: A_1 uses it, A_p uses k[0].
    const float k[3] = {0.5f, 0.0f, -0.9f};
    double A[3];
    tube_products(k, 3, A);
    auto ratio = [](float q) { return double(float((1 + double(q)) / (1 - double(q)))); };
    const double r1 = ratio(k[2]), r3 = ratio(k[0]);
    EXPECT_NEAR(r1, 0.1 / 1.9, 1e-7);
    EXPECT_EQ(ratio(k[1]), 1.0);
    EXPECT_DOUBLE_EQ(A[0], r1);
    EXPECT_DOUBLE_EQ(A[1], r1);
    EXPECT_DOUBLE_EQ(A[2], r1 * r3);

    lpc_result r;
    r.p = 3;
    r.k.assign(k, k + 3);
    const std::vector<float> fa = tube_areas(r);
    ASSERT_EQ(fa.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fa[size_t(i)], float(A[i]));
    r.k.resize(2);
    EXPECT_TRUE(tube_areas(r).empty()) << "fewer coefficients than the order: no areas";

    // The area display's twelve sections are the same products.
    float k12[VT_SECTIONS], area[VT_SECTIONS];
    for (int i = 0; i < VT_SECTIONS; ++i) k12[i] = float(0.07 * (i - 6));
    double A12[VT_SECTIONS], sum = 0, largest = 0, s = 0, big = 0;
    tube_products(k12, VT_SECTIONS, A12);
    vt_areas(k12, area, &sum, &largest);
    for (int i = 0; i < VT_SECTIONS; ++i) {
        EXPECT_EQ(area[i], float(A12[i])) << i;
        s += A12[i];
        big = std::max(big, A12[i]);
    }
    EXPECT_EQ(sum, s);
    EXPECT_EQ(largest, big);
}

TEST(FftLength, PowerOfTwoPaddingAndLimits) {
    const struct { long n; int p, pad; long nmax, want; } rows[] = {
        {1000, 0, 1, 1L << 30, 2048}, {1024, 0, 0, 1L << 30, 1024}, {1025, 0, 0, 1L << 30, 2048},
        {1000, 0, 3, 1L << 30, 8192}, {1000, 0, 16, 1L << 30, 1024},  // a padding beyond 15 is ignored
        {1, 0, 0, 1L << 30, 2},       {5, 12, 0, 1L << 30, 16},       // room for the polynomial
        {5000, 0, 2, 1024, 1024},     {600, 0, 1, 1024, 1024},        // the limit, below n or not
    };
    for (const auto& r : rows)
        EXPECT_EQ(fft_length(r.n, r.p, r.pad, r.nmax), r.want) << r.n << " points, order " << r.p << ", pad " << r.pad;
}

TEST(LpcOrder, AutomaticFromTheRate) {
    const struct { int order, rate, want; } rows[] = {
        {0, 10000, 12}, {-3, 48000, 50}, {0, 49000, 51}, {7, 10000, 7}, {0, 999, 2},
    };
    for (const auto& r : rows) EXPECT_EQ(lpc_auto_order(r.order, r.rate), r.want) << r.order << " " << r.rate;
}

}  // namespace
