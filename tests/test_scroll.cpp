// Scroll mode: geometry, the page moves of the loop (alignment, incremental
// shift against full redraw, margins, automatic and drag scrolling), the mark
// strip, the end of the mode, and Edit commands that change the length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "display/tierband.h"
#include "platform/script.h"
#include "signal/mark.h"
#include "signal/tier.h"
#include "test_display.h"
#include "ui/mouse.h"

namespace {

int ends = 0;   // times the script ran out inside a command
int end_with_esc() {
    ++ends;
    return K_ESC;
}

// A long mono ramp-like signal in w1 (alone on screen unless more are asked
// for), drawn, with the cursor at frame `cursor` and the cursor column `off`.
void scroll_start(long n, long cursor, int off, int nc = 1) {
    display_start();
    ends = 0;
    script_on_end(end_with_esc);
    put_signal(1, n, nc, 10000, 16, 0,
               [](long i, int j) { return static_cast<int>((i * 37 + j * 5000) % 40000) - 20000; });
    lsw = 2;
    showall();
    curspnt = static_cast<int>(cursor);
    scroff = off;
}

// Enters scroll mode and runs the first pass (the full redraw).
void enter() {
    sm_enter(1);
    ASSERT_EQ(sm_settle(), 1);
}

// One command, then the steps after it and the next pass up to the next read.
void cmd(int key) {
    sm_command(key);
    sm_after();
    sm_settle();
}

// Every pixel of the scroll display's rows set to a pattern of colours.
void pattern_rows() {
    for (int y = d_ytop; y <= d_ybot; y++)
        for (int x = 0; x < FB_W; x++) gr_fb[y][x] = uint8_t((x * 5 + y) & 15);
}

// The rows of the scroll display.
std::vector<uint8_t> display_rows() {
    std::vector<uint8_t> v;
    for (int y = d_ytop; y <= d_ybot; y++) v.insert(v.end(), gr_fb[y], gr_fb[y] + FB_W);
    return v;
}

TEST(ScrollMode, ShortSignalFillsPartOfTheScreen) {
    scroll_start(500, 100, 100);
    std::memset(gr_fb[20] + 560, 9, 80);
    enter();
    EXPECT_EQ(d_np, 501);
    EXPECT_EQ(ep, 0);
    EXPECT_EQ(gr_fb[20][600], wnbgc);    // columns 501..639 cleared
    EXPECT_NE(gr_fb[d_ytop + d_yrng / 2][500], wnbgc);  // column 500: the zero-level end frame
    for (int key : {'.', '>', '>'}) cmd(key);
    EXPECT_EQ(scrollrate, 0);
    EXPECT_EQ(sp, 0);
    cmd(K_END);   // End moves only the cursor
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(c_so, 500);
    EXPECT_EQ(curspnt, 500);
    cmd(K_HOME);
    EXPECT_EQ(c_so, 0);
}

TEST(ScrollMode, RateLimits) {
    scroll_start(100000, 50000, 320);
    enter();
    for (int i = 0; i < 9; i++) sm_command('>');
    EXPECT_EQ(scrollrate, 8);
    for (int i = 0; i < 17; i++) sm_command('<');
    EXPECT_EQ(scrollrate, -8);
    sm_command(K_LEFT);   // a cursor key stops scrolling
    EXPECT_EQ(scrollrate, 0);
}

// Automatic scrolling on the first page runs into the start: the page stays
// at frame 0 and the cursor moves left by the overshoot, never below column 0.
TEST(ScrollMode, ScrollingIntoTheStartStopsThere) {
    scroll_start(100000, 100, 100);
    enter();
    ASSERT_EQ(sp, 0);
    scrollrate = -2;   // 16 frames beyond the start
    sm_settle();
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(c_so, 84);
    EXPECT_EQ(scrollrate, 0);

    c_so = 3;
    scrollrate = -8;
    sm_settle();
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(c_so, 0);
}

TEST(ScrollMode, ScrollingIntoTheEndStopsThere) {
    scroll_start(100000, 99000, 320);
    enter();
    sp = lp = ep;
    showwindow_sm();
    c_so = 600;
    scrollrate = 3;   // 24 frames beyond the end
    sm_settle();
    EXPECT_EQ(sp, ep);
    EXPECT_EQ(c_so, 624);
    EXPECT_EQ(scrollrate, 0);
    c_so = 630;
    scrollrate = 8;
    sm_settle();
    EXPECT_EQ(c_so, 639);   // never beyond the last column
}

TEST(ScrollMode, PageDownShiftsHalfAScreen) {
    scroll_start(100000, 100, 100);
    enter();
    ASSERT_EQ(sp, 0);
    g_count_reset();
    cmd(K_PGDN);
    EXPECT_EQ(sp, 320);
    EXPECT_EQ(g_count.shifts, 1);
    EXPECT_EQ(d_xoff, 320);
    EXPECT_EQ(d_xpix, 320);
    EXPECT_EQ(c_so, 320);
    EXPECT_EQ(curspnt, 640);
    EXPECT_LE(g_count.lines, 320 + 8);   // the new half, the cursor, no more
}

// The image after a shift and a partial draw is the image of a full redraw.
TEST(ScrollMode, IncrementalMovesDrawTheSameAsAFullRedraw) {
    struct {
        int key, times;
    } moves[] = {{K_PGDN, 1}, {K_PGDN, 3}, {K_PGUP, 2}, {K_RIGHT, 200}, {K_LEFT, 200}, {K_CTRL_RIGHT, 30}, {K_CTRL_LEFT, 30}};
    for (int nc : {1, 2}) {
        scroll_start(100000, 40000, 320, nc);
        sig[1].mark[0] = 40100;
        sig[1].mark[1] = 40500;
        enter();
        for (auto& m : moves) {
            SCOPED_TRACE(testing::Message() << "channels " << nc << " key " << m.key << " x" << m.times);
            g_count_reset();
            for (int i = 0; i < m.times; i++) cmd(m.key);
            EXPECT_EQ(sp % 8, 0);
            cursor_off();   // the line may stand a column off its frame at the margin
            std::vector<uint8_t> incremental = display_rows();
            showwindow_sm();
            cursor_off();
            EXPECT_TRUE(incremental == display_rows());
            cursor_on();
            EXPECT_EQ(curspnt, sp + c_so);
        }
    }
}

// The strip drawing against the plain one-frame-per-column algorithm: the
// background, then for each channel a line from the previous frame's row to
// this frame's in every column, on strips at the start, in the middle and
// at the end of a page, mono and stereo, overlaid and in bands, 16-bit and
// 12-bit, a short signal whose last column is the end frame included.
TEST(ScrollMode, StripsEqualThePlainColumnAlgorithm) {
    struct stripcase { long n; int nc, bits, zero, chsep, off, pix; };
    const stripcase cases[] = {
        {100000, 1, 16, 0, 0, 0, 640}, {100000, 1, 16, 0, 0, 320, 320}, {100000, 2, 16, 0, 0, 0, 16},
        {100000, 2, 16, 0, 1, 200, 440}, {100000, 3, 12, 2048, 1, 0, 640}, {500, 2, 16, 0, 0, 0, 501},
    };
    for (const stripcase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " frames, " << c.nc << " channels, columns " << c.off << "+" << c.pix);
        scroll_start(c.n, c.n / 2, 320, c.nc);
        sig[1].bits = int16_t(c.bits);
        sig[1].zero = int16_t(c.zero);
        win[1].chsep = c.chsep;
        enter();
        d_xoff = c.off;
        d_xpix = c.pix;
        d_xend = c.off + c.pix == d_np ? d_np : c.off + c.pix - 1;
        const int xoff = d_xoff, xpix = d_xpix, xend = d_xend;
        pattern_rows();
        drawwave();
        std::vector<uint8_t> got = display_rows();
        pattern_rows();
        g_bar(xoff, d_ytop, xend, d_ybot, wnbgc);
        for (int ch = 0; ch < s_nchn; ch++) {
            int b = d_yrng, t = 0;
            if (c.chsep) { b = d_yrng / s_nchn; t = b * ch; }
            auto row = [&](long v) {
                long y = t + b / 2 - (v - s_zero) * b / (s_rnge - 1);
                return d_ytop + int(std::clamp(y, 0L, long(d_yrng)));
            };
            const int16_t* data = sig[1].data.get();
            long first = sp + xoff;
            int prev = first > 0 ? row(data[(first - 1) * s_nchn + ch]) : row(s_zero);
            for (int k = 0; k < xpix; k++) {
                int y = row(data[(first + k) * s_nchn + ch]);
                g_move(xoff + k, prev);
                g_draw(xoff + k, y, wave_colour(ch));
                prev = y;
            }
        }
        EXPECT_TRUE(got == display_rows());
    }
}

TEST(ScrollMode, CursorAtTheRightMarginMovesThePageInSteps) {
    scroll_start(100000, 800 + 560, 560);
    enter();
    ASSERT_EQ(sp, 800);
    for (int i = 1; i <= 7; i++) {
        cmd(K_RIGHT);
        EXPECT_EQ(sp, 800);
        EXPECT_EQ(cu_x, 560);            // the line stays at the margin
        EXPECT_EQ(curspnt, 1360 + i);    // while the readout advances
    }
    g_count_reset();
    cmd(K_RIGHT);
    EXPECT_EQ(sp, 808);
    EXPECT_EQ(g_count.shifts, 1);
    EXPECT_EQ(c_so, 320);
    EXPECT_EQ(cu_x, 320);
}

TEST(ScrollMode, GoToMark) {
    scroll_start(100000, 5120, 320);
    sig[1].mark[0] = 100;
    sig[1].mark[1] = 5000;
    enter();
    ASSERT_EQ(sp, 4800);
    script_push('A');
    g_count_reset();
    cmd('G');
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(curspnt, 100);
    EXPECT_EQ(g_count.shifts, 0);   // too far for a shift: redrawn whole

    sp = lp = 4800;
    showwindow_sm();
    script_push('B');
    g_count_reset();
    cmd('G');
    EXPECT_EQ(sp, 4680);
    EXPECT_EQ(c_so, 320);
    EXPECT_EQ(curspnt, 5000);
    EXPECT_EQ(g_count.shifts, 1);

    script_push(K_ESC);   // not a mark: nothing changes
    cmd('G');
    EXPECT_EQ(sp, 4680);
    EXPECT_EQ(curspnt, 5000);
}

TEST(ScrollMode, MarksNearThePageEdgesAreNotDrawn) {
    scroll_start(100000, 10320, 320);
    enter();
    ASSERT_EQ(sp, 10000);
    struct {
        int pos;
        long drawn;
    } cases[] = {{10002, 0}, {10003, 0}, {10004, 1}, {10635, 1}, {10636, 0}, {10639, 0}, {9000, 0}};
    for (auto& c : cases) {
        for (int k = 0; k < 26; k++) sig[1].mark[k] = -1;
        sig[1].mark[7] = c.pos;
        g_count_reset();
        show_scroll_mark();
        EXPECT_EQ(g_count.marks, c.drawn) << c.pos;
    }
}

TEST(ScrollMode, MarkCommands) {
    scroll_start(100000, 10320, 320);
    enter();
    sig[1].mark[0] = 5;
    cmd('0');   // the lowest free letter at the cursor
    EXPECT_EQ(sig[1].mark[1], 10320);
    script_push('Q');
    cmd(K_INS);
    EXPECT_EQ(sig[1].mark[16], 10320);
    script_push('b');
    cmd(K_DEL);
    EXPECT_EQ(sig[1].mark[1], -1);
    script_push('.');   // not a letter: nothing
    cmd(K_DEL);
    EXPECT_EQ(sig[1].mark[16], 10320);
    EXPECT_EQ(m_ch, 0);   // the strip was rebuilt
}

// The tier keys in scroll mode: a boundary at the cursor frame, its label,
// the walk to the next and previous boundary (within the page and to a
// far one), deletion, a new tier and the choice of tier, F11; the band is
// drawn above the mark strip with the boundary lines through the strips,
// the waveform keeps to the rows above it, and the cursor stays on its frame.
TEST(ScrollTiers, TierKeysWorkAndTheBandIsDrawnInTheStrips) {
    scroll_start(100000, 5000, 320);
    enter();
    const winrec& w = win[1];
    const int full = w.y2 - w.y1 - 20;
    EXPECT_EQ(d_yrng, full) << "no tiers, no band";
    auto on_frame = [&] { EXPECT_EQ(curspnt, sp + c_so) << "the cursor is on the page"; };
    cmd('B');  // the first boundary makes the first tier
    ASSERT_EQ(sig[1].tiers.tiers.size(), 1u);
    const int bh = band_height(1);
    ASSERT_GT(bh, 0);
    EXPECT_EQ(d_yrng, full - bh - 1) << "the waveform keeps above the band";
    cmd(K_CTRL_RIGHT);
    cmd(K_CTRL_RIGHT);
    cmd('B');
    EXPECT_EQ(sig[1].tiers.tiers[0].times.size(), 2u);
    cmd(K_CTRL_LEFT);  // frame 5050, inside 5000 .. 5100
    script_text("text vowel\nEnter\n");
    cmd('L');
    EXPECT_EQ(sig[1].tiers.tiers[0].labels[1], "vowel");
    on_frame();
    // The boundary at frame 5000 is a line through the strip; the band below
    // the waveform holds the label between the two boundaries.
    const int col = 5000 - sp, band_top = d_ytop + d_yrng + 1;
    ASSERT_GT(col, 0);
    ASSERT_LT(col, d_np);
    EXPECT_EQ(gr_fb[d_ytop + 3][col], mkfgc) << "the boundary line through the waveform";
    EXPECT_EQ(gr_fb[band_top + bh - 1][col + 2], msbgc) << "the band's background";
    int text = 0;
    for (int y = band_top; y <= band_top + bh; ++y)
        for (int x = col + 1; x < col + 100; ++x) text += gr_fb[y][x] == msfgc;
    EXPECT_GT(text, 20) << "the label";
    // The mark strip stays below the band.
    EXPECT_EQ(m_yy, w.y2 - 20);

    cmd(']');
    EXPECT_EQ(curspnt, 5100);
    on_frame();
    cmd('[');
    cmd('[');
    EXPECT_EQ(curspnt, 5000);
    on_frame();
    tier_add(sig[1].tiers.tiers[0], 9.0, frame_secs(1, sig[1].nsamp));
    cmd(']');
    cmd(']');
    EXPECT_EQ(curspnt, 90000) << "a far boundary brings the page to it";
    on_frame();
    EXPECT_LE(sp, 90000);
    EXPECT_GT(sp + d_np, 90000);
    cmd('X');
    EXPECT_EQ(sig[1].tiers.tiers[0].times.size(), 2u);
    script_text("I\ntext words\nEnter\n");
    cmd('N');
    ASSERT_EQ(sig[1].tiers.tiers.size(), 2u);
    EXPECT_EQ(sig[1].tiers.active, 1);
    script_text("1\n");
    cmd('K');
    EXPECT_EQ(sig[1].tiers.active, 0);
    cmd(K_F11);
    EXPECT_EQ(d_yrng, full) << "F11 hides the band";
    EXPECT_NE(gr_fb[band_top + bh - 1][col + 2], msbgc);
    on_frame();
    EXPECT_EQ(scrollmode, 1) << "still in scroll mode";
}

// The pointer moved to (x, y), as the event layer leaves it after a move.
void move_to(int x, int y) {
    mcx = mlx = x;
    mcy = mly = y;
    sm_command(K_MOUSE_MOVE);
    sm_after();
}

// Automatic scrolling runs one pass per period of the clock, however fast
// the machine: on a clock that moves only while the loop sleeps, the time
// that passed is the number of passes times the period; the readout shows
// the cursor frame while the page moves.
long long fake_now = 0;
std::set<std::string> readouts;
TEST(ScrollMode, AutomaticScrollingIsPacedByTheClock) {
    scroll_start(1000000, 320, 320);
    fake_now = 1000000;
    readouts.clear();
    sm_clock = [] { return fake_now; };
    sm_sleep = [](long long us) {
        fake_now += us;
        readouts.insert(lststs);
    };
    ASSERT_EQ(script_text(">\nEsc\n"), 0);   // rate 1; Esc arrives while it scrolls
    showwave(1);
    EXPECT_EQ(scrollmode, 0);
    const long passes = sp / 8, periods = long((fake_now - 1000000) / SM_PASS_US);
    EXPECT_GT(passes, 100);
    EXPECT_GE(periods, passes - 2);  // the last pass and a wait cut short by Esc
    EXPECT_LE(periods, passes + 1);
    EXPECT_GE(long(readouts.size()), passes - 1);
}

TEST(ScrollMode, DragPastTheLeftMargin) {
    scroll_start(100000, 4800 + 320, 320);
    enter();
    ASSERT_EQ(sp, 4800);
    move_to(75, 40);   // 5 columns left of the margin: one step of 8 frames
    EXPECT_EQ(sm_settle(), 1);
    EXPECT_EQ(sp, 4792);
    EXPECT_EQ(scrollrate, 0);

    move_to(50, 40);   // 30 columns left: scrolls back at rate -3 up to the start
    EXPECT_EQ(sm_settle(), 0);
    EXPECT_EQ(scrollrate, -3);
    int passes = 0;
    while (sm_settle() == 0 && passes < 1000) passes++;
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(scrollrate, 0);
    EXPECT_GT(passes, 100);

    int col = c_so;
    move_to(50, 300);   // below the window's rows: no drag
    EXPECT_EQ(sm_settle(), 1);
    EXPECT_EQ(c_so, col);
    EXPECT_EQ(scrollrate, 0);
}

// The same through the event layer: a pointer move on the window's rows, a
// click on the scroll-mode toolbar's ">" (page forward), a right click on the
// window (a new mark at the cursor), then Esc.
TEST(ScrollMode, MouseThroughTheEventLayer) {
    struct {
        const char* script;
        int sp, mark;
    } cases[] = {{"move 75 40\nEsc\n", 4792, -1},
                 {"click 595 470\nEsc\n", 5120, -1},
                 {"rclick 400 40\nEsc\n", 4800, 5120}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.script);
        scroll_start(100000, 4800 + 320, 320);
        ASSERT_EQ(script_text(c.script), 0);
        window_scroll();
        EXPECT_EQ(ends, 0);
        EXPECT_EQ(sp, c.sp);
        EXPECT_EQ(sig[1].mark[0], c.mark);
    }
}

TEST(ScrollMode, ChannelSeparationToggle) {
    scroll_start(5000, 100, 100, 2);
    for (long i = 0; i <= 5000 * 2; i++) sig[1].data[i] = 0;
    enter();
    int centre = d_ytop + d_yrng / 2, band = d_yrng / 2;
    EXPECT_EQ(gr_fb[centre][300], wave_colour(1));
    cmd(K_F6);
    EXPECT_EQ(win[1].chsep, 1);
    EXPECT_EQ(gr_fb[d_ytop + band / 2][300], wave_colour(0));
    EXPECT_EQ(gr_fb[d_ytop + band + band / 2][300], wave_colour(1));
    EXPECT_EQ(gr_fb[centre][300], wnbgc);
}

TEST(ScrollMode, NewResolutionRedrawsWithTheNewScale) {
    scroll_start(100000, 50000, 320);
    enter();
    sig[1].bits = 12;   // as a Modify command would
    g_count_reset();
    cmd('M');
    EXPECT_EQ(s_rnge, 4096);
    EXPECT_GE(g_count.lines, 640);   // every column drawn again
}

TEST(ScrollMode, SpectrumEndFrameKept) {
    scroll_start(300, 100, 100);
    sig[1].kind = 1;
    sig[1].data[300] = 1234;   // the last bin
    enter();
    showwindow_sm();
    EXPECT_EQ(sig[1].data[300], 1234);

    scroll_start(300, 100, 100);
    sig[1].data[300] = 1234;   // a waveform's end frame holds the zero level
    enter();
    EXPECT_EQ(sig[1].data[300], 0);
}

// A resolution of 0 bits (not known) gives no scale: nothing is drawn, and
// nothing is divided by zero.
TEST(ScrollMode, UnknownResolutionDrawsNoWaveform) {
    scroll_start(5000, 100, 100);
    sig[1].bits = 0;
    g_count_reset();
    enter();
    EXPECT_EQ(s_rnge, 1);
    EXPECT_LE(g_count.lines, 4);   // only the cursor line
}

// Esc leaves scroll mode; the cursor stays where scroll mode left it when that
// lies in the view, else goes to the middle of the view.
TEST(ScrollMode, LeavingKeepsOrCentresTheCursor) {
    struct {
        const char* keys;
        int cursor;
    } cases[] = {{"Right\nEsc\n", 5001}, {"End\nEsc\n", 5000}, {"6\n~\n", 5010}, {"Right\nF5\n", 5001}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.keys);
        scroll_start(100000, 5000, 320);
        set_view(1, 0, 10000);
        showwindow(1);
        ASSERT_EQ(script_text(c.keys), 0);
        window_scroll();
        EXPECT_EQ(scrollmode, 0);
        EXPECT_EQ(ends, 0);
        EXPECT_EQ(curspnt, c.cursor);
        EXPECT_EQ(win[1].vstart, 0);
        EXPECT_EQ(win[1].vend, 10000);
        EXPECT_EQ(cu_on, 1);
        EXPECT_EQ(cu_x, mappix(c.cursor));
    }
}

TEST(ScrollMode, CtrlCQuitsAtOnce) {
    scroll_start(100000, 5000, 320);
    ASSERT_EQ(script_text("C-c\n"), 0);
    window_scroll();
    EXPECT_EQ(thru, 1);
    EXPECT_EQ(scrollmode, 0);
    EXPECT_EQ(ends, 0);
}

// A cut inside scroll mode: the page was near the end of a long signal that
// is now much shorter.  The display must not read past the new end.
TEST(ScrollMode, CutThatShortensTheSignal) {
    scroll_start(1000000, 950000, 320);
    sig[1].mark[0] = 100000;
    sig[1].mark[1] = 900000;
    ASSERT_EQ(script_text("E\nT\nA\nB\nEsc\n"), 0);
    window_scroll();
    EXPECT_EQ(ends, 0);
    ASSERT_EQ(sig[1].nsamp, 200000);
    EXPECT_EQ(s_npts, 200000);
    EXPECT_EQ(ep, 200000 - 640 + 1);
    EXPECT_LE(sp, ep);
    EXPECT_LE(curspnt, 200000);
}

// The same with the shortening done by hand and the buffer shrunk to the new
// length, then a redraw as an Edit command does it before the loop turns.
TEST(ScrollMode, RedrawAfterShrinkStaysInsideTheBuffer) {
    scroll_start(1000000, 950000, 320);
    enter();
    ASSERT_EQ(sp, 949680);
    sig[1].nsamp = 100000;
    ASSERT_EQ(sigsize(1, 100000, 1), 1);
    sig[1].data[100000] = 0;
    showdata();
    EXPECT_EQ(s_npts, 100000);
    EXPECT_EQ(sp, ep);
    EXPECT_EQ(sp + d_np - 1, 100000);
    EXPECT_EQ(curspnt, sp + c_so);
    EXPECT_LE(curspnt, 100000);

    // Shorter than the screen: one page of nsamp + 1 columns.
    sig[1].nsamp = 300;
    ASSERT_EQ(sigsize(1, 300, 1), 1);
    sig[1].data[300] = 0;
    showdata();
    EXPECT_EQ(d_np, 301);
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(ep, 0);
    EXPECT_LE(c_so, 300);
}

// Deleting from [Home] in scroll mode: [Home], [End] and the view stay laid
// out while the mode goes on, so a second Delete from [Home] works too.
TEST(ScrollMode, DeleteFromHomeKeepsHomeForTheNextDelete) {
    scroll_start(100000, 5000, 320);
    sig[1].mark[0] = 1000;
    sig[1].mark[1] = 3000;
    enter();
    ASSERT_EQ(script_text("D\nHome\nA\n"), 0);
    cmd('E');
    ASSERT_EQ(sig[1].nsamp, 99000);
    EXPECT_EQ(sig[1].mark[MK_HOME], 0);
    EXPECT_EQ(sig[1].mark[MK_END], 99000);
    EXPECT_EQ(sig[1].mark[0], 0);   // the end of the deleted stretch
    EXPECT_EQ(sig[1].mark[1], 2000);
    EXPECT_GE(win[1].vstart, 0);
    EXPECT_LE(win[1].vend, 99000);
    EXPECT_EQ(scrollmode, 1);
    ASSERT_EQ(script_text("D\nHome\nB\n"), 0);
    cmd('E');
    EXPECT_EQ(sig[1].nsamp, 97000);
    EXPECT_EQ(sig[1].mark[1], 0);
    EXPECT_EQ(ends, 0);
}

// A Reverse from [Home] in scroll mode moves the marks in the segment but not
// [Home] itself, which stays at frame 0 as at every redraw.
TEST(ScrollMode, ReverseFromHomeKeepsHome) {
    scroll_start(100000, 5000, 320);
    sig[1].mark[0] = 560;
    sig[1].mark[1] = 10;
    enter();
    ASSERT_EQ(script_text("R\nHome\nA\n"), 0);
    cmd('M');
    EXPECT_EQ(sig[1].mark[MK_HOME], 0);
    EXPECT_EQ(sig[1].mark[MK_END], 100000);
    EXPECT_EQ(sig[1].mark[1], 549);   // 0 + 560 - 1 - 10
    EXPECT_EQ(sig[1].mark[0], 560);
    EXPECT_GE(win[1].vstart, 0);
    EXPECT_LE(win[1].vend, 100000);
    EXPECT_EQ(ends, 0);
}

// The cursor after an Edit command in scroll mode is the frame the editing
// worker left: a cut around it puts it at the cut's start, a cut behind it
// leaves it on its frame, and the page shows it.
TEST(ScrollMode, EditKeepsTheCursorTheWorkerSet) {
    struct { long cursor, from, to, expect; } cases[] = {
        {150000, 100000, 900000, 100000},   // inside the cut: to its start
        {950000, 100000, 900000, 150000},   // behind it: moved down with the frames
        {50000, 100000, 900000, 50000},     // before it: stays
    };
    for (const auto& c : cases) {
        scroll_start(1000000, c.cursor, 320);
        sig[1].mark[0] = static_cast<int32_t>(c.from);
        sig[1].mark[1] = static_cast<int32_t>(c.to);
        enter();
        ASSERT_EQ(curspnt, c.cursor);
        ASSERT_EQ(script_text("T\nA\nB\n"), 0);
        cmd('E');
        ASSERT_EQ(sig[1].nsamp, 1000000 - (c.to - c.from));
        EXPECT_EQ(curspnt, c.expect) << "cursor " << c.cursor;
        EXPECT_EQ(sp + c_so, c.expect) << "cursor " << c.cursor;
        EXPECT_LE(sp, ep);
        EXPECT_EQ(ends, 0);
    }
}

TEST(ScrollMode, EditThatEmptiesTheSignalEndsScrollMode) {
    scroll_start(10000, 5000, 320);
    ASSERT_EQ(script_text("E\nT\n*\n*\n"), 0);
    window_scroll();
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_EQ(scrollmode, 0);
    EXPECT_EQ(cu_on, 0);
}

TEST(ScrollBox, CoversTheFramesScrollModeWouldShow) {
    display_start();
    put_signal(1, 100000, 1, 10000);
    curspnt = 50000;
    showall();
    scrollbox = 1;
    showscrollbox(1);
    EXPECT_EQ(sb_on, 1);
    EXPECT_EQ(sb_x1, mappix(49680) - 1);
    EXPECT_EQ(sb_x2, mappix(50319) + 1);
    EXPECT_EQ(sb_y1, win[1].y1 + 17);
    EXPECT_EQ(sb_y2, win[1].y2 - 2);
    scrollbox = 0;
    showscrollbox(1);
    EXPECT_EQ(sb_on, 0);
}

}  // namespace
