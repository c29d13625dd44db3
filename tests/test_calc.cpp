// CALCULATE: every measurement read back from the msg and box lines of the
// log, against values computed here, with the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/calc.h"
#include "analysis/formant.h"
#include "analysis/trans.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "testutil.h"

namespace {

// The initializer runs when the program loads, so the capture is in place before the first test
// reads anything back.
const bool logged = log_capture("calc");

// Handler for a script that has run out: a prompt beyond the scripted keys gets ESC.
int esc_at_end() { return K_ESC; }

// Common setup for one case. The script holds the keys that answer the segment prompts, one per
// line; the default "*" takes the whole signal from [Home] to [End]. The log is emptied last, so
// that logged_as() sees just the lines of the measurement that follows. Settings such as lpnco,
// fmwnt or anal_alloc_fail are made after this call.
void start(const std::string& script = "*\n") {
    fresh_start();
    script_on_end(esc_at_end);
    ASSERT_EQ(script_text(script), 0) << script;
    log_truncate();
}

// Entry 1, active, n frames of f at rate.
void source(long n, int rate, const std::function<int(long, int)>& f, int nc = 1, int zero = 0, int bits = 16) {
    // f is asked for a sample by frame and channel, and n counts frames, not samples. Tests that
    // place marks or change the rate do so after this call, on sig[1].
    put_signal(1, n, nc, rate, bits, zero, f);
    aw = 1;
}

TEST(CalcRms, Table) {
    struct row {
        std::vector<int> v;
        int nc, zero;
        std::string msg;
    };
    // RMS is taken about the mean, and DC about the zero level, while MIN and MAX stay raw. With
    // zero 128, the samples 128, 130, 128, 130 count as 0, 2, 0, 2: DC 1.0, deviations of 1 and so
    // RMS 1.0, yet MIN 128 and MAX 130.
    const row rows[] = {
        {{500, 500, 500}, 1, 0, " RMS = 0.0,  DC = 500.0,  MIN = 500,  MAX = 500,  NSAMP = 3."},
        {{128, 130, 128, 130}, 1, 128, " RMS = 1.0,  DC = 1.0,  MIN = 128,  MAX = 130,  NSAMP = 4."},
        {{-3, -1}, 1, 0, " RMS = 1.0,  DC = -2.0,  MIN = -3,  MAX = -1,  NSAMP = 2."},
        // Stereo: channel 0 only (3, 5), channel 1 would change every figure.
        {{3, 30000, 5, -30000}, 2, 0, " RMS = 1.0,  DC = 4.0,  MIN = 3,  MAX = 5,  NSAMP = 2."},
    };
    for (const row& r : rows) {
        start();
        // The values are interleaved, so the frame count is the size divided by nc. In the stereo
        // row, frame 1 of channel 1 is v[1 * 2 + 1] = -30000.
        source(long(r.v.size()) / r.nc, 10000, [&](long i, int c) { return r.v[size_t(i * r.nc + c)]; }, r.nc, r.zero);
        calc_rms();
        EXPECT_TRUE(has_msg(logged_as("msg"), r.msg)) << r.msg;
    }
    // Both marks at one frame.
    start("a\na\n");
    source(10, 10000, [](long i, int) { return int(i); });
    // Key a chosen for both ends resolves to this frame twice, which makes an empty segment.
    sig[1].mark[0] = 4;
    calc_rms();
    EXPECT_TRUE(has_msg(logged_as("msg"), "No points in segment."));
}

TEST(CalcDuration, UnitsAndOrder) {
    // The length is samples over rate: 5000 / 10000 is 0.5 s, printed in msec, while 100000 /
    // 10000 is printed in sec. Answering End before Home must give the same line as the natural
    // order.
    struct { long n; int rate; const char* keys; std::string msg; } rows[] = {
        {5000, 10000, "*\n", " Duration from [Home] to [End] =   500.000 msec, (5000 samples)."},
        {100000, 10000, "*\n", " Duration from [Home] to [End] =    10.000 sec, (100000 samples)."},
        {5000, 10000, "End\nHome\n", " Duration from [Home] to [End] =   500.000 msec, (5000 samples)."},
        {5000, 0, "*\n", " Undefined signal ADC rate."},
    };
    for (auto& r : rows) {
        start(r.keys);
        source(r.n, 10000, nullptr);
        // The signal is built with a valid rate first and the row's rate put in afterwards, so the
        // zero reaches only the measurement.
        sig[1].adrate = r.rate;
        calc_durs();
        EXPECT_TRUE(has_msg(logged_as("msg"), r.msg)) << r.msg;
    }
}

TEST(CalcLpc, OrderChoiceAndLimits) {
    // An order of 0 or below means automatic, rate / 1000 + 2. The rows straddle two limits: order
    // 50 is accepted and 51 refused, and the order may equal the number of points (12 of 12) but
    // not exceed it (13 of 12).
    struct { int rate, order; long n; bool ok; } rows[] = {
        {10000, 0, 1000, true},  // 12
        {48000, 0, 1000, true},  // 50
        {49000, 0, 1000, false}, // 51
        {10000, 12, 12, true},
        {10000, 13, 12, false},
        {10000, -1, 500, true},  // automatic
    };
    for (auto& r : rows) {
        start();
        // A fixed seed repeats the same noise for each row and run. Noise also keeps the
        // autocorrelation matrix from being singular, so a refusal here can only come from the
        // order.
        std::mt19937 g(7);
        std::uniform_int_distribution<int> u(-1000, 1000);
        source(r.n, r.rate, [&](long, int) { return u(g); });
        lpnco = r.order;
        calc_lpc(0);
        const auto box = logged_as("box");
        const int p = r.order > 0 ? r.order : r.rate / 1000 + 2;
        if (r.ok) {
            // One heading and then one line per coefficient, hence p + 1 lines with coefficient p
            // in box[p]. The size must be asserted before that line is indexed.
            ASSERT_EQ(box.size(), size_t(p + 1)) << r.rate << " " << r.order;
            EXPECT_EQ(box[0], "Linear Prediction Coefficients:");
            // The coefficient number is right-aligned in four columns: 12 becomes two blanks and
            // "12".
            EXPECT_EQ(box[size_t(p)].substr(0, 4), std::to_string(p).insert(0, 4 - std::to_string(p).size(), ' '));
        } else {
            EXPECT_TRUE(box.empty());
            EXPECT_TRUE(has_msg(logged_as("msg"), "Invalid number of coefficients.")) << r.rate << " " << r.order;
        }
    }
    start();
    source(40000, 10000, [](long i, int) { return int(i % 100); });
    calc_lpc(0);
    EXPECT_TRUE(has_msg(logged_as("msg"), "Too many points in segment."));
    start("a\na\n");
    source(100, 10000, [](long i, int) { return int(i % 100); });
    // The empty segment is tried through calc_formant(), which must refuse it with the same
    // message as the other measurements.
    sig[1].mark[0] = 50;
    calc_formant();
    EXPECT_TRUE(has_msg(logged_as("msg"), "No points in segment."));
    start();
    // Silence has zero autocorrelation at every lag, so there is no predictor to solve for.
    source(300, 10000, [](long, int) { return 0; });
    calc_lpc(1);
    EXPECT_TRUE(has_msg(logged_as("msg"), "Singular autocorrelation matrix."));
    for (int fail : {1, 2}) {
        start();
        source(300, 10000, [](long i, int) { return int(i % 17); });
        // The number picks which allocation fails: 1 the one reported for the FFT, 2 the one
        // reported for the LPC. Either way no box may appear.
        anal_alloc_fail = fail;
        calc_lpc(0);
        EXPECT_TRUE(has_msg(logged_as("msg"), fail == 1 ? "Problem allocating memory for FFT." : "Problem allocating memory for LPC."));
        EXPECT_TRUE(logged_as("box").empty());
    }
}

TEST(CalcLpc, CoefficientsAndAreas) {
    // x_t = 1000 * 0.9^t, no window, no emphasis: order-2 predictor
    // a = {1, -0.9, 0} up to the end effect.
    start();
    // The scale cancels out of the predictor, so 20000 serves to keep rounding small. The samples
    // round to 0 from frame 101 on, so 400 frames hold the entire decay.
    source(400, 10000, [](long i, int) { return int(std::lround(20000 * std::pow(0.9, double(i)))); });
    // Window and emphasis would both reshape the decay and move the coefficients away from the
    // exact -0.9.
    lpwnt = 0;
    lphfe = 0;
    lpnco = 2;
    calc_lpc(0);
    auto box = logged_as("box");
    ASSERT_EQ(box.size(), 3u);
    EXPECT_EQ(box[1], "   1  -0.900");
    EXPECT_EQ(box[2].substr(0, 4), "   2");
    // Compared as a number, because a value near zero may be printed with either sign.
    EXPECT_LT(std::fabs(std::atof(box[2].c_str() + 4)), 0.0005) << box[2];
    // Areas of that predictor: k2 ~ 0 gives 1, then (1 - 0.9) / (1 + 0.9).
    start();
    source(400, 10000, [](long i, int) { return int(std::lround(20000 * std::pow(0.9, double(i)))); });
    lpwnt = 0;
    lphfe = 0;
    lpnco = 2;
    // Argument 1 asks for areas instead of coefficients. The second one is 0.1 / 1.9 = 0.053,
    // printed as 0.05.
    calc_lpc(1);
    box = logged_as("box");
    ASSERT_EQ(box.size(), 3u);
    EXPECT_EQ(box[0], "Acoustic Tube Section Areas:");
    EXPECT_EQ(box[1], "   1    1.00");
    EXPECT_EQ(box[2], "   2    0.05");
    // A single impulse: every reflection coefficient is 0, every area 1.
    start();
    // A lone impulse has no correlation at any lag but 0, which makes the reflection coefficients
    // 0 and each area ratio (1 - 0) / (1 + 0) = 1.
    source(300, 10000, [](long i, int) { return i == 150 ? 5000 : 0; });
    lpwnt = 0;
    lphfe = 0;
    calc_lpc(1);
    box = logged_as("box");
    // The heading plus the automatic order at 10000 Hz, 10 + 2 = 12 areas.
    ASSERT_EQ(box.size(), 13u);
    for (size_t i = 1; i < box.size(); ++i) EXPECT_EQ(box[i].substr(4), "    1.00") << i;
}

// A vowel-like signal: a pulse train through second-order resonances.
std::vector<int> vowel(int rate, long n, const std::vector<double>& f, double bw, double pitch) {
    std::vector<double> y(size_t(n), 0.0);
    // Truncated to whole samples: 16000 / 220 gives 72, so the actual pitch is slightly above the
    // one asked for.
    const long period = long(rate / pitch);
    for (long i = 0; i < n; i += period) y[size_t(i)] = 1;
    for (double fr : f) {
        // The resonance is a pole pair at the angle of fr, with its radius set by the bandwidth:
        // 80 Hz at 10000 Hz gives r of about 0.975. A radius below 1 makes the ringing die out.
        const double r = std::exp(-M_PI * bw / rate), c = 2 * r * std::cos(2 * M_PI * fr / rate);
        double y1 = 0, y2 = 0;
        for (auto& v : y) {
            const double o = v + c * y1 - r * r * y2;
            // The order matters: y2 must take the old y1 before y1 takes the new output. Writing o
            // back into v chains the resonances, each filtering the result of the one before.
            y2 = y1, y1 = o, v = o;
        }
    }
    // The peak is scaled to 20000, which stays within 16-bit samples whatever gain the resonances
    // add up to.
    double peak = 0;
    for (double v : y) peak = std::max(peak, std::fabs(v));
    std::vector<int> out;
    for (double v : y) out.push_back(int(std::lround(v / peak * 20000)));
    return out;
}

TEST(CalcFormant, SyntheticVowels) {
    // Tolerance: each resonance has a peak within 8 % of its frequency.
    // (Transforming a[0] .. a[p-1] only puts F1 of the first vowel near
    // 600 Hz; the whole polynomial near 500.)
    struct { int rate; std::vector<double> f; double pitch; } rows[] = {
        {10000, {500, 1500, 2500}, 100},
        {16000, {850, 2100, 3300}, 220},
    };
    for (auto& r : rows) {
        start();
        // A twentieth of a second: 500 frames at 10000 Hz, 800 at 16000 Hz.
        const auto v = vowel(r.rate, r.rate / 20, r.f, 80, r.pitch);
        source(long(v.size()), r.rate, [&](long i, int) { return v[size_t(i)]; });
        calc_formant();
        const auto got = box_formants();
        for (double f : r.f) {
            // Starting this high makes the check fail when no formant was found at all. Extra
            // peaks between the resonances are tolerated by this loop.
            double best = 1e9;
            for (double g : got) best = std::min(best, std::fabs(g - f));
            EXPECT_LE(best, 0.08 * f) << "resonance " << f << " at " << r.rate;
        }
        ASSERT_FALSE(got.empty());
        // The first formant listed must be F1 itself, so a spurious lower peak fails here. For 500
        // Hz the margin is 40 Hz, which rules out 600.
        EXPECT_NEAR(got[0], r.f[0], 0.08 * r.f[0]);
    }
}

TEST(CalcFormant, AsManyCoefficientsAsPoints) {
    // p = n = 32: the box shows the roots of all 33 coefficients a[0] ..
    // a[32] of the segment's polynomial; those of a[0] .. a[31] differ.
    start();
    std::mt19937 g(3);
    std::uniform_int_distribution<int> u(-3000, 3000);
    std::vector<int16_t> v;
    for (int i = 0; i < 32; ++i) v.push_back(int16_t(u(g)));
    source(32, 10000, [&](long i, int) { return v[size_t(i)]; });
    lpnco = 32;
    calc_formant();
    const auto got = box_formants();
    float x[32];
    // The expected roots are worked out from the same samples with the same emphasis, window and
    // method settings that calc_formant() uses, so the two lists should agree one by one.
    get_data(x, v.data(), 32, 0, lphfe, lpwnt);
    double a[33];
    ASSERT_TRUE(lp_poly(x, 32, 32, formant_method, a));
    const auto all = formant_candidates(poly_roots(a, 32), 10000);
    const auto short_ = formant_candidates(poly_roots(a, 31), 10000);
    ASSERT_FALSE(all.empty());
    ASSERT_EQ(got.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) EXPECT_NEAR(got[i], all[i].freq, 0.5) << i;
    // Guards the test itself: if dropping a[32] left the formants unchanged, the comparison above
    // would prove nothing. The lists are compared item by item only when their sizes match, which
    // keeps short_[i] in range.
    bool differ = all.size() != short_.size();
    for (size_t i = 0; !differ && i < all.size(); ++i) differ = std::fabs(all[i].freq - short_[i].freq) > 1;
    EXPECT_TRUE(differ) << "the last coefficient moves the formants";
}

TEST(CalcMoments, ToneNoiseAndHalfRate) {
    struct { const char* what; int wnt, hfe, zero; std::function<int(long, int)> f; double mean, sd, tol; } rows[] = {
        {"tone", 1, 1, 0, [](long i, int) { return int(8000 * std::sin(2 * M_PI * 1200 * double(i) / 10000)); }, 1.2, -1, 0.02},
        // An 8-bit tone about its zero level 128.
        {"8-bit tone", 1, 0, 128, [](long i, int) { return 128 + int(100 * std::sin(2 * M_PI * 3000 * double(i) / 10000)); }, 3.0, -1, 0.02},
        // Alternating: all power at half the rate, in bin N/2.
        {"alternating", 1, 0, 0, [](long i, int) { return (i & 1) ? -1000 : 1000; }, 5.0, -1, 0.02},
    };
    for (auto& r : rows) {
        start();
        source(4096, 10000, r.f, 1, r.zero, r.zero ? 8 : 16);
        fmwnt = r.wnt;
        fmhfe = r.hfe;
        calc_moments();
        const auto m = logged_as("msg");
        // A mean of -1 survives if no line matches the format, and then fails the comparison.
        double mean = -1, sd = -1, n3 = 0, n4 = 0;
        for (const auto& t : m) std::sscanf(t.c_str(), " Moments:  mean=%lf(kHz) sd=%lf(kHz) n3m=%lf n4m=%lf", &mean, &sd, &n3, &n4);
        EXPECT_NEAR(mean, r.mean, r.tol) << r.what;
    }
    // White noise, no window, no emphasis: flat over 0 ... 5 kHz.
    start();
    std::mt19937 g(11);
    std::uniform_int_distribution<int> u(-10000, 10000);
    source(16384, 10000, [&](long, int) { return u(g); });
    fmwnt = 0;
    fmhfe = 0;
    calc_moments();
    // The third and fourth moments start at 9, since a start of 0 would let a missing line pass
    // the check on n3.
    double mean = -1, sd = -1, n3 = 9, n4 = 9;
    for (const auto& t : logged_as("msg"))
        std::sscanf(t.c_str(), " Moments:  mean=%lf(kHz) sd=%lf(kHz) n3m=%lf n4m=%lf", &mean, &sd, &n3, &n4);
    EXPECT_NEAR(mean, 2.5, 0.05);
    // A flat spectrum has the moments of a uniform distribution of width 5: mean 2.5, deviation 5
    // / sqrt(12) = 1.44, no skew, and a fourth moment of -1.2 once the normal distribution's 3 is
    // subtracted.
    EXPECT_NEAR(sd, 5 / std::sqrt(12.0), 0.05);
    EXPECT_NEAR(n3, 0, 0.05);
    EXPECT_NEAR(n4, -1.2, 0.05);
}

TEST(CalcMoments, Refusals) {
    struct { long n; int value; const char* keys; std::string msg; } rows[] = {
        {20000, 5, "*\n", "Too many points in segment."},
        {10, 5, "a\nb\n", "Too few points in segment."},
        {10, 5, "a\na\n", "No points in segment."},
        {64, 0, "*\n", " Moments: the segment has no spectral energy."},
        // A constant without window or emphasis: everything in bin 0.
        {64, 7, "*\n", " Moments:  mean=0.000(kHz), all energy in one bin: no spread."},
    };
    for (auto& r : rows) {
        start(r.keys);
        const int v = r.value;
        source(r.n, 10000, [v](long, int) { return v; });
        // The marks are set for every row but matter only where the keys name them: a to b is too
        // short a segment, a to a an empty one.
        sig[1].mark[0] = 3;
        sig[1].mark[1] = 4;
        fmwnt = 0;
        fmhfe = 0;
        calc_moments();
        EXPECT_TRUE(has_msg(logged_as("msg"), r.msg)) << r.msg;
    }
    start();
    source(100, 10000, [](long i, int) { return int(i); });
    anal_alloc_fail = 1;
    calc_moments();
    EXPECT_TRUE(has_msg(logged_as("msg"), "Problem allocating memory!"));
}

TEST(CalcMenu, KeysReachTheirMeasurement) {
    // The first key picks the measurement from the menu, the second answers its segment prompt.
    // For D, 128 samples at 10000 Hz are 12.8 msec.
    struct { const char* keys; std::string text; } rows[] = {
        {"R\n*\n", " RMS = 0.0,  DC = 4.0,  MIN = 4,  MAX = 4,  NSAMP = 128."},
        {"D\n*\n", " Duration from [Home] to [End] =    12.800 msec, (128 samples)."},
        {"M\n*\n", " Moments:  mean=0.000(kHz), all energy in one bin: no spread."},
    };
    for (auto& r : rows) {
        start(r.keys);
        source(128, 10000, [](long, int) { return 4; });
        // Needed by the M row: without window and emphasis a constant stays in bin 0, which gives
        // the single-bin message.
        fmwnt = 0;
        fmhfe = 0;
        calcquery();
        EXPECT_TRUE(has_msg(logged_as("msg"), r.text)) << r.keys;
    }
    for (const char* keys : {"L\n*\n", "A\n*\n", "F\n*\n"}) {
        start(keys);
        // Two sines of different frequency give the three predictor-based measurements a signal
        // they can solve; the heading alone then tells which one ran.
        source(300, 10000, [](long i, int) { return int(1000 * std::sin(0.3 * double(i)) + 300 * std::sin(1.1 * double(i))); });
        calcquery();
        const auto box = logged_as("box");
        ASSERT_FALSE(box.empty()) << keys;
        EXPECT_EQ(box[0], keys[0] == 'L' ? "Linear Prediction Coefficients:"
                          : keys[0] == 'A' ? "Acoustic Tube Section Areas:" : "Formant: frequency / bandwidth (Hz)");
    }
}

}  // namespace
