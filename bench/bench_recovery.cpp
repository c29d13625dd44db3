// What the recovery copies cost.
//
// 1. A cut of 3000 frames from a loaded 2^27-frame signal, then the idle
//    moment: the bytes written to the recovery journal against the bytes of
//    the change (3000 frames of 2 bytes; target at most 4 x), and the cut's
//    own time with the copies kept against the same cut with them off
//    (target at most 1.1 x), each the median of several cuts in this run.
// 2. A cursor step during the recovery write of a 2^26-frame change: each
//    idle slice of the write, then the step, timed together (a key that
//    comes during a slice waits for it); the worst of them against 20 ms and
//    as a ratio to the same step with no write under way.
//
// Run: build/bench_recovery [directory for the files, default /tmp]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/keycodes.h"
#include "platform/script.h"
#include "shell/recovery.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"

namespace {

using clk = std::chrono::steady_clock;
double ms(clk::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void fill_signal(long n) {
    sigrec& r = sig[1];
    r.nsamp = 0;
    r.nchan = 1;
    if (!sigsize(1, n, 1)) {
        std::fprintf(stderr, "no memory for %ld frames\n", n);
        std::exit(1);
    }
    r.nsamp = static_cast<int32_t>(n);
    r.bits = 16;
    r.adrate = r.darate = 16000;
    uint32_t x = 12345;
    for (long i = 0; i <= n; i++) {
        x = x * 1103515245u + 12345u;
        r.data[i] = static_cast<int16_t>(x >> 16);
    }
}

// The command loop over keys until they are used up.
void run(const char* keys) {
    script_text(keys);
    do wave_edit();
    while (script_pending());
}

int esc() { return K_ESC; }

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = std::string(argc > 1 ? argv[1] : "/tmp") + "/tamro-bench-recovery-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    setenv("TAMRO_RECOVERY", (dir + "/rec").c_str(), 1);
    setenv("TAMRO_UNDO_MB", "256", 1);
    int status = 0;

    // 1. The cut.
    bench_screen();
    script_on_end(esc);
    maxframes = MAXFRAMES_TOP;
    const long n = MAXFRAMES_TOP;
    const std::string path = dir + "/long.wav";
    fill_signal(n);
    if (savefile_wav(sig[aw], aw, path.c_str(), 0, n) != 1) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    sigdel(1);
    siginfmsg = 0;
    aw = 1;
    lsw = 1;
    loadfile(path.c_str(), 0);
    undo_clear();
    if (sig[1].nsamp != n) {
        std::fprintf(stderr, "the load gave %d frames\n", sig[1].nsamp);
        return 1;
    }
    sig[1].mark[0] = static_cast<int32_t>(n / 2);
    sig[1].mark[1] = static_cast<int32_t>(n / 2 + 3000);
    std::vector<double> on, off;
    std::vector<long long> bytes;
    for (int rep = 0; rep < 7; ++rep) {
        for (bool keep : {true, false}) {
            if (keep) {
                recovery_start();
                while (recovery_idle()) {
                }  // the loaded file's hash, before the cut
            } else {
                reset_recovery();
            }
            const long long before = recovery_bytes_written();
            auto t0 = clk::now();
            run("E\nT\nA\nB\n");
            const double t = ms(clk::now() - t0);
            (keep ? on : off).push_back(t);
            if (keep) {
                while (recovery_idle()) {
                }
                bytes.push_back(recovery_bytes_written() - before);
            }
            run("C-z\n");  // the frames back, for the next cut
            if (keep)
                while (recovery_idle()) {
                }
            recovery_end(true);
        }
    }
    const double change = 3000.0 * 2;
    const long long most = *std::max_element(bytes.begin(), bytes.end());
    const double ratio_bytes = most / change, ratio_time = median(on) / median(off);
    std::printf("cut of 3000 frames from %ld frames:\n", n);
    std::printf("  recovery bytes written %lld for %.0f bytes of change: %.2f x (target <= 4) %s\n", most, change,
                ratio_bytes, ratio_bytes <= 4 ? "ok" : "MISSED");
    std::printf("  cut %.2f ms with copies, %.2f ms without (medians of %zu): %.3f x (target <= 1.1) %s\n",
                median(on), median(off), on.size(), ratio_time, ratio_time <= 1.1 ? "ok" : "MISSED");
    if (ratio_bytes > 4 || ratio_time > 1.1) status = 1;

    // 2. Cursor steps during the write of a 2^26-frame change.
    bench_screen();
    script_on_end(esc);
    maxframes = MAXFRAMES_TOP;
    const long m = 1L << 26;
    fill_signal(m);
    aw = 1;
    lsw = 1;
    showall();
    recovery_start();
    std::vector<double> plain;
    for (int i = 0; i < 50; ++i) {
        auto t0 = clk::now();
        run(i % 2 ? "Left\n" : "Right\n");
        plain.push_back(ms(clk::now() - t0));
    }
    run("M\nI\nHome\nEnd\n");  // every frame changed: 128 MB to write
    double worst = 0;
    int slices = 0;
    bool more = true;
    while (more) {
        auto t0 = clk::now();
        more = recovery_idle();
        run(slices % 2 ? "Left\n" : "Right\n");
        worst = std::max(worst, ms(clk::now() - t0));
        ++slices;
    }
    const double ref = median(plain);
    std::printf("cursor step during the write of a %ld-frame change (%d slices):\n", m, slices);
    std::printf("  worst %.2f ms (target <= 20) %s; a step with no write %.3f ms: %.1f x\n", worst,
                worst <= 20 ? "ok" : "MISSED", ref, worst / ref);
    if (worst > 20) status = 1;
    recovery_end(true);

    unlink(path.c_str());
    rmdir((dir + "/rec").c_str());
    rmdir(dir.c_str());
    return status;
}
