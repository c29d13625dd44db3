// View arithmetic (zoom, pan, view all) and the window commands (new, close,
// up, duplicate, clip window, maximise, scroll on an empty window).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/script.h"
#include "test_display.h"

namespace {

// Runs the view and window commands on signals built in memory and compares the shared globals
// they leave behind: the sig and win entries, the active window aw, the shown range fsw to lsw,
// and the cursor curspnt. These globals outlive a test, so display_start comes first, put_signal
// then fills entries, and set_view or chaw sets the starting point before the command runs. The
// view tests check frame ranges, while the window tests mostly check which record ended up at
// which index, with five_windows as the setup and names as the readout.
struct viewcase {
    const char* what;
    void (*cmd)();
    long n;
    int b, e, cursor;
    int want_b, want_e, want_cursor;  // want_cursor -1: the cursor is not moved
};

// From a span of 3 up, zooming in gives s/2 + 2 in integers: 1000 becomes 502, starting at 5000 -
// 251 = 4749. A range that would cross an end of the signal slides back inside with its span kept.
// Zooming out doubles the span where there is room, so 900-1000 becomes 800-1000. A pan shifts by
// at most half a span and, if the view moved, puts the cursor in its middle, even when the old
// cursor was still visible.
const viewcase viewcases[] = {
    {"zoom in 1000 frames around 5000", zoom_in, 10000, 4500, 5500, 5000, 4749, 5251, -1},
    {"zoom in near the start", zoom_in, 10000, 0, 1000, 100, 0, 502, -1},
    {"zoom in near the end", zoom_in, 10000, 9000, 10000, 9990, 9498, 10000, -1},
    {"zoom in on a span of 2", zoom_in, 10000, 10, 12, 11, 10, 12, -1},
    {"zoom in on a span of 3 that cannot move", zoom_in, 10000, 10, 13, 11, 10, 13, -1},
    {"zoom out 350-550", zoom_out, 10000, 350, 550, 450, 250, 650, -1},
    {"zoom out at the end", zoom_out, 1000, 900, 1000, 950, 800, 1000, -1},
    {"zoom out on the whole signal", zoom_out, 1000, 0, 1000, 500, 0, 1000, -1},
    {"zoom out on a span of 0", zoom_out, 1000, 500, 500, 500, 500, 500, -1},
    {"pan left at the start", pan_left, 10000, 0, 1000, 10, 0, 1000, -1},
    {"pan left", pan_left, 10000, 4000, 5000, 4200, 3500, 4500, 4000},
    {"pan right", pan_right, 10000, 4000, 5000, 4200, 4500, 5500, 5000},
    {"pan right at the end", pan_right, 10000, 9000, 10000, 9500, 9000, 10000, -1},
    {"pan right stops at the end", pan_right, 10000, 9000, 9800, 9100, 9200, 10000, 9600},
};

TEST(ViewCommands, ZoomAndPanArithmetic) {
    for (const viewcase& c : viewcases) {
        SCOPED_TRACE(c.what);
        display_start();
        put_signal(1, c.n, 1, 10000);
        set_view(1, c.b, c.e);
        curspnt = c.cursor;
        c.cmd();
        EXPECT_EQ(win[1].vstart, c.want_b);
        EXPECT_EQ(win[1].vend, c.want_e);
        if (c.want_cursor >= 0) {
            EXPECT_EQ(curspnt, c.want_cursor);
        }
    }
}

// The rule s/2 + 2 has its fixed point at 4, which is why the span never shrinks to nothing. From
// 10000 it takes 14 steps to get there, so 20 rounds are enough for each start.
TEST(ViewCommands, RepeatedZoomInEndsAtFourFrames) {
    display_start();
    put_signal(1, 10000, 1, 10000);
    for (int start : {5, 8, 1000, 10000}) {
        SCOPED_TRACE(start);
        set_view(1, 0, start);
        curspnt = start / 2;
        std::vector<int> spans;
        for (int i = 0; i < 20; i++) {
            zoom_in();
            spans.push_back(win[1].vend - win[1].vstart);
        }
        EXPECT_EQ(spans.back(), 4);
        if (start == 8) {
            EXPECT_EQ(std::vector<int>(spans.begin(), spans.begin() + 4), (std::vector<int>{6, 5, 4, 4}));
        }
    }
}

TEST(ViewCommands, ViewAllShowsHomeToEnd) {
    display_start();
    put_signal(1, 3000, 1, 10000);
    set_view(1, 100, 200);
    curspnt = 150;
    viewall();
    EXPECT_EQ(win[1].vstart, 0);
    EXPECT_EQ(win[1].vend, 3000);
}

// Marks A and B lie at 200 and 800 and may be named in either order and either letter case; Home
// stands for frame 0. Esc at the first or the second question must leave the old view, 100-300,
// untouched.
TEST(ViewCommands, ViewSegmentBetweenTwoMarks) {
    struct {
        const char* answers;
        int b, e;
    } cases[] = {{"A\nB\n", 200, 800}, {"b\na\n", 200, 800}, {"Home\nA\n", 0, 200},
                 {"Esc\n", 100, 300}, {"A\nEsc\n", 100, 300}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.answers);
        display_start();
        script_on_end([] { return int(K_ESC); });
        put_signal(1, 3000, 1, 10000);
        sig[1].mark[0] = 200;
        sig[1].mark[1] = 800;
        set_view(1, 100, 300);
        showall();
        ASSERT_EQ(script_text(c.answers), 0);
        viewseg();
        // A line left in the script would mean that the command asked fewer questions than the
        // case answers.
        EXPECT_FALSE(script_pending());
        EXPECT_EQ(win[1].vstart, c.b);
        EXPECT_EQ(win[1].vend, c.e);
    }
}

// A random walk through the view commands and cursor moves keeps the view
// inside the signal and the cursor inside the view once the window is drawn.
TEST(ViewCommands, InvariantsHoldAfterEveryCommand) {
    display_start();
    put_signal(1, 50000, 2, 10000);
    put_signal(2, 700, 1, 8000);
    showall();
    // The fixed seed repeats the same walk on every run, so a reported step number can be
    // reproduced.
    std::mt19937 rng(7);
    void (*cmds[])() = {zoom_in, zoom_out, pan_left, pan_right, viewall};
    for (int step = 0; step < 3000; step++) {
        // Picks 0 to 4 run a view command, 5 jumps to a frame from -5000 to 54999, which reaches
        // beyond both ends of either signal, 6 changes the window and 7 only redraws.
        int pick = static_cast<int>(rng() % 8);
        if (pick < 5) cmds[pick]();
        else if (pick == 5) goto_samp(static_cast<long>(rng() % 60000) - 5000);
        else if (pick == 6) chaw(1 + static_cast<int>(rng() % 2));
        else showwindow(aw);
        for (int i = 1; i <= 2; i++) {
            EXPECT_LE(0, win[i].vstart);
            EXPECT_LE(win[i].vstart, win[i].vend);
            EXPECT_LE(win[i].vend, sig[i].nsamp);
        }
        // The cursor limits duplicate the active window's view, so they must follow a change of
        // window as well as a change of view.
        EXPECT_EQ(cursmin, win[aw].vstart);
        EXPECT_EQ(cursmax, win[aw].vend);
        EXPECT_LE(cursmin, curspnt);
        EXPECT_LE(curspnt, cursmax);
        // Stopping here names the first step that broke a rule instead of repeating the failure
        // for the rest of the walk.
        if (HasFailure()) {
            ADD_FAILURE() << "after step " << step << " (command " << pick << ")";
            break;
        }
    }
}

// Five windows, each holding a signal named after its window and as many
// frames as 100 times its number.
void five_windows() {
    display_start();
    for (int w = 1; w <= 5; w++) {
        put_signal(w, 100 * w, 1, 10000);
        const char name[3] = {'w', static_cast<char>('0' + w), 0};
        setname(sig[w], name);
    }
    showall();
}

// Joins name and length in index order, so one comparison shows both the order of the records and
// whether each name still sits with its own samples.
std::string names() {
    std::string s;
    for (int w = 1; w <= 5; w++) s += std::string(sig[w].name) + ":" + std::to_string(sig[w].nsamp) + " ";
    return s;
}

// The closed record is not dropped: it goes to the end of the shown entries, keeping its name but
// with no frames, hence "w2:0" last. The active index stays 2 and now means w3.
TEST(WindowCommands, CloseMovesTheWindowsBelowUp) {
    five_windows();
    chaw(2);
    window_close();
    EXPECT_EQ(names(), "w1:100 w3:300 w4:400 w5:500 w2:0 ");
    EXPECT_EQ(aw, 2);
    EXPECT_EQ(lsw, 4);
    EXPECT_EQ(win[5].vstart, 0);
    EXPECT_EQ(win[5].vend, 0);

    chaw(4);
    window_close();   // the last shown window: the one above becomes active
    EXPECT_EQ(lsw, 3);
    EXPECT_EQ(aw, 3);
    EXPECT_EQ(sig[4].nsamp, 0);
}

// With fsw 0 the clip window, entry 0, is shown and can be active, yet closing it must change
// nothing. The same holds when only one window is left.
TEST(WindowCommands, CloseRefusesTheClipWindowAndTheLastWindow) {
    five_windows();
    fsw = 0;
    chaw(0);
    window_close();
    EXPECT_EQ(lsw, 5);
    EXPECT_EQ(names(), "w1:100 w2:200 w3:300 w4:400 w5:500 ");
    fsw = 1;
    lsw = 1;
    chaw(1);
    window_close();
    EXPECT_EQ(lsw, 1);
    EXPECT_EQ(sig[1].nsamp, 100);
}

// Closing w3 leaves its emptied record at entry 5, which window_new then takes into use. The old
// name must therefore be cleared and the marks reset to -1, or the new window would inherit them.
TEST(WindowCommands, NewOnlyWhenAWindowIsFree) {
    five_windows();
    window_new();
    EXPECT_EQ(lsw, 5);
    EXPECT_EQ(aw, 1);
    chaw(3);
    window_close();
    window_new();
    EXPECT_EQ(lsw, 5);
    EXPECT_EQ(aw, 5);
    EXPECT_EQ(sig[5].nsamp, 0);
    EXPECT_STREQ(sig[5].name, "");
    EXPECT_EQ(sig[5].mark[0], -1);
}

TEST(WindowCommands, UpExchangesWithTheWindowAbove) {
    five_windows();
    win[3].wcurs = 77;
    chaw(3);            // w3 takes its saved cursor, 77
    curspnt = 123;      // a cursor key moves it without saving
    window_up();
    EXPECT_EQ(names(), "w1:100 w3:300 w2:200 w4:400 w5:500 ");
    EXPECT_EQ(aw, 2);
    EXPECT_EQ(curspnt, 77);       // the cursor saved with the moved signal
    EXPECT_EQ(win[3].wcurs, 123); // stored into the entry at the old index
    // Window 1 has no signal window above it and the clip window has none at all. An exchange of
    // entries 1 and 0 would show up as a missing w1 in names().
    for (int w : {1, 0}) {
        SCOPED_TRACE(w);
        fsw = 0;
        chaw(w);
        std::string before = names();
        window_up();
        EXPECT_EQ(names(), before);
        EXPECT_EQ(aw, w);
    }
}

TEST(WindowCommands, SwapExchangesWholeRecords) {
    five_windows();
    sig[1].mark[3] = 42;
    win[1].chsep = 1;
    // Comparing the buffer's address after the swap proves that the samples changed owner without
    // being copied.
    const int16_t* data1 = sig[1].data.get();
    windswap(1, 4);
    EXPECT_STREQ(sig[4].name, "w1");
    EXPECT_EQ(sig[4].data.get(), data1);
    EXPECT_EQ(sig[4].mark[3], 42);
    EXPECT_EQ(win[4].chsep, 1);
    EXPECT_STREQ(sig[1].name, "w4");
    EXPECT_EQ(win[1].chsep, 0);
}

TEST(WindowCommands, DuplicateCopiesTheWholeSignal) {
    display_start();
    lsw = 2;
    put_signal(1, 1000, 2, 8000, 16, 0, [](long i, int j) { return static_cast<int>(i * 3 + j); });
    put_signal(2, 10, 1, 8000);
    showall();
    window_dup();
    ASSERT_EQ(lsw, 3);
    EXPECT_EQ(aw, 3);
    ASSERT_EQ(sig[3].nsamp, 1000);
    EXPECT_EQ(sig_nc(3), 2);
    // Channels are interleaved, so this index is the second channel of the last frame, the very
    // last sample: 2998 there shows that the copy ran to the end.
    EXPECT_EQ(sig[3].data[2 * 999 + 1], 999 * 3 + 1);
    EXPECT_EQ(win[3].vstart, 0);
    EXPECT_EQ(win[3].vend, 1000);

    // An empty active signal gives an empty new window.
    chaw(3);
    window_new();
    EXPECT_EQ(lsw, 4);
    window_dup();
    EXPECT_EQ(lsw, 5);
    EXPECT_EQ(sig[5].nsamp, 0);
}

// The count of shown windows is lsw - fsw + 1, so showing entry 0 raises it from 5 to 6.
TEST(WindowCommands, ClipWindowShownAndHidden) {
    five_windows();
    viewclp();
    EXPECT_EQ(fsw, 0);
    EXPECT_EQ(nsw, 6);
    chaw(0);
    viewclp();   // hiding the active clip window makes w1 active
    EXPECT_EQ(fsw, 1);
    EXPECT_EQ(aw, 1);
    EXPECT_EQ(nsw, 5);
}

TEST(WindowCommands, MaximiseToggles) {
    five_windows();
    window_max();
    EXPECT_EQ(maximize, 1);
    EXPECT_EQ(win[aw].y1, 0);
    // A maximised window takes all 445 rows; shared among five windows, they give 89 each, so
    // window 1 ends at row 88 again.
    EXPECT_EQ(win[aw].y2, 444);
    window_max();
    EXPECT_EQ(maximize, 0);
    EXPECT_EQ(win[aw].y2, 88);
}

// Without frames there is nothing to scroll, so the mode flag, the cursor position and both
// drawn-state flags must stay 0.
TEST(WindowCommands, ScrollOnAnEmptyWindowDoesNotEnterScrollMode) {
    display_start();
    put_signal(1, 5000, 1, 10000);
    showall();
    chaw(2);   // w2 is empty
    window_scroll();
    EXPECT_EQ(scrollmode, 0);
    EXPECT_EQ(curspnt, 0);
    EXPECT_EQ(cu_on, 0);
    EXPECT_EQ(sb_on, 0);
}

}  // namespace
