// Long work that shows its progress and stops on Esc: EDIT Paste, undo and
// redo of long signals, CALCULATE RMS, Pitch and Table, the spectrogram and
// its tracks.  Each is stopped at a known point of its work (a clock that
// moves on by a fixed step at each reading, Esc typed at the fifth look)
// and must leave everything as it was, or, for the spectrogram, no column
// of other frames kept as done; left to run, it gives what it gives without
// the progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/calc.h"
#include "analysis/measure.h"
#include "analysis/pitch.h"
#include "analysis/tablecmd.h"
#include "audio/setup.h"
#include "display/spgview.h"
#include "platform/workers.h"
#include "display/window.h"
#include "platform/keycodes.h"
#include "platform/present.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/report.h"
#include "signal/summary.h"
#include "signal/tier.h"
#include "signal/undo.h"
#include "testutil.h"
#include "ui/g_grx.h"
#include "ui/progress.h"

namespace {

const bool logging = log_capture("longwork");

int esc_at_end() { return K_ESC; }

long long now_ms = 0;
long long fake_clock() { return now_ms += 20; }

// The screen's progress hook, with Esc typed at its fifth call.  With the
// clock above the line is drawn from the 15th call on, and the Esc is seen
// at the 7th call (the look after it, 50 ms on): a stop comes at the 7th
// call to progress(), the line shows at the 15th.
int hook_calls = 0;
bool esc_at_fifth(std::string_view name, double done) {
    if (++hook_calls == 5) present_feed_key(K_ESC);
    return progress_screen(name, done);
}

// A fresh program with the fake clock; stop: Esc at the fifth look.
void start(bool stop, const std::string& script = "") {
    fresh_start();
    script_on_end(esc_at_end);
    now_ms = 0;
    hook_calls = 0;
    progress_clock = fake_clock;
    set_progress(stop ? esc_at_fifth : progress_screen, progress_screen_done);
    ASSERT_EQ(script_text(script), 0) << script;
    new_msgs();
}

// The key that closed the last message, left pending for the next menu,
// is taken (as that menu would take it).
void take_pending() {
    present_reset_input();
    keyval = 0;
}

bool said(const std::vector<std::string>& m, const std::string& part) {
    for (const std::string& s : m)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

// What a stop must leave as it was.
struct state {
    std::vector<int16_t> w1, clip;
    int32_t n1 = 0;
    std::vector<int32_t> marks;
    int steps = 0, redos = 0;
};
state now_state() {
    state s;
    s.w1 = samples(1);
    s.clip = samples(0);
    s.n1 = sig[1].nsamp;
    s.marks.assign(sig[1].mark, sig[1].mark + MK_CURSOR);
    s.steps = undo_count();
    s.redos = redo_count();
    return s;
}
void expect_same(const state& a, const state& b) {
    EXPECT_EQ(a.n1, b.n1);
    EXPECT_TRUE(a.w1 == b.w1) << "the signal's samples";
    EXPECT_TRUE(a.clip == b.clip) << "the clip's samples";
    EXPECT_EQ(a.marks, b.marks);
    EXPECT_EQ(a.steps, b.steps) << "undo steps";
    EXPECT_EQ(a.redos, b.redos) << "redo steps";
}

constexpr long BLOCK = 1L << 18;  // frames between two looks of a paste

int wave(long i, int c) { return int((i * 7919 + c * 31) % 20011) - 10005; }
int other(long i, int c) { return int((i * 104729 + c * 7) % 16001) - 8000; }

// The signal in w1 (n frames, nc channels, mark A at frame p) and the clip
// (m frames).
void setup(long n, long m, long p, int nc) {
    maxframes = MAXFRAMES_TOP;
    put_signal(1, n, nc, 16000, 16, 0, wave);
    if (m > 0) put_signal(0, m, nc, 16000, 16, 0, other);
    aw = 1;
    sig[1].mark[0] = int32_t(p);
    curspnt = 0;
}

// Paste in front of mark A: with Esc the signal stays as it was and no step
// is kept; without, the clip lands at A.  Each case stops in another phase
// of the work: in place while the rest moves up or while the clip goes in,
// or while a fresh buffer is filled.
TEST(LongPaste, StoppedPasteLeavesTheSignalWhole) {
    struct pcase {
        const char* what;
        long n, m, p;
        int nc;
    } cases[] = {
        {"in place, stopped while the rest moves up", 16 * BLOCK, BLOCK, 100, 1},
        {"in place, stopped while the clip goes in", 20 * BLOCK, 16 * BLOCK, 19 * BLOCK, 1},
        {"in place, two channels", 8 * BLOCK + 5, 3, 77, 2},
        {"into a fresh buffer", 1000, 16 * BLOCK, 500, 1},
    };
    for (const pcase& c : cases) {
        SCOPED_TRACE(c.what);
        start(true, "A\n");
        setup(c.n, c.m, c.p, c.nc);
        const bool in_place = sig_has_room(1, c.n + c.m, c.nc);
        EXPECT_EQ(in_place, c.m < c.n) << "the case takes the path it names";
        const state before = now_state();
        pasteseg();
        const std::vector<std::string> m = new_msgs();
        EXPECT_GE(hook_calls, 7) << "the work was under way when it stopped";
        EXPECT_TRUE(has_msg(m, " PASTE stopped. "));
        expect_same(now_state(), before);

        // Not stopped: the clip in front of A, and one step.
        start(false, "A\n");
        setup(c.n, c.m, c.p, c.nc);
        pasteseg();
        ASSERT_EQ(sig[1].nsamp, c.n + c.m);
        const std::vector<int16_t> got = samples(1);
        bool right = true;
        for (long f = 0; f < c.n + c.m && right; ++f)
            for (int ch = 0; ch < c.nc; ++ch) {
                const int want = f < c.p ? wave(f, ch) : f < c.p + c.m ? other(f - c.p, ch) : wave(f - c.m, ch);
                right = right && got[size_t(f * c.nc + ch)] == int16_t(want);
            }
        EXPECT_TRUE(right) << "the pasted signal";
        EXPECT_EQ(sig[1].mark[0], c.p + c.m) << "A follows the frame it marked";
        EXPECT_EQ(undo_count(), 1);
        EXPECT_EQ(sig[1].data[size_t((c.n + c.m) * c.nc)], 0) << "the end frame";
    }
}

// Undo and redo stopped half-way leave the state they started from, and the
// history as it was; left to run they go on as ever.
TEST(LongUndo, StoppedUndoAndRedoLeaveTheStateTheyStartedFrom) {
    struct ucase {
        const char* what;
        long n, m, p;       // a paste of m frames in front of frame p of n
        bool cut;           // a cut of m frames at p instead
        bool modify;        // every sample negated in place instead
    } cases[] = {
        {"undo of a paste, stopped while the rest moves down", 16 * BLOCK, 2, 100, false, false},
        {"undo of a paste, stopped while the pasted frames are kept", 20 * BLOCK, 16 * BLOCK, 100, false, false},
        {"undo of a cut, stopped while the cut frames go back in", 18 * BLOCK, 16 * BLOCK, BLOCK, true, false},
        {"undo of a cut, stopped while the rest moves up", 18 * BLOCK, 2, 10, true, false},
        {"undo of a change in place", 16 * BLOCK, 0, 0, false, true},
    };
    for (const ucase& c : cases) {
        SCOPED_TRACE(c.what);
        start(false, c.cut ? "A\nB\n" : c.modify ? "" : "A\n");
        setup(c.n, c.m, c.p, 1);
        if (c.cut) {
            sig[1].mark[1] = int32_t(c.p + c.m);
            cutseg();
        } else if (c.modify) {
            undo_scope u("Invert", 1);
            undo_keep_all(1);
            for (long i = 0; i < c.n; ++i) sig[1].data[size_t(i)] = int16_t(-sig[1].data[size_t(i)]);
            sum_touch(1);
        } else {
            pasteseg();
        }
        ASSERT_EQ(undo_count(), 1);
        const state done = now_state();

        set_progress(esc_at_fifth, progress_screen_done);
        hook_calls = 0;
        new_msgs();
        undo_last();
        EXPECT_GE(hook_calls, 7);
        EXPECT_TRUE(has_msg(new_msgs(), " UNDO stopped. "));
        expect_same(now_state(), done);
        take_pending();

        set_progress(progress_screen, progress_screen_done);
        undo_last();
        take_pending();
        ASSERT_EQ(redo_count(), 1);
        const state undone = now_state();
        EXPECT_EQ(undone.n1, c.n);
        std::vector<int16_t> orig(size_t(c.n));
        for (long i = 0; i < c.n; ++i) orig[size_t(i)] = int16_t(wave(i, 0));
        EXPECT_TRUE(undone.w1 == orig) << "the undo gave the first signal back";

        set_progress(esc_at_fifth, progress_screen_done);
        hook_calls = 0;
        new_msgs();
        redo_last();
        EXPECT_TRUE(has_msg(new_msgs(), " REDO stopped. "));
        expect_same(now_state(), undone);
        take_pending();

        set_progress(progress_screen, progress_screen_done);
        redo_last();
        EXPECT_TRUE(samples(1) == done.w1) << "the redo did the step again";
        EXPECT_EQ(undo_count(), 1);
    }
}

// A key typed during the redraw before the work, pending as the undo
// starts, hides no Esc typed during it: the undo stops with nothing
// changed, and that key is the next one taken.
TEST(LongUndo, KeyPendingAsTheWorkStartsHidesNoEsc) {
    start(false);
    setup(16 * BLOCK, 0, 0, 1);
    {
        undo_scope u("Invert", 1);
        undo_keep_all(1);
        for (long i = 0; i < sig[1].nsamp; ++i) sig[1].data[size_t(i)] = int16_t(-sig[1].data[size_t(i)]);
        sum_touch(1);
    }
    ASSERT_EQ(undo_count(), 1);
    const state done = now_state();
    set_progress(esc_at_fifth, progress_screen_done);
    hook_calls = 0;
    new_msgs();
    present_feed_key('x');
    ASSERT_EQ(chkevent(), 'x');
    undo_last();
    EXPECT_GE(hook_calls, 7) << "the work was under way when it stopped";
    EXPECT_TRUE(has_msg(new_msgs(), " UNDO stopped. "));
    expect_same(now_state(), done);
    EXPECT_EQ(getevent(), 'x') << "the pending key is still the next one";
    EXPECT_EQ(chkevent(), 0) << "the Esc was taken by the stop";
}

// The line appears on a paste of 2^27 frames and on its undo, and Esc stops
// both there too.
TEST(LongPaste, LineAndStopOnTheLongestSignal) {
    start(true, "A\n");
    const long n = MAXFRAMES_TOP - 4 * BLOCK;
    setup(n, 4 * BLOCK, 1000, 1);
    hook_calls = -20;  // Esc at the 25th look: after the line has been drawn
    pasteseg();
    const std::vector<std::string> m = new_msgs();
    EXPECT_TRUE(said(m, " PASTE ")) << "the progress line";
    EXPECT_TRUE(said(m, "% [")) << "its bar";
    EXPECT_TRUE(has_msg(m, " PASTE stopped. "));
    EXPECT_EQ(sig[1].nsamp, n);
    bool whole = true;
    for (long i = 0; i < n && whole; ++i) whole = sig[1].data[size_t(i)] == int16_t(wave(i, 0));
    EXPECT_TRUE(whole) << "every sample as it was";

    // Pasted whole, then the undo of it stopped the same way.
    take_pending();
    set_progress(progress_screen, progress_screen_done);
    script_text("A\n");
    pasteseg();
    ASSERT_EQ(sig[1].nsamp, n + 4 * BLOCK);
    ASSERT_EQ(undo_count(), 1);
    take_pending();
    set_progress(esc_at_fifth, progress_screen_done);
    hook_calls = -20;
    new_msgs();
    undo_last();
    const std::vector<std::string> u = new_msgs();
    EXPECT_TRUE(said(u, " UNDO ")) << "the progress line";
    EXPECT_TRUE(has_msg(u, " UNDO stopped. "));
    EXPECT_EQ(sig[1].nsamp, n + 4 * BLOCK) << "still pasted";
    EXPECT_EQ(undo_count(), 1);
    bool pasted = true;
    for (long i = 0; i < n + 4 * BLOCK && pasted; ++i)
        pasted = sig[1].data[size_t(i)] ==
                 int16_t(i < 1000 ? wave(i, 0) : i < 1000 + 4 * BLOCK ? other(i - 1000, 0) : wave(i - 4 * BLOCK, 0));
    EXPECT_TRUE(pasted) << "every sample as the paste left it";
}

// The RMS in blocks is the one-pass value exactly, whatever the block
// boundaries, stride and zero level; the tick runs up to 1 and stops it.
double ref_sum(const std::vector<int16_t>& v, long n, int stride, int zero, double* dc) {
    double sum = 0;
    for (long i = 0; i < n; ++i) sum += v[size_t(i * stride)] - zero;
    *dc = sum / double(n);
    double sq = 0;
    for (long i = 0; i < n; ++i) {
        const double d = (v[size_t(i * stride)] - zero) - *dc;
        sq += d * d;
    }
    return std::sqrt(sq / double(n));
}

TEST(LongRms, BlocksGiveTheOnePassFigures) {
    struct rcase {
        long n;
        int stride, zero;
    } cases[] = {{1, 1, 0}, {MEAS_TICK_FRAMES - 1, 1, 0}, {MEAS_TICK_FRAMES, 1, 128},
                 {2 * MEAS_TICK_FRAMES + 17, 2, -5}, {3 * MEAS_TICK_FRAMES + 1, 1, 3}};
    for (const rcase& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<int16_t> v(size_t(c.n * c.stride));
        for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(wave(long(i), 0) / 3 + 700);
        double dc = 0;
        const double rms = ref_sum(v, c.n, c.stride, c.zero, &dc);
        std::vector<double> seen;
        const rms_result r = measure_rms(v.data(), c.n, c.stride, c.zero, [&](double f) {
            seen.push_back(f);
            return false;
        });
        EXPECT_EQ(r.st, meas_status::ok);
        EXPECT_EQ(r.rms, rms) << "bit for bit";
        EXPECT_EQ(r.dc, dc);
        const rms_result plain = measure_rms(v.data(), c.n, c.stride, c.zero);
        EXPECT_EQ(plain.rms, r.rms);
        EXPECT_EQ(plain.min, r.min);
        EXPECT_EQ(plain.max, r.max);
        ASSERT_FALSE(seen.empty());
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
        EXPECT_DOUBLE_EQ(seen.back(), 1.0);
        int calls = 0;
        const rms_result st = measure_rms(v.data(), c.n, c.stride, c.zero, [&](double) { return ++calls == 1; });
        EXPECT_EQ(st.st, meas_status::stopped);
        EXPECT_EQ(calls, 1) << "no tick after the stop";
    }
}

// A pitch track with a tick that never stops is the track without one; a
// stop gives the status stopped.
TEST(LongPitch, TickLeavesTheTrackAndStops) {
    const long n = 16000 * 30;
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) v[size_t(i)] = int16_t(8000 * std::sin(2 * 3.14159265358979 * 140.0 * i / 16000.0));
    const pitch_result plain = measure_pitch(v.data(), n, 1, 0, 16000, 75, 600);
    double last = -1;
    bool rising = true;
    const pitch_result ticked = measure_pitch(v.data(), n, 1, 0, 16000, 75, 600, [&](double f) {
        rising = rising && f >= last;
        last = f;
        return false;
    });
    EXPECT_TRUE(rising);
    EXPECT_GT(last, 0.9);
    EXPECT_EQ(ticked.st, meas_status::ok);
    EXPECT_EQ(ticked.stats.frames, plain.stats.frames);
    EXPECT_EQ(ticked.stats.median, plain.stats.median);
    EXPECT_NEAR(plain.stats.median, 140, 1);
    for (double at : {0.1, 0.5, 0.95}) {
        SCOPED_TRACE(at);
        const pitch_result st = measure_pitch(v.data(), n, 1, 0, 16000, 75, 600, [&](double f) { return f >= at; });
        EXPECT_EQ(st.st, meas_status::stopped);
    }
}

// CALCULATE RMS, Pitch and Table stopped with Esc: the stop is said and no
// result is shown or written.
TEST(LongCalc, StoppedMeasurementsShowNoResult) {
    const std::string dir = temp_dir("longwork");
    const std::string table = dir + "/t.tsv";
    struct ccase {
        const char* what;
        void (*cmd)();
        std::string script;
        const char* stopped;
        const char* result;  // the start of the result message
    } cases[] = {
        {"RMS", calc_rms, "*\n", " RMS stopped. ", " RMS = "},
        {"Pitch", calc_pitch, "*\n", " PITCH stopped. ", " Pitch: "},
        {"Table", calc_table, "C-u\ntext " + table + "\nEnter\n", " TABLE stopped. ", " 400 rows written"},
    };
    for (const ccase& c : cases) {
        for (bool stop : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (stop ? " stopped" : " run"));
            start(stop, c.script);
            maxframes = MAXFRAMES_TOP;
            const long n = c.cmd == calc_pitch ? 16000L * 60 : 8 * MEAS_TICK_FRAMES;
            put_signal(1, n, 1, 16000, 16, 0, [](long i, int) { return int(6000 * std::sin(0.055 * double(i))); });
            aw = 1;
            tier t = tier_new("words", tier_kind::interval);
            for (int k = 1; k < 400; ++k) tier_add(t, k * 0.05, frame_secs(1, n));
            for (std::string& l : t.labels) l.assign(1, 'a');
            sig[1].tiers.tiers.push_back(t);
            table_set.what = TB_RMS;
            std::remove(table.c_str());
            c.cmd();
            const std::vector<std::string> m = new_msgs();
            EXPECT_EQ(has_msg(m, c.stopped), stop);
            EXPECT_EQ(said(m, c.result), !stop);
            if (c.cmd == calc_table) {
                EXPECT_EQ(read_file(table).empty(), stop) << "the table is written only when whole";
            }
        }
    }
}

// Window 1 drawn with the view a .. b, then given the whole signal (n
// frames) again without drawing it.
void other_view(long a, long b, long n) {
    win[1].vstart = int32_t(a);
    win[1].vend = int32_t(b);
    showwindow(1);
    win[1].vstart = 0;
    win[1].vend = int32_t(n);
    take_pending();
}

// Window 1 drawn with Esc typed at the fifth look; the messages it gave.
std::vector<std::string> draw_with_esc() {
    set_progress(esc_at_fifth, progress_screen_done);
    hook_calls = 0;
    new_msgs();
    showwindow(1);
    return new_msgs();
}

// A spectrogram of a long view stopped with Esc: the columns computed are
// those a whole draw gives, the others are empty (none from other frames is
// kept), and the next redraw computes only the rest; with one worker as
// with eight.
TEST(LongSpectrogram, StoppedDrawKeepsNoWrongColumnAndFinishesLater) {
    for (int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        workers_set(workers);
        start(false);
        maxframes = MAXFRAMES_TOP;
        const long n = 1L << 22;
        put_signal(1, n, 1, 16000, 16, 0, [](long i, int) { return int(6000 * std::sin(1e-7 * double(i) * double(i))); });
        aw = 1;
        spg_on[1] = 1;
        showall();  // the whole signal
        const int w = win[1].x2 - win[1].x1 - 6;
        std::vector<float> whole;
        auto level = [&](int j, int r) { return spg_level(1, j, r); };
        for (int j = 0; j < w; ++j) whole.push_back(level(j, 10));
        // Another view kept first, so that a stopped draw finds columns of other
        // frames in the image.
        other_view(n / 3, n / 3 + n / 2, n);
        const long before = spg_count.columns[1];
        EXPECT_TRUE(has_msg(draw_with_esc(), " SPECTROGRAM stopped. "));
        const long first = spg_count.columns[1] - before;
        EXPECT_GT(first, 0);
        EXPECT_LT(first, w);
        int empty = 0;
        for (int j = 0; j < w; ++j) {
            const float l = level(j, 10);
            if (l == whole[size_t(j)]) continue;
            EXPECT_EQ(l, SPG_MIN) << "column " << j << " is neither this view's nor empty";
            ++empty;
        }
        EXPECT_GT(empty, 0);
        take_pending();

        set_progress(progress_screen, progress_screen_done);
        const long again = spg_count.columns[1];
        showwindow(1);
        EXPECT_EQ(spg_count.columns[1] - again, w - first) << "only the rest is computed";
        for (int j = 0; j < w; ++j) EXPECT_EQ(level(j, 10), whole[size_t(j)]) << j;
        workers_set(0);
    }
}

}  // namespace

namespace {

// The tracks over a spectrogram stopped with Esc: every column kept is the
// one a whole draw of this view gives, or nothing (never one of another
// centre); the next redraw fills in the rest.
TEST(LongSpectrogram, StoppedTracksKeepNoColumnOfAnotherCentre) {
    start(false);
    maxframes = MAXFRAMES_TOP;
    const long n = 16000L * 40;
    put_signal(1, n, 1, 16000, 16, 0, [](long i, int) {
        return int(5000 * std::sin(2 * 3.14159265358979 * (120.0 + double(i % 160000) / 2000.0) * double(i) / 16000.0));
    });
    aw = 1;
    spg_on[1] = spg_fmt[1] = spg_pitch[1] = 1;
    showall();
    const int w = win[1].x2 - win[1].x1 - 6;
    std::vector<float> f1, f0;
    for (int j = 0; j < w; ++j) {
        f1.push_back(spg_formant(1, j, 0));
        f0.push_back(spg_f0(1, j));
    }
    other_view(n / 4, n / 4 + n / 3, n);
    const std::vector<std::string> m = draw_with_esc();
    EXPECT_TRUE(has_msg(m, " TRACKS stopped. ") || has_msg(m, " SPECTROGRAM stopped. "));
    int missing = 0;
    for (int j = 0; j < w; ++j) {
        for (auto [got, want] : {std::pair{spg_formant(1, j, 0), f1[size_t(j)]}, std::pair{spg_f0(1, j), f0[size_t(j)]}}) {
            if (got == want) continue;
            EXPECT_EQ(got, -1) << "column " << j << " is kept for another centre";
            ++missing;
        }
    }
    EXPECT_GT(missing, 0);
    take_pending();

    set_progress(progress_screen, progress_screen_done);
    showwindow(1);  // the spectrogram if it was stopped, then the tracks
    showwindow(1);
    for (int j = 0; j < w; ++j) {
        EXPECT_EQ(spg_formant(1, j, 0), f1[size_t(j)]) << j;
        EXPECT_EQ(spg_f0(1, j), f0[size_t(j)]) << j;
    }

    // The tracks alone (another pitch floor, the image kept): their own stop.
    ptflo = 80;
    showwindow(1);
    std::vector<float> g0;
    for (int j = 0; j < w; ++j) g0.push_back(spg_f0(1, j));
    ptflo = 75;
    showwindow(1);
    ptflo = 80;
    take_pending();
    const long images = spg_count.columns[1];
    EXPECT_TRUE(has_msg(draw_with_esc(), " TRACKS stopped. "));
    EXPECT_EQ(spg_count.columns[1], images) << "the image was kept";
    int kept = 0;
    for (int j = 0; j < w; ++j) {
        const float got = spg_f0(1, j);
        if (got == -1) continue;
        EXPECT_EQ(got, g0[size_t(j)]) << j;
        ++kept;
    }
    EXPECT_LT(kept, w);
    take_pending();
    set_progress(progress_screen, progress_screen_done);
    showwindow(1);
    for (int j = 0; j < w; ++j) EXPECT_EQ(spg_f0(1, j), g0[size_t(j)]) << j;
}

}  // namespace
