// The editor killed (SIGKILL) at random moments of a scripted session:
// edits in several windows, a long load, a save, undo and redo, recovery
// writes of a few bytes and of megabytes.  After each kill a new run
// answers y, and every signal must come back exactly as it was after a step
// of the session no older than the last one whose copies the killed run had
// finished writing in an idle moment (or be absent where that step left it
// unchanged).
//
// TAMRO_KILL_SEED and TAMRO_KILLS replay or size a run; a failure prints the
// seed, the kill's number and its delay.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "display/window.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/keycodes.h"
#include "platform/script.h"
#include "shell/recovery.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/samplehash.h"
#include "signal/undo.h"
#include "testutil.h"
#include "ui/g_grx.h"

namespace {

const bool logging = log_capture("kill");

// The session, one complete command (or several) per step; each step ends
// back in the command loop.
const char* const steps[] = {
    "E\nT\nHome\n.\n",                             // w1: cut 320 frames
    "C-Right\n0\n",                                // w1: a new mark
    "Down\nE\nP\n.\n",                             // w2 (empty): paste the clip
    "M\nI\nHome\nEnd\n",                           // w2: invert
    "C-z\n",                                       // undo it
    "C-y\n",                                       // redo it
    "F\nL\ntext big.wav\nEnter\nSpace\n",          // a long load into a new window 3
    "M\nO\nHome\nEnd\ntext 100\nEnter\n",          // w3: offset, every frame (megabytes)
    "F\nA\nW\n*\nC-u\ntext out.wav\nEnter\nSpace\n",  // w3 saved whole: unchanged
    "M\nR\nHome\nEnd\n",                           // w3: reverse, over the saved file
    "Up\nUp\nE\nD\nA\nEnd\n",                      // w1: delete from the mark to the end
    "C-z\n",                                       // undo it
    "Down\nDown\nC-z\n",                           // w3: undo back to the saved state
    "C-y\n",                                       // and redo
    "Up\nM\nI\nHome\nEnd\n",                       // w2: invert again
    // w1: two changes with no idle moment between them, the second nearer
    // the end: one record must cover both.
    "Up\nM\nI\nHome\nA\nE\nD\n.\nEnd\n",
};
constexpr int NSTEPS = sizeof steps / sizeof steps[0];

// What a signal must give back, as one number (0: no signal).
uint64_t digest(int row) {
    const sigrec& s = sig[row];
    if (s.nsamp <= 0) return 0;
    bytehash h;
    int32_t f[] = {s.nsamp, s.nchan, s.bits, s.zero, s.adrate, s.darate};
    h.feed(f, sizeof f);
    h.feed(s.name, strnlen(s.name, 40));
    h.feed(s.mark, sizeof(int32_t) * MK_CURSOR);
    h.feed(s.data.get(), static_cast<std::size_t>(s.nsamp) * sig_nc(s) * 2);
    return h.end() | 1;
}

constexpr int ROWS = NWIN;

struct shared_state {
    volatile int started;  // the step whose keys were given last
    volatile int written;  // the last step whose copies were all on disk
};

// The session's driver: when the script is used up (the command loop
// waits), the copies are written during idle moments; once none is pending
// the step is recorded as written and the next one is given.
shared_state* shared = nullptr;
int cur = 0;
bool reference = false;
uint64_t ref[NSTEPS + 1][ROWS];
bool ref_changed[NSTEPS + 1][ROWS];
std::string failure;

void record(int step) {
    for (int r = 0; r < ROWS; ++r) {
        ref[step][r] = digest(r);
        ref_changed[step][r] = undo_changed(r);
    }
}

int driver() {
    if (reference && undo_in_step() && failure.empty())
        failure = "step " + std::to_string(cur) + " did not end its command: " + lstmsg;
    if (recovery_pending()) return 0;  // an idle moment: the copies are written
    if (reference) record(cur);
    shared->written = cur;
    if (cur == NSTEPS) {
        if (reference) return K_ESC;
        usleep(1000);
        return 0;
    }
    ++cur;
    shared->started = cur;
    script_text(steps[cur - 1]);
    return 0;
}

std::string data_dir;

void write_inputs(const std::string& dir) {
    fresh_start();
    put_signal(1, 20000, 2, 16000, 16, 0, [](long i, int j) { return static_cast<int>((i * 13 + j * 7000) % 30000) - 15000; });
    ASSERT_EQ(savefile_wav(sig[aw], aw, (dir + "/a.wav").c_str(), 0, 20000), 1);
    put_signal(1, 1L << 20, 1, 16000, 16, 0, [](long i, int) { return static_cast<int>((i * 31) % 50000) - 25000; });
    ASSERT_EQ(savefile_wav(sig[aw], aw, (dir + "/big.wav").c_str(), 0, 1L << 20), 1);
}

// A run of the session in a directory of its own (its inputs linked in).
void session(const std::string& run) {
    mkdir(run.c_str(), 0700);
    for (const char* n : {"a.wav", "big.wav"}) {
        unlink((run + "/" + n).c_str());
        ASSERT_EQ(link((data_dir + "/" + n).c_str(), (run + "/" + n).c_str()), 0);
    }
    ASSERT_EQ(chdir(run.c_str()), 0);
    setenv("TAMRO_RECOVERY", (run + "/rec").c_str(), 1);
    fresh_start();
    maxframes = 1 << 21;
    siginfmsg = 0;
    chaw(1);
    loadfile("a.wav", 0);
    lsw = 2;
    showall();
    siginfmsg = 1;
    undo_clear();
    recovery_start();
    cur = 0;
    shared->started = 0;
    shared->written = -1;
    script_on_end(driver);
    while (!thru && !(reference && cur == NSTEPS && !script_pending() && !recovery_pending())) wave_edit();
}

// The run after the kill: y to the offer, then every signal checked.
int check_recovery(const std::string& run, int written, int started, std::string& why) {
    mkdir(run.c_str(), 0700);  // a kill before the session made it: nothing to recover
    if (chdir(run.c_str()) != 0) {
        why = "no directory " + run;
        return 2;
    }
    setenv("TAMRO_RECOVERY", (run + "/rec").c_str(), 1);
    fresh_start();
    maxframes = 1 << 21;
    script_on_end([]() -> int { return K_ESC; });
    std::string keys = "y\n";
    for (int i = 0; i < 8; ++i) keys += "Space\n";
    script_text(keys);
    recovery_start();
    if (written < 0) written = 0;
    for (int r = 1; r < ROWS; ++r) {
        uint64_t got = digest(r);
        bool ok = false;
        for (int j = written; j <= started && j <= NSTEPS; ++j)
            ok = ok || (ref_changed[j][r] ? got == ref[j][r] : got == 0);
        if (!ok) {
            why = "window " + std::to_string(r) + " matches no step from " + std::to_string(written) + " to " +
                  std::to_string(started);
            return 1;
        }
    }
    return 0;
}

TEST(Kill, EveryChangedSignalComesBackAfterAKill) {
    const char* seed_env = std::getenv("TAMRO_KILL_SEED");
    const char* kills_env = std::getenv("TAMRO_KILLS");
    const unsigned seed = seed_env ? static_cast<unsigned>(std::strtoul(seed_env, nullptr, 10)) : 20261225u;
    const int kills = kills_env ? std::atoi(kills_env) : 300;
    keep_cwd here;
    data_dir = temp_dir("kill");
    write_inputs(data_dir);
    shared = static_cast<shared_state*>(
        mmap(nullptr, sizeof(shared_state), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);

    // The reference: the whole session, its state after every step.
    reference = true;
    auto t0 = std::chrono::steady_clock::now();
    session(data_dir + "/ref");
    const double span_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    reference = false;
    ASSERT_EQ(failure, "");
    ASSERT_EQ(cur, NSTEPS);
    std::printf("session of %d steps: %.1f ms\n", NSTEPS, span_us / 1000);
    // The session does what it says: each window changes where it should.
    EXPECT_TRUE(ref_changed[1][1]);
    EXPECT_TRUE(ref_changed[3][2]);
    EXPECT_NE(ref[4][2], ref[5][2]);
    EXPECT_EQ(ref[5][2], ref[3][2]);
    EXPECT_TRUE(ref_changed[8][3]);
    EXPECT_FALSE(ref_changed[9][3]);
    EXPECT_TRUE(ref_changed[10][3]);
    EXPECT_FALSE(ref_changed[13][3]);
    EXPECT_EQ(ref[12][1], ref[10][1]);
    EXPECT_NE(ref[16][1], ref[15][1]);

    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> when(0.0, span_us * 1.2 + 2000.0);
    int bad = 0;
    std::set<int> written_seen;
    for (int k = 0; k < kills && bad < 5; ++k) {
        const long delay = static_cast<long>(when(rng));
        const std::string run = data_dir + "/k" + std::to_string(k);
        shared->started = 0;
        shared->written = -1;
        std::fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            session(run);
            _exit(0);
        }
        usleep(static_cast<useconds_t>(delay));
        kill(child, SIGKILL);
        int st = 0;
        waitpid(child, &st, 0);
        const int written = shared->written, started = shared->started;
        written_seen.insert(written);
        pid_t checker = fork();
        ASSERT_GE(checker, 0);
        if (checker == 0) {
            std::string why;
            int r = check_recovery(run, written, started, why);
            if (r) std::fprintf(stderr, "%s\n", why.c_str());
            std::fflush(nullptr);
            _exit(r);
        }
        waitpid(checker, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            ++bad;
            ADD_FAILURE() << "seed " << seed << ", kill " << k << " after " << delay << " us (steps " << written
                          << ".." << started << ")";
        }
        std::string cmd = "rm -rf '" + run + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    // The kills landed all through the session, not only at its ends.
    EXPECT_GE(written_seen.size(), static_cast<std::size_t>(NSTEPS / 2)) << "steps reached by the kills";
    munmap(shared, sizeof(shared_state));
}

}  // namespace
