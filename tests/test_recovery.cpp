// Unsaved work: the changed state of each signal (and the * of its title)
// through edits, undo, redo and saves; the question before quitting, for
// every way of quitting; the recovery copies written while idle, and their
// use at the next start (also when the source file changed, a copy is cut
// short or damaged, another editor runs, the disk is full).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <vector>

#include "display/showwave.h"
#include "display/window.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "files/savefile.h"
#include "platform/present.h"
#include "platform/keycodes.h"
#include "platform/script.h"
#include "shell/recovery.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/report.h"
#include "signal/undo.h"
#include "testutil.h"
#include "ui/g_grx.h"
#include "ui/progress.h"

namespace {

const bool logging = log_capture("recovery");

int esc_at_end() { return K_ESC; }

// Runs the command loop over the keys until they are used up (also a key
// that a message's wait has taken and left pending).
void run(const std::string& keys) {
    ASSERT_EQ(script_text(keys), 0) << keys;
    do wave_edit();
    while (script_pending() || (lastevent() && lastevent() != K_ESC));
    keyval = 0;
}

// A 16-bit WAV file of n frames (channel 0 a ramp pattern) in dir.
std::string make_wav(const std::string& dir, const char* name, long n, int nc = 1, int seed = 0) {
    put_signal(1, n, nc, 16000, 16, 0, [seed](long i, int j) { return static_cast<int>((i * 7 + j * 1000 + seed) % 20000) - 10000; });
    std::string p = dir + "/" + name;
    EXPECT_EQ(savefile_wav(sig[aw], aw, p.c_str(), 0, n), 1);
    sigdel(1);
    return p;
}

// Loads path into window w as a person would (FILE Load by name).
void load_into(int w, const std::string& path) {
    chaw(w);
    script_text("Space\n");
    loadfile(path.c_str(), 0);
    script_text("");
}

std::string title_of(int w) {
    char left[96], right[96];
    title_texts(w, left, sizeof left, right, sizeof right);
    return left;
}

// Saves frames a..b of window w in type t under the name offered, answering
// the overwrite question and the closing message.
void save(int w, long a, long b, int t) {
    chaw(w);
    file_type = t;
    script_text("Enter\ny\nSpace\n");
    savefile(a, b);
    script_text("");
}

class Changed : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        fresh_start();
        script_on_end(esc_at_end);
        dir = temp_dir("changed");
        std::string p = make_wav(dir, "f.wav", 5000);
        load_into(1, p);
        sig[1].mark[0] = 1000;
        sig[1].mark[1] = 1500;
        aw = 1;
    }
};

// One row per action, with whether window 1 is changed afterwards.  The
// saved state is followed by undo and redo: undo past a save is changed,
// redo back to it is not.
TEST_F(Changed, FollowsEditsUndoRedoAndSaves) {
    struct act {
        const char* what;
        void (*run)();
        bool changed;
    };
    static const act acts[] = {
        {"loaded", [] {}, false},
        {"cut", [] { run("E\nT\nA\nB\n"); }, true},
        {"undo to the loaded state", [] { run("C-z\n"); }, false},
        {"redo", [] { run("C-y\n"); }, true},
        {"partial save", [] { save(1, 0, 100, FT_WAV); }, true},
        {"whole save in C text", [] { save(1, 0, sig[1].nsamp, FT_C); }, true},
        {"whole save as WAV", [] { save(1, 0, sig[1].nsamp, FT_WAV); }, false},
        {"undo past the save", [] { run("C-z\n"); }, true},
        {"redo to the saved step", [] { run("C-y\n"); }, false},
        {"a new mark", [] { run("0\n"); }, true},
        {"undo of the mark", [] { run("C-z\n"); }, false},
        {"MODIFY invert", [] { run("M\nI\nHome\nEnd\n"); }, true},
        {"whole save headerless", [] { save(1, 0, sig[1].nsamp, FT_NOH); }, false},
    };
    for (const act& a : acts) {
        a.run();
        EXPECT_EQ(undo_changed(1), a.changed) << a.what;
        EXPECT_EQ(undo_changed_count(), a.changed ? 1 : 0) << a.what;
        // The * follows the name, and nothing else in the title changes.
        std::string t = title_of(1);
        std::string want = std::string("> 1 : ") + sig[1].name + (a.changed ? "* " : " ");
        EXPECT_EQ(t, want) << a.what;
        EXPECT_FALSE(undo_changed(0)) << "the clip never counts: " << a.what;
    }
}

// With undo off there are no steps, but every command that changes a
// signal still marks it, and a refused one does not.
TEST_F(Changed, WithUndoOffCommandsStillCount) {
    undo_set_budget(0);
    run("E\nT\nA\nA\n");  // an empty segment: nothing changes
    EXPECT_FALSE(undo_changed(1));
    run("E\nT\nA\nB\n");
    EXPECT_TRUE(undo_changed(1));
    EXPECT_EQ(undo_count(), 0);
    save(1, 0, sig[1].nsamp, FT_WAV);
    EXPECT_FALSE(undo_changed(1));
    run("M\nI\nHome\nEnd\n");
    EXPECT_TRUE(undo_changed(1));
}

// The title band is redrawn when the mark changes: the pixels of the
// window's title show the * after a command without any other redraw.
TEST_F(Changed, TitleBandShowsTheMarkAfterTheCommand) {
    auto band = [] {
        std::vector<uint8_t> px;
        for (int y = win[1].y1 + 2; y <= win[1].y1 + ln_sp; ++y)
            px.insert(px.end(), gr_fb[y], gr_fb[y] + FB_W);
        return px;
    };
    showall();
    auto before = band();
    run("E\nT\nA\nB\n");
    auto after = band();
    EXPECT_NE(before, after);
    title_box(1);
    EXPECT_EQ(band(), after) << "the band drawn after the cut is the one with the *";
    run("C-z\n");
    auto undone = band();
    title_box(1);
    EXPECT_EQ(band(), undone);
}

// ---------------------------------------------------------------------------
// The quit question

class Quit : public Changed {};

// One row per way of quitting and answer; with a change the question comes
// first and only y quits.
TEST_F(Quit, EveryWayAsksOnlyWithChanges) {
    struct way {
        const char* what;
        std::string keys;  // before the answer
        bool window_close;
    };
    const way ways[] = {
        {"Ctrl-C in the command loop", "C-c\n", false},
        {"Ctrl-C in scroll mode", "~\nC-c\n", false},
        {"the window closed", "", true},
    };
    const std::string q = " 1 changed signal(s) not saved. Quit anyway? (y/N) ";
    for (const way& w : ways) {
        for (bool change : {false, true}) {
            for (const char* answer : {"y", "n", "Esc", "Y"}) {
                SCOPED_TRACE(std::string(w.what) + (change ? ", changed, " : ", unchanged, ") + answer);
                SetUp();
                if (change) run("E\nT\nA\nB\n");
                new_msgs();
                thru = 0;
                if (w.window_close) present_feed_quit(QUIT_ASK);
                script_text(w.keys + answer + "\n");
                for (int i = 0; i < 4 && !thru && script_pending(); ++i) wave_edit();
                std::vector<std::string> m = new_msgs();
                EXPECT_EQ(has_msg(m, q), change);
                bool yes = answer[0] == 'y' || answer[0] == 'Y';
                EXPECT_EQ(thru != 0, !change || yes);
                EXPECT_EQ(undo_changed(1), change) << "the answer changes nothing";
                if (!thru) {
                    // The request is answered: the editor goes on as before.
                    EXPECT_EQ(g_quit_request(), 0);
                    script_text("Esc\n");
                    wave_edit();
                    EXPECT_EQ(thru, 0);
                }
            }
        }
    }
}

// A termination signal cannot be answered: no question, the run ends.
TEST_F(Quit, TerminationSignalsEndWithoutAQuestion) {
    for (int signo : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signo);
        SetUp();
        run("E\nT\nA\nB\n");
        new_msgs();
        thru = 0;
        std::raise(signo);
        script_text("n\n");
        wave_edit();
        EXPECT_EQ(thru, 1);
        for (const std::string& t : new_msgs()) EXPECT_EQ(t.find("Quit anyway"), std::string::npos) << t;
    }
}

// FILE eXit keeps its question and adds the count; y ends the run, anything
// else stays.
TEST_F(Quit, FileExitAddsTheCount) {
    run("E\nT\nA\nB\n");
    new_msgs();
    run("F\nX\nn\n");
    EXPECT_TRUE(has_msg(new_msgs(), " 1 changed signal(s) not saved. Are you sure you want to EXIT? (y/N) "));
    EXPECT_EXIT(run("F\nX\ny\n"), ::testing::ExitedWithCode(0), "Tamro 1.0");
    run("C-z\n");
    new_msgs();
    run("F\nX\nn\n");
    EXPECT_TRUE(has_msg(new_msgs(), " Are you sure you want to EXIT? (y/N) "));
}

// ---------------------------------------------------------------------------
// Recovery copies

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Everything a recovered signal must give back.
struct snap {
    int32_t nsamp = 0, adrate = 0, darate = 0;
    int8_t nchan = 0;
    int16_t bits = 0, zero = 0;
    std::string name;
    std::vector<int16_t> data;
    std::array<int32_t, MK_CURSOR> mark{};
    bool operator==(const snap&) const = default;
};

snap take(int row) {
    snap s;
    const sigrec& r = sig[row];
    s.nsamp = r.nsamp;
    if (r.nsamp <= 0) return s;
    s.adrate = r.adrate;
    s.darate = r.darate;
    s.nchan = r.nchan;
    s.bits = r.bits;
    s.zero = r.zero;
    s.name = std::string(r.name, strnlen(r.name, 40));
    s.data = samples(row);
    std::copy(r.mark, r.mark + MK_CURSOR, s.mark.begin());
    return s;
}

void idle() {
    while (recovery_idle()) {
    }
}

class Recovery : public ::testing::Test {
protected:
    std::string dir, root;
    void SetUp() override {
        dir = temp_dir("recovery");
        root = dir + "/rec";
        setenv("TAMRO_RECOVERY", root.c_str(), 1);
        begin();
    }
    void TearDown() override {
        reset_recovery();
        unsetenv("TAMRO_RECOVERY");
    }
    // A new run: the tables as at start-up, then the offer answered.
    void begin(const char* answer = nullptr) {
        reset_recovery();  // the run before ends here as a kill ends it: nothing removed
        fresh_start();
        script_on_end(esc_at_end);
        aw = 1;
        if (answer) script_text(std::string(answer) + "\nSpace\nSpace\nSpace\n");
        recovery_start();
        script_text("");
    }
    std::string folder_of_run() const {
        for (const std::string& e : entries(root))
            if (e.rfind("run-", 0) == 0) return root + "/" + e;
        return "";
    }
    // A WAV file of n frames loaded into window 1 as the run's start, its
    // copies kept from now on; gives the file's name.
    std::string start_with(long n) {
        std::string p = make_wav(dir, "f.wav", n);
        load_into(1, p);
        recovery_start();
        return p;
    }

    // Inverts window 1's signal of n frames until its one journal has grown past
    // twice the signal (the next change starts it over); gives the run's folder.
    std::string grown_journal(long n) {
        const long long grown = 2 * (n + 1) * 2 + (1 << 20);
        std::string f;
        for (int k = 0; k < 20; ++k) {
            run("M\nI\nHome\nEnd\n");
            idle();
            f = folder_of_run();
            const std::vector<std::string> e = f.empty() ? std::vector<std::string>{} : entries(f);
            if (e.size() == 1 && read_file(f + "/" + e[0]).size() > static_cast<std::size_t>(grown)) return f;
        }
        ADD_FAILURE() << "the journal never grew past twice the signal";
        return f;
    }
};

// Edits in two windows (one loaded, one made by a paste into an empty
// window), marks and a rate, undo and redo: after the idle moment the next
// run rebuilds each exactly, shows it changed, and removes the old folder.
TEST_F(Recovery, RebuildsEverySignalAfterAKill) {
    std::string p = make_wav(dir, "f.wav", 20000, 2);
    load_into(1, p);
    begin();
    ASSERT_EQ(take(1).nsamp, 0);
    load_into(1, p);
    recovery_start();
    sig[1].mark[0] = 3000;
    sig[1].mark[1] = 6000;
    run("E\nT\nA\nB\n");     // cut 3000 frames
    run("Down\nE\nP\n.\n");  // paste them into the empty window 2
    run("0\n");              // a new mark in window 2
    run("Up\nM\nI\nHome\nEnd\n");  // invert window 1
    run("C-z\nC-y\n");
    sig[1].adrate = 22050;  // a field the next record carries
    run("0\n");
    // Two changes before the idle moment, the later one nearer the end.
    sig[1].mark[2] = 9000;
    run("M\nI\nHome\nA\n");
    run("E\nD\nC\nEnd\n");
    idle();
    ASSERT_FALSE(recovery_pending());
    const snap w1 = take(1), w2 = take(2);
    ASSERT_GT(w2.nsamp, 0);
    EXPECT_EQ(w1.adrate, 22050);
    begin("y");
    EXPECT_EQ(take(1), w1);
    EXPECT_EQ(take(2), w2);
    EXPECT_TRUE(undo_changed(1));
    EXPECT_TRUE(undo_changed(2));
    EXPECT_EQ(undo_count(), 0);
    EXPECT_EQ(table_fault(), "");
    // The old folder is gone; the copies live on in this run's folder.
    std::vector<std::string> e = entries(root);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(entries(root + "/" + e[0]).size(), 2u);
    // And they go on: a further edit, another kill, the same again.
    run("Down\nM\nI\nHome\nEnd\n");
    idle();
    const snap w2b = take(2);
    begin("y");
    EXPECT_EQ(take(1), w1);
    EXPECT_EQ(take(2), w2b);
}

// Annotation tiers are part of what comes back: boundaries and labels made
// after the load, with nothing else changed.
TEST_F(Recovery, TiersComeBackWithTheirBoundariesAndLabels) {
    std::string p = start_with(16000);
    run("B\nL\ntext vowel\nEnter\n");
    run("C-Right\nC-Right\nB\nL\ntext fricative\nEnter\n");
    idle();
    const tierset ts = sig[1].tiers;
    ASSERT_EQ(ts.tiers.size(), 1u);
    ASSERT_EQ(ts.tiers[0].times.size(), 2u);
    EXPECT_EQ(ts.tiers[0].labels[1], "vowel");
    EXPECT_EQ(ts.tiers[0].labels[2], "fricative");
    const snap w1 = take(1);
    begin("y");
    EXPECT_EQ(take(1), w1);
    EXPECT_TRUE(sig[1].tiers == ts);
    EXPECT_TRUE(undo_changed(1));
}

// Windows that change places (WINDOW Up) take their copies with them:
// after the idle moment each signal comes back in the window it went to,
// also when the move came before its change was written.
TEST_F(Recovery, WindowMovesTakeTheCopiesAlong) {
    std::string p = make_wav(dir, "f.wav", 8000), q = make_wav(dir, "g.wav", 9000, 1, 3);
    load_into(1, p);
    load_into(2, q);
    lsw = 2;
    recovery_start();
    sig[2].mark[0] = 100;
    sig[2].mark[1] = 700;
    run("Up\nM\nI\nHome\nEnd\n");      // w1 inverted
    idle();
    run("Down\nE\nT\nA\nB\nW\nU\n");  // w2 cut, then moved up before any idle moment
    idle();
    const snap w1 = take(1), w2 = take(2);
    EXPECT_EQ(w1.nsamp, 8400);
    EXPECT_EQ(w2.nsamp, 8000);
    begin("y");
    EXPECT_EQ(take(1), w1);
    EXPECT_EQ(take(2), w2);
}

// The cost follows the change: a cut of 3000 frames from 2^20 frames
// writes a few kilobytes.
TEST_F(Recovery, ACutWritesKilobytesNotTheSignal) {
    std::string p = make_wav(dir, "long.wav", 1L << 20);
    load_into(1, p);
    recovery_start();
    sig[1].mark[0] = 500000;
    sig[1].mark[1] = 503000;
    idle();  // the loaded file's hash
    long long before = recovery_bytes_written();
    run("E\nT\nA\nB\n");
    idle();
    long long bytes = recovery_bytes_written() - before;
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 4 * 3000 * 2) << "bytes written for the cut";
    const snap w1 = take(1);
    begin("y");
    EXPECT_EQ(take(1), w1);
}

// A change while a record is being written (the write goes on over several
// idle moments) drops that record; the next one covers both changes.
TEST_F(Recovery, AChangeDuringAWriteIsCoveredByTheNextRecord) {
    maxframes = 1 << 22;
    std::string p = make_wav(dir, "long.wav", 1L << 21);
    load_into(1, p);
    recovery_start();
    idle();
    sig[1].mark[0] = 1000;
    sig[1].mark[1] = 2000;
    run("M\nI\nHome\nEnd\n");  // 4 MB of frames to write
    ASSERT_TRUE(recovery_idle()) << "the write takes more than one slice";
    run("E\nD\nA\nB\n");       // a small change near the start meanwhile
    idle();
    const snap w1 = take(1);
    begin("y");
    EXPECT_EQ(take(1), w1);
}

// A journal that grows past twice its signal starts over with a whole copy;
// the old one goes only once that copy is on disk, and until then it is the
// one that counts.
TEST_F(Recovery, AGrownJournalStartsOverWithAWholeCopy) {
    const long n = 100000;
    start_with(n);
    idle();
    const std::string f = grown_journal(n);
    ASSERT_EQ(entries(f).size(), 1u);
    const std::string before_name = entries(f)[0], before_bytes = read_file(f + "/" + before_name);
    const snap before = take(1);
    run("M\nI\nHome\nEnd\n");
    idle();
    std::vector<std::string> e = entries(f);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0], before_name) << "a new journal";
    EXPECT_LT(read_file(f + "/" + e[0]).size(), static_cast<std::size_t>((n + 1) * 2 + 4096));
    const snap after = take(1);
    const std::string new_name = e[0], new_bytes = read_file(f + "/" + e[0]);
    begin("y");
    EXPECT_EQ(take(1), after);

    // The run killed with the old journal and the new one, whole or cut
    // short, in its folder.
    auto killed_with = [&](long new_size) {
        reset_recovery();
        const std::string g = folder_of_run();
        for (const std::string& n2 : entries(g)) unlink((g + "/" + n2).c_str());
        put_file(g + "/" + before_name, before_bytes);
        put_file(g + "/" + new_name, new_bytes.substr(0, static_cast<std::size_t>(new_size)));
    };
    // Killed during the whole copy: the new journal holds only its base, the
    // old one is still there; the old one's state comes back.
    killed_with(1000);
    begin("y");
    EXPECT_EQ(take(1), before);

    // Killed after the whole copy, before the old journal went: the new one
    // counts, and the old one is not offered as a second signal.
    killed_with(static_cast<long>(new_bytes.size()));
    new_msgs();
    begin("y");
    EXPECT_TRUE(has_msg(new_msgs(), " Recover 1 signal(s) from a session that ended without saving? (y/N) "));
    EXPECT_EQ(take(1), after);
    EXPECT_EQ(take(2).nsamp, 0);
}

// A start-over whose whole copy cannot be begun (the disk is full) keeps
// the grown journal: it still gives the state of its last record, and the
// next change starts over after all.
TEST_F(Recovery, AStartOverThatFailsKeepsTheGrownJournal) {
    const long n = 100000;
    start_with(n);
    idle();
    std::string f = grown_journal(n);
    ASSERT_EQ(entries(f), std::vector<std::string>{"s1.jnl"});
    const snap before = take(1);
    // The new journal lands on a full disk.
    ASSERT_EQ(symlink("/dev/full", (f + "/s2.jnl").c_str()), 0);
    run("M\nR\nHome\nEnd\n");
    idle();
    EXPECT_EQ(entries(f), std::vector<std::string>{"s1.jnl"}) << "the grown journal stays, the failed one goes";
    EXPECT_NE(take(1), before);
    begin("y");
    EXPECT_EQ(take(1), before) << "the last record of the grown journal";

    // In a run that goes on, the next change starts over after all.
    reset_recovery();
    for (const std::string& e : entries(root)) std::filesystem::remove_all(root + "/" + e);
    begin();
    start_with(n);
    idle();
    f = grown_journal(n);
    ASSERT_EQ(symlink("/dev/full", (f + "/s2.jnl").c_str()), 0);
    run("M\nI\nHome\nEnd\n");
    idle();
    run("M\nR\nHome\nEnd\n");
    idle();
    const snap last = take(1);
    EXPECT_EQ(entries(f), std::vector<std::string>{"s3.jnl"}) << "a whole copy replaced the grown journal";
    begin("y");
    EXPECT_EQ(take(1), last);
}

// Idle moments inside a command (its dialog waits) write nothing: the
// entries may be half changed then.
TEST_F(Recovery, NothingIsWrittenInsideACommand) {
    std::string p = start_with(8000);
    run("M\nI\nHome\nEnd\n");
    const long long before = recovery_bytes_written();
    {
        undo_scope u("Test", 1);
        undo_keep_all(1);
        EXPECT_FALSE(recovery_idle());
        EXPECT_EQ(recovery_bytes_written(), before);
    }
    idle();
    EXPECT_GT(recovery_bytes_written(), before);
}

// Undo back to the loaded state leaves nothing to recover, a confirmed end
// removes the folder, any other end keeps the copies up to date even when
// no idle moment came.
TEST_F(Recovery, EndsRemoveOrKeepAsTheyShould) {
    std::string p = start_with(8000);
    sig[1].mark[0] = 100;
    sig[1].mark[1] = 200;
    run("E\nT\nA\nB\n");
    idle();
    ASSERT_FALSE(folder_of_run().empty());
    EXPECT_EQ(entries(folder_of_run()).size(), 1u);
    run("C-z\n");
    idle();
    EXPECT_TRUE(entries(folder_of_run()).empty()) << "undo to the loaded state: no copy";
    run("C-y\n");
    const std::string f = folder_of_run();
    const recovery_left kept = recovery_end(false);  // a termination signal: no idle moment needed
    EXPECT_EQ(kept.signals, 1);
    EXPECT_EQ(kept.folder, f);
    const snap w1 = take(1);
    begin("y");
    EXPECT_EQ(take(1), w1);
    const recovery_left gone = recovery_end(true);
    EXPECT_EQ(gone.signals, 0);
    EXPECT_EQ(gone.folder, "");
    EXPECT_TRUE(entries(root).empty()) << "a confirmed quit leaves nothing";
}

// The exit banner's second line tells what became of unsaved work: kept
// in recovery copies when the run ends by a termination signal with a
// change, gone otherwise (recovery off, a confirmed quit, nothing changed).
// Standard error must hold the banner and nothing else.
TEST_F(Recovery, ExitBannerSaysWhetherUnsavedWorkIsKept) {
    const std::string line1 = "\nTamro 1.0, an editor for sampled speech and audio signals\n";
    const std::string line3 = "This program comes with no warranty.\n";
    const std::string gone = "Signals live in memory only: what was not saved is gone.\n";
    struct end_case {
        const char* what;
        bool off, change, confirm, kept;
    } cases[] = {
        {"a termination signal after a change", false, true, false, true},
        {"the same with recovery off", true, true, false, false},
        {"a confirmed quit after a change", false, true, true, false},
        {"a termination signal with nothing changed", false, false, false, false},
    };
    std::string p = make_wav(dir, "f.wav", 8000);
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.off) setenv("TAMRO_RECOVERY", "off", 1);
        begin();
        load_into(1, p);
        recovery_start();
        sig[1].mark[0] = 100;
        sig[1].mark[1] = 200;
        if (c.change) run("E\nT\nA\nB\n");
        idle();
        if (c.confirm) quit_confirm();
        std::string want = line1 + gone + line3;
        if (c.kept) {
            ASSERT_FALSE(folder_of_run().empty());
            want = line1 + "Unsaved changes of 1 signal(s) are kept in " + folder_of_run() +
                   "; the next start offers them.\n" + line3;
        }
        EXPECT_EXIT(leave(0), ::testing::ExitedWithCode(0), ::testing::Matcher<const std::string&>(want));
        setenv("TAMRO_RECOVERY", root.c_str(), 1);
        reset_recovery();
        for (const std::string& e : entries(root)) std::filesystem::remove_all(root + "/" + e);
    }
}

bool stop_at_once(std::string_view, double) { return true; }

// A load over a loaded signal moves it aside without reading it, also while
// its copy's reference (the hash of the samples as loaded) is still to be
// made: a load stopped half-way gives the signal back as it was, so an edit
// after it is kept as a small record over the file, and an undone load
// comes back whole.  Each time the next run rebuilds exactly what the
// window held.
TEST_F(Recovery, ALoadOverASignalLeavesItsCopyTrue) {
    const long n = 300000;  // several blocks, so the load can be stopped
    std::string a = make_wav(dir, "a.wav", n), b = make_wav(dir, "b.wav", n, 1, 5);
    load_into(1, a);
    const snap loaded = take(1);
    // Stopped: no idle moment before, so the reference is not yet made.
    set_progress(stop_at_once, progress_screen_done);
    loadfile(b.c_str(), 0);
    set_progress(progress_screen, progress_screen_done);
    ASSERT_EQ(take(1), loaded);
    sig[1].mark[0] = 500;
    sig[1].mark[1] = 600;
    run("E\nT\nA\nB\n");  // cut 100 frames
    idle();
    const snap cut = take(1);
    ASSERT_EQ(cut.nsamp, n - 100);
    long long bytes = 0;
    for (const std::string& e : entries(folder_of_run())) {
        struct stat st;
        ASSERT_EQ(stat((folder_of_run() + "/" + e).c_str(), &st), 0);
        bytes += st.st_size;
    }
    EXPECT_LT(bytes, n) << "the copy refers to the file instead of holding the signal";
    begin("y");
    EXPECT_EQ(take(1), cut);
    // Undone: the load's own file is the reference now, the signal before
    // it comes back from the copy.
    undo_set_budget(64LL << 20);
    load_into(1, b);
    ASSERT_EQ(take(1).nsamp, n);
    run("C-z\n");
    ASSERT_EQ(take(1), cut);
    idle();
    begin("y");
    EXPECT_EQ(take(1), cut);
}

// The source file changed since the load: refused by name unless the copy
// holds every frame itself; the folder is kept.
TEST_F(Recovery, ChangedSourceFileIsRefusedOrTakenFromTheWholeCopy) {
    std::string p = make_wav(dir, "f.wav", 8000);
    std::string q = make_wav(dir, "g.wav", 8000);
    load_into(1, p);
    load_into(2, q);
    recovery_start();
    sig[1].mark[0] = 100;
    sig[1].mark[1] = 200;
    run("Up\nE\nT\nA\nB\n");      // window 1: a cut over the file
    run("Down\nM\nI\nHome\nEnd\n");  // window 2: every frame changed
    idle();
    const snap w2 = take(2);
    // Both files rewritten with other samples of the same length.
    make_wav(dir, "f.wav", 8000, 1, 5);
    make_wav(dir, "g.wav", 8000, 1, 5);
    begin("y");
    std::vector<std::string> m = new_msgs();
    EXPECT_TRUE(has_msg(m, " Not recovered: 'f.wav': its source file has changed. "));
    EXPECT_EQ(take(1).nsamp, 0);
    EXPECT_EQ(take(2), w2);
    bool kept = false;
    for (const std::string& e : entries(root)) kept = kept || e.rfind("ended-", 0) == 0;
    EXPECT_TRUE(kept) << "the folder with the refused copy is kept";
}

// The window table at every message of the offer: a start with no files
// (one window shown), two signals rebuilt into windows 1 and 2 and a third
// refused.  While the refusal waits for its key the tables describe the
// screen: both windows shown, nsw agreeing with fsw ... lsw.
std::string fault_at_message;
int check_tables_at_message() {
    if (fault_at_message.empty()) fault_at_message = table_fault();
    return K_SPACE;
}

// Three signals loaded from files and cut (a cut's copy is rebuilt from its
// file), the copies kept by a kill; the next start shows one window.
void three_cut_signals(const std::string& dir) {
    const char* names[] = {"f.wav", "g.wav", "h.wav"};
    std::string paths[3];
    for (int w = 1; w <= 3; w++) paths[w - 1] = make_wav(dir, names[w - 1], 4000, 1, w);
    for (int w = 1; w <= 3; w++) load_into(w, paths[w - 1]);
    recovery_start();
    for (int w = 1; w <= 3; w++) {
        chaw(w);
        sig[w].mark[0] = 100;
        sig[w].mark[1] = 200;
        run("E\nT\nA\nB\n");
    }
    idle();
    reset_recovery();  // the kill
    fresh_start();
}

// The offer answered y, every event on the way checked for the table rules.
void offer_checked() {
    lsw = fsw;  // the start with no files: one window
    showall();
    fault_at_message = "";
    script_on_end(check_tables_at_message);
    script_text("y\n");
    new_msgs();
    recovery_start();
    script_text("");
    script_on_end(esc_at_end);
}

TEST_F(Recovery, RefusalsAreSaidWithTheRecoveredSignalsShown) {
    three_cut_signals(dir);
    make_wav(dir, "h.wav", 4000, 1, 9);  // the third copy's source changes
    offer_checked();
    std::vector<std::string> m = new_msgs();
    EXPECT_TRUE(has_msg(m, " Not recovered: 'h.wav': its source file has changed. "));
    EXPECT_GT(take(1).nsamp, 0);
    EXPECT_GT(take(2).nsamp, 0);
    EXPECT_EQ(fault_at_message, "");
    EXPECT_EQ(table_fault(), "");
    EXPECT_EQ(aw, 1) << "the active window stays the one it was";
    EXPECT_EQ(lsw, 2) << "the refused copy's window is not left shown";
}

// A rebuild's load that waits for a key (here: the unreadable annotation
// file beside the sound) waits with its window shown, past the one window
// of the start.
TEST_F(Recovery, ARebuildsLoadWaitsWithItsWindowShown) {
    three_cut_signals(dir);
    put_file(dir + "/h.TextGrid", "not an annotation file\n");
    offer_checked();
    for (int w = 1; w <= 3; w++) EXPECT_EQ(take(w).nsamp, 3900) << w;
    EXPECT_EQ(fault_at_message, "");
    EXPECT_EQ(lsw, 3);
    EXPECT_EQ(aw, 1);
}

// A record cut short (a kill during the write) is ignored: the state of the
// record before it comes back.
TEST_F(Recovery, ARecordCutShortLeavesThePreviousState) {
    std::string p = start_with(8000);
    sig[1].mark[0] = 100;
    sig[1].mark[1] = 200;
    run("E\nT\nA\nB\n");
    idle();
    const snap first = take(1);
    const std::string j = folder_of_run() + "/" + entries(folder_of_run()).at(0);
    struct stat st;
    ASSERT_EQ(stat(j.c_str(), &st), 0);
    const off_t whole = st.st_size;
    run("M\nI\nHome\nEnd\n");
    idle();
    ASSERT_EQ(stat(j.c_str(), &st), 0);
    const off_t second = st.st_size;
    ASSERT_GT(second, whole + 100);
    const std::string bytes = read_file(j);
    for (off_t cut : {whole + 1, whole + 100, (whole + second) / 2, second - 1}) {
        SCOPED_TRACE(cut);
        // The run's folder holds the journal as written, then cut short.
        std::string f = folder_of_run();
        ASSERT_FALSE(f.empty());
        for (const std::string& n : entries(f)) unlink((f + "/" + n).c_str());
        put_file(f + "/s1.jnl", bytes);
        ASSERT_EQ(truncate((f + "/s1.jnl").c_str(), cut), 0);
        begin("y");
        EXPECT_EQ(take(1), first);
        reset_recovery();
    }
}

// Damaged or foreign files in a folder: a message, no crash, nothing
// deleted; another editor's locked folder is not offered at all.
TEST_F(Recovery, DamagedAndLockedFoldersAreLeftAlone) {
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    const std::string bad = root + "/run-1-1";
    ASSERT_EQ(mkdir(bad.c_str(), 0700), 0);
    put_file(bad + "/s1.jnl", std::string(5000, 'x'));
    put_file(bad + "/notes.txt", "mine");
    const std::string busy = root + "/run-2-2";
    ASSERT_EQ(mkdir(busy.c_str(), 0700), 0);
    put_file(busy + "/s1.jnl", std::string(100, 'y'));
    int fd = open(busy.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // another editor holds it
    new_msgs();
    begin("y");
    std::vector<std::string> m = new_msgs();
    for (const std::string& t : m) EXPECT_EQ(t.find("Recover "), std::string::npos) << t;
    const bool said = has_msg(m, " Recovery copies of an ended session are damaged. ");
    bool where = false;
    for (const std::string& t : m) where = where || t.rfind(" Kept in " + root + "/ended-", 0) == 0;
    EXPECT_TRUE(where) << "the message says where the folder is";
    EXPECT_TRUE(said);
    std::vector<std::string> e = entries(root);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1], "run-2-2");
    EXPECT_EQ(e[0].rfind("ended-", 0), 0u);
    EXPECT_EQ(read_file(root + "/" + e[0] + "/notes.txt"), "mine");
    EXPECT_EQ(read_file(busy + "/s1.jnl"), std::string(100, 'y'));
    close(fd);
}

// N keeps the folder under a dated name and says where; nothing goes.
TEST_F(Recovery, NoKeepsTheCopiesAndSaysWhere) {
    std::string p = start_with(8000);
    run("M\nI\nHome\nEnd\n");
    idle();
    const std::string j = read_file(folder_of_run() + "/s1.jnl");
    new_msgs();
    begin("n");
    std::vector<std::string> m = new_msgs();
    EXPECT_TRUE(has_msg(m, " Recover 1 signal(s) from a session that ended without saving? (y/N) "));
    EXPECT_EQ(take(1).nsamp, 0);
    std::vector<std::string> e = entries(root);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(e[0].rfind("ended-", 0), 0u);
    bool said = false;
    for (const std::string& t : m) said = said || t.find("Kept in") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(read_file(root + "/" + e[0] + "/s1.jnl"), j);
    begin("y");
    EXPECT_EQ(take(1).nsamp, 0) << "a kept folder is not offered again";
}

// A termination signal while the offer waits is no answer: the folder
// stays as it was, to be offered again.
TEST_F(Recovery, ATerminationDuringTheOfferKeepsTheFolderAsItWas) {
    std::string p = start_with(8000);
    run("M\nI\nHome\nEnd\n");
    idle();
    const std::string f = folder_of_run();
    reset_recovery();
    fresh_start();
    script_on_end(esc_at_end);
    present_feed_quit(QUIT_FORCE);
    recovery_start();
    EXPECT_EQ(take(1).nsamp, 0);
    EXPECT_EQ(entries(root).size(), 1u);
    EXPECT_EQ(entries(f).size(), 1u) << "the journal is still there";
    begin("y");
    EXPECT_GT(take(1).nsamp, 0) << "and it is offered again";
}

// Writes that fail (a full disk, a directory that cannot be made): noted
// once on the message line and in the log, editing goes on.
TEST_F(Recovery, FailedWritesAreNotedOnceAndEditingGoesOn) {
    std::string p = make_wav(dir, "f.wav", 200000);
    load_into(1, p);
    load_into(2, p);
    recovery_start();
    run("Up\nM\nI\nHome\nEnd\n");
    idle();
    const std::string f = folder_of_run();
    ASSERT_FALSE(f.empty());
    // The next journal lands on a full disk.
    ASSERT_EQ(symlink("/dev/full", (f + "/s2.jnl").c_str()), 0);
    new_msgs();
    run("Down\nM\nI\nHome\nEnd\n");
    idle();
    run("M\nI\nHome\nEnd\n");
    idle();
    int said = 0;
    for (const std::string& t : new_msgs()) said += t.rfind(" Recovery copies not written", 0) == 0;
    EXPECT_EQ(said, 1);
    EXPECT_NE(read_file(std::getenv("TAMRO_LOG")).find("recovery  Recovery copies not written"), std::string::npos);
    EXPECT_EQ(undo_count(), 5) << "the loads and the three commands";
    EXPECT_EQ(entries(f).size(), 2u) << "window 1's copy stays";

    // The directory cannot be made: a file stands where it should be.
    reset_recovery();
    put_file(dir + "/plain", "x");
    setenv("TAMRO_RECOVERY", (dir + "/plain/rec").c_str(), 1);
    begin();
    load_into(1, p);
    recovery_start();
    new_msgs();
    run("M\nI\nHome\nEnd\n");
    idle();
    said = 0;
    for (const std::string& t : new_msgs()) said += t.find("Recovery copies not written") != std::string::npos;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(read_file(dir + "/plain"), "x");
    EXPECT_TRUE(undo_changed(1));
}

TEST_F(Recovery, OffKeepsNothing) {
    setenv("TAMRO_RECOVERY", "off", 1);
    begin();
    std::string p = start_with(8000);
    run("M\nI\nHome\nEnd\n");
    idle();
    EXPECT_EQ(recovery_root(), "");
    EXPECT_EQ(recovery_bytes_written(), 0);
    EXPECT_TRUE(entries(root).empty());
}

}  // namespace
