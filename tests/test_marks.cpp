// Mark answers, the From/To dialog and the mark commands, driven by
// scripted events through the real input layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/window.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "testutil.h"
#include "shell/tamro.h"
#include "ui/g_grx.h"

namespace {

int esc_at_end() { return K_ESC; }

// A 1000-frame mono signal in window 1, drawn (so the window has its rows),
// then the script.
void start(const std::string& script, int n = 1000) {
    fresh_start();
    script_on_end(esc_at_end);
    aw = 1;
    fill(1, n, 1, std::vector<int16_t>(n));
    showdata();
    ASSERT_EQ(script_text(script), 0) << script;
}

// Frame under pixel column x of the active window's full view, the way the
// pointer is read inside a window.
long frame_at_column(int x) {
    const winrec& w = win[aw];
    long width = w.x2 - w.x1 - 4;
    return w.vstart + ((w.vend - w.vstart) * (x - 2) + width / 2) / width;
}

TEST(MarkAnswers, KeysNameMarks) {
    struct { const char* event; int k; int want; } cases[] = {
        {"b", 0, 1}, {"B", 2, 1}, {"z", 1, 25}, {"Home", 0, MK_HOME}, {"End", 1, MK_END},
        {"C-a", 0, MK_SELECT1}, {"C-b", 2, MK_SELECT2}, {"Esc", 1, -1}, {"1", 0, -1},
        {"Enter", 0, -1}, {"F1", 2, -1}, {"rclick 300 50", 1, -1},
    };
    for (auto c : cases) {
        start(std::string(c.event) + "\n");
        sig[1].mark[MK_SELECT1] = 11;
        sig[1].mark[MK_SELECT2] = 12;
        EXPECT_EQ(getmark(c.k), c.want) << c.event;
        EXPECT_EQ(sig[1].mark[MK_SELECT1], 11) << "nothing set by " << c.event;
        EXPECT_EQ(sig[1].mark[MK_SELECT2], 12) << "nothing set by " << c.event;
    }
}

TEST(MarkAnswers, DotAndStarSetTheirMarksFirst) {
    start(".\n*\n*\n");
    curspnt = 321;
    EXPECT_EQ(getmark(0), MK_CURSOR);
    EXPECT_EQ(sig[1].mark[MK_CURSOR], 321);
    sig[1].mark[MK_SELECT] = 5;
    EXPECT_EQ(getmark(0), MK_SELECT) << "at a one-mark prompt \"*\" names [select]";
    EXPECT_EQ(sig[1].mark[MK_SELECT], 5);
    EXPECT_EQ(sig[1].mark[MK_SELECT1], 0);
    EXPECT_EQ(sig[1].mark[MK_SELECT2], 1000);
    EXPECT_EQ(getmark(2), MK_SELECT2);
}

TEST(MarkAnswers, ClicksByWhereTheyFall) {
    const int mid = 320;
    struct {
        int vstart, vend, x, y, k, want_mark;  // want_mark -2: the clicked frame
        int want;
    } cases[] = {
        {0, 1000, mid, 300, 0, -1, 0},             // outside the active window: A
        {0, 1000, mid, 50, 1, -2, MK_SELECT1},     // inside the view
        {0, 1000, mid, 50, 0, -2, MK_SELECT},
        {500, 1000, 0, 50, 1, 500, MK_SELECT1},    // left of the view
        {0, 1000, 1, 50, 2, 0, MK_SELECT2},        // before frame 1
        {0, 500, 639, 50, 2, 500, MK_SELECT2},     // right of the view
        {0, 1000, 639, 50, 1, 1000, MK_SELECT1},   // past the end of the signal
    };
    for (auto c : cases) {
        start("");
        win[1].vstart = c.vstart;
        win[1].vend = c.vend;
        showdata();
        ASSERT_EQ(script_text("click " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n"), 0);
        curspnt = 700;
        long clicked = frame_at_column(c.x);
        int got = getmark(c.k);
        EXPECT_EQ(got, c.want) << "x " << c.x << " y " << c.y;
        if (c.want_mark == -2) {
            EXPECT_EQ(sig[1].mark[got], clicked);
            EXPECT_EQ(curspnt, clicked) << "the cursor follows the click";
        } else if (c.want_mark >= 0) {
            EXPECT_EQ(sig[1].mark[got], c.want_mark) << "x " << c.x;
            EXPECT_EQ(curspnt, 700);
        }
    }
}

TEST(MarkAnswers, ClickOnTheTitleLineSelectsEverything) {
    start("click 300 5\n");
    curspnt = 42;
    EXPECT_EQ(getmark(1), MK_SELECT1);
    EXPECT_EQ(sig[1].mark[MK_SELECT], 42);
    EXPECT_EQ(sig[1].mark[MK_SELECT1], 0);
    EXPECT_EQ(sig[1].mark[MK_SELECT2], 1000);
}

TEST(SegmentDialog, Answers) {
    struct {
        const char* script;
        int result, m1, m2;
    } cases[] = {
        {"*\n", 1, MK_HOME, MK_END},         // whole signal, no To prompt
        {"click 300 5\n", 1, MK_HOME, MK_END},
        {"a\nC\n", 1, 0, 2},
        {"C\nA\n", 1, 2, 0},                 // not ordered by the dialog
        {"A\nA\n", 1, 0, 0},                 // an empty segment is still a segment
        {"A\nEsc\n", 0, 0, -1},
        {"Esc\n", 0, -1, -99},
        {"C-a\nB\n", 0, MK_SELECT1, 1},      // [select1] was just unset
        {"A\nD\n", 0, 0, 3},                 // D is not set
        {"Home\n.\n", 1, MK_HOME, MK_CURSOR},
    };
    for (auto c : cases) {
        start(c.script);
        sig[1].mark[0] = 100;
        sig[1].mark[1] = 200;
        sig[1].mark[2] = 300;
        seg_mark2 = -99;
        win_num = 3;
        EXPECT_EQ(getwinmrk(" TEST:"), c.result) << c.script;
        EXPECT_EQ(seg_mark1, c.m1) << c.script;
        EXPECT_EQ(seg_mark2, c.m2) << c.script;
        EXPECT_EQ(win_num, clpwin);
        EXPECT_FALSE(script_pending()) << c.script;
    }
}

// The message-line band as pixels.
std::vector<uint8_t> message_band() {
    std::vector<uint8_t> v;
    for (int y = msgy - ln_sp; y < msgy + 4; ++y) v.insert(v.end(), gr_fb[y], gr_fb[y] + FB_W);
    return v;
}

TEST(SegmentDialog, DrawsItsPiecesAsOneLine) {
    struct { const char* script; const char* line; } cases[] = {
        {"*\n", " COPY:  From mark [select1]"},
        {"a\nC\n", " COPY:  From mark A  To mark C"},
        {"Home\nEsc\n", " COPY:  From mark [Home]  To mark "},
    };
    for (auto c : cases) {
        start(c.script);
        getwinmrk(" COPY:");
        std::vector<uint8_t> drawn = message_band();
        clrmsg();
        g_settextclr(msfgc, msbgc);
        g_text(msgx, msgy, c.line);
        EXPECT_TRUE(drawn == message_band()) << c.line;
        EXPECT_FALSE(drawn == std::vector<uint8_t>(drawn.size(), drawn[0])) << "something was drawn";
    }
}

TEST(SegmentDialog, TwoClicksMakeTheSegmentInEitherOrder) {
    start("click 500 50\nclick 100 50\n");
    long f1 = frame_at_column(500), f2 = frame_at_column(100);
    ASSERT_EQ(getwinmrk(" TEST:"), 1);
    EXPECT_EQ(seg_mark1, MK_SELECT1);
    EXPECT_EQ(seg_mark2, MK_SELECT2);
    EXPECT_EQ(sig[1].mark[MK_SELECT1], f1);
    EXPECT_EQ(sig[1].mark[MK_SELECT2], f2);
    ordmrk();
    EXPECT_EQ(seg_mark1, MK_SELECT2);
}

TEST(SegmentDialog, StaleSelectionsAreNotSet) {
    // Ctrl-B at a one-mark prompt names the last dialog's [select2], which may
    // hold a frame of a longer signal loaded before.
    start("C-b\n");
    sig[1].mark[MK_SELECT2] = 999999;
    int k = getmark(0);
    EXPECT_EQ(k, MK_SELECT2);
    EXPECT_EQ(mark_at(1, k), -1);
    ASSERT_EQ(script_text("Home\nC-b\n"), 0);
    EXPECT_EQ(getwinmrk(" TEST:"), 0) << "[select2] was unset by the dialog";
}

TEST(MarkCommands, InsertDeleteNewGotoBlank) {
    start("I\nc\nI\nc\nI\nHome\nD\nc\nG\nB\nG\nq\nN\nB\n");
    curspnt = 250;
    markquery();  // Insert C at the cursor
    EXPECT_EQ(sig[1].mark[2], 250);
    curspnt = 260;
    markquery();  // Insert C again: it moves
    EXPECT_EQ(sig[1].mark[2], 260);
    markquery();  // Insert at Home: not a letter, nothing
    for (int k = 0; k < 26; ++k) {
        if (k != 2) { EXPECT_EQ(sig[1].mark[k], -1) << k; }
    }
    markquery();  // Delete C
    EXPECT_EQ(sig[1].mark[2], -1);
    sig[1].mark[1] = 800;
    markquery();  // Go to B
    EXPECT_EQ(curspnt, 800);
    markquery();  // Go to an unset letter: frame 0
    EXPECT_EQ(curspnt, 0);
    curspnt = 30;
    markquery();  // New: the lowest free letter, A
    EXPECT_EQ(sig[1].mark[0], 30);
    markquery();  // Blank
    for (int k = 0; k < 26; ++k) EXPECT_EQ(sig[1].mark[k], -1) << k;
    EXPECT_EQ(sig[1].mark[MK_END], 1000);
    EXPECT_FALSE(script_pending());
}

TEST(MarkCommands, NewMarkWithAllLettersSetAndEmptyWindows) {
    start("");
    for (int k = 0; k < 26; ++k) sig[1].mark[k] = k;
    curspnt = 500;
    ins_new_mark();
    for (int k = 0; k < 26; ++k) EXPECT_EQ(sig[1].mark[k], k);
    // An empty window takes no marks and asks nothing.
    aw = 2;
    ASSERT_EQ(script_text("a\na\n"), 0);
    ins_mark();
    del_mark();
    ins_new_mark();
    EXPECT_EQ(sig[2].mark[0], -1);
    EXPECT_TRUE(script_pending());
}

}  // namespace
