// The live vocal-tract area display: its panels and bars on the screen, the
// areas and their scaling, and the blocks it leaves alone, fed by the null
// device and by the file device with synthetic all-pole signals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/lpc.h"
#include "audio/iod_djc.h"
#include "audio/rap.h"
#include "display/window.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "sound_files.h"
#include "testutil.h"
#include "ui/g_grx.h"

namespace {

const bool logging = log_capture("areavt");

// The screen as the display left it when it first waited for an event.
std::vector<uint8_t> shown;
int snapshot_then_esc() {
    if (shown.empty()) shown.assign(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
    return K_ESC;
}
int px(int x, int y) { return shown[static_cast<size_t>(y) * FB_W + x]; }

struct env_var {
    std::string name;
    env_var(const char* n, const std::string& v) : name(n) { setenv(n, v.c_str(), 1); }
    ~env_var() { unsetenv(name.c_str()); }
};

// Runs the display on device dev (the file device reads v) with the script;
// the end handler takes the snapshot and ends it with Esc.
void run(int dev, const std::vector<int16_t>& v = {}, const std::string& script = "") {
    std::string dir = temp_dir("areavt");
    put_file(dir + "/adc.wav", wav(v, 1, 10000));
    env_var adc("TAMRO_ADC_FILE", dir + "/adc.wav");
    fresh_start();
    shown.clear();
    script_on_end(snapshot_then_esc);
    ASSERT_EQ(script_text(script), 0);
    iod_sel = dev;
    new_msgs();
    areavt();
}

// The bottom row of section j's bar on the snapshot (the last wavcol row
// of its middle column, below the top row ys).
int bar_bottom(const vtgeom& g, int j) {
    int x = g.xs + j * g.bw + g.bw / 2, y = g.ys;
    while (y + 1 < g.y1 && px(x, y + 1) == wavcol) ++y;
    return y;
}

// An all-pole signal: pulses every 80 samples through the resonator with
// poles at radius rho and angles th (radians), scaled to peak amplitude.
std::vector<int16_t> all_pole(size_t n, std::vector<std::pair<double, double>> poles, double amplitude) {
    std::vector<double> a = {1};  // denominator of 1 / A(z)
    for (auto [rho, th] : poles) {
        std::vector<double> b(a.size() + 2, 0);
        for (size_t i = 0; i < a.size(); ++i) {
            b[i] += a[i];
            b[i + 1] += -2 * rho * std::cos(th) * a[i];
            b[i + 2] += rho * rho * a[i];
        }
        a = b;
    }
    std::vector<double> y(n, 0);
    for (size_t t = 0; t < n; ++t) {
        double s = t % 80 == 0 ? 1 : 0;
        for (size_t i = 1; i < a.size() && i <= t; ++i) s -= a[i] * y[t - i];
        y[t] = s;
    }
    double peak = 0;
    for (double v : y) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> out(n);
    for (size_t t = 0; t < n; ++t) out[t] = static_cast<int16_t>(std::lround(y[t] / peak * amplitude));
    return out;
}

TEST(AreaDisplay, PanelsAndFirstBarsWaitForEscOrAClick) {
    for (const char* end : {"", "click 300 300\n"}) {
        run(0, {}, std::string("x\nSpace\n") + end);  // other keys are dropped
        std::vector<std::string> m = new_msgs();
        EXPECT_TRUE(has_msg(m, " ADC Input Level    &    Area of the 'vocal tract'   [ESC to exit]"));
        EXPECT_FALSE(script_pending()) << end;
        if (*end) {
            EXPECT_TRUE(shown.empty()) << "the click ended it before the script ran out";
            continue;
        }
        ASSERT_FALSE(shown.empty());
        vtgeom g = vt_geometry();
        EXPECT_EQ(g.xs, 166);
        EXPECT_EQ(g.bw, 39);
        EXPECT_EQ(g.y1, 360);
        EXPECT_EQ(px(165, 20), wnbgc);
        EXPECT_EQ(px(166, 1), wavcol);
        EXPECT_EQ(px(633, 37), wavcol);
        EXPECT_EQ(px(634, 20), wnbgc);
        EXPECT_EQ(px(400, 38), wnbgc) << "bars run from row 1 to row 37";
        EXPECT_EQ(px(160, 200), boxcol) << "area panel outline";
        EXPECT_EQ(px(639, 360), boxcol);
        EXPECT_EQ(px(156, 444), boxcol) << "level panel outline";
        EXPECT_EQ(px(100, 300), wnbgc);
        EXPECT_EQ(xx1, 8);
        EXPECT_EQ(xx2, 148);
        EXPECT_EQ(yy1, 1);
        EXPECT_EQ(yy2, 443);
    }
    // After it the normal screen is back, as makescrn draws it.
    std::vector<uint8_t> after(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
    makescrn();
    EXPECT_EQ(after, std::vector<uint8_t>(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H));
}

// The bars drawn for a synthetic all-pole block are the areas of the tube
// that the block's order-12 predictor gives, scaled and clamped, computed
// here in double precision from the same kernel's reflection coefficients.
TEST(AreaDisplay, AllPoleBlockDrawsTheTubeAreas) {
    struct { const char* what; std::vector<std::pair<double, double>> poles; } cases[] = {
        {"two formants", {{0.97, 2 * M_PI * 500 / 10000}, {0.95, 2 * M_PI * 1500 / 10000}}},
        {"three formants", {{0.98, 2 * M_PI * 300 / 10000}, {0.96, 2 * M_PI * 2300 / 10000}, {0.9, 2 * M_PI * 3000 / 10000}}},
        {"one resonance", {{0.9, 2 * M_PI * 1000 / 10000}}},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> v = all_pole(3 * 512, c.poles, 12000);
        run(1, v);
        ASSERT_FALSE(shown.empty()) << c.what;
        // The reference, from the last block the display read.
        std::vector<float> x(512), a(13), k(12), r(13);
        for (int i = 1; i < 512; ++i) x[i] = static_cast<float>(v[1024 + i] - v[1024 + i - 1]);
        float err;
        ASSERT_EQ(autoc(512, x.data(), 12, a.data(), &err, k.data(), r.data()), 0);
        double d = 1, sum = 0, big = 0, area[12];
        for (int i = 0; i < 12; ++i) {
            d *= static_cast<float>((1.0 + k[11 - i]) / (1.0 - k[11 - i]));
            area[i] = static_cast<float>(d);
            sum += d;
            big = std::max(big, d);
        }
        double scale = big > 4 * sum / 12 ? 360 / big : 360 * (12 / sum) / 4;
        vtgeom g = vt_geometry();
        int changed = 0;
        for (int j = 0; j < 12; ++j) {
            int want = std::clamp(static_cast<int>(area[j] * scale + 1), 2, 358);
            EXPECT_EQ(bar_bottom(g, j), want) << c.what << " section " << j;
            changed += want != 37;
            // Nothing of the bar below its bottom.
            EXPECT_EQ(px(g.xs + j * g.bw, want + 1), wnbgc) << c.what << " section " << j;
        }
        EXPECT_GT(changed, 6) << c.what << ": the bars moved from their first length";
    }
}

// Blocks that are too soft, clipped, or constant (autoc refuses a block
// without energy) change only the level bar.
TEST(AreaDisplay, SoftClippedAndConstantBlocksLeaveTheAreas) {
    std::vector<int16_t> speech = all_pole(512, {{0.97, 0.3}}, 10000);
    struct { const char* what; std::vector<int16_t> block; int level_top; } cases[] = {
        {"soft (peak 2031)", all_pole(512, {{0.97, 0.3}}, 2031), 443 - 126 * 442 / 2048},
        {"clipped (peak 32767)", all_pole(512, {{0.97, 0.3}}, 32767), 443 - 2047 * 442 / 2048},
        {"constant", std::vector<int16_t>(512, 5000), 443 - 312 * 442 / 2048},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> v(512, 0);  // the discarded first block
        v.insert(v.end(), c.block.begin(), c.block.end());
        run(1, v);
        ASSERT_FALSE(shown.empty());
        vtgeom g = vt_geometry();
        for (int j = 0; j < 12; ++j) EXPECT_EQ(bar_bottom(g, j), 37) << c.what << " section " << j;
        EXPECT_EQ(bar_top, c.level_top) << c.what;
        EXPECT_EQ(px(80, c.level_top + 1), wavcol) << c.what << ": the level bar";
    }
}

TEST(AreaDisplay, ScalingOfTheAreas) {
    vtgeom g = vt_geometry();
    float k[12] = {};
    float area[12];
    double sum, big;
    vt_areas(k, area, &sum, &big);
    EXPECT_EQ(sum, 12);
    int b[12];
    ASSERT_EQ(vt_bottoms(area, sum, big, g, b), 1);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(b[j], 91) << "twelve equal areas: Y1 / 4 + ys";

    // One dominant section reaches the bottom (clamped to Y1 - 2), a tiny
    // one stops at row 2.
    float dom[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    dom[4] = 40;
    dom[7] = 0.0001f;
    ASSERT_EQ(vt_bottoms(dom, 51.0001, 40, g, b), 1);
    EXPECT_EQ(b[4], 358);
    EXPECT_EQ(b[7], 2);
    EXPECT_EQ(b[0], static_cast<int>(1 * 360.0 / 40 + 1));

    // A sum that is not positive (or not finite) gives no bars.
    int untouched[12] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    for (double bad : {0.0, -3.0, double(INFINITY), double(NAN)}) {
        EXPECT_EQ(vt_bottoms(area, bad, 1, g, untouched), 0) << bad;
        EXPECT_EQ(untouched[0], 5);
    }
    // The lips section comes from the 12th coefficient.
    k[11] = 0.5f;
    vt_areas(k, area, &sum, &big);
    EXPECT_FLOAT_EQ(area[0], 3);
    EXPECT_FLOAT_EQ(area[11], 3);
    EXPECT_DOUBLE_EQ(sum, 36);
}

TEST(AreaDisplay, NoWorkAreasSaysSoAndRebuildsTheScreen) {
    vt_alloc_fail = 1;
    fresh_start();
    vt_alloc_fail = 1;
    script_on_end(snapshot_then_esc);
    ASSERT_EQ(script_text("x\n"), 0);
    iod_sel = 0;
    new_msgs();
    areavt();
    EXPECT_TRUE(has_msg(new_msgs(), "Problem allocating memory."));
    EXPECT_FALSE(script_pending()) << "one key acknowledges it";
    std::vector<uint8_t> after(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
    makescrn();
    EXPECT_EQ(after, std::vector<uint8_t>(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H));
}

}  // namespace
