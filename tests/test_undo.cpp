// The undo history: random sequences of the real commands, driven through
// the event script, undone and redone against a model of snapshots kept in
// the test; the budget counted to the byte; the messages, scroll mode and
// refused commands.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/showwave.h"
#include "display/view.h"
#include "display/window.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"
#include "testutil.h"
#include "ui/g_grx.h"

namespace {

const bool logging = log_capture("undo");

int esc_at_end() { return K_ESC; }

void begin(long long budget) {
    fresh_start();
    script_on_end(esc_at_end);
    undo_set_budget(budget);
    aw = 1;
}

// Runs the command loop over the keys until they are used up.
void run(const std::string& keys) {
    ASSERT_EQ(script_text(keys), 0) << keys;
    do wave_edit();
    while (script_pending());
}

// Exactly one cycle of the command loop: a key left over by a refused
// command is dropped instead of running as a command of its own.
void run1(const std::string& keys) {
    keyval = 0;
    ASSERT_EQ(script_text(keys), 0) << keys;
    wave_edit();
    script_text("");
}

// Everything a step must give back: for a signal, its record fields (not
// the display's tmag, nor the cursor and selection marks that every
// dialog sets) and every buffer frame up to and including the end frame.
struct entry {
    int32_t nsamp = 0;
    std::vector<int16_t> data;
    std::string name;
    std::array<int32_t, MK_CURSOR> mark{};
    std::array<int, 12> f{};
    bool operator==(const entry&) const = default;
};
using state = std::array<entry, NWIN>;

state snap() {
    state st;
    for (int r = 0; r < NWIN; ++r) {
        const sigrec& s = sig[r];
        entry& e = st[r];
        e.nsamp = s.nsamp > 0 ? s.nsamp : 0;
        if (e.nsamp == 0) continue;  // an empty entry has no signal to compare
        e.data.assign(s.data.get(), s.data.get() + static_cast<long>(s.nsamp + 1) * sig_nc(s));
        e.name.assign(s.name, strnlen(s.name, 41));
        std::copy(s.mark, s.mark + MK_CURSOR, e.mark.begin());
        e.f = {s.zero, s.bits, s.nchan, s.adrate, s.darate, s.kind, s.ftype, s.dtype, s.swap, s.ctime, s.smin, s.smax};
    }
    return st;
}

// Where two states differ first, for the failure message.
std::string diff(const state& x, const state& y) {
    for (int r = 0; r < NWIN; ++r) {
        const entry &a = x[r], &b = y[r];
        std::string w = "w" + std::to_string(r) + ": ";
        if (a.nsamp != b.nsamp) return w + "nsamp " + std::to_string(a.nsamp) + " vs " + std::to_string(b.nsamp);
        if (a.name != b.name) return w + "name " + a.name + " vs " + b.name;
        for (std::size_t i = 0; i < a.f.size(); ++i)
            if (a.f[i] != b.f[i])
                return w + "field " + std::to_string(i) + ": " + std::to_string(a.f[i]) + " vs " + std::to_string(b.f[i]);
        for (int k = 0; k < MK_CURSOR; ++k)
            if (a.mark[k] != b.mark[k])
                return w + "mark " + std::to_string(k) + ": " + std::to_string(a.mark[k]) + " vs " + std::to_string(b.mark[k]);
        for (std::size_t i = 0; i < std::min(a.data.size(), b.data.size()); ++i)
            if (a.data[i] != b.data[i])
                return w + "sample " + std::to_string(i) + ": " + std::to_string(a.data[i]) + " vs " + std::to_string(b.data[i]);
        if (a.data.size() != b.data.size()) return w + "buffer size";
    }
    return "equal";
}

// A mono or stereo 16-bit WAV file of the values given.
void write_wav(const std::string& path, int nc, const std::vector<int16_t>& v) {
    auto le = [](std::string& s, uint32_t x, int n) {
        for (int i = 0; i < n; ++i) s += static_cast<char>((x >> (8 * i)) & 0xFF);
    };
    std::string h = "RIFF";
    uint32_t bytes = static_cast<uint32_t>(v.size() * 2);
    le(h, 36 + bytes, 4);
    h += "WAVEfmt ";
    le(h, 16, 4); le(h, 1, 2); le(h, nc, 2); le(h, 10000, 4); le(h, 10000 * 2 * nc, 4); le(h, 2 * nc, 2); le(h, 16, 2);
    h += "data";
    le(h, bytes, 4);
    for (int16_t x : v) le(h, static_cast<uint16_t>(x), 2);
    put_file(path, h);
}

std::vector<int16_t> noise(std::mt19937& rng, long count) {
    std::vector<int16_t> v(count);
    for (auto& x : v) x = static_cast<int16_t>(std::uniform_int_distribution<int>(-3000, 3000)(rng));
    return v;
}

// One random command of the EDIT, MODIFY and mark sets (or a load) on the
// active window, as keys; load names a file to load instead.
std::string random_command(std::mt19937& rng, std::string& load, const std::string& dir) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    static const char* const marks[] = {"A", "B", "C", "Home", "End", "D"};
    auto m = [&] { return std::string(marks[pick(0, 5)]) + "\n"; };
    auto seg = [&] { return m() + m(); };
    const bool empty = sig[aw].nsamp <= 0;
    switch (pick(0, 25)) {
    case 0: case 1: return "Ins\n" + std::string(1, "ABCD"[pick(0, 3)]) + "\n";
    case 2: return "Del\n" + std::string(1, "ABCD"[pick(0, 3)]) + "\n";
    case 3: return "0\n";
    case 4: case 5: return "E\nT\n" + seg();
    case 6: return "E\nC\n" + seg();
    case 7: return "E\nD\n" + seg();
    case 8: case 9: return "E\nP\n" + (empty ? std::string() : m());
    case 10: return "E\nR\n";
    case 11: return "E\nS\n" + (empty ? std::string() : m()) + "text 3\nEnter\n";
    case 12: return "E\nX\n";
    case 13: return "E\nV\ntext " + std::to_string(pick(0, empty ? 5 : sig[aw].nsamp - 1)) + "\nEnter\ntext " + std::to_string(pick(-900, 900)) + "\nEnter\n";
    case 14: return "E\nB\n";
    case 15: return "M\nO\n" + seg() + "text 77\nEnter\n";
    case 16: return "M\nS\n" + seg() + "text 0.5\nEnter\n";
    case 17: return "M\nR\n" + seg();
    case 18: return "M\nD\n" + seg();
    case 19: return "M\nC\n" + seg() + "text 0.5\nEnter\n";
    case 20: return "M\nI\n" + seg();
    case 21: return "M\nT\n" + seg() + "text 300\nEnter\n";
    case 22: return "M\nZ\n" + seg() + "y\n";
    case 23: return "M\nB\n" + std::string(1, "ABC"[pick(0, 2)]) + "\n";
    case 24: return "M\nA\n" + m();
    default: load = dir + (pick(0, 1) ? "/mono.wav" : "/stereo.wav"); return "";
    }
}

// Random sequences of commands with undo and redo in between, checked
// against the snapshots: the model's position pos in hist is where the
// signals must be.  With eviction (a small budget) only the steps the
// history still holds can be undone, and its bytes never pass the budget.
void model_run(long long budget, int sequences, int length, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string dir = temp_dir("undo-model");
    write_wav(dir + "/mono.wav", 1, noise(rng, 40));
    write_wav(dir + "/stereo.wav", 2, noise(rng, 2 * 25));
    long changes = 0, undos = 0, redos = 0;
    for (int seq = 0; seq < sequences; ++seq) {
        begin(budget);
        fill(1, noise(rng, pick(10, 90)), 1);
        fill(2, noise(rng, pick(10, 90)), 1);
        fill(3, noise(rng, 2 * pick(10, 60)), 2);
        std::vector<state> hist{snap()};
        std::size_t pos = 0;
        std::string trail;  // the sequence so far, for a failure message
        for (int i = 0; i < length; ++i) {
            SCOPED_TRACE("sequence " + std::to_string(seq) + " command " + std::to_string(i));
            int u0 = undo_count(), r0 = redo_count();
            int what = pick(0, 9);
            trail += "[" + std::to_string(i) + " u" + std::to_string(u0) + " r" + std::to_string(r0) + " p" + std::to_string(pos) + "] ";
            if (what <= 1) {  // undo
                trail += "undo\n";
                run1("C-z\n");
                if (u0 > 0) {
                    ASSERT_GT(pos, 0u);
                    --pos;
                    ++undos;
                }
                ASSERT_TRUE(snap() == hist[pos]) << "after undo: " << diff(snap(), hist[pos]) << "\n" << trail;
                continue;
            }
            if (what == 2) {  // redo
                trail += "redo\n";
                run1("C-y\n");
                if (r0 > 0) {
                    ASSERT_LT(pos + 1, hist.size());
                    ++pos;
                    ++redos;
                }
                ASSERT_TRUE(snap() == hist[pos]) << "after redo: " << diff(snap(), hist[pos]) << "\n" << trail;
                continue;
            }
            chaw(pick(1, 3));
            curspnt = pick(0, sig[aw].nsamp > 0 ? sig[aw].nsamp : 0);
            std::string load, keys = random_command(rng, load, dir);
            trail += "w" + std::to_string(aw) + " cursor " + std::to_string(curspnt) + ": " + keys + load + "\n";
            state before = snap();
            if (!load.empty()) loadfile(load.c_str(), 0);
            else run1(keys);
            state after = snap();
            if (after == before) {
                ASSERT_EQ(undo_count(), u0) << "no change, no step: " << keys << load;
                ASSERT_EQ(redo_count(), r0) << "no change keeps the redo list: " << keys << load;
                continue;
            }
            ++changes;
            hist.resize(pos + 1);
            hist.push_back(after);
            ++pos;
            ASSERT_EQ(redo_count(), 0) << keys << load;
            if (budget >= (64LL << 20)) {
                ASSERT_EQ(static_cast<std::size_t>(undo_count()), pos) << keys << load;
            }
            ASSERT_LE(static_cast<std::size_t>(undo_count()), pos);
            ASSERT_LE(undo_bytes(), budget);
        }
        // All the way back to where the history begins, then forward again.
        std::size_t floor = pos - static_cast<std::size_t>(undo_count());
        if (budget >= (64LL << 20)) {
            ASSERT_EQ(floor, 0u);
        }
        while (undo_count() > 0) {
            run1("C-z\n");
            --pos;
            ASSERT_TRUE(snap() == hist[pos]) << "undoing all, at " << pos << ": " << diff(snap(), hist[pos]) << "\n" << trail;
        }
        ASSERT_EQ(pos, floor);
        while (redo_count() > 0) {
            run1("C-y\n");
            ++pos;
            ASSERT_TRUE(snap() == hist[pos]) << "redoing all, at " << pos << ": " << diff(snap(), hist[pos]) << "\n" << trail;
        }
        ASSERT_EQ(pos + 1, hist.size());
        ASSERT_LE(undo_bytes(), budget);
    }
    // The sequences did reach the cases they are meant to check.
    EXPECT_GT(changes, sequences * length / 5);
    EXPECT_GT(undos, sequences * length / 20);
    EXPECT_GT(redos, sequences * length / 80);
}

// TAMRO_UNDO_MB takes whole numbers of megabytes written in digits alone;
// anything else is refused on standard error and the default kept (these
// once kept the default without a word).
TEST(UndoBudget, OnlyWholeMegabytesAreTakenAndTheRestIsRefusedAloud) {
    struct { const char* text; long long mb; } rows[] = {
        {"0", 0}, {"12", 12}, {"007", 7}, {"1048576", 1 << 20}, {"99999999999999999999999", 1 << 20},
        {"-1", -1}, {"abc", -1}, {"5x", -1}, {"1e3", -1}, {" 5", -1}, {"+5", -1}, {"5 ", -1}, {"2.5", -1},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(parse_undo_mb(r.text), r.mb) << '"' << r.text << '"';
        setenv("TAMRO_UNDO_MB", r.text, 1);
        reset_undo();
        testing::internal::CaptureStderr();
        const long long got = undo_budget();
        const std::string err = testing::internal::GetCapturedStderr();
        if (r.mb >= 0) {
            EXPECT_EQ(got, r.mb << 20) << '"' << r.text << '"';
            EXPECT_EQ(err, "") << '"' << r.text << '"';
        } else {
            EXPECT_EQ(got, static_cast<long long>(UNDO_DEFAULT_MB) << 20) << '"' << r.text << '"';
            EXPECT_EQ(err, "TAMRO_UNDO_MB=" + std::string(r.text) +
                               " refused: give a whole number of megabytes (0 turns undo off); using " +
                               std::to_string(UNDO_DEFAULT_MB) + "\n");
        }
    }
    unsetenv("TAMRO_UNDO_MB");
    reset_undo();
    // The editor says so at start-up, before any screen.
    std::string dir = temp_dir("undomb");
    std::string cmd = "cd " + dir + " && TAMRO_UNDO_MB=5x TAMRO_VIDEO=none " TAMRO_BINARY " -z 2>err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/err.txt").rfind("TAMRO_UNDO_MB=5x refused", 0), 0u) << read_file(dir + "/err.txt");
}

TEST(UndoModel, RandomCommandsUndoneAndRedoneToIdenticalEntries) { model_run(256LL << 20, 1000, 12, 20261222); }

TEST(UndoModel, SmallBudgetForgetsOnlyTheOldestSteps) { model_run(3000, 150, 40, 777); }

// ---- the budget, counted to the byte ----

// w1: n mono frames 0, 1, 2, ...; marks A and B at a and b.
void ramp_ab(long n, long a, long b) {
    std::vector<int16_t> v(n);
    for (long i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i % 30000);
    fill(1, v, 1);
    sig[1].mark[0] = static_cast<int32_t>(a);
    sig[1].mark[1] = static_cast<int32_t>(b);
    showdata();
}

TEST(UndoBudget, OldestStepsGoFirstAndTheCountIsExact) {
    const long long step = 2 * 100 + UNDO_HEAD_BYTES;  // Offset of 100 mono frames
    begin(3 * step + 10);
    ramp_ab(1000, 200, 300);
    std::vector<std::vector<int16_t>> seen{samples(1)};
    for (int k = 1; k <= 5; ++k) {
        run("M\nO\nA\nB\ntext " + std::to_string(k) + "\nEnter\n");
        seen.push_back(samples(1));
        EXPECT_EQ(undo_count(), std::min(k, 3));
        EXPECT_EQ(undo_bytes(), std::min(k, 3) * step);
    }
    for (int k = 4; k >= 2; --k) {
        run("C-z\n");
        EXPECT_EQ(samples(1), seen[k]);
    }
    run("C-z\n");
    EXPECT_EQ(samples(1), seen[2]) << "steps 1 and 2 are forgotten";
    EXPECT_EQ(redo_count(), 3);
    EXPECT_EQ(undo_bytes(), 3 * step);
}

// What a step keeps: the changed frames and their position, not the signal.
TEST(UndoBudget, BytesKeptPerStep) {
    const long n = 1000000;
    struct row {
        const char* name;
        std::string keys;
        long long bytes;
    };
    const long long H = UNDO_HEAD_BYTES;
    const row rows[] = {
        // the 3000 frames cut; the clip was empty
        {"cut 3000 frames", "E\nT\nA\nB\n", (2 * 3000 + H) + (2 * 3001 + H)},
        // the segment's frames
        {"rescale 3000 frames", "M\nS\nA\nB\ntext 0.5\nEnter\n", 2 * 3000 + H},
        // the copy before it: the clip's new frames and end frame, for
        // redo; the paste: where the frames went, and them for redo
        {"copy, paste 3000 frames", "E\nC\nA\nB\nE\nP\nA\n", (2 * 3001 + H) + (2 * 3000 + H)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        begin(256LL << 20);
        ramp_ab(n, 500000, 503000);
        run(r.keys);
        long long total = 0;
        // Undo each step, then redo it, to see the step count and its bytes.
        EXPECT_EQ(undo_bytes(), r.bytes);
        total = undo_bytes();
        while (undo_count()) run("C-z\n");
        EXPECT_EQ(undo_bytes(), total) << "undoing swaps the frames, the count stays";
    }
    // A load into a window that held a signal keeps the old signal whole.
    begin(256LL << 20);
    std::string dir = temp_dir("undo-load");
    write_wav(dir + "/a.wav", 1, std::vector<int16_t>(5000, 7));
    ramp_ab(20000, 1, 2);
    loadfile((dir + "/a.wav").c_str(), 0);
    ASSERT_EQ(sig[1].nsamp, 5000);
    EXPECT_EQ(undo_bytes(), 2 * (20000 + 1) + H) << "the larger state: the old signal and its end frame";
}

TEST(UndoBudget, ChangeLargerThanTheBudgetIsDoneButForgetsTheHistory) {
    begin(2000);
    ramp_ab(5000, 10, 20);
    run("M\nO\nA\nB\ntext 5\nEnter\n");
    ASSERT_EQ(undo_count(), 1);
    new_msgs();
    run("M\nO\nHome\nEnd\ntext 5\nEnter\n");  // 5000 frames: more than the budget
    EXPECT_EQ(sig[1].data[4000], 4005) << "the change is done";
    EXPECT_TRUE(has_msg(new_msgs(), " This change is too large to undo. "));
    EXPECT_EQ(undo_count(), 0);
    EXPECT_EQ(undo_bytes(), 0);
    run("C-z\n");
    EXPECT_EQ(sig[1].data[4000], 4005);
    EXPECT_TRUE(has_msg(new_msgs(), " Nothing to undo. "));
}

TEST(UndoBudget, ZeroTurnsUndoOff) {
    setenv("TAMRO_UNDO_MB", "0", 1);
    fresh_start();
    script_on_end(esc_at_end);
    EXPECT_EQ(undo_budget(), 0);
    unsetenv("TAMRO_UNDO_MB");
    ramp_ab(100, 10, 20);
    run("M\nI\nA\nB\n");
    EXPECT_EQ(undo_count(), 0);
    setenv("TAMRO_UNDO_MB", "3", 1);
    fresh_start();
    EXPECT_EQ(undo_budget(), 3LL << 20);
    unsetenv("TAMRO_UNDO_MB");
}

// ---- messages, views, refusals ----

TEST(UndoCommands, MessagesNameTheStepAndTheCursorGoesToIt) {
    begin(1 << 20);
    ramp_ab(20000, 12000, 15000);
    new_msgs();
    run("E\nT\nA\nB\n");
    ASSERT_EQ(sig[1].nsamp, 17000);
    chaw(2);  // the undo brings w1 back into view
    run("C-z\n");
    EXPECT_TRUE(has_msg(new_msgs(), " Undone: Cut of w1 (12000:15000) "));
    EXPECT_EQ(aw, 1);
    EXPECT_EQ(curspnt, 12000);
    EXPECT_GE(curspnt, cursmin);
    EXPECT_LE(curspnt, cursmax);
    EXPECT_EQ(sig[1].nsamp, 20000);
    EXPECT_EQ(sig[0].nsamp, 0) << "the clip is as it was, empty";
    run("C-y\n");
    EXPECT_TRUE(has_msg(new_msgs(), " Redone: Cut of w1 (12000:15000) "));
    EXPECT_EQ(sig[0].nsamp, 3000);
    run("C-y\n");
    EXPECT_TRUE(has_msg(new_msgs(), " Nothing to redo. "));
    run("M\nS\nHome\nEnd\ntext 2\nEnter\nC-z\n");
    EXPECT_TRUE(has_msg(new_msgs(), " Undone: Rescale of w1 (0:17000) "));
    run("Ins\nQ\nC-z\n");
    EXPECT_TRUE(has_msg(new_msgs(), " Undone: Insert mark of w1 "));
}

// Undoing the deletion of a whole signal shows all of it again, not the
// empty view the deletion left.
TEST(UndoCommands, UndoneDeletionIsDrawnWhole) {
    begin(1 << 20);
    ramp_ab(4000, 1, 2);
    run("E\nD\nHome\nEnd\n");
    ASSERT_EQ(sig[1].nsamp, 0);
    run("C-z\n");
    EXPECT_EQ(win[1].vstart, 0);
    EXPECT_EQ(win[1].vend, 4000);
    // The waveform is drawn: the window's inside holds more than its background.
    const winrec& w = win[1];
    int inked = 0;
    for (int y = w.y1 + 20; y < w.y2 - 20; ++y)
        for (int x = w.x1 + 4; x < w.x2 - 4; ++x) inked += gr_fb[y][x] != gr_fb[w.y1 + 20][w.x1 + 4];
    EXPECT_GT(inked, 400) << inked;
}

// An FFT in the clip replaced by a shorter cut comes back with its own view,
// the whole band, not the cut's view over its first frames; undone again it
// is the cut with the cut's view.
TEST(UndoCommands, UndoneReplacementOfTheClipBringsBackItsView) {
    begin(1 << 20);
    ramp_ab(20000, 12000, 15000);
    run("T\nF\nA\nB\n");
    ASSERT_EQ(sig[0].kind, 1);
    const int32_t h = sig[0].nsamp;
    ASSERT_GT(h, 3000) << "the fault shows only when the FFT is longer than the cut";
    ASSERT_EQ(win[0].vend, h);
    chaw(1);
    run("E\nT\nA\nB\n");
    ASSERT_EQ(sig[0].nsamp, 3000);
    ASSERT_EQ(win[0].vend, 3000);
    run("C-z\n");
    ASSERT_EQ(sig[0].nsamp, h);
    EXPECT_EQ(win[0].vstart, 0);
    EXPECT_EQ(win[0].vend, h) << "the whole band";
    char left[80], right[80];
    title_texts(0, left, sizeof left, right, sizeof right);
    EXPECT_STREQ(right, "Bandwidth =  5.000 kHz  ");
    run("C-y\n");
    EXPECT_EQ(sig[0].nsamp, 3000);
    EXPECT_EQ(win[0].vend, 3000);
}

TEST(UndoCommands, RefusedPasteIsNotAStepAndKeepsTheRedoList) {
    begin(1 << 20);
    ramp_ab(1000, 100, 200);
    fill(0, std::vector<int16_t>(40, 3), 2);  // a stereo clip cannot go into a mono signal
    run("M\nI\nA\nB\nC-z\n");
    ASSERT_EQ(redo_count(), 1);
    state before = snap();
    run("E\nP\nA\n");
    EXPECT_EQ(snap(), before);
    EXPECT_EQ(undo_count(), 0);
    EXPECT_EQ(redo_count(), 1);
    run("E\nP\nEsc\n");  // no mark given
    run("M\nO\nA\nB\ntext 0\nEnter\n");  // an offset of 0 is refused
    EXPECT_EQ(redo_count(), 1);
    run("C-y\n");
    EXPECT_EQ(sig[1].data[150], -150);
}

TEST(UndoCommands, ClosedWindowComesBackWithItsSignal) {
    begin(1 << 20);
    ramp_ab(500, 1, 2);
    fill(2, std::vector<int16_t>(300, 9), 1);
    fill(3, std::vector<int16_t>(200, 5), 1);
    lsw = 3;
    showall();
    chaw(2);
    state before = snap();
    window_close();
    ASSERT_EQ(lsw, 2);
    ASSERT_EQ(sig[2].nsamp, 200) << "w3 moved up";
    run("C-z\n");
    EXPECT_EQ(lsw, 3);
    EXPECT_EQ(aw, 3);
    EXPECT_EQ(sig[3].nsamp, 300);
    EXPECT_EQ(sig[3].data[0], 9);
    EXPECT_EQ(sig[2].nsamp, 200);
    // The order changed, the signals did not.
    state now = snap();
    EXPECT_EQ(now[1], before[1]);
    EXPECT_EQ(now[3], before[2]);
    EXPECT_EQ(now[2], before[3]);
}

TEST(UndoCommands, WindowOrderChangesDoNotMisdirectTheHistory) {
    begin(1 << 20);
    ramp_ab(500, 10, 20);
    fill(2, std::vector<int16_t>(300, 9), 1);
    lsw = 2;
    showall();
    run("M\nI\nA\nB\n");  // w1 changes
    chaw(2);
    window_up();          // the two signals change places
    ASSERT_EQ(sig[2].nsamp, 500);
    run("C-z\n");
    EXPECT_EQ(sig[2].data[15], 15) << "the undo follows the signal to w2";
    EXPECT_EQ(sig[1].data[15], 9);
}

// A command that changes a signal without recording it (none should)
// leaves a history that no longer fits: undo refuses, touches nothing and
// forgets the history instead of writing frames into the wrong places.
TEST(UndoCommands, SignalChangedOutsideTheHistoryIsNotOverwritten) {
    begin(1 << 20);
    ramp_ab(500, 100, 200);
    run("E\nD\nA\nB\n");
    ASSERT_EQ(sig[1].nsamp, 400);
    sig[1].nsamp = 300;  // shortened behind the history's back
    new_msgs();
    run("C-z\n");
    EXPECT_EQ(sig[1].nsamp, 300);
    EXPECT_EQ(undo_count(), 0);
    EXPECT_TRUE(has_msg(new_msgs(), " The signals changed outside the undo history: it is cleared. "));
}

TEST(UndoCommands, StateLineCountsTheHistory) {
    begin(1 << 20);
    ramp_ab(500, 10, 20);
    run("M\nI\nA\nB\nM\nR\nA\nB\nC-z\n");
    log_truncate();
    new_msgs();
    log_state();
    std::string log = read_file(std::getenv("TAMRO_LOG"));
    EXPECT_NE(log.find("undo=1 redo=1 undo_bytes=" + std::to_string(2 * (2 * 10 + UNDO_HEAD_BYTES)) + "\n"),
              std::string::npos)
        << log;
}

TEST(UndoCommands, LoadOverASignalIsUndone) {
    begin(1 << 20);
    std::string dir = temp_dir("undo-load2");
    write_wav(dir + "/s.wav", 2, std::vector<int16_t>(200, 4));
    ramp_ab(700, 10, 20);
    state old = snap();
    loadfile((dir + "/s.wav").c_str(), 0);
    ASSERT_EQ(sig[1].nsamp, 100);
    state loaded = snap();
    run("C-z\n");
    EXPECT_EQ(snap(), old);
    run("C-y\n");
    EXPECT_EQ(snap(), loaded);
    // Whatever a second load makes of a damaged file, undo gives back the
    // signal it replaced.
    put_file(dir + "/bad.wav", "RIFF\x04\0\0\0WAVE");
    loadfile((dir + "/bad.wav").c_str(), 0);
    run("C-z\n");
    EXPECT_EQ(snap(), loaded);
}

// A load over a signal hands the replaced buffer itself to the history:
// undo and redo give back the very buffers (no copy of the samples), with
// the signals as they were.  A step the history drops leaves its buffer as
// the spare, which the next load of a signal of that size fills.
TEST(UndoCommands, LoadOverASignalHandsItsBufferToTheHistory) {
    const long n = 20000;
    const long long one_step = 2 * (n + 1) + UNDO_HEAD_BYTES;
    begin(one_step + one_step / 2);  // room for one such step, not two
    std::string dir = temp_dir("undo-handover");
    std::vector<int16_t> a(n), b(n), c(n);
    for (long i = 0; i < n; ++i) {
        a[i] = static_cast<int16_t>(i * 3);
        b[i] = static_cast<int16_t>(-i);
        c[i] = static_cast<int16_t>(i ^ 0x5555);
    }
    write_wav(dir + "/a.wav", 1, a);
    write_wav(dir + "/b.wav", 1, b);
    write_wav(dir + "/c.wav", 1, c);
    ramp_ab(n, 10, 20);
    const state ramp = snap();
    const int16_t* first = sig[1].data.get();
    loadfile((dir + "/a.wav").c_str(), 0);
    ASSERT_EQ(samples(1), a);
    const state loaded = snap();
    const int16_t* second = sig[1].data.get();
    EXPECT_NE(second, first) << "the load filled a buffer of its own";
    EXPECT_EQ(undo_bytes(), one_step);
    run("C-z\n");
    EXPECT_EQ(snap(), ramp);
    EXPECT_EQ(sig[1].data.get(), first) << "undo gives back the replaced buffer itself";
    run("C-y\n");
    EXPECT_EQ(snap(), loaded);
    EXPECT_EQ(sig[1].data.get(), second);
    // b over a: the history has room for one step, so when the load is
    // done the ramp's step goes and its buffer (the first) becomes the
    // spare, which the load of c fills; c's load drops a's step in turn.
    loadfile((dir + "/b.wav").c_str(), 0);
    ASSERT_EQ(samples(1), b);
    EXPECT_EQ(undo_count(), 1);
    loadfile((dir + "/c.wav").c_str(), 0);
    ASSERT_EQ(samples(1), c);
    EXPECT_EQ(sig[1].data.get(), first) << "the dropped step's buffer was filled by the next load";
    run("C-z\n");
    EXPECT_EQ(samples(1), b);
    EXPECT_EQ(undo_count(), 0);
    // With the history off nothing is handed over or kept.
    undo_set_budget(0);
    loadfile((dir + "/a.wav").c_str(), 0);
    EXPECT_EQ(samples(1), a);
    EXPECT_EQ(undo_count(), 0);
    EXPECT_EQ(undo_bytes(), 0);
}

// A load over a signal the history cannot keep (undo off, or a signal
// larger than the budget) moves the old buffer aside without reading it.
// With a budget the close compares the new samples with it: loading the
// same samples again is then no change and keeps the history, other
// samples forget it as too large.  With undo off there is no history to
// keep and nothing is said.  Either way a load short of memory gives the
// very signal back.  (ILS files carry their creation time, so two loads
// give the same record.)
TEST(UndoCommands, LoadOverASignalTooLargeToKeepIsComparedNotCopied) {
    const long n = 20000;
    struct row {
        const char* what;
        long long budget;
    };
    for (const row& r : {row{"undo off", 0}, row{"budget below the signal", 2 * n}}) {
        SCOPED_TRACE(r.what);
        begin(r.budget);
        std::string dir = temp_dir("undo-nokeep");
        std::vector<int16_t> a(n), b(n);
        for (long i = 0; i < n; ++i) {
            a[size_t(i)] = static_cast<int16_t>(i * 5 - 9000);
            b[size_t(i)] = static_cast<int16_t>(7000 - i);
        }
        const std::string pa = dir + "/a.ils", pb = dir + "/b.ils";
        put_signal(1, a, 1, 16000);
        ASSERT_EQ(savefile_ils(sig[aw], aw, pa.c_str(), 0, n), 1);
        put_signal(1, b, 1, 16000);
        ASSERT_EQ(savefile_ils(sig[aw], aw, pb.c_str(), 0, n), 1);
        sigdel(1);
        loadfile(pa.c_str(), 0);
        ASSERT_EQ(samples(1), a);
        if (r.budget > 0) {
            // A small step the history keeps, on another window.
            put_signal(2, std::vector<int16_t>(100, 3), 1, 16000);
            chaw(2);
            run("0\n");
            chaw(1);
            // The load into the emptied window holds no samples and is a step too.
            ASSERT_EQ(undo_count(), 2);
        }
        const int steps = undo_count();
        new_msgs();
        loadfile(pa.c_str(), 0);
        EXPECT_EQ(samples(1), a);
        EXPECT_EQ(undo_count(), steps) << "the same samples again: nothing changed";
        EXPECT_FALSE(has_msg(new_msgs(), " This change is too large to undo. "));
        loadfile(pb.c_str(), 0);
        EXPECT_EQ(samples(1), b);
        EXPECT_EQ(undo_count(), 0);
        EXPECT_EQ(undo_bytes(), 0);
        EXPECT_EQ(has_msg(new_msgs(), " This change is too large to undo. "), r.budget > 0);
        // No memory for the next load: the signal it was to replace comes back.
        const int16_t* held = sig[1].data.get();
        sigsize_fail = 1;
        loadfile(pa.c_str(), 0);
        sigsize_fail = 0;
        EXPECT_EQ(samples(1), b);
        EXPECT_EQ(sig[1].data.get(), held) << "the buffer itself, taken back";
        EXPECT_EQ(undo_bytes(), 0);
    }
}

// A load into an empty window loses nothing, whatever the signal's size:
// its step holds no samples (undo takes the loaded buffer itself into the
// history, redo gives the very buffer back), so a signal larger than the
// budget is loaded without " This change is too large to undo. " and
// without forgetting the steps before it.  Two channels, and the window
// that the dialog's load opens next to a signal, take the same way.  A
// load over that signal then really cannot be undone and says so.
TEST(UndoCommands, LoadIntoAnEmptyWindowIsUndoneWhateverItsSize) {
    const long n = 5000;  // 10000 bytes a channel: more than the budget
    const long long budget = 4000;
    struct row {
        const char* what;
        int nc;
        bool dialog;  // by the file dialog, from a window that holds a signal
    };
    for (const row& r : {row{"mono into window 1", 1, false}, row{"stereo into window 1", 2, false},
                         row{"the dialog's new window", 1, true}}) {
        SCOPED_TRACE(r.what);
        begin(budget);
        std::string dir = temp_dir("undo-empty");
        std::vector<int16_t> a(size_t(n) * r.nc), b(size_t(n) * r.nc);
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<int16_t>(i * 7 - 11000);
            b[i] = static_cast<int16_t>(9000 - i * 3);
        }
        write_wav(dir + "/a.wav", r.nc, a);
        write_wav(dir + "/b.wav", r.nc, b);
        // A small step the load must not make the history forget.
        fsw = 1;
        lsw = 3;
        put_signal(3, std::vector<int16_t>(100, 3), 1, 16000);
        chaw(3);
        run("0\n");
        ASSERT_EQ(undo_count(), 1);
        const long long before = undo_bytes();
        int row = 1;
        if (r.dialog) {
            put_signal(1, std::vector<int16_t>(50, 9), 1, 16000);
            chaw(1);
            ASSERT_EQ(script_text("text " + dir + "/a.wav\nEnter\nSpace\n"), 0);
            loadfile("", 0);
            script_text("");
            row = 4;  // the window the load opened after the last one shown
        } else {
            chaw(1);
            loadfile((dir + "/a.wav").c_str(), 0);
        }
        ASSERT_EQ(aw, row);
        ASSERT_EQ(samples(row), a);
        EXPECT_FALSE(has_msg(new_msgs(), " This change is too large to undo. "));
        EXPECT_EQ(undo_count(), 2) << "the load is a step, and the one before it is kept";
        EXPECT_EQ(undo_bytes(), before + UNDO_HEAD_BYTES) << "the load's step holds no samples";
        const int16_t* loaded = sig[row].data.get();
        run("C-z\n");
        EXPECT_EQ(sig[row].nsamp, 0) << "undo empties the window";
        EXPECT_EQ(redo_count(), 1);
        run("C-y\n");
        EXPECT_EQ(samples(row), a) << "redo brings the signal back";
        EXPECT_EQ(sig[row].data.get(), loaded) << "the very buffer, not a copy";
        EXPECT_EQ(undo_count(), 2);
        // Over the signal now: the old one is larger than the budget.
        new_msgs();
        loadfile((dir + "/b.wav").c_str(), 0);
        EXPECT_EQ(samples(row), b);
        EXPECT_TRUE(has_msg(new_msgs(), " This change is too large to undo. "));
        EXPECT_EQ(undo_count(), 0);
    }
}

// ---- scroll mode ----

TEST(UndoScrollMode, UndoAndRedoInsideScrollMode) {
    begin(1 << 20);
    ramp_ab(20000, 5000, 6000);
    curspnt = 15000;
    scroff = 320;
    sm_enter(1);
    ASSERT_EQ(sm_settle(), 1);
    auto cmd = [](int key) {
        sm_command(key);
        sm_after();
        sm_settle();
    };
    ASSERT_EQ(script_text("I\nA\nB\n"), 0);
    cmd('M');
    ASSERT_EQ(sig[1].data[5500], -5500);
    new_msgs();
    sm_command(K_CTRL_Z);
    EXPECT_EQ(curspnt, 5000) << "the page is drawn at the segment while the message shows";
    sm_after();
    sm_settle();
    EXPECT_TRUE(has_msg(new_msgs(), " Undone: Invert of w1 (5000:6000) "));
    EXPECT_EQ(sig[1].data[5500], 5500);
    EXPECT_EQ(sp + c_so, 5000) << "the page shows the undone segment at the cursor";
    EXPECT_EQ(scrollmode, 1);
    cmd(K_CTRL_Y);
    EXPECT_EQ(sig[1].data[5500], -5500);
    // A mark set in scroll mode is a step too.
    cmd('0');
    ASSERT_EQ(sig[1].mark[2], sp + c_so);
    cmd(K_CTRL_Z);
    EXPECT_EQ(sig[1].mark[2], -1);
    // A step on the clip, undone in scroll mode, redraws the clip window.
    window_edit();
    fsw = 0;
    lsw = 1;
    showall();
    run("E\nC\nA\nB\n");
    ASSERT_EQ(sig[0].nsamp, 1000);
    const winrec& cw = win[0];
    auto clip_ink = [&] {
        int n = 0;
        for (int y = cw.y1 + 20; y < cw.y2 - 4; ++y)
            for (int x = cw.x1 + 4; x < cw.x2 - 4; ++x) n += gr_fb[y][x] != gr_fb[cw.y1 + 20][cw.x1 + 4];
        return n;
    };
    ASSERT_GT(clip_ink(), 100);
    sm_enter(1);
    ASSERT_EQ(sm_settle(), 1);
    cmd(K_CTRL_Z);
    EXPECT_EQ(sig[0].nsamp, 0);
    EXPECT_EQ(clip_ink(), 0) << "the emptied clip is drawn empty";
    // Undoing the signal away ends scroll mode.
    window_edit();
    begin(1 << 20);
    std::string dir = temp_dir("undo-sm");
    write_wav(dir + "/t.wav", 1, std::vector<int16_t>(1000, 4));
    aw = 2;
    loadfile((dir + "/t.wav").c_str(), 0);
    sm_enter(2);
    ASSERT_EQ(sm_settle(), 1);
    cmd(K_CTRL_Z);
    EXPECT_EQ(sig[2].nsamp, 0);
    EXPECT_EQ(scrollmode, 0);
}

}  // namespace
