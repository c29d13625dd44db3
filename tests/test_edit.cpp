// The buffer workers against a naive vector model over random operations,
// then the EDIT commands on small fixtures.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "display/window.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "testutil.h"

namespace {

// Esc whenever a script is used up (a message waiting for a key included),
// so that no test can end the run.
int esc_at_end() { return K_ESC; }
// Used at the head of a test or loop round, so that signals, marks and script start from the same
// state. Edits go to the window in aw, so the tests choose aw after this call.
void begin() {
    fresh_start();
    script_on_end(esc_at_end);
}

// Counts upward so that a sample's value tells where it came from: in ramp(1000) frame i holds i +
// 1, so finding 301 at frame 100 shows that frames 100 to 299 are gone. Beyond 32767 the cast
// wraps the values, which happens in the fixtures near maxframes.
std::vector<int16_t> ramp(int count, int start = 1) {
    std::vector<int16_t> v(count);
    for (int i = 0; i < count; ++i) v[i] = static_cast<int16_t>(start + i);
    return v;
}

// What a window holds, as plain values.
struct Model {
    // Starts at 1 because n() divides by it, even for a model that holds no samples.
    int nc = 1;
    int zero = 0;
    std::vector<int16_t> s;  // nsamp * nc samples, end frame not included
    std::array<int, NMARK> mark{};
    int cur = 0, vstart = 0, vend = 0;
    long n() const { return static_cast<long>(s.size()) / nc; }
    // A mark is a position in front of a frame, so n() itself is valid: it stands behind the last
    // frame. In a signal of 10 frames the valid marks run from 0 to 10.
    bool valid(int k) const { return k >= 0 && k < NMARK && mark[k] >= 0 && mark[k] <= n(); }
    // Stale marks become unset, while a cursor out of range goes to 0, since a cursor has no unset
    // state here. The model applies this only to an edit that succeeds; a refused one must leave
    // even the stale values as they were.
    void drop_bad() {
        for (auto& m : mark)
            if (m < 0 || m > n()) m = -1;
        if (cur < 0 || cur > n()) cur = 0;
    }
};

// The cursor of the active window lives in curspnt and that of another window in win[row].wcurs,
// so the result depends on aw at the time of the call. An empty signal without a buffer gives an
// empty range, which assign accepts.
Model snap(int row) {
    const sigrec& r = sig[row];
    Model m;
    m.nc = sig_nc(r);
    m.zero = r.zero;
    m.s.assign(r.data.get(), r.data.get() + static_cast<long>(r.nsamp) * m.nc);
    for (int k = 0; k < NMARK; ++k) m.mark[k] = r.mark[k];
    m.cur = row == aw ? curspnt : win[row].wcurs;
    m.vstart = win[row].vstart;
    m.vend = win[row].vend;
    return m;
}

// The length is asserted first because the reads below rely on it. A failed ASSERT leaves only
// this function, not the test that called it, so a caller that must stop has to ask HasFailure().
void expect_matches(const Model& m, int row, const char* what) {
    SCOPED_TRACE(what);
    const sigrec& r = sig[row];
    ASSERT_EQ(r.nsamp, m.n());
    if (r.nsamp == 0 && !r.data) return;  // never filled
    std::vector<int16_t> got(r.data.get(), r.data.get() + static_cast<long>(r.nsamp) * m.nc);
    EXPECT_EQ(got, m.s);
    // The buffer holds one frame more than nsamp counts, filled with the zero level in each
    // channel. An edit that changes the length has to write it again at the new end.
    for (int j = 0; j < m.nc; ++j) EXPECT_EQ(r.data[r.nsamp * m.nc + j], m.zero) << "end frame";
    for (int k = 0; k < NMARK; ++k) EXPECT_EQ(r.mark[k], m.mark[k]) << "mark " << k;
    EXPECT_EQ(row == aw ? curspnt : win[row].wcurs, m.cur) << "cursor";
    EXPECT_EQ(win[row].vstart, m.vstart);
    EXPECT_EQ(win[row].vend, m.vend);
}

TEST(EditWorkers, MatchNaiveModelOverRandomOperations) {
    // The fixed seed gives the same sequence of draws on a repeated run with the same library, so
    // the iteration number in a failure message is enough to find the case again.
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 3000; ++iter) {
        begin();
        aw = 1;
        int nc = pick(1, 3), n = pick(0, 30);
        // The start value lies between -20000 and 15000 and at most 90 samples follow, so the
        // values stay below the clip's, which begin at 20000. A sample from the wrong signal
        // therefore cannot pass for a right one.
        fill(1, n, nc, ramp(n * nc, pick(-40000, 30000) / 2));
        // About one clip in five gets another channel count (1 becomes 2, 2 becomes 3, 3 becomes
        // 1), to reach the refusal in the insert. Both lengths may be 0.
        int cnc = pick(0, 4) == 0 ? nc % 3 + 1 : nc, cn = pick(0, 8);
        fill(0, cn, cnc, ramp(cn * cnc, 20000));
        // Marks: set, unset, or stale (beyond the signal, as left by a longer one).
        for (auto& m : sig[1].mark) {
            int r = pick(0, 5);
            m = r == 0 ? -1 : r == 1 ? pick(n + 1, n + 1000000) : pick(0, n);
        }
        curspnt = pick(-3, n + 3);
        win[1].vstart = pick(-1, n);
        win[1].vend = pick(-1, n);
        // The range reaches one step past both ends of the mark table, so the workers also have to
        // refuse the indexes -1 and NMARK.
        int m1 = pick(-1, NMARK), m2 = pick(-1, NMARK);
        Model before = snap(1), want = before;
        int op = pick(0, 2);
        std::string what = "iter " + std::to_string(iter) + " op " + std::to_string(op) + " marks " +
                           std::to_string(m1) + "," + std::to_string(m2);
        if (op == 0) {  // delete a segment
            int r = delewave(1, m1, m2);
            // Equal or reversed marks are refused: the workers do not swap them, which is why the
            // commands need ordered marks before they call.
            if (want.valid(m1) && want.valid(m2) && want.mark[m1] < want.mark[m2]) {
                int a = want.mark[m1], b = want.mark[m2], d = b - a;
                want.drop_bad();
                want.s.erase(want.s.begin() + a * nc, want.s.begin() + b * nc);
                // The segment is half open: a mark on a or inside is unset, one on b survives and
                // lands on a. Cutting 100 to 300 turns 100 and 250 into -1, and 300 into 100.
                for (auto& m : want.mark) m = (m >= a && m < b) ? -1 : m >= b ? m - d : m;
                // Unlike a mark, a cursor inside the cut is not unset but falls back to its start.
                // In a cut of 100 to 300, cursor 200 goes to 100 and 400 goes to 200.
                if (want.cur > a) want.cur = want.cur <= b ? a : want.cur - d;
                // The view's edges follow the rule of the marks, not that of the cursor, so an
                // edge inside the cut becomes -1.
                for (int* v : {&want.vstart, &want.vend}) *v = (*v >= a && *v < b) ? -1 : *v >= b ? *v - d : *v;
                EXPECT_EQ(r, 1) << what;
            } else {
                EXPECT_EQ(r, 0) << what;
            }
            expect_matches(want, 1, what.c_str());
        } else if (op == 1) {  // insert the clip
            int r = nsrtwave(0, m1, m2);
            Model clip = snap(0);
            // Only m2, the place of the insert, has to be valid. An empty clip is still accepted
            // if the window has frames; with both empty there is nothing to make and the result is
            // 0.
            if (want.valid(m2) && cnc == nc && n + cn > 0) {
                int p = want.mark[m2];
                want.drop_bad();
                want.s.insert(want.s.begin() + p * nc, clip.s.begin(), clip.s.end());
                for (auto& m : want.mark)
                    if (m >= p) m += cn;
                // Set after the shift above, or the new mark could be moved along with the others.
                // The old mark at p now stands behind the block and m1 in front of it, so the two
                // enclose what was inserted. An m1 outside the table just means no such mark.
                if (m1 >= 0 && m1 < NMARK) want.mark[m1] = p;
                // A cursor exactly at p stays in front of the new block, while a mark at p moves
                // behind it.
                if (want.cur > p) want.cur += cn;
                // A view that starts exactly at p is drawn back by cn; a start elsewhere keeps its
                // number, even behind p. The end moves on by cn from p onwards.
                if (want.vstart == p) want.vstart = p - cn;
                if (want.vend >= p) want.vend += cn;
                EXPECT_EQ(r, 1) << what;
            } else {
                EXPECT_EQ(r, 0) << what;
            }
            expect_matches(want, 1, what.c_str());
        } else {  // copy a segment into the clip
            Model clipbefore = snap(0);
            int r = saveseg(0, m1, m2);
            expect_matches(want, 1, what.c_str());  // the source never changes
            if (want.valid(m1) && want.valid(m2) && want.mark[m1] < want.mark[m2]) {
                int a = want.mark[m1], b = want.mark[m2];
                Model c;
                c.nc = nc;
                c.s.assign(want.s.begin() + a * nc, want.s.begin() + b * nc);
                c.mark.fill(-1);
                // The copy clears the letter marks but keeps the clip's special ones from 26 up;
                // Home and End are then set to the new length. The clip's cursor is kept as well,
                // even if it now lies beyond the segment.
                for (int k = 26; k < NMARK; ++k) c.mark[k] = clipbefore.mark[k];
                c.mark[MK_HOME] = 0;
                c.mark[MK_END] = b - a;
                c.cur = clipbefore.cur;
                c.vstart = 0;
                c.vend = b - a;
                EXPECT_EQ(r, 1) << what;
                expect_matches(c, 0, what.c_str());
                EXPECT_EQ(sig[0].nchan, nc);
            } else {
                EXPECT_EQ(r, 0) << what;
                expect_matches(clipbefore, 0, what.c_str());
            }
        }
        // Stops at the first bad round, since the asserts in expect_matches end only that function
        // and later rounds would bury the useful message.
        if (HasFailure()) return;
    }
}

// Letter marks A, B, C at frames given.
void set_abc(int a, int b, int c) {
    // Writes to the window in aw, so aw must be set before the call.
    sig[aw].mark[0] = a;
    sig[aw].mark[1] = b;
    sig[aw].mark[2] = c;
}

TEST(EditWorkers, CopyNamesTheSegmentAndTakesTheFormat) {
    begin();
    aw = 1;
    fill(1, 1000, 1, ramp(1000), 128, 8);
    sig[1].kind = 0;
    sig[1].adrate = 8000;
    sig[1].darate = 7000;
    set_abc(100, 500, 300);
    // Marks 0 and 2 are A and C, at 100 and 300. Frame 100 of the ramp holds 101, which becomes
    // the first sample of the copy.
    ASSERT_EQ(saveseg(0, 0, 2), 1);
    EXPECT_STREQ(sig[0].name, "[copy of w1(100:300)]");
    EXPECT_EQ(sig[0].nsamp, 200);
    EXPECT_EQ(sig[0].data[0], 101);
    EXPECT_EQ(sig[0].data[200], 128);  // end frame at the zero level
    EXPECT_EQ(sig[0].bits, 8);
    EXPECT_EQ(sig[0].zero, 128);
    EXPECT_EQ(sig[0].adrate, 8000);
    EXPECT_EQ(sig[0].darate, 7000);
    EXPECT_NE(sig[0].ctime, 0);
    EXPECT_EQ(win[0].vstart, 0);
    EXPECT_EQ(win[0].vend, 200);
    EXPECT_EQ(saveseg(1, 0, 2), 0) << "the active window is never its own destination";
}

TEST(EditWorkers, PasteInFrontOfBMarksTheBlockWithTheLowestFreeLetter) {
    begin();
    aw = 1;
    fill(1, 1000, 1, ramp(1000));
    set_abc(100, 500, 900);
    fill(0, 200, 1, ramp(200, 5000));
    // A, B and C are set, so newmark() gives 3, the letter D. The 200 frames go in at 500: D marks
    // their start there and B moves to 700, their end.
    ASSERT_EQ(nsrtwave(0, newmark(), 1), 1);
    EXPECT_EQ(sig[1].nsamp, 1200);
    EXPECT_EQ(sig[1].data[499], 500);
    EXPECT_EQ(sig[1].data[500], 5000);
    EXPECT_EQ(sig[1].data[699], 5199);
    EXPECT_EQ(sig[1].data[700], 501);
    EXPECT_EQ(sig[1].mark[0], 100);
    EXPECT_EQ(sig[1].mark[1], 700);
    EXPECT_EQ(sig[1].mark[2], 1100);
    EXPECT_EQ(sig[1].mark[3], 500);
}

TEST(EditWorkers, DeleteMovesMarksAndCursor) {
    // The segment is 100 to 300. The cases put the cursor inside, behind, in front, on the first
    // frame and on the end.
    struct { int cursor, after; } cases[] = {{200, 100}, {400, 200}, {50, 50}, {100, 100}, {300, 100}};
    for (auto c : cases) {
        begin();
        aw = 1;
        fill(1, 1000, 1, ramp(1000));
        set_abc(100, 250, 300);
        sig[1].mark[3] = 50;
        curspnt = c.cursor;
        ASSERT_EQ(delewave(1, 0, 2), 1);
        EXPECT_EQ(curspnt, c.after) << "cursor " << c.cursor;
        EXPECT_EQ(sig[1].mark[0], -1);
        EXPECT_EQ(sig[1].mark[1], -1);
        EXPECT_EQ(sig[1].mark[2], 100);
        EXPECT_EQ(sig[1].mark[3], 50);
        EXPECT_EQ(sig[1].nsamp, 800);
        EXPECT_EQ(sig[1].data[100], 301);
    }
}

TEST(EditWorkers, DeleteInAnInactiveWindowMovesItsKeptCursor) {
    begin();
    aw = 1;
    fill(1, 100, 1, ramp(100));
    fill(2, 100, 1, ramp(100));
    sig[2].mark[0] = 10;
    sig[2].mark[1] = 30;
    win[2].wcurs = 50;
    win[2].vstart = 20;
    win[2].vend = 60;
    curspnt = 70;
    // The cut from 10 to 30 takes 20 frames: the kept cursor goes from 50 to 30, the view end from
    // 60 to 40, and the view start at 20 lies inside and is unset.
    ASSERT_EQ(delewave(2, 0, 1), 1);
    EXPECT_EQ(win[2].wcurs, 30);
    EXPECT_EQ(curspnt, 70) << "the active window's cursor is not touched";
    EXPECT_EQ(win[2].vstart, -1);
    EXPECT_EQ(win[2].vend, 40);
    EXPECT_EQ(sig[1].nsamp, 100);
}

TEST(EditWorkers, DeletingEverythingKeepsTheBufferAndEmptiesTheSignal) {
    begin();
    aw = 1;
    fill(1, 10, 2, ramp(20));
    // By the half-open rule Home, on the start of the cut, is unset, while End, on its end, moves
    // from 10 to 0.
    ASSERT_EQ(delewave(1, MK_HOME, MK_END), 1);
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_EQ(sig[1].mark[MK_HOME], -1);
    EXPECT_EQ(sig[1].mark[MK_END], 0);
    EXPECT_TRUE(sig[1].data);
}

TEST(EditWorkers, InsertThatCannotGetMemoryLeavesTheSignalAsItWas) {
    begin();
    aw = 1;
    fill(1, 10, 1, ramp(10));
    fill(0, 5, 1, ramp(5, 100));
    sig[1].mark[0] = 3;
    Model before = snap(1);
    sigsize_fail = 1;
    // Mark 1 would name the new block and is unset before. The comparison shows that the insert
    // changes no mark, cursor or view before it has its memory.
    EXPECT_EQ(nsrtwave(0, 1, 0), 0);
    expect_matches(before, 1, "after a failed insert");
}

TEST(EditWorkers, StaleMarksBeyondTheSignalAreNeverUsed) {
    // A mark left from a 1 000 000-frame signal in a 1 000-frame one.
    begin();
    aw = 1;
    fill(1, 1000, 1, ramp(1000));
    fill(0, 10, 1, ramp(10));
    sig[1].mark[MK_SELECT2] = 999999;
    sig[1].mark[0] = 10;
    EXPECT_EQ(nsrtwave(0, -1, MK_SELECT2), 0);
    EXPECT_EQ(delewave(1, 0, MK_SELECT2), 0);
    EXPECT_EQ(saveseg(0, 0, MK_SELECT2), 0);
    EXPECT_EQ(sig[1].nsamp, 1000);
    EXPECT_EQ(mark_at(1, MK_SELECT2), -1);
    EXPECT_EQ(mark_at(1, 0), 10);
    EXPECT_EQ(mark_at(1, 32), -1);
    EXPECT_EQ(mark_at(1, -1), -1);
}

TEST(EditWorkers, OrdmrkOrdersByPositionAndKeepsTies) {
    begin();
    aw = 1;
    fill(1, 100, 1, ramp(100));
    set_abc(50, 20, 50);
    // A is at 50 and B at 20, so the pair is swapped. C and A below share position 50 and keep
    // their order, and a pair with an unset mark is left alone.
    seg_mark1 = 0; seg_mark2 = 1;
    ordmrk();
    EXPECT_EQ(seg_mark1, 1);
    EXPECT_EQ(seg_mark2, 0);
    seg_mark1 = 2; seg_mark2 = 0;
    ordmrk();
    EXPECT_EQ(seg_mark1, 2);
    EXPECT_EQ(seg_mark2, 0);
    seg_mark1 = -1; seg_mark2 = 1;
    ordmrk();
    EXPECT_EQ(seg_mark1, -1);
}

TEST(Marks, BlankmarksNewmarkMarktext) {
    begin();
    aw = 1;
    fill(1, 100, 1, ramp(100));
    // The same value in all marks shows afterwards which of them blankmarks has written.
    for (int k = 0; k < NMARK; ++k) sig[1].mark[k] = 7;
    blankmarks(1);
    for (int k = 0; k < 26; ++k) EXPECT_EQ(sig[1].mark[k], -1);
    EXPECT_EQ(sig[1].mark[MK_HOME], 0);
    EXPECT_EQ(sig[1].mark[MK_END], 100);
    for (int k = MK_CURSOR; k < NMARK; ++k) EXPECT_EQ(sig[1].mark[k], 7) << "kept " << k;
    EXPECT_EQ(newmark(), 0);
    sig[1].mark[0] = 5;
    // Position 100 equals the length and is still valid, so B counts as used; 101 does not, so C
    // is the first free letter.
    sig[1].mark[1] = 100;
    sig[1].mark[2] = 101;  // beyond the signal: free
    EXPECT_EQ(newmark(), 2);
    for (int k = 0; k < 26; ++k) sig[1].mark[k] = k;
    EXPECT_EQ(newmark(), -1);
    struct { int i; const char* text; } names[] = {
        {0, "A"}, {25, "Z"}, {26, "[Home]"}, {27, "[End]"}, {28, "[cursor]"},
        {29, "[select]"}, {30, "[select1]"}, {31, "[select2]"}, {32, "????"}, {-1, "????"}};
    for (auto n : names) EXPECT_STREQ(marktext(n.i), n.text) << n.i;
}

}  // namespace

// ---- the EDIT commands, driven by scripted events ----

namespace {

// Each line of the text is one item for the commands to read. A parse error fails the test but
// returns only from this helper.
void script(const std::string& text) {
    script_on_end(esc_at_end);
    ASSERT_EQ(script_text(text), 0) << text;
}

// Window 1 active with n mono frames 1..n and marks A, B, C.
void setup_abc(int n, int a, int b, int c) {
    begin();
    aw = 1;
    fill(1, n, 1, ramp(n));
    set_abc(a, b, c);
    showdata();
}

TEST(EditCommands, CopyAndCut) {
    setup_abc(1000, 100, 500, 300);
    // The first C is the copy command, the next two lines name the marks A and C.
    script("C\nA\nC\n");
    editquery();
    EXPECT_EQ(sig[0].nsamp, 200);
    EXPECT_STREQ(sig[0].name, "[copy of w1(100:300)]");
    EXPECT_EQ(sig[1].nsamp, 1000) << "copy leaves the signal";
    // The commands put the two marks in order first, so C then A cuts the same 100 to 300 as the
    // copy above.
    script("T\nC\nA\n");  // cut, marks in reverse order
    editquery();
    EXPECT_EQ(sig[0].nsamp, 200);
    EXPECT_EQ(sig[0].data[0], 101);
    EXPECT_EQ(sig[1].nsamp, 800);
    EXPECT_EQ(sig[1].data[100], 301);
    EXPECT_EQ(sig[1].mark[2], 100);
    EXPECT_EQ(sig[1].mark[0], -1);
    EXPECT_FALSE(script_pending());
}

TEST(EditCommands, CutOfEverythingLeavesNoFramesAndAnEmptySegmentLeavesAll) {
    setup_abc(100, 10, 20, 30);
    script("T\nA\nA\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, 100);
    EXPECT_EQ(sig[0].nsamp, 0) << "an empty segment leaves the clip empty";
    script("T\n*\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_EQ(sig[1].mark[MK_END], 0);
    EXPECT_EQ(sig[0].nsamp, 100);
    EXPECT_EQ(sig[1].mark[MK_HOME], -1);
    // So the window's own [Home] to [End] names no segment now; a window
    // that was never loaded has both at 0, and copying that empties the clip.
    script("C\nHome\nEnd\n");
    editquery();
    EXPECT_EQ(sig[0].nsamp, 100);
    aw = 2;
    script("C\nHome\nEnd\n");
    editquery();
    EXPECT_EQ(sig[0].nsamp, 0);
}

// Cut needs the copy in the clip before it deletes. If the copy fails the delete must not run, or
// the frames would be in neither place.
TEST(EditCommands, CutKeepsTheSegmentWhenTheClipCannotTakeIt) {
    setup_abc(1000, 100, 500, 300);
    script("T\nA\nC\nEnter\n");  // the key acknowledges the memory message
    sigsize_fail = 1;
    editquery();
    EXPECT_EQ(sig[1].nsamp, 1000);
    EXPECT_EQ(samples(1), ramp(1000));
    EXPECT_EQ(sig[1].mark[0], 100);
    EXPECT_EQ(sig[0].nsamp, 0);
}

TEST(EditCommands, DeleteASegmentOrEverything) {
    setup_abc(1000, 100, 500, 300);
    script("D\nA\nC\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, 800);
    EXPECT_EQ(sig[0].nsamp, 0) << "delete does not touch the clip";
    // The whole signal, named backwards. Unlike a cut, which leaves Home unset, this resets the
    // window: Home and both view edges are 0.
    script("D\nEnd\nHome\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_EQ(win[1].vstart, 0);
    EXPECT_EQ(win[1].vend, 0);
    EXPECT_EQ(sig[1].mark[MK_HOME], 0) << "emptied as a whole, not cut";
}

TEST(EditCommands, PasteInFrontOfAMark) {
    setup_abc(1000, 100, 500, 900);
    fill(0, 200, 1, ramp(200, 5000));
    // One editquery call handles one command, so the second P and its Esc wait for the second
    // call. A mark may be typed in lower case.
    script("P\nb\nP\nEsc\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, 1200);
    EXPECT_EQ(sig[1].data[500], 5000);
    EXPECT_EQ(sig[1].mark[1], 700);
    EXPECT_EQ(sig[1].mark[3], 500);
    EXPECT_EQ(sig[0].nsamp, 200) << "the clip keeps its contents";
    editquery();
    EXPECT_EQ(sig[1].nsamp, 1200) << "Esc pastes nothing";
    EXPECT_FALSE(script_pending());
}

TEST(EditCommands, PasteIntoAnEmptyWindowTakesTheClipFormat) {
    begin();
    aw = 2;
    fill(0, 3, 2, ramp(6), 128, 8);
    sig[2].adrate = 22050;
    showdata();
    // No mark follows the P: an empty window has no place to ask for. The clip has 3 frames of 2
    // channels, so index 6 below is the start of the end frame.
    script("P\n");
    editquery();
    EXPECT_EQ(sig[2].nsamp, 3);
    EXPECT_EQ(sig[2].nchan, 2);
    EXPECT_EQ(sig[2].bits, 8);
    EXPECT_EQ(sig[2].zero, 128);
    EXPECT_EQ(sig[2].adrate, 22050) << "the window keeps its own rate";
    EXPECT_EQ(samples(2), ramp(6));
    EXPECT_EQ(sig[2].data[6], 128);
    EXPECT_EQ(sig[2].mark[MK_END], 3);
}

TEST(EditCommands, PasteConvertsTheClipToTheWindowFormatWhenAllowed) {
    for (bool yes : {true, false}) {
        setup_abc(10, 1, 2, 3);
        fill(0, 2, 1, {200, 128}, 128, 8);
        script(std::string("P\nA\n") + (yes ? "y\n" : "n\n"));
        editquery();
        EXPECT_EQ(sig[1].nsamp, 12);
        // Converted, the distance from the old zero level is scaled from 8 to 16 bits: 72 * 256 =
        // 18432. Without the conversion the raw 200 goes in, and the paste still happens.
        EXPECT_EQ(sig[1].data[1], yes ? (200 - 128) * 256 : 200);
        EXPECT_EQ(sig[0].bits, yes ? 16 : 8) << "the clip itself is converted";
    }
}

TEST(EditCommands, PasteRefusals) {
    // A different channel count inserts nothing, silently.
    setup_abc(10, 1, 2, 3);
    fill(0, 2, 2, ramp(4));
    script("P\nA\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, 10);
    EXPECT_FALSE(script_pending());
    // Too long for the buffer: a message waits for a key.
    setup_abc(maxframes - 5, 1, 2, 3);
    fill(0, 10, 1, ramp(10));
    script("P\nA\nEnter\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, maxframes - 5);
    EXPECT_FALSE(script_pending()) << "the message waited for its key";
    // From the clip into itself: nothing.
    begin();
    aw = 0;
    fill(0, 10, 1, ramp(10));
    sig[0].mark[0] = 5;
    script("P\nA\n");
    editquery();
    EXPECT_EQ(sig[0].nsamp, 10);
}

TEST(EditCommands, Replace) {
    setup_abc(100, 1, 2, 3);
    script("R\nEnter\n");
    editquery();  // empty clip: message and wait
    EXPECT_EQ(sig[1].nsamp, 100);
    EXPECT_FALSE(script_pending());
    fill(0, 7, 2, ramp(14), 128, 8);
    sig[0].adrate = 8000;
    sig[0].darate = 8000;
    // Replace takes over the clip's rates too, where a paste into an empty window keeps the
    // window's own.
    script("R\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, 7);
    EXPECT_EQ(sig[1].nchan, 2);
    EXPECT_EQ(sig[1].adrate, 8000);
    EXPECT_EQ(samples(1), ramp(14));
    // Replace in the clip window empties the clip.
    aw = 0;
    script("R\n");
    editquery();
    EXPECT_EQ(sig[0].nsamp, 0);
}

TEST(EditCommands, SilenceDurations) {
    // At 10 kHz a millisecond is 10 frames: 12.5 gives 125, 0.04 gives 0.4 and rounds to 0, 0.05
    // gives 0.5 and rounds up to 1. Negative, infinite and unreadable answers insert nothing.
    struct { const char* answer; int frames; } cases[] = {
        {"12.5", 125}, {"0.04", 0}, {"0.05", 1}, {"0", 0}, {"-5", 0}, {"", 0}, {"nan", 0}, {"inf", 0}, {"x", 0}};
    for (auto c : cases) {
        setup_abc(1000, 100, 500, 900);
        curspnt = 600;
        script(std::string("S\nB\n") + (*c.answer ? std::string("text ") + c.answer + "\n" : "") + "Enter\n");
        editquery();
        EXPECT_EQ(sig[1].nsamp, 1000 + c.frames) << c.answer;
        EXPECT_EQ(sig[1].mark[0], 100);
        EXPECT_EQ(sig[1].mark[1], 500 + c.frames) << c.answer;
        EXPECT_EQ(sig[1].mark[2], 900 + c.frames) << c.answer;
        EXPECT_EQ(sig[1].data[499], 500);
        EXPECT_EQ(sig[1].data[500 + c.frames], 501) << c.answer;
        for (int i = 500; i < 500 + c.frames; ++i) ASSERT_EQ(sig[1].data[i], 0) << i;
        EXPECT_FALSE(script_pending()) << c.answer;
    }
}

TEST(EditCommands, SilenceBeyondTheLimitIsRefused) {
    // 1e9 ms at 10 kHz is 1e10 frames: more than 32 bits can count.
    // The first answer is the shortest silence beyond the limit (104858 ms by default).
    for (std::string answer : {std::to_string(maxframes / 10 + 1), std::string("1e9"), std::string("1e300")}) {
        setup_abc(1000, 100, 500, 900);
        // The first Enter ends the answer, the second acknowledges the message.
        script(std::string("S\nB\ntext ") + answer + "\nEnter\nEnter\n");
        editquery();
        EXPECT_EQ(sig[1].nsamp, 1000) << answer;
        EXPECT_FALSE(script_pending()) << "the message waited for its key: " << answer;
    }
    // Exactly up to the limit is allowed.
    setup_abc(maxframes - 10, 1, 2, 3);
    // 1 ms is 10 frames, which fills the buffer to exactly maxframes.
    script("S\nB\ntext 1\nEnter\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, maxframes);
}

TEST(EditCommands, SilenceIntoAnEmptyWindowMakesANewSignal) {
    // A rate of zero or below cannot turn a duration into frames, so 10000 takes its place. 10 ms
    // are then 100 frames, and 80 at 8000.
    struct { int rate, want_rate; } cases[] = {{0, 10000}, {-3, 10000}, {8000, 8000}};
    for (auto c : cases) {
        begin();
        aw = 3;
        sig[3].adrate = c.rate;
        // These leftovers of an earlier signal must give way to a mono 16-bit format with zero
        // level 0.
        sig[3].nchan = 4;
        sig[3].bits = 8;
        sig[3].zero = 128;
        sig[3].mark[MK_SELECT2] = 77777;
        script("S\ntext 10\nEnter\n");
        editquery();
        int n = c.want_rate / 100;
        EXPECT_EQ(sig[3].nsamp, n);
        EXPECT_EQ(sig[3].nchan, 1);
        EXPECT_EQ(sig[3].bits, 16);
        EXPECT_EQ(sig[3].zero, 0);
        EXPECT_EQ(sig[3].adrate, c.want_rate);
        EXPECT_EQ(sig[3].darate, c.want_rate);
        EXPECT_NE(sig[3].ctime, 0);
        EXPECT_EQ(samples(3), std::vector<int16_t>(n, 0));
        EXPECT_EQ(sig[3].mark[MK_SELECT2], -1) << "a stale position is dropped";
    }
}

TEST(EditCommands, SilenceAtAStaleSelectionDoesNothing) {
    setup_abc(1000, 1, 2, 3);
    sig[1].mark[MK_SELECT2] = 999999;
    // C-b answers the question for the mark. As that mark is stale the command ends there, and the
    // duration stays unread in the script.
    script("S\nC-b\ntext 10\nEnter\n");
    editquery();
    EXPECT_EQ(sig[1].nsamp, 1000);
    EXPECT_TRUE(script_pending()) << "no duration asked";
}

TEST(EditCommands, SilenceThatCannotGrowTheBuffer) {
    setup_abc(1000, 1, 2, 3);
    script("S\nB\ntext 10\nEnter\nEnter\nEnter\n");
    sigsize_fail = 1;
    editquery();
    EXPECT_EQ(sig[1].nsamp, 1000);
    EXPECT_EQ(samples(1), ramp(1000));
}

TEST(EditCommands, ExtendToWholeBlocks) {
    // The length is rounded up to a multiple of 256: 300 and 257 become 512, 1 becomes 256, and
    // 512 stays.
    struct { int n, want; } cases[] = {{300, 512}, {512, 512}, {1, 256}, {257, 512}};
    for (auto c : cases) {
        begin();
        aw = 1;
        fill(1, c.n, 2, ramp(2 * c.n), 128, 8);
        showdata();
        script("X\n");
        editquery();
        EXPECT_EQ(sig[1].nsamp, c.want);
        EXPECT_EQ(sig[1].mark[MK_END], c.want);
        // With two channels the new part starts at index 2 * n. The loop runs to 2 * want + 1 to
        // take in both samples of the end frame.
        for (int i = 2 * c.n; i <= 2 * c.want + 1; ++i) ASSERT_EQ(sig[1].data[i], 128) << i;
        EXPECT_EQ(sig[1].data[2 * c.n - 1], 2 * c.n);
        EXPECT_EQ(win[1].vend, c.want) << "the whole signal stays in view";
    }
    // When the buffer cannot grow, the signal keeps its 300 frames.
    begin();
    aw = 1;
    fill(1, 300, 1, ramp(300));
    script("X\nEnter\nEnter\n");
    sigsize_fail = 1;
    editquery();
    EXPECT_EQ(sig[1].nsamp, 300);
}

TEST(EditCommands, EditOneSampleValue) {
    // Values wrap to 16 bits: 40000 - 65536 = -25536. An empty frame number means the cursor's
    // frame, an empty value keeps the sample, which is 8 at frame 7.
    struct {
        const char* number;
        const char* value;
        int at, want;
        bool refused;
    } cases[] = {
        {"5", "40000", 5, -25536, false},
        {"5", "-7", 5, -7, false},
        {"", "12", 3, 12, false},     // the cursor frame
        {"7", "", 7, 8, false},       // value kept
        {"1000", "1", 0, 1, true},    // outside 0 ... nsamp - 1
        {"-1", "1", 0, 1, true},
        {"99999999999999999999", "1", 0, 1, true},
    };
    for (auto c : cases) {
        setup_abc(1000, 1, 2, 3);
        curspnt = 3;
        auto answer = [](const char* t) { return (*t ? std::string("text ") + t + "\n" : "") + "Enter\n"; };
        // A refused frame number leads to no question for a value, so one more Enter is all that
        // follows it.
        script("V\n" + answer(c.number) + (c.refused ? "Enter\n" : answer(c.value)));
        editquery();
        if (c.refused) {
            EXPECT_EQ(samples(1), ramp(1000)) << c.number;
            EXPECT_EQ(curspnt, 3) << c.number;
        } else {
            EXPECT_EQ(sig[1].data[c.at], c.want) << c.number;
            EXPECT_EQ(curspnt, c.at);
            // Comparing the whole signal shows that no neighbouring sample was changed.
            std::vector<int16_t> want = ramp(1000);
            want[c.at] = static_cast<int16_t>(c.want);
            EXPECT_EQ(samples(1), want) << c.number;
        }
        EXPECT_FALSE(script_pending()) << c.number;
    }
}

TEST(EditCommands, HiddenBlankKeyAndMarkMenu) {
    setup_abc(100, 1, 2, 3);
    script("B\nM\nN\n");
    editquery();
    EXPECT_EQ(sig[1].mark[0], -1);
    EXPECT_EQ(sig[1].mark[2], -1);
    // The first call took only the B, which unset the letters. A is therefore the lowest free one
    // when M and N set a mark at the cursor.
    curspnt = 40;
    editquery();
    EXPECT_EQ(sig[1].mark[0], 40);
}

}  // namespace
