// Progress of long work on the message line, and stopping it: when the line
// appears and is drawn again, what Esc and a quit request do, and that every
// long command stopped half-way leaves things as they were (the clip, the
// window of a load, the file of a save).
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/rfft.h"
#include "analysis/trans.h"
#include "files/loadfile.h"
#include "files/formats.h"
#include "platform/keycodes.h"
#include "platform/present.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/report.h"
#include "signal/undo.h"
#include "sound_files.h"
#include "testutil.h"
#include "ui/g_grx.h"
#include "ui/progress.h"

namespace {

const bool logging = log_capture("progress");

int esc_at_end() { return K_ESC; }

// A clock that moves on by step milliseconds at each reading.
long long now_ms = 0, step_ms = 0;
long long fake_clock() { return now_ms += step_ms; }

void start(long long step, const std::string& script = "") {
    fresh_start();
    script_on_end(esc_at_end);
    now_ms = 0;
    step_ms = step;
    progress_clock = fake_clock;
    ASSERT_EQ(script_text(script), 0) << script;
    new_msgs();
}

TEST(ProgressLine, TextNamesTheWorkAndHowFarItHasGot) {
    EXPECT_EQ(progress_text("LOADING", 0.0), " LOADING   0 % [....................]  Esc stops ");
    EXPECT_EQ(progress_text("LOADING", 0.426), " LOADING  42 % [########............]  Esc stops ");
    EXPECT_EQ(progress_text("LOADING", 1.0), " LOADING 100 % [####################]  Esc stops ");
    EXPECT_EQ(progress_text("LOADING", 7.0), progress_text("LOADING", 1.0));
    EXPECT_EQ(progress_text("LOADING", -1.0), progress_text("LOADING", 0.0));
    EXPECT_EQ(progress_text("LOADING", std::nan("")), progress_text("LOADING", 0.0));
}

// Nothing for the first 300 ms, then a line every 100 ms at most, and the
// line cleared at the end.
TEST(ProgressLine, ShownOnlyForLongWorkAndNotTooOften) {
    start(10);
    std::vector<std::string> drawn;
    for (int i = 0; i <= 100; ++i) {  // 10 ms a call: one second
        EXPECT_FALSE(progress("FOURIER TRANSFORM", i / 100.0));
        for (const std::string& m : new_msgs()) drawn.push_back(m);
    }
    // The clock is read once at the first call and then once a call.
    ASSERT_GE(drawn.size(), 7u);
    EXPECT_LE(drawn.size(), 8u);
    EXPECT_EQ(drawn.front(), progress_text("FOURIER TRANSFORM", 0.30));
    EXPECT_STREQ(lstmsg, progress_text("FOURIER TRANSFORM", 1.0).c_str()) << "the last line drawn";
    progress_done();
    EXPECT_STREQ(lstmsg, "") << "cleared at the end";

    start(10);
    for (int i = 0; i < 25; ++i) progress("SAVING", i / 25.0);  // 250 ms
    progress_done();
    EXPECT_TRUE(new_msgs().empty()) << "short work shows nothing";
}

struct stopcase {
    const char* what;
    int key;            // fed while the work runs (0: none)
    bool quit;          // a quit request (SIGTERM) instead
    bool stops;
    int left_pending;   // the event pending afterwards
};

const stopcase stopcases[] = {
    // The next key (here the end handler's Esc) closes the message and acts.
    {"Esc stops and is taken; the next key closes the message and acts", K_ESC, false, true, K_ESC},
    {"another key does not stop and stays for after", 'x', false, false, 'x'},
    {"SIGTERM stops, and the command loop then gets Ctrl-C", 0, true, true, K_CTRL_C},
};

TEST(ProgressStop, EscAndQuitStopOtherKeysWait) {
    for (const stopcase& c : stopcases) {
        SCOPED_TRACE(c.what);
        start(10);
        bool stopped = false;
        int calls = 0;
        for (int i = 0; i < 100 && !stopped; ++i, ++calls) {
            if (i == 40) {
                if (c.quit) std::raise(SIGTERM);
                else present_feed_key(c.key);
            }
            stopped = progress("LOADING", i / 100.0);
        }
        EXPECT_EQ(stopped, c.stops);
        if (c.stops) {
            EXPECT_LE(calls, 47) << "looked at within 50 ms";
            EXPECT_TRUE(progress("LOADING", 0.5)) << "and it stays stopped";
        }
        // A save goes on when the stop is the run's end, not the user's Esc.
        EXPECT_EQ(progress_quit(), c.quit);
        progress_done();
        EXPECT_FALSE(progress_quit()) << "cleared with the work";
        // The stop is told when the user asked for it; a run that ends
        // waits for nobody.
        EXPECT_EQ(has_msg(new_msgs(), " LOADING stopped. "), c.stops && !c.quit);
        EXPECT_EQ(chkevent(), c.left_pending);
        if (c.stops && !c.quit) {
            EXPECT_STREQ(lstmsg, " LOADING stopped. ") << "it stays until that key";
        }
        present_reset_input();
        keyval = 0;
    }
}

// A key typed before the work began is the answer to what comes after it.
TEST(ProgressStop, KeyPendingBeforeTheWorkIsNotAStop) {
    start(10);
    present_feed_key(K_ESC);
    ASSERT_EQ(chkevent(), K_ESC);
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(progress("SAVING", i / 100.0)) << i;
    progress_done();
    EXPECT_EQ(getevent(), K_ESC);
}

// Esc stops the work whatever is pending: a key typed before the work (for
// what comes after it), keys and clicks typed during it.  Those are taken
// afterwards in the order they came, each click at its own position, and
// nothing else is left.
struct ev {
    int code;  // a key, or K_LCLICK or K_MOUSE_MOVE at (x, y)
    int x = 0, y = 0;
};
void feed(const ev& e) {
    if (e.code == K_MOUSE_MOVE) {
        present_feed_mouse(0, 0, e.x, e.y);
        return;
    }
    if (e.code != K_LCLICK) {
        present_feed_key(e.code);
        return;
    }
    present_feed_mouse(1, 0, e.x, e.y);
    present_feed_mouse(0, 0, e.x, e.y);
}

TEST(ProgressStop, EscIsSeenBeneathPendingEvents) {
    struct bcase {
        const char* what;
        std::vector<ev> pending;  // pending as the work starts
        std::vector<ev> during;   // from 100 ms into the work, one a look
        bool esc;                 // Esc typed 400 ms into the work
        bool polled = false;      // and read at once by another poll (a redraw's)
        std::vector<ev> after{};  // what is taken afterwards, when not pending + during
    } cases[] = {
        {"a key pending from before", {{'x'}}, {}, true},
        {"a key typed during the work", {}, {{'y'}}, true},
        {"keys from before and during", {{'x'}}, {{'y'}, {'z'}}, true},
        {"no Esc: nothing stops, every key waits", {{'x'}}, {{'y'}}, false},
        {"clicks keep their own positions", {{K_LCLICK, 100, 200}}, {{K_LCLICK, 300, 50}}, true},
        {"an Esc pending from before is not the stop", {{K_ESC}}, {{'y'}}, true},
        {"an Esc a redraw's poll made pending during the work", {}, {}, true, true},
        {"pointer moves in a row wait as one, where the pointer went",
         {{'x'}},
         {{K_MOUSE_MOVE, 10, 10}, {K_MOUSE_MOVE, 20, 30}, {K_MOUSE_MOVE, 40, 50}, {'y'}, {K_MOUSE_MOVE, 60, 70}},
         true,
         false,
         {{'x'}, {K_MOUSE_MOVE, 40, 50}, {'y'}, {K_MOUSE_MOVE, 60, 70}}},
    };
    for (const bcase& c : cases) {
        SCOPED_TRACE(c.what);
        start(10);
        ASSERT_EQ(mouse_evnt, 1);
        for (const ev& e : c.during)
            if (e.code == K_MOUSE_MOVE) set_mmv(1);  // moves are events while reported
        for (const ev& e : c.pending) feed(e);
        // Polled as a redraw would poll: the first becomes the pending event.
        for (int i = 0; i < 4; ++i) chkevent();
        if (!c.pending.empty()) {
            ASSERT_EQ(lastevent(), c.pending.front().code);
        }
        bool stopped = false;
        int calls = 0;
        for (int i = 0; i < 100 && !stopped; ++i, ++calls) {
            // One at each look (every 50 ms), as a person moves the mouse.
            if (i >= 10 && (i - 10) % 5 == 0 && size_t(i - 10) / 5 < c.during.size())
                feed(c.during[size_t(i - 10) / 5]);
            if (i == 40 && c.esc) {
                present_feed_key(K_ESC);
                if (c.polled) {
                    ASSERT_EQ(chkevent(), K_ESC);
                }
            }
            stopped = progress("LOADING", i / 100.0);
        }
        EXPECT_EQ(stopped, c.esc);
        if (c.esc) {
            EXPECT_LE(calls, 47) << "looked at within 50 ms";
        }
        progress_done();
        EXPECT_EQ(has_msg(new_msgs(), " LOADING stopped. "), c.esc);
        std::vector<ev> want = c.pending;
        want.insert(want.end(), c.during.begin(), c.during.end());
        if (!c.after.empty()) want = c.after;
        // With nothing left the stop's message waits for the next key: the
        // end handler's Esc, left pending.
        if (want.empty() && c.esc) want.push_back({K_ESC});
        for (const ev& w : want) {
            EXPECT_EQ(getevent(), w.code);
            if (w.code == K_LCLICK || w.code == K_MOUSE_MOVE) {
                int x, y;
                get_mouse_location(&x, &y);
                EXPECT_EQ(x, w.x);
                EXPECT_EQ(y, w.y);
            }
        }
        EXPECT_EQ(chkevent(), 0) << "nothing else is left";
        present_reset_input();
        keyval = 0;
    }
}

// The named transform reports fractions from `from` to `to`, in order, on
// both schedules (up to 2^24 points and above), and gives the same spectrum
// as without progress.
std::vector<double> seen;
bool record(std::string_view, double f) {
    seen.push_back(f);
    return false;
}
bool stop_at_third(std::string_view, double f) {
    seen.push_back(f);
    return seen.size() >= 3;
}
void no_done() {}

TEST(ProgressFft, FractionsRunInOrderAndStopReturnsTwo) {
    for (int64_t n : {int64_t(1) << 20, int64_t(1) << 25}) {
        SCOPED_TRACE(n);
        std::vector<float> a(static_cast<size_t>(n)), b;
        for (int64_t i = 0; i < n; ++i) a[size_t(i)] = float(std::sin(0.001 * double(i)) * 1000);
        b = a;
        ASSERT_EQ(rfft(a.data(), n), 0);
        seen.clear();
        set_progress(record, no_done);
        const rfft_progress pr{"FOURIER TRANSFORM", 0.2, 0.6};
        ASSERT_EQ(rfft(b.data(), n, &pr), 0);
        ASSERT_GE(seen.size(), 4u);
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_GE(seen[i], 0.2);
            EXPECT_LE(seen[i], 0.6 + 1e-9);
            if (i) {
                EXPECT_GE(seen[i], seen[i - 1]);
            }
        }
        EXPECT_TRUE(a == b) << "the same spectrum";
        seen.clear();
        set_progress(stop_at_third, no_done);
        EXPECT_EQ(rfft(b.data(), n, &pr), 2);
        EXPECT_EQ(seen.size(), 3u) << "no call after the stop";
        set_progress(nullptr, nullptr);
    }
}

// TRANSFORM FFT and LP error stopped with Esc: the clip is as it was and no
// undo step is left.

// The screen's hook, with Esc typed at its fifth call: the work is under way
// by then, whatever the command drew and polled before it.
int hook_calls = 0;
bool esc_at_fifth(std::string_view name, double done) {
    if (++hook_calls == 5) present_feed_key(K_ESC);
    return progress_screen(name, done);
}

TEST(ProgressStop, StoppedTransformsLeaveTheClipAsItWas) {
    struct row {
        const char* what;
        void (*cmd)();
        const char* script;  // the dialog's answers; the Esc comes from the keyboard
        int spc;
    } rows[] = {
        {"FFT", calc_ft, "*\n", 1},
        {"FFT and LPC", calc_ft, "*\n", 3},
        {"LP error", lpeseg, "text 12\nEnter\n", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        start(20, r.script);
        hook_calls = 0;
        set_progress(esc_at_fifth, progress_screen_done);
        put_signal(1, 1 << 20, 1, 16000, 16, 0, [](long i, int) { return int(1000 * std::sin(0.01 * double(i))); });
        aw = 1;
        ftspc = r.spc;
        clip_holds_copy();
        const int steps = undo_count();
        r.cmd();
        expect_clip_copy();
        EXPECT_EQ(undo_count(), steps);
        EXPECT_EQ(sig[1].nsamp, 1 << 20) << "the source is untouched";
        EXPECT_GE(hook_calls, 5);
        bool said = false;
        for (const std::string& m : new_msgs()) said = said || m.find("stopped.") != std::string::npos;
        EXPECT_TRUE(said);
        set_progress(progress_screen, progress_screen_done);
    }
}

// A load stopped half-way gives the window back what it held; a save stopped
// half-way leaves the old file whole.
TEST(ProgressStop, StoppedLoadAndSaveLoseNothing) {
    const std::string dir = temp_dir("progress");
    const long n = 4L << 20;
    std::vector<int16_t> big(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) big[size_t(i)] = int16_t(i % 20000 - 10000);
    const std::string bigf = dir + "/big.wav", oldf = dir + "/old.wav";
    put_file(bigf, wav(big, 1, 16000));
    const std::string old_bytes = wav(ramp(100), 1, 8000);
    put_file(oldf, old_bytes);

    start(20);  // Esc typed while the load runs
    hook_calls = 0;
    set_progress(esc_at_fifth, progress_screen_done);
    maxframes = int(n);
    fill(1, ramp(1000));
    aw = 1;
    loadfile(bigf.c_str(), 0);
    EXPECT_EQ(samples(1), ramp(1000)) << "the window holds what it held";
    EXPECT_TRUE(has_msg(new_msgs(), " LOADING stopped. "));

    start(60);  // a look at every piece written; Esc typed while the save runs
    hook_calls = 0;
    set_progress(esc_at_fifth, progress_screen_done);
    maxframes = int(n);
    put_signal(1, n, 1, 16000, 16, 0, [&](long i, int) { return big[size_t(i)]; });
    aw = 1;
    EXPECT_EQ(savefile_wav(sig[aw], aw, oldf.c_str(), 0, n), 0);
    EXPECT_TRUE(read_file(oldf) == old_bytes) << "the old file is whole";
    bool said = false;
    for (const std::string& m : new_msgs()) said = said || m == " SAVING stopped. ";
    EXPECT_TRUE(said);
    // Not stopped, the same save writes the whole signal.
    start(20);
    set_progress(progress_screen, progress_screen_done);
    maxframes = int(n);
    put_signal(1, n, 1, 16000, 16, 0, [&](long i, int) { return big[size_t(i)]; });
    aw = 1;
    EXPECT_EQ(savefile_wav(sig[aw], aw, oldf.c_str(), 0, n), 1);
    EXPECT_TRUE(read_file(oldf) == wav(big, 1, 16000));
}

}  // namespace
