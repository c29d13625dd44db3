// The signal windows: layout rows, view resolution, titles, the cursor
// readout, activation, goto_samp, marks, and that each redraw draws only
// what changed (counted by the graphics layer).
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "files/loadfile.h"
#include "signal/modify.h"
#include "signal/summary.h"
#include "signal/undo.h"
#include "analysis/trans.h"
#include "platform/cpu.h"
#include "platform/script.h"
#include "audio/rap.h"
#include "test_display.h"

namespace {

struct layoutcase {
    int fsw, lsw, maximize, i, y1, y2;
};

TEST(Layout, WindowRows) {
    const layoutcase cases[] = {
        {1, 5, 0, 1, 0, 88},    {1, 5, 0, 2, 89, 177},  {1, 5, 0, 3, 178, 266},
        {1, 5, 0, 4, 267, 355}, {1, 5, 0, 5, 356, 444}, {1, 1, 0, 1, 0, 221},
        {1, 2, 0, 2, 222, 443}, {1, 3, 0, 3, 296, 443}, {1, 4, 0, 4, 333, 443},
        {0, 5, 0, 0, 0, 73},    {0, 5, 0, 5, 370, 443}, {1, 5, 0, 0, -89, -1},
        {1, 5, 1, 3, 0, 444},   {1, 1, 1, 1, 0, 444},
    };
    for (const layoutcase& c : cases) {
        SCOPED_TRACE(testing::Message() << "fsw " << c.fsw << " lsw " << c.lsw << " max " << c.maximize
                                        << " window " << c.i);
        display_start();
        fsw = c.fsw;
        lsw = c.lsw;
        maximize = c.maximize;
        windpos(c.i);
        EXPECT_EQ(win[c.i].y1, c.y1);
        EXPECT_EQ(win[c.i].y2, c.y2);
        EXPECT_EQ(nsw, c.lsw - c.fsw + 1);
    }
}

TEST(Layout, ViewResolvedAndClamped) {
    struct {
        int b, e, want_b, want_e;
    } cases[] = {{-1, -1, 0, 1000}, {200, -1, 200, 1000}, {-5, 5000, 0, 1000}, {800, 300, 300, 300}, {1200, 1500, 1000, 1000}};
    for (auto& c : cases) {
        display_start();
        put_signal(1, 1000, 1, 10000);
        set_view(1, c.b, c.e);
        windpos(1);
        EXPECT_EQ(win[1].vstart, c.want_b) << c.b << ":" << c.e;
        EXPECT_EQ(win[1].vend, c.want_e) << c.b << ":" << c.e;
    }
}

struct titlecase {
    const char* what;
    long n;
    int rate, kind, b, e;
    const char* right;
};

TEST(Title, Texts) {
    const titlecase cases[] = {
        {"2 s in seconds", 20000, 10000, 0, -1, -1, "Duration = 2.0000 s   "},
        {"0.5 s in milliseconds", 5000, 10000, 0, -1, -1, "Duration = 500.00 ms  "},
        {"a part of the view", 20000, 10000, 0, 1000, 1500, "Duration = 0.0500 s   "},
        {"short and fast", 10, 48000, 0, -1, -1, "Duration = 0.20833 ms  "},
        {"spectrum of 256 bins", 256, 10000, 1, -1, -1, "Bandwidth =  5.000 kHz  "},
        {"half of a spectrum", 256, 10000, 1, 0, 128, "Bandwidth =  2.500 kHz  "},
        {"empty", 0, 10000, 0, -1, -1, "No signal"},
    };
    for (const titlecase& c : cases) {
        SCOPED_TRACE(c.what);
        display_start();
        if (c.n > 0) {
            put_signal(2, c.n, 1, c.rate);
            sig[2].kind = static_cast<uint8_t>(c.kind);
            set_view(2, c.b, c.e);
        }
        windpos(2);
        char left[80], right[80];
        title_texts(2, left, sizeof left, right, sizeof right);
        EXPECT_STREQ(right, c.right);
        EXPECT_STREQ(left, "  2 :  ");
    }
}

TEST(Title, ActiveMarkAndFortyCharacterName) {
    display_start();
    put_signal(1, 100, 1, 10000);
    std::memset(sig[1].name, 'x', 40);   // exactly 40 characters, the most a name holds
    char left[80], right[80];
    title_texts(1, left, sizeof left, right, sizeof right);
    EXPECT_EQ(std::string(left), "> 1 : " + std::string(40, 'x') + " ");
    EXPECT_EQ(sig[1].tmag, 4);   // 10 ms = 10 000 us
}

TEST(Title, NonPositiveRateUsesTheDefaultRate) {
    display_start();
    put_signal(2, 20000, 1, 10000);
    sig[2].adrate = 0;   // an inactive window is never activated, so its rate stays 0
    windpos(2);
    char left[80], right[80];
    title_texts(2, left, sizeof left, right, sizeof right);
    EXPECT_STREQ(right, "Duration = 2.0000 s   ");
}

struct readcase {
    const char* what;
    long n;
    int nc, rate, kind, cursor;
    const char* text;
};

TEST(Readout, Texts) {
    const readcase cases[] = {
        {"seconds", 20000, 1, 10000, 0, 1234, " Cursor at  0.1234/2.0000 s , (  1234/ 20000).  Value =   1234  "},
        {"milliseconds", 5000, 1, 10000, 0, 10, " Cursor at    1.00/500.00 ms, (    10/  5000).  Value =     10  "},
        {"end frame", 5000, 2, 10000, 0, 5000, " Cursor at  500.00/500.00 ms, (  5000/  5000).  Value =      0  "},
        {"spectrum", 256, 1, 10000, 1, 64, " FFT Cursor at  1.250 kHz, Value =  60.1 dB  "},
        {"stereo spectrum", 256, 2, 10000, 1, 64, " FFT Cursor at  1.250 kHz, Value =  60.1, 60.2 dB  "},
    };
    for (const readcase& c : cases) {
        SCOPED_TRACE(c.what);
        display_start();
        put_signal(1, c.n, c.nc, c.rate, 16, 0, [](long i, int j) { return static_cast<int>(i + 64 * j); });
        sig[1].kind = static_cast<uint8_t>(c.kind);
        windpos(1);
        curspnt = c.cursor;
        activate_window(1);
        char text[160];
        curstext(text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

// Frame numbers wider than those of 2^20 frames take their room from the
// blanks after them: the line is never longer than at the default limit.
TEST(Readout, LongFrameNumbersKeepTheLineWidth) {
    const int started = maxframes;
    maxframes = MAXFRAMES_TOP;
    struct { long n, cursor; const char* text; } cases[] = {
        {1048576, 1048576, " Cursor at  104.86/104.86 s , (1048576/1048576).  Value =      0  "},
        {12000000, 5, " Cursor at     0.0/1200.0 s , (     5/12000000).  Value =      5  "},
        {120000000, 120000000, " Cursor at   12000/ 12000 s , (120000000/120000000). Value =   0  "},
    };
    for (const auto& c : cases) {
        display_start();
        maxframes = MAXFRAMES_TOP;
        put_signal(1, 10, 1, 10000, 16, 0, [](long i, int) { return static_cast<int>(i); });
        ASSERT_EQ(sigsize(1, c.n, 1), 1);  // the frames beyond the first ten stay untouched
        sig[1].nsamp = static_cast<int32_t>(c.n);
        sig[1].data[c.n] = 0;
        sig[1].mark[MK_END] = static_cast<int32_t>(c.n);
        set_view(1, 0, c.n);
        windpos(1);
        curspnt = static_cast<int>(c.cursor);
        activate_window(1);
        char text[160];
        curstext(text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.n;
        EXPECT_LE(std::strlen(text), std::strlen(cases[0].text)) << c.n;
    }
    maxframes = started;
}

// A channel count beyond 8 in the record is read as 8, as every sample loop
// does, so the readout never indexes past the buffer.
TEST(Readout, ChannelCountAboveEightReadsAsEight) {
    display_start();
    put_signal(1, 1000, 8, 10000, 16, 0, [](long i, int j) { return static_cast<int>(i * 10 + j); });
    sig[1].nchan = 9;
    windpos(1);
    curspnt = 1000;
    activate_window(1);
    char text[160];
    curspnt = 999;
    curstext(text, sizeof text);
    EXPECT_NE(std::strstr(text, "Value =   9990  "), nullptr) << text;
}

TEST(Activation, CursorUnitAndScrollBox) {
    display_start();
    put_signal(1, 500, 1, 10000);
    set_view(1, 100, 300);
    windpos(1);
    curspnt = 400;
    scrollbox = 1;
    activate_window(1);
    EXPECT_EQ(cursmin, 100);
    EXPECT_EQ(cursmax, 300);
    EXPECT_EQ(curspnt, 200);   // outside the view: its middle
    EXPECT_EQ(scroff, 250);
    EXPECT_EQ(scrollbox, 0);   // a signal shorter than the screen switches it off
    EXPECT_STREQ(ct_tu, "ms");
    EXPECT_EQ(ct_dp, 3);

    put_signal(2, 100000, 1, 10000);
    windpos(2);
    curspnt = 5;
    set_view(2, 0, 100000);
    windpos(2);
    activate_window(2);
    EXPECT_EQ(scroff, 320);
    EXPECT_STREQ(ct_tu, "s ");
    EXPECT_EQ(sig[2].mark[MK_END], 100000);

    // An empty window leaves the view globals of the window active before.
    activate_window(3);
    EXPECT_EQ(cursmin, 0);
    EXPECT_EQ(cursmax, 100000);
    EXPECT_EQ(curspnt, 5);
}

TEST(GotoSamp, MovesTheViewHalfASpanPastTheTarget) {
    struct {
        long target;
        int b, e, cursor;
    } cases[] = {{300, 0, 1000, 300},       {700, 200, 1200, 700},   {2600, 2100, 3100, 2600},
                 {1500, 1000, 2000, 1500},  {-40, 0, 1000, 0},       {20000, 9000, 10000, 10000},
                 {9800, 9000, 10000, 9800}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.target);
        display_start();
        put_signal(1, 10000, 1, 10000);
        set_view(1, 1000, 2000);
        curspnt = 1500;
        showwindow(1);
        goto_samp(c.target);
        EXPECT_EQ(win[1].vstart, c.b);
        EXPECT_EQ(win[1].vend, c.e);
        EXPECT_EQ(cursmin, c.b);
        EXPECT_EQ(cursmax, c.e);
        EXPECT_EQ(curspnt, c.cursor);
    }
}

TEST(Marks, BeyondTheSignalDroppedOnRedraw) {
    display_start();
    put_signal(1, 1000, 1, 10000);
    sig[1].mark[0] = 10;
    sig[1].mark[1] = 1000;   // on the end frame: kept
    sig[1].mark[2] = 1001;
    sig[1].mark[3] = -7;
    showwindow(1);
    EXPECT_EQ(sig[1].mark[0], 10);
    EXPECT_EQ(sig[1].mark[1], 1000);
    EXPECT_EQ(sig[1].mark[2], -1);
    EXPECT_EQ(sig[1].mark[3], -1);
    EXPECT_EQ(markpix[0], 3 + 10 * 633 / 1000);
}

TEST(Colours, ChannelColourStaysInThePalette) {
    display_start();
    struct {
        int wavcol, j, want;
    } cases[] = {{15, 0, 15}, {15, 7, 8}, {1, 0, 1}, {1, 1, 0}, {1, 2, 0}, {0, 1, 0}, {0, 7, 0}};
    for (auto& c : cases) {
        wavcol = c.wavcol;
        EXPECT_EQ(wave_colour(c.j), c.want) << c.wavcol << " - " << c.j;
    }
}

// Drawing counts: each redraw draws what changed and nothing more.
// The status line and the rows between the windows and the message line in
// each scheme: every pixel of the readout's cells is its text colour or the
// line's background (a blank is never a block of another colour), and rows
// 445 to 448 are the screen background.
TEST(Colours, StatusLineAndGapInEveryScheme) {
    struct scheme { int grf, mono; };
    for (const scheme& c : {scheme{-1, 0}, scheme{-1, 1}, scheme{2, 0}}) {
        SCOPED_TRACE(testing::Message() << "-g " << c.grf << " -m " << c.mono);
        display_start();
        grfcrd = c.grf;
        monoflg = c.mono;
        ASSERT_EQ(g_init(), 0);
        lsw = 1;
        put_signal(1, 20000, 1, 10000, 16, 0, [](long i, int) { return int(i % 200) * 50; });
        showall();
        ASSERT_NE(std::strchr(lststs, ' '), nullptr);
        const int cells = int(std::strlen(lststs));
        for (int y = stsy - ch_ht; y <= stsy + 1; y++)
            for (int x = 0; x < cells * ch_wd; x++) {
                int p = gr_fb[y][x];
                ASSERT_TRUE(p == stscol || p == msbgc) << "pixel " << x << "," << y << " is " << p;
                if (lststs[x / ch_wd] == ' ') {
                    ASSERT_EQ(p, msbgc) << "blank cell " << x / ch_wd << ", row " << y;
                }
            }
        for (int y = msgy - ln_sp; y < msgy - ch_ht; y++)
            for (int x = 0; x < FB_W; x++) ASSERT_EQ(gr_fb[y][x], scbgc) << "pixel " << x << "," << y;
    }
}

TEST(Redraw, CursorMoveDrawsTheLineAndChangedCellsOnly) {
    display_start();
    put_signal(1, 1000000, 1, 10000, 16, 0, [](long i, int) { return static_cast<int>(i % 2000) - 1000; });
    put_signal(2, 5000, 1, 10000);
    showall();
    curspnt = 500000;
    goto_samp(500000);
    counts_reset();
    goto_samp(500001);   // one frame right, inside the view
    EXPECT_EQ(g_count.waves, 0);
    EXPECT_EQ(g_count.bars, 0);
    EXPECT_EQ(g_count.boxes, 0);
    EXPECT_EQ(g_count.lines, 2);           // the old cursor line erased, the new one drawn
    EXPECT_GT(g_count.chars, 0);
    EXPECT_LE(g_count.chars, 12);          // only the cells of the readout that changed
    EXPECT_EQ(cu_on, 1);
    EXPECT_EQ(cu_x, mappix(500001));
}

TEST(Redraw, ChangeOfWindowRedrawsFramesAndTitlesOnly) {
    display_start();
    put_signal(1, 20000, 2, 10000);
    put_signal(2, 5000, 1, 10000);
    sig[1].mark[0] = 100;
    showall();
    counts_reset();
    chaw(2);
    EXPECT_EQ(aw, 2);
    EXPECT_EQ(g_count.waves, 0);
    EXPECT_EQ(g_count.boxes, 6);    // three rectangles for each of the two windows
    EXPECT_EQ(g_count.marks, 1);    // the old window's mark erased
    EXPECT_EQ(g_count.bars, 2);     // the two title bands

    maximize = 1;
    showall();
    counts_reset();
    chaw(1);                        // maximised: the one visible window shows another signal
    EXPECT_EQ(g_count.waves, 2);

    maximize = 0;
    showall();
    counts_reset();
    chaw(3);                        // an empty window: its area is cleared, no waveform
    EXPECT_EQ(g_count.waves, 0);
    EXPECT_EQ(g_count.bars, 4);     // two title bands, the signal area, the status line
    EXPECT_EQ(cu_on, 0);
}

// Leaving an empty window takes the ">" off its title: the title band looks
// as a full redraw draws it.
TEST(Redraw, LeavingAnEmptyWindowRedrawsItsTitle) {
    display_start();
    put_signal(1, 1000, 1, 10000);
    lsw = 2;
    showall();
    chaw(2);
    chaw(1);
    const int top = win[2].y1, bottom = win[2].y1 + ln_sp;
    std::vector<uint8_t> after(&gr_fb[top][0], &gr_fb[bottom][0] + FB_W);
    showall();
    std::vector<uint8_t> full(&gr_fb[top][0], &gr_fb[bottom][0] + FB_W);
    EXPECT_TRUE(after == full);
}

TEST(Redraw, MarkChangeRedrawsOneSymbol) {
    display_start();
    put_signal(1, 10000, 1, 10000);
    showall();
    counts_reset();
    update_mark(4, 2000);
    EXPECT_EQ(g_count.marks, 1);
    update_mark(4, 3000);   // moved: erased and drawn again
    EXPECT_EQ(g_count.marks, 3);
    update_mark(4, -1);
    EXPECT_EQ(g_count.marks, 4);
    EXPECT_EQ(g_count.waves + g_count.bars + g_count.boxes, 0);
    EXPECT_EQ(sig[1].mark[4], -1);
}

// An XOR mark drawn and erased leaves the screen as it was.
TEST(Redraw, MarkErasedRestoresThePixels) {
    display_start();
    put_signal(1, 10000, 1, 10000, 16, 0, [](long i, int) { return static_cast<int>(i * 7 % 30000); });
    showall();
    static uint8_t before[FB_H][FB_W];
    std::memcpy(before, gr_fb, sizeof before);
    update_mark(0, 5000);
    EXPECT_NE(std::memcmp(before, gr_fb, sizeof before), 0);
    update_mark(0, -1);
    EXPECT_EQ(std::memcmp(before, gr_fb, sizeof before), 0);
}

// The waveform as the plain algorithm states it: every sample placed in its
// column one by one, a bar drawn whenever a new column is reached.
void reference_drawwave(const int16_t* data, long n, int stride, int w, int h, int x0, int yc,
                        long full, int zero, int c) {
    const long top = yc - h / 2, bottom = yc + h / 2;
    const long base = yc + (long(zero) * (h - 1)) / (full - 1);
    auto row = [&](long v) { return int(std::clamp(base - (v * (h - 1)) / (full - 1), top, bottom)); };
    g_move(x0, row(data[0]));
    long col = x0, v = data[0], k = 1;
    while (k < n) {
        long prev = col, low = v, high = v;
        do {
            col = x0 + (k * w) / n;
            v = data[k * stride];
            ++k;
            low = std::min(low, v);
            high = std::max(high, v);
        } while (col == prev && k != n);
        g_bar(int(col), row(high), int(col), row(low), c);
    }
}

// g_drawwave's column-by-column bars draw exactly what the plain algorithm
// draws, pixel for pixel, bar for bar, and leave the pen in the same place.
TEST(Waveform, BarsEqualThePlainAlgorithmPixelForPixel) {
    struct {
        long n;
        int stride, w, h, x0, yc;
        long full;
        int zero;
    } cases[] = {
        {1266, 1, 633, 66, 3, 52, 65536, 0},        // exactly two frames a column
        {1048576, 1, 633, 422, 3, 230, 65536, 0},   // the longest signal
        {10007, 2, 633, 33, 3, 35, 4096, 2048},     // a channel of a stereo buffer, 12-bit unsigned
        {5000, 3, 100, 200, 50, 300, 256, 128},     // 8-bit: most values beyond the full scale
        {2, 1, 1, 20, 10, 100, 65536, 0},
        {99999, 8, 17, 5, 600, 470, 65536, -300},
        {300000, 1, 633, 900, -40, 200, 65536, 0},  // columns left of the screen, rows above and below it
        {70000, 1, 200, 300, 520, 470, 65536, 0},   // columns right of the screen, rows below it
        {40000, 1, 40, 100, -80, 50, 65536, 0},     // wholly left of the screen
    };
    std::vector<int16_t> data(1048576 * 2);
    uint32_t x = 99;
    for (auto& v : data) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int16_t>(x >> 16);
    }
    static uint8_t layer[FB_H][FB_W];
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " frames over " << c.w << " columns");
        display_start();
        std::memset(gr_fb, 0, sizeof gr_fb);
        g_count_reset();
        g_drawwave(data.data(), c.n, c.stride, c.w, c.h, c.x0, c.yc, c.full, c.zero, 12);
        long bars = g_count.bars, pixels = g_count.pixels;
        int px = gr_cx, py = gr_cy;
        std::memcpy(layer, gr_fb, sizeof layer);
        std::memset(gr_fb, 0, sizeof gr_fb);
        g_count_reset();
        reference_drawwave(data.data(), c.n, c.stride, c.w, c.h, c.x0, c.yc, c.full, c.zero, 12);
        EXPECT_EQ(std::memcmp(layer, gr_fb, sizeof layer), 0);
        EXPECT_EQ(g_count.bars, bars);
        EXPECT_EQ(g_count.pixels, pixels);
        EXPECT_EQ(gr_cx, px);
        EXPECT_EQ(gr_cy, py);

        // The same samples read through a min/max summary of the channel,
        // the view starting at frames on and off the block edges.
        for (long first : {0L, 1L, 63L, 64L, 4095L, 4097L, 12345L}) {
            SCOPED_TRACE(testing::Message() << "from frame " << first);
            const long frames = long(data.size()) / c.stride;
            if (first + c.n > frames) continue;
            sumchan t;
            sum_build(t, data.data(), c.stride, frames);
            const int16_t* at = data.data() + first * c.stride;
            std::memset(gr_fb, 0, sizeof gr_fb);
            reference_drawwave(at, c.n, c.stride, c.w, c.h, c.x0, c.yc, c.full, c.zero, 12);
            std::memcpy(layer, gr_fb, sizeof layer);
            std::memset(gr_fb, 0, sizeof gr_fb);
            std::vector<int> lo(size_t(c.w), -99999), hi(size_t(c.w), 99999);
            sum_columns(&t, at, c.stride, first, c.n, c.w, lo.data(), hi.data());
            g_drawwave(at, c.n, c.stride, c.w, c.h, c.x0, c.yc, c.full, c.zero, 12, lo.data(), hi.data());
            EXPECT_EQ(std::memcmp(layer, gr_fb, sizeof layer), 0);
            // Without the tables the columns come from the samples: the same values.
            std::vector<int> plo(size_t(c.w), -99999), phi(size_t(c.w), 99999);
            sum_columns(nullptr, at, c.stride, first, c.n, c.w, plo.data(), phi.data());
            EXPECT_EQ(plo, lo);
            EXPECT_EQ(phi, hi);
        }
    }
}

// The block kernel (the one the reader runs on each block it stores)
// against plain loops, with the vector path and without: values at both
// ends of the range, and enough blocks that the sums pass through the
// flush of their 32-bit lanes.
TEST(Summary, BlockKernelEqualsPlainLoops) {
    const long nb = 5 * 4096 + 17;
    std::vector<int16_t> v(size_t(nb * SUM_B1));
    uint32_t x = 11;
    for (size_t i = 0; i < v.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = static_cast<int16_t>(x >> 16);
    }
    // Stretches at either extreme (the lane sums' worst case; the first
    // is long enough to overflow a 32-bit lane that is never flushed), and
    // blocks whose least or greatest value is the most negative or positive.
    const long neg = 17000, pos = 2000;
    std::fill(v.begin(), v.begin() + neg * SUM_B1, int16_t(-32768));
    std::fill(v.begin() + neg * SUM_B1, v.begin() + (neg + pos) * SUM_B1, int16_t(32767));
    v[size_t((neg + pos) * SUM_B1 + 5)] = -32768;
    v[size_t((neg + pos) * SUM_B1 + SUM_B1 + 63)] = 32767;
    std::vector<int16_t> elo(static_cast<size_t>(nb)), ehi(static_cast<size_t>(nb));
    for (long i = 0; i < nb; ++i) {
        const auto b = v.begin() + i * SUM_B1;
        elo[size_t(i)] = *std::min_element(b, b + SUM_B1);
        ehi[size_t(i)] = *std::max_element(b, b + SUM_B1);
    }
    for (int level : {0, 1}) {
        simd_off = level;
        // (first block, blocks): all, one, around a flush, the random part alone.
        const std::pair<long, long> runs[] = {{0, nb}, {0, 1}, {0, 4096}, {0, 4097}, {neg + pos, nb - neg - pos}};
        for (const auto& [b0, m] : runs) {
            SCOPED_TRACE(testing::Message() << "simd_off " << level << ", " << m << " blocks from " << b0);
            std::vector<int16_t> lo(static_cast<size_t>(m)), hi(static_cast<size_t>(m));
            const auto from = v.begin() + b0 * SUM_B1, to = from + m * SUM_B1;
            long long want = 0;
            for (auto it = from; it != to; ++it) want += *it;
            const sum_figures f = sum_blocks(&*from, m, lo.data(), hi.data());
            EXPECT_EQ(f.sum, want);
            EXPECT_EQ(f.lo, *std::min_element(from, to));
            EXPECT_EQ(f.hi, *std::max_element(from, to));
            EXPECT_TRUE(std::equal(lo.begin(), lo.end(), elo.begin() + b0));
            EXPECT_TRUE(std::equal(hi.begin(), hi.end(), ehi.begin() + b0));
        }
    }
    simd_off = 0;
}

// The summary's range query against a plain loop, on ranges that start and
// end inside, on and across block and group edges.
TEST(Summary, RangeQueryEqualsAPlainScan) {
    const long n = 3 * SUM_B2 + 777;
    std::vector<int16_t> v(size_t(n) * 2);
    uint32_t x = 7;
    for (auto& s : v) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<int16_t>(x >> 16);
    }
    for (int stride : {1, 2}) {
        sumchan t;
        sum_build(t, v.data() + stride - 1, stride, n);
        EXPECT_EQ(long(t.lo1.size()), n / SUM_B1);
        EXPECT_EQ(long(t.lo2.size()), n / SUM_B2);
        const long edges[] = {0, 1, 62, 63, 64, 65, 127, 128, 4094, 4095, 4096, 4097, 8191, 8192,
                              2 * SUM_B2 + 5, n - 65, n - 64, n - 2, n - 1};
        for (long a : edges)
            for (long b : edges) {
                if (b < a) continue;
                int lo, hi;
                sum_range(t, v.data() + stride - 1, stride, a, b, lo, hi);
                int elo = 99999, ehi = -99999;
                for (long k = a; k <= b; ++k) {
                    elo = std::min<int>(elo, v[size_t(k * stride + stride - 1)]);
                    ehi = std::max<int>(ehi, v[size_t(k * stride + stride - 1)]);
                }
                EXPECT_EQ(lo, elo) << "stride " << stride << ", frames " << a << "..." << b;
                EXPECT_EQ(hi, ehi) << "stride " << stride << ", frames " << a << "..." << b;
            }
    }
}

// A 16-bit mono WAV of the given samples.
std::string wav_bytes(const std::vector<int16_t>& v) {
    auto le = [](uint32_t x, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += char((x >> (8 * i)) & 255);
        return s;
    };
    uint32_t bytes = uint32_t(v.size() * 2);
    std::string h = "RIFF" + le(36 + bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
                    le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(bytes, 4);
    return h + std::string(reinterpret_cast<const char*>(v.data()), bytes);
}

// The screen as drawn from the summaries and as drawn from the samples
// alone must be the same after every kind of change to the samples: the
// edit and modify workers, format conversion, loads, window exchanges and
// new views, each made while the summaries of the last redraw are current.
TEST(Summary, DrawingEqualsTheSampleScanAfterEveryChange) {
    display_start();
    siginfmsg = 0;  // no information message (and its wait) after a load
    fsw = 0;        // the clip window shown too
    lsw = 3;
    put_signal(1, 300000, 2, 16000, 16, 0, [](long i, int j) { return int((i * 7919 + j * 31337) % 50000) - 25000; });
    put_signal(2, 200000, 1, 16000, 16, 0, [](long i, int) { return int((i * i) % 60001) - 30000; });
    put_signal(3, 70000, 1, 16000, 12, 2048, [](long i, int) { return int((i * 13) % 4096); });
    std::string dir = temp_dir("summary");
    uint32_t x = 2024;
    auto rnd = [&](long m) {
        x = x * 1664525u + 1013904223u;
        return m > 0 ? long((x >> 8) % uint32_t(m)) : 0L;
    };
    static uint8_t with[FB_H][FB_W];
    auto same_as_scan = [&](const char* what) {
        // No summary may still claim to be current after a change that
        // missed its refresh, whether or not the screen shows the change.
        for (int w = 0; w <= 3; w++) EXPECT_FALSE(sum_stale(w)) << "entry " << w << " after " << what;
        showall();
        std::memcpy(with, gr_fb, sizeof with);
        sum_enabled = 0;
        showall();
        sum_enabled = 1;
        EXPECT_EQ(std::memcmp(with, gr_fb, sizeof with), 0) << "after " << what;
    };
    auto segment = [&](int row) {  // marks A < B inside the signal of row
        long n = sig[row].nsamp, a = rnd(n), b = rnd(n);
        if (a > b) std::swap(a, b);
        if (a == b) b = std::min(n, a + 1);
        sig[row].mark[0] = int32_t(a);
        sig[row].mark[1] = int32_t(b);
    };
    // Answers to a command's questions, given before it runs.
    auto answer = [&](const char* script) { ASSERT_EQ(script_text(script), 0) << script; };
    constexpr int kinds = 23;
    same_as_scan("the first draw");
    for (int step = 0; step < 90; step++) {
        const int row = 1 + int(rnd(3));
        chaw(row);
        if (sig[row].nsamp < 2) put_signal(row, 50000, 1, 16000);
        segment(row);
        const char* what = "";
        // Every kind of change once, in order, then at random.
        switch (step < kinds ? step : rnd(kinds)) {
        case 0: what = "invert"; invert(0, 1); break;
        case 1: what = "reverse"; reverse(0, 1); break;
        case 2: what = "zero"; zerowave(0, 1); break;
        case 3: what = "remove DC"; remove_dc(0, 1); break;
        case 4: what = "copy to the clip"; saveseg(0, 0, 1); break;
        case 5: what = "delete"; delewave(row, 0, 1); break;
        case 6:
            what = "paste";
            if (sig[0].nsamp > 0 && sig[0].nchan == sig[row].nchan && sig[row].nsamp + sig[0].nsamp <= MAXFRAMES)
                nsrtwave(0, -1, 0);
            break;
        case 7: what = "new resolution"; sigcon(row, sig[row].bits == 16 ? 12 : 16, sig[row].bits == 16 ? 2048 : 0, 0); break;
        case 8: {
            what = "load";
            std::vector<int16_t> v(size_t(20000 + rnd(200000)));
            for (auto& s : v) s = int16_t(rnd(65536) - 32768);
            std::string f = dir + "/in.wav";
            put_file(f, wav_bytes(v));
            loadfile(f.c_str(), 0);
            break;
        }
        case 9: what = "window exchange"; windswap(1 + int(rnd(3)), 1 + int(rnd(3))); break;
        case 10: {
            what = "undo and redo of an invert";
            {
                undo_scope u("Invert", row);
                undo_keep_marks(row, 0, 1);
                invert(0, 1);
            }
            same_as_scan("an invert to undo");
            int w;
            long a;
            char msg[80];
            undo_back(&w, &a, msg, sizeof msg);
            same_as_scan("its undo");
            undo_forward(&w, &a, msg, sizeof msg);
            break;
        }
        case 11:
            what = "LP error of the clip";
            if (sig[0].nsamp > 0) {
                ASSERT_EQ(script_text("text 8\nEnter\n"), 0);
                lperr(0, MK_HOME, MK_END);
            }
            break;
        case 12: what = "offset"; answer("text 5000\nEnter\n"); offset(0, 1); break;
        case 13: what = "rescale"; answer("text 0.25\nEnter\n"); rescale(0, 1); break;
        case 14: what = "compress"; answer("text 0.5\nEnter\n"); compress(0, 1); break;
        case 15: what = "center-clip"; answer("text 3000\nEnter\n"); centerclip(0, 1); break;
        case 16:
            what = "add the clip";
            if (sig[0].nsamp > 0) {
                answer("A\n");
                addwin();
            }
            break;
        case 17: {
            what = "edit value";
            char keys[96];
            std::snprintf(keys, sizeof keys, "text %ld\nEnter\ntext -31000\nEnter\n", rnd(sig[row].nsamp));
            answer(keys);
            editsamp();
            break;
        }
        case 18: what = "insert silence"; answer("A\ntext 20\nEnter\n"); nsrtzero(); break;
        case 19: what = "extend"; blkxtnd(); break;
        case 20:
            what = "replace by the clip";
            if (sig[0].nsamp > 0) replace();
            break;
        case 21:
            what = "cut";
            if (sig[row].nsamp > 2) {
                answer("A\nB\n");
                cutseg();
            }
            break;
        default: what = "edit one sample";
            sig[row].data[size_t(rnd(sig[row].nsamp)) * size_t(sig_nc(sig[row]))] = int16_t(rnd(65536) - 32768);
            sum_touch(row);
            break;
        }
        // A new view of every window, sometimes the whole signal.
        for (int w = 1; w <= 3; w++) {
            long n = sig[w].nsamp, a = rnd(n / 2), b = a + 1 + rnd(n - a);
            set_view(w, rnd(4) ? int(a) : 0, rnd(4) ? int(std::min(b, n)) : int(n));
        }
        same_as_scan(what);
    }
}

// A summary is never read for a buffer other than the one it was built
// from, even when its owner was not told: a buffer moved to another entry,
// or one of the same size put in its place.
TEST(Summary, NeverOutlivesItsBuffer) {
    display_start();
    lsw = 2;
    put_signal(1, 100000, 1, 16000, 16, 0, [](long i, int) { return int((i * 7) % 20000); });
    put_signal(2, 100000, 1, 16000, 16, 0, [](long i, int) { return -int((i * 11) % 30000); });
    showall();
    std::swap(sig[1], sig[2]);  // without sum_swap
    static uint8_t with[FB_H][FB_W];
    showall();
    std::memcpy(with, gr_fb, sizeof with);
    sum_enabled = 0;
    showall();
    sum_enabled = 1;
    EXPECT_EQ(std::memcmp(with, gr_fb, sizeof with), 0);
}


// Stereo in an 89-row window: bands of 33 rows centred on rows 35 and 68 with
// separation, both channels over each other on row 52 without.
TEST(Waveform, ChannelBandCentres) {
    display_start();
    put_signal(1, 2000, 2, 10000);   // all samples at the zero level
    win[1].chsep = 1;
    showwindow(1);
    EXPECT_EQ(gr_fb[35][300], wavcol);
    EXPECT_EQ(gr_fb[68][300], wavcol - 1);
    EXPECT_EQ(gr_fb[52][300], wnbgc);
    win[1].chsep = 0;
    showwindow(1);
    EXPECT_EQ(gr_fb[52][300], wavcol - 1);   // the second channel drawn last
    EXPECT_EQ(gr_fb[35][300], wnbgc);
    EXPECT_EQ(gr_fb[68][300], wnbgc);
}

// Window 1 alone is 222 rows high; the rows below it down to the message line
// are cleared to the screen background.
TEST(Waveform, StripBelowTheLastWindowCleared) {
    display_start();
    put_signal(1, 2000, 1, 10000);
    std::memset(gr_fb[300], 9, FB_W);
    lsw = 1;
    showall();
    EXPECT_EQ(gr_fb[300][100], scbgc);
    EXPECT_EQ(gr_fb[221][100], active);   // the bottom of the active frame
}

// Closing the last window makes the one above active; the closed window now
// lies below the window area and its frame is not drawn over the message and
// status lines.
TEST(Redraw, ClosedWindowNotDrawnBelowTheWindowArea) {
    display_start();
    for (int w = 1; w <= 5; w++) put_signal(w, 1000, 1, 10000);
    showall();
    chaw(5);
    for (int y = 445; y < FB_H; y++) std::memset(gr_fb[y], 0, FB_W);
    window_close();
    EXPECT_EQ(aw, 4);
    long framed = 0;
    for (int y = 445; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++) framed += gr_fb[y][x] == boxcol;
    EXPECT_EQ(framed, 0);
}

TEST(Waveform, EmptyWindowTitleAndNoCursor) {
    display_start();
    put_signal(1, 2000, 1, 10000);
    showall();
    chaw(2);
    EXPECT_EQ(cu_on, 0);
    EXPECT_STREQ(lststs, "");
    char left[80], right[80];
    title_texts(2, left, sizeof left, right, sizeof right);
    EXPECT_STREQ(left, "> 2 :  ");
    EXPECT_STREQ(right, "No signal");
}

}  // namespace
