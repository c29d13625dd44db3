// TRANSFORM: the stored spectrum (sizes, levels, the worked sine example,
// both spectra), the shared reader and windows, the LP error, and the
// refusals that must leave the clip as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/trans.h"
#include "display/window.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/undo.h"
#include "testutil.h"
#include "ui/g_grx.h"

namespace {

const bool logged = log_capture("spectra");

int esc_at_end() { return K_ESC; }

void start(const std::string& script = "") {
    fresh_start();
    script_on_end(esc_at_end);
    ASSERT_EQ(script_text(script), 0) << script;
    log_truncate();
}

// Entry 1, active, holds f(i) for n frames at rate; analysis settings plain
// (no window, no emphasis) unless a test changes them.
void source(long n, int rate, const std::function<int(long, int)>& f, int nc = 1) {
    put_signal(1, n, nc, rate, 16, 0, f);
    aw = 1;
    lpwnt = 0;
    lphfe = 0;
}


int stored(double dbv) { return int(std::clamp(std::floor((dbv - ftdbof) * ftdbsc + 0.5), -32768.0, 32767.0)); }

TEST(Spectrum, LengthsNamesAndRecord) {
    struct { long n; int pad; long h; } rows[] = {
        {1000, 1, 1024}, {1024, 0, 512}, {1025, 0, 1024}, {1, 0, 1}, {3, 2, 8}};
    for (auto r : rows) {
        start();
        source(r.n + 7, 16000, [](long i, int) { return int(1000 * std::sin(0.3 * double(i))); });
        sig[1].mark[0] = 7;
        sig[1].mark[1] = int32_t(r.n + 7);
        ftpad = r.pad;
        ASSERT_EQ(script_text("b\na\n"), 0);
        calc_ft();
        const sigrec& c = sig[0];
        ASSERT_EQ(c.nsamp, r.h) << r.n << " pad " << r.pad;
        EXPECT_EQ(c.kind, 1);
        EXPECT_EQ(c.nchan, 1);
        EXPECT_EQ(c.adrate, 16000);
        EXPECT_EQ(c.zero, 0);
        EXPECT_EQ(win[0].vstart, 0);
        EXPECT_EQ(win[0].vend, r.h);
        EXPECT_EQ(std::string(c.name), "[FFT of w1(7:" + std::to_string(r.n + 7) + ")]");
        EXPECT_EQ(fsw, 0) << "the clip comes on screen";
        EXPECT_TRUE(has_msg(new_msgs(), " FT: npts=" + std::to_string(r.n) + ", nfft=" + std::to_string(2 * r.h)));
    }
}

TEST(Spectrum, TheClipComesOnScreenDrawn) {
    // Window 1 alone on screen: the spectrum brings the clip window above
    // it, and what is drawn is what a full redraw of both gives.
    start("*\n");
    source(3000, 10000, [](long i, int) { return int(8000 * std::sin(0.05 * double(i))); });
    fsw = lsw = 1;
    showall();
    calc_ft();
    ASSERT_EQ(fsw, 0);
    std::vector<uint8_t> after(&gr_fb[0][0], &gr_fb[0][0] + sizeof gr_fb);
    showall();
    EXPECT_TRUE(std::equal(after.begin(), after.end(), &gr_fb[0][0]));
}

TEST(Spectrum, UndoBringsBackTheClip) {
    // The spectrum and the LP error replace the clip as one undo step each.
    start("*\n");
    source(600, 10000, [](long i, int) { return int(i % 50); });
    clip_holds_copy();
    calc_ft();
    ASSERT_EQ(sig[0].kind, 1);
    ASSERT_EQ(script_text("text 4\nEnter\n"), 0);
    lpeseg();
    ASSERT_EQ(std::string(sig[0].name), "[LPE of w1(0:600)]");
    int w = -1;
    long a = -1;
    char m[96];
    ASSERT_EQ(undo_back(&w, &a, m, sizeof m), 1);
    EXPECT_EQ(sig[0].kind, 1) << m;
    ASSERT_EQ(undo_back(&w, &a, m, sizeof m), 1);
    expect_clip_copy();
}

TEST(Spectrum, WorkedSineAndLevels) {
    // Amplitude 1000 at bin 64 of 1024: magnitude 512000, shown at
    // 20 log10(512000) - 20 log10(1024) + 35.1 dB, stored as 15881.
    start("*\n");
    source(1024, 10000, [](long i, int) { return int(std::lround(1000 * std::sin(2 * M_PI * 64 * double(i) / 1024))); });
    ftpad = 0;
    calc_ft();
    ASSERT_EQ(sig[0].nsamp, 512);
    EXPECT_EQ(sig[0].data[64], 15881);
    // A bin far from the tone is at the floor: -80 dB less the correction,
    // clamped.
    const double g = 20 * std::log10(1024.0) - 35.1;
    EXPECT_EQ(sig[0].data[200], stored(-80 - g));

    // A negative mean: the 0 Hz level is the magnitude (102400 for -100
    // over 1024 frames, 75.1 dB after the correction), not -80.
    start("*\n");
    source(1024, 10000, [](long, int) { return -100; });
    ftpad = 0;
    calc_ft();
    ASSERT_EQ(sig[0].nsamp, 512);
    EXPECT_EQ(sig[0].data[0], stored(20 * std::log10(102400.0) - g));
    EXPECT_NEAR(double(sig[0].data[0]) / ftdbsc + ftdbof, 75.1, 0.01);
    // The last point (half the rate) is a magnitude too: an alternating
    // negative-first signal puts -N*A there.
    start("*\n");
    source(1024, 10000, [](long i, int) { return (i & 1) ? 300 : -300; });
    ftpad = 0;
    calc_ft();
    EXPECT_EQ(sig[0].data[512], stored(20 * std::log10(300.0 * 1024) - g));
}

TEST(Spectrum, BothSpectraShareTheirAverageLevel) {
    start("*\n");
    // Two resonances driven by a pulse train, Hamming and emphasis as set.
    std::vector<int> v(2000);
    {
        double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            const double e = i % 100 == 0 ? 1000 : 0;
            const double y = e + 2 * 0.97 * std::cos(2 * M_PI * 0.05) * y1 - 0.97 * 0.97 * y2;
            const double z = y + 2 * 0.95 * std::cos(2 * M_PI * 0.15) * z1 - 0.95 * 0.95 * z2;
            y2 = y1, y1 = y, z2 = z1, z1 = z;
            v[i] = int(std::lround(z));
        }
    }
    const int peak_in = *std::max_element(v.begin(), v.end());
    for (int& e : v) e = e * 20000 / peak_in;
    source(2000, 10000, [&](long i, int) { return v[size_t(i)]; });
    lpwnt = 1;
    lphfe = 1;
    ftspc = 3;
    calc_ft();
    const sigrec& c = sig[0];
    ASSERT_EQ(c.nchan, 2);
    ASSERT_EQ(c.nsamp, 2048);
    double m0 = 0, m1 = 0;
    for (long j = 0; j <= c.nsamp; ++j) {
        m0 += c.data[2 * j];
        m1 += c.data[2 * j + 1];
    }
    m0 /= double(c.nsamp + 1) * ftdbsc;
    m1 /= double(c.nsamp + 1) * ftdbsc;
    EXPECT_NEAR(m0, m1, 0.5) << "average levels in dB";
    // The model's peaks lie at the two resonances, within 8 % (the model of
    // a[0] .. a[p-1] alone puts the first near 650 Hz).
    std::vector<double> peaks;
    for (long j = 1; j < c.nsamp; ++j)
        if (c.data[2 * j + 1] > c.data[2 * j - 1] && c.data[2 * j + 1] >= c.data[2 * j + 3])
            peaks.push_back(double(j) * 10000.0 / 4096);
    for (double f : {500.0, 1500.0}) {
        double best = 1e9;
        for (double g : peaks) best = std::min(best, std::fabs(g - f));
        EXPECT_LE(best, 0.08 * f) << "resonance " << f;
    }

    // LPC only: one channel, the same model values.
    std::vector<int16_t> both(c.nsamp + 1);
    for (long j = 0; j <= c.nsamp; ++j) both[size_t(j)] = c.data[2 * j + 1];
    ftspc = 2;
    ASSERT_EQ(script_text("*\n"), 0);
    calc_ft();
    ASSERT_EQ(sig[0].nchan, 1);
    for (long j = 0; j <= sig[0].nsamp; ++j) ASSERT_EQ(sig[0].data[j], both[size_t(j)]) << j;
}

TEST(Spectrum, RefusalsKeepTheClip) {
    struct row {
        const char* what;
        long n;
        int spc, pad, order;
        bool active_clip;
        std::string msg;
    };
    const row rows[] = {
        // Order 12 at 10 kHz on 2 frames: more coefficients than points.
        {"both on two frames", 2, 3, 1, 0, false, "Invalid number of coefficients."},
        {"order 51", 3000, 2, 1, 51, false, "Invalid number of coefficients."},
        {"clip active", 100, 1, 1, 0, true, " FOURIER TRANSFORM: the clip window holds the result; choose a signal window."},
        // N/2 would exceed the largest signal (600000 frames by default).
        {"too long for the clip", maxframes / 2 + 75712, 1, 2, 0, false,
         " Too many points (" + std::to_string(maxframes / 2 + 75712) + ") for FFT"},
    };
    for (const row& r : rows) {
        start("*\n");
        source(r.n, 10000, [](long i, int) { return int(i % 7); });
        ftspc = r.spc;
        ftpad = r.pad;
        lpnco = r.order;
        clip_holds_copy();
        if (r.active_clip) aw = 0;
        calc_ft();
        SCOPED_TRACE(r.what);
        expect_clip_copy();
        EXPECT_TRUE(has_msg(new_msgs(), r.msg));
    }
    // The largest that fits: 2^20 frames, padded once, is 2^20 bins.
    start("*\n");
    source(1048576, 10000, [](long i, int) { return int(i % 7); });
    calc_ft();
    EXPECT_EQ(sig[0].nsamp, 1048576);
}

TEST(Spectrum, LpcOrderAsLargeAsTheSegment) {
    // 32 frames, order 32, no padding: 33 coefficients need N = 64.
    start("*\n");
    source(32, 10000, [](long i, int) { return int(3000 * std::sin(0.7 * double(i)) + (i * 37) % 101); });
    ftspc = 2;
    ftpad = 0;
    lpnco = 32;
    calc_ft();
    EXPECT_EQ(sig[0].nsamp, 32);
    EXPECT_EQ(sig[0].kind, 1);
}

TEST(Spectrum, FailuresLeaveAnEmptyClip) {
    // After the clip is emptied a failure leaves it empty and frees its
    // arrays (the sanitizer build checks the latter).
    struct { const char* what; int spc; int fail; bool zero; std::string msg; } rows[] = {
        {"fft array", 1, 1, false, "Problem allocating memory for FFT."},
        {"lpc array", 2, 2, false, "Problem allocating memory for LPC."},
        {"singular", 2, 0, true, "Singular autocorrelation matrix."},
    };
    for (auto& r : rows) {
        start("*\n");
        const bool z = r.zero;
        source(500, 10000, [z](long i, int) { return z ? 0 : int(100 * std::sin(double(i))); });
        ftspc = r.spc;
        clip_holds_copy();
        anal_alloc_fail = r.fail;
        calc_ft();
        SCOPED_TRACE(r.what);
        EXPECT_EQ(sig[0].nsamp, 0);
        EXPECT_TRUE(has_msg(new_msgs(), r.msg));
        EXPECT_EQ(sig[1].nsamp, 500) << "the source is untouched";
    }
}

TEST(Spectrum, SecondChannelIsNotRead) {
    // Stereo: the spectrum is that of channel 0 alone.
    start("*\n");
    source(512, 10000, [](long i, int c) { return c ? 9999 * ((i * 7) % 3) : int(500 * std::cos(0.5 * double(i))); }, 2);
    ftpad = 0;
    calc_ft();
    std::vector<int16_t> st(sig[0].data.get(), sig[0].data.get() + 257);
    start("*\n");
    source(512, 10000, [](long i, int) { return int(500 * std::cos(0.5 * double(i))); });
    ftpad = 0;
    calc_ft();
    for (int j = 0; j <= 256; ++j) ASSERT_EQ(sig[0].data[j], st[size_t(j)]) << j;
}

TEST(SpectrumPieces, WindowsReaderAndStorage) {
    // Window ends and middle, and a single point keeps its value.
    std::vector<float> h(5, 1.0f), b(5, 1.0f), one(1, 3.0f);
    window(h.data(), 5, 1);
    window(b.data(), 5, 2);
    window(one.data(), 1, 1);
    EXPECT_NEAR(h[0], 0.53836 - 0.46164, 1e-6);
    EXPECT_NEAR(h[2], 1.0, 1e-6);
    EXPECT_NEAR(b[0], 0.0, 1e-6);
    EXPECT_NEAR(b[4], 0.0, 1e-6);
    EXPECT_NEAR(b[2], 1.0, 1e-6);
    EXPECT_EQ(one[0], 3.0f);
    // A long segment: the window spans all of it (centre 1, ends 0.07672).
    std::vector<float> lw(40001, 1.0f);
    window(lw.data(), 40001, 1);
    EXPECT_NEAR(lw[20000], 1.0, 1e-6);
    EXPECT_NEAR(lw[0], 0.07672, 1e-5);
    EXPECT_NEAR(lw[40000], 0.07672, 1e-5);
    EXPECT_NEAR(lw[10000], 0.53836, 1e-4);

    const int16_t s[] = {10, 13, 7, 7, 100, 200};
    float x[3];
    get_data(x, s, 3, 4, 0, 0, 2);  // every second sample, zero 4
    EXPECT_EQ(x[0], 6);
    EXPECT_EQ(x[1], 3);
    EXPECT_EQ(x[2], 96);
    get_data(x, s, 3, 4, 1, 0);  // first differences
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[1], 3);
    EXPECT_EQ(x[2], -6);

    EXPECT_EQ(db(0.0001), -80.0);
    EXPECT_NEAR(db(10), 20.0, 1e-12);

    float v[] = {-1e9f, 1e9f, 60.0f, 60.0f + 1.0f / 546.0f};
    int16_t out[8] = {};
    put_data(v, out, 4, 1, 2, ftdbsc, ftdbof);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[3], 32767);
    EXPECT_EQ(out[5], 0);
    EXPECT_EQ(out[7], 1);
    EXPECT_EQ(out[0], 0) << "the other channel is left alone";
}

TEST(LpError, FiltersEachChannelOfACopy) {
    start("1\nEnter\n");
    source(200, 10000, [](long i, int c) { return c ? -300 + int(i % 2) : 1000; }, 2);
    sig[1].zero = 0;
    lpeseg();
    const sigrec& c = sig[0];
    ASSERT_EQ(c.nsamp, 200);
    EXPECT_EQ(std::string(c.name), "[LPE of w1(0:200)]");
    EXPECT_EQ(c.data[0], 1000) << "the first sample has nothing to predict from";
    for (long i = 2; i < 200; ++i) EXPECT_LE(std::abs(c.data[2 * i]), 1) << i;
    // Channel 1 on its own lattice: the same as a mono signal of it.
    std::vector<int16_t> ch1;
    for (long i = 0; i < 200; ++i) ch1.push_back(c.data[2 * i + 1]);
    start("1\nEnter\n");
    source(200, 10000, [](long i, int) { return -300 + int(i % 2); });
    lpeseg();
    for (long i = 0; i < 200; ++i) ASSERT_EQ(sig[0].data[i], ch1[size_t(i)]) << i;
}

TEST(LpError, OrderAndClipRefusals) {
    // An answer that is not an order from 1 to 99 is refused before the
    // clip changes: the clip keeps what it held, and the refusal is said.
    for (const char* ans : {"0", "100", "x", "", "*4"}) {
        start(std::string(*ans ? "text " : "") + ans + "\nEnter\n");
        source(50, 10000, [](long i, int) { return int(i); });
        clip_holds_copy();
        lpeseg();
        expect_clip_copy();
        EXPECT_TRUE(has_msg(new_msgs(), " LP ERROR: the number of coefficients must be a whole number from 1 to 99.")) << ans;
    }
    start("5\nEnter\n");
    source(50, 10000, [](long i, int) { return int(i); });
    clip_holds_copy();
    aw = 0;
    lpeseg();
    expect_clip_copy();
    EXPECT_TRUE(has_msg(new_msgs(), " LP ERROR: the clip window holds the result; choose a signal window."));
}

TEST(TransformMenu, SetChoosesSpectraPaddingAndEmphasis) {
    start("S\nB\n4\ny\n");
    transform();
    EXPECT_EQ(ftspc, 3);
    EXPECT_EQ(ftpad, 4);
    EXPECT_EQ(lphfe, 1);
    start("S\nEsc\nq\nn\n");
    ftspc = 2;
    ftpad = 7;
    transform();
    EXPECT_EQ(ftspc, 2);
    EXPECT_EQ(ftpad, 7);
    EXPECT_EQ(lphfe, 0);
}

}  // namespace

namespace {
TEST(TransformView, ResultComesIntoViewOrIsNamed) {
    // The LP error, like the spectrum, brings a hidden clip window on screen.
    start("text 4\nEnter\n");
    source(600, 10000, [](long i, int) { return int(i % 50); });
    fsw = lsw = 1;
    showall();
    lpeseg();
    EXPECT_EQ(fsw, 0);
    EXPECT_EQ(std::string(sig[0].name), "[LPE of w1(0:600)]");
    // The FFT says that it works instead of leaving its prompt up, and with
    // the window maximised it says where the spectrum went.
    for (int maxi : {0, 1}) {
        start("*\n");
        source(3000, 10000, [](long i, int) { return int(8000 * std::sin(0.05 * double(i))); });
        maximize = maxi;
        calc_ft();
        const auto m = new_msgs();
        EXPECT_TRUE(has_msg(m, " Computing ... ")) << maxi;
        EXPECT_EQ(has_msg(m, " FFT: the spectrum is in the clip window w0 (WINDOW Maximise back to see it)."), maxi == 1);
        EXPECT_EQ(sig[0].kind, 1);
    }
}
}  // namespace

namespace {
TEST(SpectrumPieces, FastWindowAndMagnitudeEqualTheDirectFormulas) {
    // The window computed once per symmetric pair and the magnitude from
    // the squares in double give bit for bit what the direct formulas give
    // (a cosine per point and coefficient, hypot), on 2^20 random values
    // of every size from 1e-6 to 1e6, and window lengths odd and even up
    // to 2^21 (where a drift of the cosine rotation would show).
    std::mt19937 g(17);
    std::uniform_real_distribution<double> e(-6, 6), sgn(-1, 1);
    const long h = 1L << 19;
    std::vector<float> x(size_t(2 * h) + 2);
    for (auto& v : x) v = float(std::copysign(std::pow(10.0, e(g)), sgn(g)));
    std::vector<float> ref(size_t(h) + 1);
    for (long j = 1; j < h; ++j) ref[size_t(j)] = float(db(std::hypot(double(x[size_t(2 * j)]), double(x[size_t(2 * j + 1)]))));
    std::vector<float> y = x;
    dbmag(y.data(), h);
    long diff = 0;
    for (long j = 1; j < h; ++j) diff += y[size_t(j)] != ref[size_t(j)];
    EXPECT_EQ(diff, 0);
    for (long n : {2L, 3L, 1000L, 1001L, 65537L, 1048577L, 2097152L}) {
        for (int wt : {1, 2}) {
            std::vector<float> a(size_t(n), 1.0f), b(size_t(n), 1.0f);
            window(a.data(), n, wt);
            const double c[3][3] = {{1.0}, {0.53836, 0.46164}, {0.42, 0.5, 0.08}};
            for (long i = 0; i < n; ++i) {
                const double t = (double(i) - double(n - 1) / 2) * 6.2831853 / double(n - 1);
                double w = 0;
                for (int k = 0; k <= wt; ++k) w += c[wt][k] * std::cos(k * t);
                b[size_t(i)] *= float(w);
            }
            EXPECT_TRUE(a == b) << n << " type " << wt;
        }
    }
    // put_data against floor and clamp, at the edges of the range, the
    // halves, the signs and what is not a number.
    std::vector<float> v = {-1e30f, -32768.6f, -32768.5f, -32768.4f, -32767.5f, -1.5f, -0.5f, -0.49f, 0, 0.49f, 0.5f, 1.5f,
                            32766.4f, 32766.5f, 32767.4f, 32767.5f, 1e30f, INFINITY, -INFINITY, NAN};
    for (int r = 0; r < 20000; ++r) v.push_back(float(std::uniform_real_distribution<double>(-40000, 40000)(g)));
    std::vector<int16_t> out(v.size());
    put_data(v.data(), out.data(), long(v.size()), 0, 1, 1.0, 0.5);
    for (size_t i = 0; i < v.size(); ++i) {
        const double q = std::floor((double(v[i]) - 0.5) * 1.0 + 0.5);
        const int want = std::isnan(q) ? -32768 : int(std::clamp(q, -32768.0, 32767.0));
        EXPECT_EQ(out[i], want) << v[i];
    }
}
}  // namespace
