// The graphics layer on its framebuffer: primitives, clipping, colours,
// text, XOR figures, waveforms, saved regions and the band shift.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <zlib.h>

#include "platform/font.h"
#include "platform/pngout.h"
#include "platform/sdl_api.h"
#include "shell/tamro.h"
#include "testutil.h"
#include "ui/g_grx.h"

namespace {

std::vector<uint8_t> snapshot() { return std::vector<uint8_t>(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H); }
bool same_as(const std::vector<uint8_t>& s) { return std::memcmp(s.data(), gr_fb, s.size()) == 0; }

// Pixels of colour c: their rows and columns.
struct extent {
    int n = 0, ymin = 1 << 30, ymax = -1, xmin = 1 << 30, xmax = -1;
};
extent find(int c) {
    extent e;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x)
            if (gr_fb[y][x] == c) {
                ++e.n;
                e.ymin = std::min(e.ymin, y); e.ymax = std::max(e.ymax, y);
                e.xmin = std::min(e.xmin, x); e.xmax = std::max(e.xmax, x);
            }
    return e;
}

void pattern() {
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) gr_fb[y][x] = uint8_t((x * 7 + y * 3) & 15);
}

class Grx : public ::testing::Test {
protected:
    void SetUp() override { fresh_start(); }
};

// A run without a window never loads SDL (nor the libraries it needs).
TEST_F(Grx, HeadlessScreenLoadsNoSdl) {
    EXPECT_FALSE(sdl_loaded());
    EXPECT_EQ(read_file("/proc/self/maps").find("libSDL2"), std::string::npos);
}

TEST_F(Grx, OpeningSetsGeometryAndSchemes) {
    EXPECT_EQ(scrszx, 640);
    EXPECT_EQ(scrszy, 480);
    EXPECT_EQ(stsy, 477);
    EXPECT_EQ(msgy, 461);
    EXPECT_EQ(lvly2, 459);
    EXPECT_EQ(firstime, 0);
    struct sigaction sa {};
    sigaction(SIGINT, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);  // Ctrl-C is a key from now on
    // Re-opening keeps the layout but re-applies the colours and clears.
    msgy = 100;
    wavcol = 3;
    gr_fb[5][5] = 9;
    g_cursor_move(10, 10);
    ASSERT_EQ(g_init(), 0);
    EXPECT_EQ(msgy, 100);
    EXPECT_EQ(wavcol, 15);
    EXPECT_EQ(gr_fb[5][5], 0);
    EXPECT_EQ(cu_on, 0);

    struct scheme { int grf, mono, wav, csr, msf, msb, wnb, hsb; };
    const scheme schemes[] = {
        {-1, 0, 15, 7, 14, 0, 1, 6},  // default
        {1, 0, 1, 1, 7, 0, 0, 0},     // two-colour
        {2, 1, 1, 1, 7, 0, 0, 0},     // two-colour wins over monochrome
        {-1, 1, 0, 15, 0, 15, 15, 15}, // monochrome
    };
    for (const scheme& s : schemes) {
        grfcrd = s.grf;
        monoflg = s.mono;
        setcol();
        EXPECT_EQ(wavcol, s.wav) << s.grf << "/" << s.mono;
        EXPECT_EQ(csrcol, s.csr) << s.grf << "/" << s.mono;
        EXPECT_EQ(msfgc, s.msf) << s.grf << "/" << s.mono;
        EXPECT_EQ(msbgc, s.msb) << s.grf << "/" << s.mono;
        EXPECT_EQ(wnbgc, s.wnb) << s.grf << "/" << s.mono;
        EXPECT_EQ(hsbgc, s.hsb) << s.grf << "/" << s.mono;
    }
}

// What the screen looks like in each scheme: the two-colour adaptor shows
// only the lowest bit of a colour, so the waveform (1) and the texts (7)
// are white on black; the others use the VGA colours.
TEST_F(Grx, TwoColourSchemeShownAsTheAdaptorShowsIt) {
    struct shown { int grf, mono; uint32_t wav, wnb, msf, blb; };
    const shown cases[] = {
        {2, 0, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000},   // -g cga
        {1, 0, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000},   // -g hgc
        {-1, 0, 0xFFFFFF, 0x0000AA, 0xFFFF55, 0x0000AA},  // default
        {-1, 1, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF},  // -m
    };
    for (const shown& c : cases) {
        grfcrd = c.grf;
        monoflg = c.mono;
        ASSERT_EQ(g_init(), 0);
        EXPECT_EQ(scr_rgb[wavcol], c.wav) << c.grf << "/" << c.mono;
        EXPECT_EQ(scr_rgb[wnbgc], c.wnb) << c.grf << "/" << c.mono;
        EXPECT_EQ(scr_rgb[msfgc], c.msf) << c.grf << "/" << c.mono;
        EXPECT_EQ(scr_rgb[blbgc], c.blb) << c.grf << "/" << c.mono;
        // The screen starts in the scheme's own background.
        EXPECT_EQ(find(scbgc).n, FB_W * FB_H) << c.grf << "/" << c.mono;
    }
}

// Strokes drawn row by row are the pixels of one line per column, in plain
// and XOR colours, over a fill or over what is there, clipped to the screen.
TEST_F(Grx, StrokesEqualOneLinePerColumn) {
    // Rows of the strokes from top to top + span - 1; a short span of rows
    // takes the narrow path (8-bit lanes), a long one the wide path.
    struct strokecase { int x0, n, c, bg, ya, yb, top, span; };
    const strokecase cases[] = {
        {0, 640, 15, -1, 0, -1, -40, 560},          {320, 320, 14, 1, 100, 188, -40, 560},
        {-5, 30, 9 | XOR_FLAG, -1, 0, -1, -40, 560}, {630, 20, 12, 3, 470, 479, -40, 560},
        {100, 50, 7 | XOR_FLAG, 2, 40, 60, -40, 560}, {10, 5, 4, 6 | XOR_FLAG, 0, 10, -40, 560},
        {320, 320, 15, 1, 100, 188, 100, 80},        {0, 640, 13, -1, 0, -1, 300, 126},
        {0, 640, 11 | XOR_FLAG, -1, 0, -1, 200, 60}, {5, 600, 10, 4, 120, 240, 130, 100},
        {0, 100, 9, 2, 0, 5, -20, 40},               {0, 640, 12, -1, 0, -1, 50, 200},
        {0, 640, 12, -1, 0, -1, 100, 280},
    };
    uint32_t x = 5;
    for (const strokecase& c : cases) {
        SCOPED_TRACE(testing::Message() << "strip at " << c.x0 << ", " << c.n << " columns, rows from " << c.top);
        std::vector<int> from(size_t(c.n)), to(size_t(c.n));
        for (int k = 0; k < c.n; ++k) {
            x = x * 1664525u + 1013904223u;
            from[size_t(k)] = c.top + int(x >> 20) % c.span;  // some beyond the top or the bottom
            to[size_t(k)] = k % 7 ? c.top + int(x >> 8) % c.span : from[size_t(k)];
        }
        pattern();
        g_count_reset();
        g_strokes(c.x0, c.n, from.data(), to.data(), c.c, c.bg, c.ya, c.yb);
        gcounts got = g_count;
        std::vector<uint8_t> rows = snapshot();
        pattern();
        g_count_reset();
        if (c.bg >= 0) g_bar(c.x0, c.ya, c.x0 + c.n - 1, c.yb, c.bg);
        for (int k = 0; k < c.n; ++k) g_line(c.x0 + k, from[size_t(k)], c.x0 + k, to[size_t(k)], c.c);
        EXPECT_TRUE(same_as(rows));
        EXPECT_EQ(got.lines, g_count.lines);
        EXPECT_EQ(got.bars, g_count.bars);
        EXPECT_EQ(got.pixels, g_count.pixels);
    }
}

TEST_F(Grx, BarsBoxesLinesIncludeBothEnds) {
    g_bar(10, 20, 13, 22, 4);
    extent e = find(4);
    EXPECT_EQ(e.n, 12);
    EXPECT_EQ(e.xmin, 10); EXPECT_EQ(e.xmax, 13); EXPECT_EQ(e.ymin, 20); EXPECT_EQ(e.ymax, 22);
    g_box(100, 100, 104, 103, 5);
    EXPECT_EQ(find(5).n, 14);  // 5 + 5 + 2 + 2
    EXPECT_EQ(gr_fb[101][102], 0);
    g_line(200, 200, 210, 205, 6);
    e = find(6);
    EXPECT_EQ(e.n, 11);
    EXPECT_EQ(gr_fb[200][200], 6);
    EXPECT_EQ(gr_fb[205][210], 6);
    g_move(300, 300);
    g_draw(300, 310, 7);
    EXPECT_EQ(find(7).n, 11);
    EXPECT_EQ(gr_cx, 300);
    EXPECT_EQ(gr_cy, 310);
    // An XOR box drawn twice leaves nothing, corners included.
    auto before = snapshot();
    g_box(50, 50, 60, 60, 3 + XOR_FLAG);
    g_box(50, 50, 60, 60, 3 + XOR_FLAG);
    EXPECT_TRUE(same_as(before));
}

// Figures wholly off the screen change nothing, whatever the coordinates:
// a naive row-major write at x = -1 or x = 640 would land on a neighbour row.
TEST_F(Grx, EverythingClipsToTheScreen) {
    pattern();
    auto before = snapshot();
    g_bar(-50, 10, -1, 20, 15);
    g_bar(640, 10, 700, 20, 15);
    g_bar(0, 480, 639, 600, 15);
    g_line(-10, 5, -1, 5, 15);
    g_line(640, 5, 2000000000, 5, 15);
    g_line(-2000000000, -5, 2000000000, -5, 15);
    g_box(-20, -20, -1, 479, 15);
    g_settextclr(15, 1);
    g_text(640, 100, "abc");
    g_text(-24, 100, "abc");
    g_text(100, -2, "abc");   // cell rows -14 .. -1
    g_text(100, 492, "abc");  // cell rows 480 .. 493
    g_drawmark(-1, 100, 0);
    g_drawmark(100, 100, 26);
    g_drawmark(640, 100, 3);
    g_cursor_init(10, 15);
    g_cursor_move(-1, 100);
    int16_t d[4] = {0, 1000, -1000, 0};
    g_drawwave(d, 4, 1, 100, 50, 640, 100, 65536, 0, 15);
    g_drawwave(d, 4, 1, 100, 50, 0, 1000, 65536, 0, 15);
    g_rstscr(0, 0, 0);  // nothing saved
    EXPECT_TRUE(same_as(before));

    // A box wider than the screen still shows its visible edges, and a
    // huge line is clipped, not skipped.
    std::memset(gr_fb, 0, sizeof gr_fb);
    g_box(-10, 100, 700, 200, 2);
    EXPECT_EQ(gr_fb[100][0], 2);
    EXPECT_EQ(gr_fb[200][639], 2);
    EXPECT_EQ(gr_fb[150][0], 0);
    g_line(-2000000000, 300, 2000000000, 300, 3);
    EXPECT_EQ(find(3).n, 640);
}

TEST_F(Grx, ColoursAreClampedIntoThePalette) {
    const int colours[] = {-1, -2, -32768, 16, 255, 1 << 20, XOR_FLAG + 40, XOR_FLAG - 1, 2 * XOR_FLAG + 3};
    for (int c : colours) {
        pattern();
        g_bar(0, 0, 639, 479, c);
        g_line(0, 0, 639, 479, c);
        g_settextclr(c, c);
        g_text(10, 100, "Wave");
        int16_t d[3] = {-100, 100, 0};
        g_drawwave(d, 3, 1, 200, 100, 10, 200, 4096, 0, c);
        for (int y = 0; y < FB_H; ++y)
            for (int x = 0; x < FB_W; ++x) ASSERT_LE(gr_fb[y][x], 15) << "colour " << c;
    }
    // A negative colour (wavcol - j of a later channel) draws as colour 0,
    // never as an XOR figure.
    std::memset(gr_fb, 9, sizeof gr_fb);
    g_bar(0, 0, 3, 3, -1);
    EXPECT_EQ(gr_fb[0][0], 0);
}

TEST_F(Grx, TextCellsAndBackgrounds) {
    g_settextclr(15, 1);
    g_text(16, 30, "AB");
    // Filled background: the two cells are exactly columns 16..31, rows 18..31.
    extent fg = find(15), bg = find(1);
    EXPECT_GT(fg.n, 0);
    EXPECT_EQ(fg.n + bg.n, 2 * 8 * 14);
    EXPECT_EQ(std::min(fg.ymin, bg.ymin), 18);
    EXPECT_EQ(std::max(fg.ymax, bg.ymax), 31);
    EXPECT_EQ(std::min(fg.xmin, bg.xmin), 16);
    EXPECT_EQ(std::max(fg.xmax, bg.xmax), 31);
    int x, y;
    g_gettp(&x, &y);
    EXPECT_EQ(x, 32);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(g_count.chars, 2);
    // Background -1 and the XOR flag alone leave the pixels behind the letters.
    for (int tbg : {-1, XOR_FLAG}) {
        std::memset(gr_fb, 9, sizeof gr_fb);
        g_settextclr(14, tbg);
        g_text(16, 30, "A");
        EXPECT_GT(find(14).n, 0);
        EXPECT_EQ(find(14).n + find(9).n, FB_W * FB_H) << tbg;
    }
    // An XOR text written twice is gone.
    std::memset(gr_fb, 9, sizeof gr_fb);
    auto before = snapshot();
    g_settextclr(15 + XOR_FLAG, XOR_FLAG);
    g_text(100, 100, "Tamro");
    EXPECT_FALSE(same_as(before));
    g_text(100, 100, "Tamro");
    EXPECT_TRUE(same_as(before));
}

TEST_F(Grx, EraseAndTextCursor) {
    std::memset(gr_fb, 9, sizeof gr_fb);
    g_settextclr(14, 0);
    g_erase(80, 461, 2);  // columns 80..96, rows 449..465
    extent e = find(0);
    EXPECT_EQ(e.xmin, 80); EXPECT_EQ(e.xmax, 96); EXPECT_EQ(e.ymin, 449); EXPECT_EQ(e.ymax, 465);
    g_txt_cur(80, 461);  // one line on row 465, columns 80..88
    e = find(14);
    EXPECT_EQ(e.n, 9);
    EXPECT_EQ(e.ymin, 465); EXPECT_EQ(e.ymax, 465);
}

TEST_F(Grx, TextDifferenceRewritesOnlyChangedCells) {
    struct difcase { const char* oldt; const char* newt; long cells; };
    const difcase cases[] = {
        {"Cursor 1234", "Cursor 1235", 1},
        {"Cursor 1234", "Cursor 12", 2},   // the two surplus cells become blanks
        {"abc", "abc", 0},
        {"", "xyz", 3},
        {"a b", "a  ", 1},
    };
    for (const difcase& c : cases) {
        g_settextclr(6, 0);
        g_text(0, 477, c.oldt);
        g_count_reset();
        g_text_dif(0, 477, c.newt, c.oldt);
        EXPECT_EQ(g_count.texts, c.cells) << c.oldt << " -> " << c.newt;
    }
    // The result looks the same as writing the new text on a clean line.
    std::memset(gr_fb, 0, sizeof gr_fb);
    g_text(0, 477, "Cursor 1234");
    g_text_dif(0, 477, "Cursor 12", "Cursor 1234");
    auto after = snapshot();
    std::memset(gr_fb, 0, sizeof gr_fb);
    g_text(0, 477, "Cursor 12  ");
    EXPECT_TRUE(same_as(after));
}

TEST_F(Grx, CursorLineAndScrollBoxEraseThemselves) {
    pattern();
    auto before = snapshot();
    g_cursor_init(20, 7);
    g_cursor_move(100, 50);
    g_cursor_move(100, 50);  // the same place: still one line shown
    EXPECT_EQ(cu_on, 1);
    EXPECT_NE(gr_fb[60][100], before[60 * FB_W + 100]);
    g_cursor_move(200, 50);  // moving erases the old line
    EXPECT_EQ(gr_fb[60][100], before[60 * FB_W + 100]);
    g_cursor_del();
    g_cursor_del();  // erases once only
    EXPECT_EQ(cu_on, 0);
    EXPECT_TRUE(same_as(before));

    g_sb_move(10, 10, 50, 40, 8);
    // Edges inverted, corners inverted twice: they keep their colour.
    EXPECT_EQ(gr_fb[10][30], before[10 * FB_W + 30] ^ 8);
    EXPECT_EQ(gr_fb[25][50], before[25 * FB_W + 50] ^ 8);
    for (auto [x, y] : {std::pair{10, 10}, {50, 10}, {50, 40}, {10, 40}})
        EXPECT_EQ(gr_fb[y][x], before[y * FB_W + x]) << x << "," << y;
    g_sb_move(20, 20, 60, 60, 8);
    g_sb_del();
    g_sb_del();
    EXPECT_EQ(sb_on, 0);
    EXPECT_TRUE(same_as(before));
}

TEST_F(Grx, MarkSymbolDrawsAndErases) {
    pattern();
    auto before = snapshot();
    g_drawmark(100, 50, 2);  // "C": stroke rows 50..58, letter cell rows 56..69
    EXPECT_FALSE(same_as(before));
    EXPECT_EQ(gr_fb[50][100], before[50 * FB_W + 100] ^ 15);
    // Nothing changes outside the stroke and the letter's cell (columns 97..104).
    for (int y = 40; y < 80; ++y)
        for (int x = 80; x < 120; ++x)
            if (x < 97 || x > 104 || y < 50 || y > 69) {
                ASSERT_EQ(gr_fb[y][x], before[y * FB_W + x]);
            }
    EXPECT_EQ(g_count.marks, 1);
    g_drawmark(100, 50, 2);
    EXPECT_TRUE(same_as(before));
}

TEST_F(Grx, WaveformPolylineBelowTwoSamplesPerColumnBarsAbove) {
    std::vector<int16_t> d(400);
    for (size_t i = 0; i < d.size(); ++i) d[i] = int16_t((i % 7) * 1000 - 3000);
    const int w = 100;
    g_count_reset();
    g_drawwave(d.data(), 2 * w - 1, 1, w, 100, 0, 200, 65536, 0, 15);
    EXPECT_EQ(g_count.lines, 2 * w - 2);
    EXPECT_EQ(g_count.bars, 0);
    extent e = find(15);
    EXPECT_EQ(e.xmin, 0);
    EXPECT_EQ(e.xmax, w - 1);  // the last point lies before x0 + w

    std::memset(gr_fb, 0, sizeof gr_fb);
    g_count_reset();
    g_drawwave(d.data(), 2 * w, 1, w, 100, 0, 200, 65536, 0, 15);
    EXPECT_EQ(g_count.lines, 0);
    EXPECT_EQ(g_count.bars, w);  // one per column reached, the last column twice
    e = find(15);
    EXPECT_EQ(e.xmin, 1);        // column x0 itself gets no bar
    EXPECT_EQ(e.xmax, w - 1);

    // A long signal costs about one bar per column, however long it is.
    std::vector<int16_t> big(1000000, 5);
    g_count_reset();
    g_drawwave(big.data(), long(big.size()), 1, 640, 100, 0, 200, 65536, 0, 15);
    EXPECT_LE(g_count.bars, 641);
}

// Bars worked by hand: rows are 100 - v (h - 1 == full - 1 == 200).
TEST_F(Grx, WaveformBarsSpanFromTheLastSampleOfTheGroup) {
    const int16_t d[4] = {0, 100, -100, 50};
    g_drawwave(d, 4, 1, 2, 201, 10, 100, 201, 0, 12);
    EXPECT_EQ(g_count.bars, 2);
    for (int y = 0; y < FB_H; ++y) {
        EXPECT_EQ(gr_fb[y][10], 0);
        EXPECT_EQ(gr_fb[y][11], (y <= 200) ? 12 : 0) << y;
        EXPECT_EQ(gr_fb[y][12], 0);
    }
    // Stride picks one channel of interleaved data.
    std::memset(gr_fb, 0, sizeof gr_fb);
    const int16_t two[6] = {0, 50, 0, 50, 0, 50};  // channel 1 is 50 throughout
    g_drawwave(two + 1, 3, 2, 10, 201, 0, 100, 201, 0, 13);
    extent e = find(13);
    EXPECT_EQ(e.ymin, 50);
    EXPECT_EQ(e.ymax, 50);
    EXPECT_EQ(e.xmax, 6);  // points at columns 0, 3, 6
}

TEST_F(Grx, WaveformStaysInItsBand) {
    // Band rows 75 .. 125; the full scale spans h - 1 rows, values beyond it
    // are clamped onto the band's edges.
    struct bandcase { const char* what; long full; int zero; int16_t lo, hi; int top, bottom; };
    const bandcase cases[] = {
        {"16-bit signed at full scale", 65536, 0, -32768, 32767, 76, 125},
        {"12-bit unsigned beyond its range", 4096, 2048, -32768, 32767, 75, 125},
        {"8-bit with a shifted zero", 256, 128, -500, 900, 75, 125},
    };
    const int h = 51, yc = 100;
    for (const bandcase& c : cases) {
        for (long n : {50L, 1000L}) {  // polyline and bars
            std::memset(gr_fb, 0, sizeof gr_fb);
            std::vector<int16_t> d(static_cast<size_t>(n));
            for (long i = 0; i < n; ++i) d[size_t(i)] = (i % 2) ? c.hi : c.lo;
            g_drawwave(d.data(), n, 1, 100, h, 0, yc, c.full, c.zero, 15);
            extent e = find(15);
            EXPECT_EQ(e.ymin, c.top) << c.what << " n=" << n;
            EXPECT_EQ(e.ymax, c.bottom) << c.what << " n=" << n;
        }
    }
    // The zero level of a 12-bit unsigned signal lies on the centre row.
    std::memset(gr_fb, 0, sizeof gr_fb);
    std::vector<int16_t> z(300, 2048);
    g_drawwave(z.data(), 300, 1, 100, h, 0, yc, 4096, 2048, 15);
    extent e = find(15);
    EXPECT_EQ(e.ymin, yc);
    EXPECT_EQ(e.ymax, yc);
    // Nothing at all for empty or meaningless input.
    std::memset(gr_fb, 0, sizeof gr_fb);
    g_drawwave(z.data(), 0, 1, 100, h, 0, yc, 4096, 0, 15);
    g_drawwave(z.data(), 10, 0, 100, h, 0, yc, 4096, 0, 15);
    g_drawwave(z.data(), 10, 1, 100, h, 0, yc, 1, 0, 15);
    g_drawwave(z.data(), 10, 1, 100, -9, 0, yc, 4096, 0, 15);
    EXPECT_EQ(find(15).n, 0);
    // One sample is one point.
    g_drawwave(z.data(), 1, 1, 100, h, 7, yc, 4096, 2048, 15);
    EXPECT_EQ(find(15).n, 1);
    EXPECT_EQ(gr_fb[yc][7], 15);
}

TEST_F(Grx, SavedRegionRestoresPixelExact) {
    pattern();
    auto before = snapshot();
    ASSERT_EQ(g_savscr(101, 53, 340, 210), 0);
    EXPECT_EQ(nss, 1);
    EXPECT_EQ(g_savscr(0, 0, 10, 10), -1);  // one region at a time
    g_bar(0, 0, 639, 479, 0);
    g_rstscr(1, 101, 53);  // a wrong handle does nothing
    EXPECT_EQ(nss, 1);
    g_rstscr(0, 101, 53);
    EXPECT_EQ(nss, 0);
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) {
            bool in = x >= 101 && x <= 340 && y >= 53 && y <= 210;
            ASSERT_EQ(gr_fb[y][x], in ? before[y * FB_W + x] : 0) << x << "," << y;
        }
    // Restored elsewhere, and partly off the screen.
    pattern();
    ASSERT_EQ(g_savscr(0, 0, 15, 15), 0);
    std::memset(gr_fb, 0, sizeof gr_fb);
    g_rstscr(0, 630, 470);
    EXPECT_EQ(gr_fb[470][630], before[0]);
    EXPECT_EQ(gr_fb[479][639], before[9 * FB_W + 9]);
    EXPECT_EQ(gr_fb[469][630], 0);
}

TEST_F(Grx, SavedRegionSizeLimitAndFailures) {
    // 4 planes of ((w + 7) / 8) x h bytes and an 80-byte header; the limit
    // is 307199 bytes: 8 columns by 76779 rows fit, one row more does not.
    EXPECT_EQ(g_savscr(0, 0, 639, 479), 0);  // the whole screen: 153680 bytes
    g_rstscr(0, 0, 0);
    EXPECT_EQ(g_savscr(0, 0, 7, 76778), 0);
    g_rstscr(0, 0, 0);
    EXPECT_EQ(g_savscr(0, 0, 7, 76779), -2);
    EXPECT_EQ(g_savscr(-5000, -5000, 5000, 5000), -2);
    EXPECT_EQ(g_savscr(0, 0, 2000000000, 2000000000), -2);
    EXPECT_EQ(nss, 0);
    g_savscr_fail = 1;
    EXPECT_EQ(g_savscr(0, 0, 10, 10), -3);
    EXPECT_EQ(nss, 0);
    EXPECT_EQ(g_savscr(0, 0, 10, 10), 0);  // the next one works
}

TEST_F(Grx, BandShiftMovesExactlyTheColumnsThatStay) {
    pattern();
    auto before = snapshot();
    auto old = [&](int x, int y) { return before[y * FB_W + x]; };
    gr_xshft(12, 10, 1);  // rows 10 .. 13, 8 columns right
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) {
            uint8_t want = (y >= 10 && y <= 13 && x >= 8) ? old(x - 8, y) : old(x, y);
            ASSERT_EQ(gr_fb[y][x], want) << x << "," << y;
        }
    pattern();
    gr_xshft(470, 479, -2);  // rows 470 .. 479 (one beyond is off the screen), 16 left
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) {
            uint8_t want = (y >= 470 && x < 624) ? old(x + 16, y) : old(x, y);
            ASSERT_EQ(gr_fb[y][x], want) << x << "," << y;
        }
    pattern();
    gr_xshft(0, 100, 0);
    gr_xshft(0, 100, 80);  // the whole width: nothing stays, nothing moves
    EXPECT_TRUE(same_as(before));
}

TEST_F(Grx, BeepWritesTheBell) {
    testing::internal::CaptureStderr();
    beep();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\a");
}

// ---------------------------------------------------------------------------
// The font

std::string write_temp(const std::string& name, const std::string& bytes) {
    std::string p = temp_dir("font") + "/" + name;
    FILE* f = fopen(p.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return p;
}

void le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char(v >> (8 * i));
}

TEST(Font, ConsoleFontLoads) {
    fontglyphs g{};
    std::string err;
    ASSERT_TRUE(font_load("/usr/share/consolefonts/Lat15-VGA14.psf.gz", g, err)) << err;
    auto ink = [&](int c) { int n = 0; for (int r = 0; r < FONT_H; ++r) n += __builtin_popcount(g[c][r]); return n; };
    EXPECT_EQ(ink(' '), 0);
    EXPECT_GT(ink('A'), 10);
    EXPECT_GT(ink('~'), 0);
    EXPECT_NE(std::memcmp(g['A'], g['B'], FONT_H), 0);
}

// The font built into the program is the default console font: the same
// glyphs as reading the file (through zlib) when the editor starts.
TEST(Font, BuiltInFontIsTheConsoleFont) {
    ASSERT_GT(builtin_font_size, size_t(256 * FONT_H)) << "the build found no console font to build in";
    fontglyphs file{}, built{};
    std::string err;
    ASSERT_TRUE(font_load("/usr/share/consolefonts/Lat15-VGA14.psf.gz", file, err)) << err;
    ASSERT_TRUE(font_parse(builtin_font, builtin_font_size, "the built-in font", built, err)) << err;
    EXPECT_EQ(std::memcmp(file, built, sizeof file), 0);
    // Cut short, the same bytes are refused with the name given.
    fontglyphs cut{};
    EXPECT_FALSE(font_parse(builtin_font, 100, "the built-in font", cut, err));
    EXPECT_NE(err.find("the built-in font"), std::string::npos) << err;
}

TEST(Font, UnicodeTableAndBadFiles) {
    // A PSF2 font of 4 glyphs whose table puts "A" on glyph 2.
    std::string f;
    le32(f, 0x864ab572); le32(f, 0); le32(f, 32); le32(f, 1); le32(f, 4); le32(f, 14); le32(f, 14); le32(f, 8);
    for (int g = 0; g < 4; ++g) f += std::string(14, char(0x10 * (g + 1)));
    f += std::string("\xff", 1) + std::string("\xff", 1) + "A" + std::string("\xff", 1) + std::string("\xff", 1);
    fontglyphs g{};
    std::string err;
    ASSERT_TRUE(font_load(write_temp("t.psf", f).c_str(), g, err)) << err;
    EXPECT_EQ(g['A'][0], 0x30);
    EXPECT_EQ(g[1][0], 0x20);  // control codes keep their own index

    struct badcase { const char* what; std::string bytes; };
    std::string wide = f;
    wide[28] = 9;  // 9 pixels wide
    const badcase bad[] = {
        {"not a font", "hello world, this is text"},
        {"empty", ""},
        {"truncated PSF1", std::string("\x36\x04\x00\x0e", 4) + std::string(100, 'x')},
        {"PSF1 of another height", std::string("\x36\x04\x00\x10", 4) + std::string(4096, 'x')},
        {"PSF2 too wide", wide},
        {"PSF2 truncated", f.substr(0, 60)},
    };
    for (const badcase& b : bad) {
        fontglyphs out{};
        std::string e;
        EXPECT_FALSE(font_load(write_temp("bad.psf", b.bytes).c_str(), out, e)) << b.what;
        EXPECT_FALSE(e.empty()) << b.what;
    }
    std::string e;
    EXPECT_FALSE(font_load("/nonexistent/font.psf", g, e));
    EXPECT_NE(e.find("/nonexistent/font.psf"), std::string::npos);
}

// The editor itself: a missing font or display is a message and status 1.
int run(const std::string& env, std::string& err_out) {
    std::string errf = temp_dir("run") + "/err";
    // Bounded: a run that found no display must end, not wait for keys.
    std::string cmd = "timeout -k 2 20 env -u DISPLAY -u WAYLAND_DISPLAY " + env + " " + TAMRO_BINARY +
                      " </dev/null >/dev/null 2>" + errf;
    int st = std::system(cmd.c_str());
    err_out = read_file(errf);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Startup, MissingFontOrDisplayEndsWithStatusOne) {
    std::string err;
    EXPECT_EQ(run("TAMRO_VIDEO=headless TAMRO_FONT=/nonexistent/x.psf", err), 1);
    EXPECT_NE(err.find("/nonexistent/x.psf"), std::string::npos) << err;
    EXPECT_NE(err.find("TAMRO_FONT"), std::string::npos) << err;
    // A font name that is no regular file is refused at once (a FIFO with
    // no writer stalled start-up until the run was killed).
    const std::string fifo = temp_dir("fontfifo") + "/font.psf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null"), std::string("/tmp")}) {
        EXPECT_EQ(run("TAMRO_VIDEO=headless TAMRO_FONT=" + path, err), 1) << path;
        EXPECT_NE(err.find("cannot open " + path + ": it is not a regular file"), std::string::npos) << err;
    }
    // No display at all: whichever driver SDL falls back to, no window.
    for (const char* env : {"-u TAMRO_VIDEO SDL_VIDEODRIVER=x11", "-u TAMRO_VIDEO -u SDL_VIDEODRIVER"}) {
        EXPECT_EQ(run(env, err), 1) << env;
        EXPECT_NE(err.find("TAMRO_VIDEO=headless"), std::string::npos) << env << ": " << err;
    }
}

}  // namespace
