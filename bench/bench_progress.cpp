// What showing progress costs long work: each piece of work timed with the
// screen's progress hook installed (the message line drawn, Esc looked for,
// on the headless screen) against the same work without it, in the same
// run, alternating, best of several runs.  The target is a ratio under
// 1.01.  Run: build/bench_progress
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "analysis/rfft.h"
#include "bench_util.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/keycodes.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "signal/report.h"
#include "ui/progress.h"

namespace {

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best time of each side over `runs` alternating runs; prints the ratio.
bool compare(const char* what, int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    double plain = 1e30, shown = 1e30;
    for (int r = 0; r < runs; ++r) {
        for (int side = 0; side < 2; ++side) {
            if (side) set_progress(progress_screen, progress_screen_done);
            else set_progress(nullptr, nullptr);
            prepare();
            const double t = seconds(work);
            progress_done();
            (side ? shown : plain) = std::min(side ? shown : plain, t);
        }
    }
    const double ratio = shown / plain;
    std::printf("%-44s without %8.3f s   with progress %8.3f s   ratio %.4f %s\n", what, plain, shown, ratio,
                ratio < 1.01 ? "(under 1 %)" : "(OVER 1 %)");
    return ratio < 1.01;
}

}  // namespace

int main() {
    bench_screen();
    script_on_end([] { return int(K_ESC); });  // a message's wait is answered at once
    bool ok = true;

    // The in-place schedule (above 2^24 points) and the fast one.
    for (int m : {22, 26}) {
        const int64_t n = int64_t(1) << m;
        std::vector<float> in(static_cast<size_t>(n)), x(static_cast<size_t>(n) + 2);
        for (int64_t i = 0; i < n; ++i) in[size_t(i)] = float(std::sin(0.37 * double(i)));
        const rfft_progress pr{"FOURIER TRANSFORM", 0, 1};
        bool with = false;
        char what[64];
        std::snprintf(what, sizeof what, "rfft of 2^%d points", m);
        double plain = 1e30, shown = 1e30;
        for (int r = 0; r < 7; ++r) {
            for (int side = 0; side < 2; ++side) {
                with = side == 1;
                set_progress(progress_screen, progress_screen_done);
                std::copy(in.begin(), in.end(), x.begin());
                const double t = seconds([&] { rfft(x.data(), n, with ? &pr : nullptr); });
                progress_done();
                (with ? shown : plain) = std::min(with ? shown : plain, t);
            }
        }
        const double ratio = shown / plain;
        std::printf("%-44s without %8.3f s   with progress %8.3f s   ratio %.4f %s\n", what, plain, shown, ratio,
                    ratio < 1.01 ? "(under 1 %)" : "(OVER 1 %)");
        ok = ok && ratio < 1.01;
    }

    // A save and a load of 2^27 mono frames (256 MB) through the common
    // sample writer and reader.
    maxframes = MAXFRAMES_TOP;
    const long n = MAXFRAMES_TOP;
    aw = 1;
    sig[1].nsamp = 0;
    sig[1].nchan = 1;
    if (!sigsize(1, n, 1)) return 2;
    for (long i = 0; i <= n; ++i) sig[1].data[size_t(i)] = int16_t((i * 7919) % 65536 - 32768);
    sig[1].nsamp = int32_t(n);
    sig[1].adrate = sig[1].darate = 16000;
    char dir[] = "/tmp/tamro_bench_progressXXXXXX";
    if (!mkdtemp(dir)) return 2;
    const std::string path = std::string(dir) + "/long.wav";
    // Each save writes a new file (the old one removed before the timing).
    ok = compare("save of 2^27 frames (WAV)", 5, [&] { aw = 1; std::remove(path.c_str()); },
                 [&] { savefile_wav(sig[aw], aw, path.c_str(), 0, n); }) && ok;
    siginfmsg = 0;
    ok = compare("load of 2^27 frames (WAV)", 5, [] { aw = 2; sig[2].nsamp = 0; },
                 [&] { loadfile(path.c_str(), 0); }) && ok;
    if (sig[2].nsamp != n) {
        std::printf("the load did not read the whole file (%d frames)\n", sig[2].nsamp);
        ok = false;
    }
    std::remove(path.c_str());
    rmdir(dir);
    return ok ? 0 : 1;
}
