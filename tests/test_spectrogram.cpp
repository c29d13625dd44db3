// Spectrograms: the grey ramp and its dither in the graphics layer, the
// short-time spectrum of a column (against numpy), the picture of a window
// (chirp, tones, silence), what the keys and redraws compute and draw, and
// scroll mode's shifted image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include "analysis/spectrogram.h"
#include "platform/pngout.h"
#include "platform/script.h"
#include "signal/mark.h"
#include "test_display.h"
#include "ui/mouse.h"

namespace {

constexpr double PI = 3.14159265358979323846;

int esc_at_end() { return 27; }

// One key through the command loop, as typed.
void key(int code) {
    script_push(code);
    wave_edit();
}

// The start-up screen with signals in w1 (and w2 when n2 > 0) drawn.
void two_windows(long n1, long n2, const std::function<int(long, int)>& f1,
                 const std::function<int(long, int)>& f2 = nullptr) {
    display_start();
    script_on_end(esc_at_end);
    put_signal(1, n1, 1, 10000, 16, 0, f1);
    if (n2 > 0) put_signal(2, n2, 1, 10000, 16, 0, f2);
    showall();
}

int noise(long i, int) { return int((i * 7919 + (i * i) % 9973) % 16000) - 8000; }

// ---------------------------------------------------------------------------
// Graphics layer

TEST(GreyRamp, PaletteRunsFromBlackToWhiteAfterTheSixteenColours) {
    EXPECT_EQ(g_rgb(0), 0x000000u);
    EXPECT_EQ(g_rgb(15), 0xFFFFFFu);
    EXPECT_EQ(g_rgb(1), vga_rgb[1]);
    EXPECT_EQ(g_rgb(GREY0), 0x000000u);
    EXPECT_EQ(g_rgb(GREY0 + GREYS - 1), 0xFFFFFFu);
    for (int l = 1; l < GREYS; ++l) {
        const uint32_t a = g_rgb(GREY0 + l - 1), b = g_rgb(GREY0 + l);
        EXPECT_GT(b & 0xFF, a & 0xFF) << l;  // strictly brighter
        EXPECT_EQ(b >> 16, b & 0xFF);        // grey: red = green = blue
    }
}

TEST(GreyRamp, DefaultSchemeDrawsTheRampTwoColourSchemesADither) {
    struct scase {
        const char* what;
        int grfcrd, monoflg;
    } cases[] = {{"default", -1, 0}, {"-m", -1, 1}, {"-g cga", 2, 0}, {"-g hgc", 1, 0}};
    for (const scase& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_start();
        grfcrd = c.grfcrd;
        monoflg = c.monoflg;
        setcol();
        const bool ramp = c.grfcrd < 0 && !c.monoflg;
        // Three 8 x 8 blocks at levels 0, half and the top, one column at a time.
        const int levels[3] = {0, GREYS / 2, GREYS - 1};
        for (int b = 0; b < 3; ++b) {
            std::vector<uint8_t> lv(8, uint8_t(levels[b]));
            for (int x = 0; x < 8; ++x) g_greys(100 + 8 * b + x, 207, 8, lv.data());
        }
        EXPECT_EQ(g_count.greys, 3 * 64);
        for (int b = 0; b < 3; ++b) {
            int lit = 0;
            for (int y = 200; y < 208; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int p = gr_fb[y][100 + 8 * b + x];
                    if (ramp) {
                        EXPECT_EQ(p, GREY0 + levels[b]);
                    } else {
                        ASSERT_TRUE(p == wnbgc || p == wavcol) << p;
                        lit += p == wavcol;
                    }
                }
            if (!ramp) {
                EXPECT_EQ(lit, (b == 0 ? 0 : b == 1 ? 32 : 64)) << "level " << levels[b];
            }
        }
    }
}

TEST(GreyRamp, DitherIsFixedToTheScreenSoAShiftByCellsKeepsIt) {
    fresh_start();
    monoflg = 1;
    setcol();
    std::vector<uint8_t> lv(40);
    for (int r = 0; r < 40; ++r) lv[size_t(r)] = uint8_t(r * 3);
    for (int x = 0; x < 64; ++x) g_greys(x, 139, 40, lv.data());
    std::vector<uint8_t> before(gr_fb[100], gr_fb[100] + 64);
    gr_xshft(100, 139, 2);  // 16 columns to the right
    for (int x = 0; x < 64; ++x) g_greys(x, 139, 40, lv.data());
    for (int x = 16; x < 64; ++x) EXPECT_EQ(gr_fb[100][x], before[size_t(x)]) << x;
}

TEST(GreyRamp, XorFiguresOverGreysStandOutAndEraseThemselves) {
    fresh_start();
    std::vector<uint8_t> lv(100);
    for (int r = 0; r < 100; ++r) lv[size_t(r)] = uint8_t(r);
    g_greys(50, 199, 100, lv.data());
    std::vector<uint8_t> col;
    for (int y = 100; y < 200; ++y) col.push_back(gr_fb[y][50]);
    g_cursor_init(99, csrcol);
    g_cursor_move(50, 100);
    for (int y = 100; y < 200; ++y) {
        const int p = gr_fb[y][50], was = col[size_t(y - 100)];
        ASSERT_GE(p, GREY0);  // still a grey
        EXPECT_EQ(std::abs(p - was), GREYS / 2) << y;
    }
    g_drawmark(50, 150, 3);  // a mark over the cursor: both erase in any order
    g_cursor_del();
    g_drawmark(50, 150, 3);
    for (int y = 100; y < 200; ++y) EXPECT_EQ(gr_fb[y][50], col[size_t(y - 100)]) << y;
}

TEST(GreyRamp, SavedRegionGivesGreysBack) {
    fresh_start();
    for (int x = 0; x < FB_W; ++x) {
        std::vector<uint8_t> lv(FB_H, uint8_t(x % GREYS));
        g_greys(x, FB_H - 1, FB_H, lv.data());
    }
    std::vector<uint8_t> before(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
    ASSERT_EQ(g_savscr(0, 0, FB_W - 1, FB_H - 1), 0);  // the whole screen still fits
    g_bar(0, 0, FB_W - 1, FB_H - 1, 6);
    g_rstscr(0, 0, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), &gr_fb[0][0]));
}

TEST(GreyRamp, ScreenshotCarriesTheWholePalette) {
    fresh_start();
    for (int x = 0; x < FB_W; ++x)
        for (int y = 0; y < FB_H; ++y) gr_fb[y][x] = uint8_t(x < 16 ? x : GREY0 + (x + y) % GREYS);
    const std::string path = temp_dir("spgshot") + "/s.png";
    std::string err;
    ASSERT_TRUE(png_write(path.c_str(), &gr_fb[0][0], FB_W, FB_H, err)) << err;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr));
    for (int y = 0; y < FB_H; y += 7)
        for (int x = 0; x < FB_W; ++x) {
            const uint8_t* p = &buf[(size_t(y) * FB_W + x) * 3];
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            ASSERT_EQ(rgb, g_rgb(gr_fb[y][x])) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// Keys

// The band of window i on the screen holds grey pixels only (ramp entries).
bool band_is_grey(int i) {
    const winrec& w = win[i];
    for (int y = w.y1 + ln_sp + 3; y <= w.y2 - 3; ++y)
        for (int x = w.x1 + 3; x <= w.x2 - 4; ++x)
            if (gr_fb[y][x] < GREY0) return false;
    return true;
}

TEST(SpectrogramKeys, F7TogglesTheActiveWindowF8ItsBand) {
    two_windows(20000, 20000, noise, noise);
    key(321);
    EXPECT_EQ(spg_on[1], 1);
    EXPECT_EQ(spg_on[2], 0);
    // The cursor line runs over the band: take it off to look under it.
    g_cursor_del();
    EXPECT_TRUE(band_is_grey(1));
    EXPECT_FALSE(band_is_grey(2));
    g_cursor_move(mappix(curspnt), curs_y);
    key(322);
    EXPECT_EQ(spg_narrow[1], 1);
    key(322);
    EXPECT_EQ(spg_narrow[1], 0);
    key(321);
    EXPECT_EQ(spg_on[1], 0);
    g_cursor_del();
    EXPECT_FALSE(band_is_grey(1));
}

TEST(SpectrogramKeys, SpectrumAndEmptyWindowsBeepAndStayAsTheyAre) {
    struct kcase {
        const char* what;
        int kind, n, code;
    } cases[] = {{"F7 on a spectrum", 1, 256, 321},
                 {"F7 on an empty window", 0, 0, 321},
                 {"F8 on a waveform", 0, 2000, 322}};
    for (const kcase& c : cases) {
        SCOPED_TRACE(c.what);
        two_windows(1000, 0, noise);
        if (c.n > 0) {
            put_signal(2, c.n, 1, 10000);
            sig[2].kind = uint8_t(c.kind);
        }
        chaw(2);
        g_count_reset();
        testing::internal::CaptureStderr();
        key(c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\a");
        EXPECT_EQ(spg_on[2], 0);
        EXPECT_EQ(spg_narrow[2], 0);
        EXPECT_EQ(g_count.greys, 0);
        EXPECT_EQ(g_count.waves, 0);  // nothing redrawn
    }
}

TEST(SpectrogramKeys, ScrollModeTableHasF7AndF8) {
    two_windows(100000, 0, noise);
    curspnt = 5000;
    scroff = 320;
    sm_enter(1);
    ASSERT_EQ(sm_settle(), 1);
    sm_command(321);
    EXPECT_EQ(spg_on[1], 1);
    // The scroll display is grey from the top row down to the mark strip.
    cursor_off();
    for (int y = d_ytop; y < d_ytop + d_yrng; ++y)
        for (int x = 0; x < FB_W; x += 5) ASSERT_GE(gr_fb[y][x], GREY0) << x << "," << y;
    sm_command(322);
    EXPECT_EQ(spg_narrow[1], 1);
    sm_command(321);
    EXPECT_EQ(spg_on[1], 0);
    EXPECT_LT(gr_fb[d_ytop + 5][100], GREY0);
    window_edit();
}

// ---------------------------------------------------------------------------
// What redraws compute and draw

TEST(SpectrogramRedraw, CursorMarksBoxAndTabDrawNoSpectrogramPixel) {
    two_windows(200000, 200000, noise, noise);
    key(321);
    chaw(2);
    key(321);
    chaw(1);
    struct rcase {
        const char* what;
        std::vector<int> keys;
    } cases[] = {
        {"cursor steps", {333, 333, 331, 372, 371, 327, 335, '6', '4'}},
        {"marks set and deleted", {'0', '0', 339, 'A'}},
        {"F3 twice", {317, 317}},
        {"Tab and back", {9, 271}},
        {"a message cleared", {' '}},
    };
    for (const rcase& c : cases) {
        SCOPED_TRACE(c.what);
        const spgcounts before = spg_count;
        g_count_reset();
        for (int k : c.keys) key(k);
        EXPECT_EQ(g_count.greys, 0);
        EXPECT_EQ(spg_count.transforms, before.transforms);
    }
}

TEST(SpectrogramRedraw, ZoomAndPanRecomputeOnlyTheWindowChanged) {
    two_windows(200000, 200000, noise, noise);
    key(321);
    chaw(2);
    key(321);
    chaw(1);
    const int w = win[1].x2 - win[1].x1 - 6;
    for (int code : {int('+'), 337, 329, int('-')}) {
        SCOPED_TRACE(code);
        const spgcounts before = spg_count;
        key(code);
        EXPECT_GT(spg_count.columns[1] - before.columns[1], 0);
        EXPECT_LE(spg_count.columns[1] - before.columns[1], w);
        EXPECT_EQ(spg_count.columns[2], before.columns[2]);
    }
    // A full redraw of everything copies both kept images.
    const spgcounts before = spg_count;
    g_count_reset();
    showall();
    EXPECT_EQ(spg_count.transforms, before.transforms);
    EXPECT_EQ(g_count.greys, 2L * w * (win[1].y2 - win[1].y1 - ln_sp - 5));
}

TEST(SpectrogramRedraw, ChangedSamplesRecomputeTheirColumnsOnly) {
    two_windows(100000, 0, noise);
    key(321);
    const spgcounts before = spg_count;
    // One sample changed in the middle: the columns whose analysis frames
    // reach it, no others.
    sig[1].data[50000] = 12345;
    showdata();
    const long cols = spg_count.columns[1] - before.columns[1];
    EXPECT_GE(cols, 1);
    EXPECT_LE(cols, 2);  // 40 frames of analysis, about 158 frames per column
}

// ---------------------------------------------------------------------------
// Scroll mode

// The grey rows of the scroll display.
std::vector<uint8_t> sm_rows() {
    std::vector<uint8_t> v;
    for (int y = d_ytop; y < d_ytop + d_yrng; y++) v.insert(v.end(), gr_fb[y], gr_fb[y] + FB_W);
    return v;
}

TEST(SpectrogramScroll, PageStepShiftsTheImageAndComputesOnlyTheNewColumns) {
    two_windows(100000, 0, noise);
    key(321);
    curspnt = 8000;
    scroff = 320;
    sm_enter(1);
    ASSERT_EQ(sm_settle(), 1);
    struct pcase {
        int key;
        long cols;
    } cases[] = {{337, 320}, {337, 320}, {329, 320}, {'>', 0}};
    for (const pcase& c : cases) {
        SCOPED_TRACE(c.key);
        const spgcounts before = spg_count;
        g_count_reset();
        if (c.key == '>') {
            // Automatic scrolling: 8 frames a pass, one shift of one cell each.
            sm_command('>');
            sm_after();
            sm_settle();
            EXPECT_EQ(spg_count.columns[NWIN] - before.columns[NWIN], 8);
            scrollrate = 0;
            continue;
        }
        sm_command(c.key);
        sm_after();
        sm_settle();
        EXPECT_EQ(g_count.shifts, 1);
        EXPECT_EQ(spg_count.columns[NWIN] - before.columns[NWIN], c.cols);
    }
    // What the shifts left on the screen is what a full redraw of the same
    // page draws from the kept image, without computing anything.
    cursor_off();
    const std::vector<uint8_t> shifted = sm_rows();
    const spgcounts before = spg_count;
    showwindow_sm();
    cursor_off();
    EXPECT_EQ(spg_count.transforms, before.transforms);
    EXPECT_EQ(sm_rows(), shifted);
    window_edit();
}

// ---------------------------------------------------------------------------
// Readout

TEST(SpectrogramReadout, FrequencyUnderThePointerAfterTheReadout) {
    two_windows(20000, 0, noise);
    key(321);
    const int bottom = win[1].y2 - 3, rows = win[1].y2 - win[1].y1 - ln_sp - 5;
    struct rcase {
        int x, y;
        const char* tail;  // "" : no frequency
    } cases[] = {
        {300, bottom, " 0.000 kHz"},
        {300, bottom - (rows - 1), " 5.000 kHz"},
        {10, bottom - (rows - 1) / 2, " 2.500 kHz"},
        {300, bottom + 1, ""},                 // below the band
        {300, win[1].y1 + 5, ""},               // on the title band
        {300, win[2].y1 + 40, ""},              // over another window
    };
    for (const rcase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        script_push(512, c.x, c.y);  // the pointer goes there (not an event here)
        key(333);
        const std::string s = lststs;
        EXPECT_LE(s.size(), 79u);
        if (*c.tail) {
            ASSERT_GE(s.size(), std::strlen(c.tail));
            EXPECT_EQ(s.substr(s.size() - std::strlen(c.tail)), c.tail) << s;
        } else {
            EXPECT_EQ(s.find("kHz"), std::string::npos) << s;
        }
    }
}

}  // namespace
