// What showing progress costs long work: each piece of work timed with the
// screen's progress hook installed (the message line drawn, Esc looked for,
// on the headless screen) against the same work without it, in the same
// run, alternating, the median of several runs; and the calls the work
// makes times the cost of one, over the work's time, which is the figure the
// target (under 1 %) is held to: on a loaded machine the ratio of two
// timings wanders by a few per cent either way (the transforms, timed on
// their own, are held to the ratio).  Run: build/bench_progress
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "analysis/measure.h"
#include "analysis/rfft.h"
#include "analysis/table.h"
#include "display/spgview.h"
#include "bench_util.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/keycodes.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/report.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/progress.h"

namespace {

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The side being timed: with the progress hook (and the measurement's tick),
// or without either.
bool with_progress = false;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The screen's hook, counting its calls.
long hook_calls = 0;
bool counting_hook(std::string_view name, double done) {
    ++hook_calls;
    return progress_screen(name, done);
}

// What one call of the screen's hook costs (the clock read between two
// draws), in seconds: measured once, on a million calls.
double call_cost() {
    static double cost = -1;
    if (cost < 0) {
        set_progress(progress_screen, progress_screen_done);
        constexpr int N = 1000000;
        cost = seconds([] {
                   for (int i = 0; i < N; ++i) progress("COST", i / double(N));
               }) / N;
        progress_done();
    }
    return cost;
}

// What one look for Esc (every PROGRESS_POLL_MS) and one drawing of the line
// (every PROGRESS_DRAW_MS after PROGRESS_FIRST_MS) cost, in seconds.
double poll_cost() {
    static double cost = -1;
    if (cost < 0) cost = seconds([] {
                             for (int i = 0; i < 10000; ++i) chkevent();
                         }) / 10000;
    return cost;
}
double draw_cost() {
    static double cost = -1;
    if (cost < 0) cost = seconds([] {
                             for (int i = 0; i < 1000; ++i) putmsg(progress_text("COST", i / 1000.0).c_str());
                         }) / 1000;
    return cost;
}

// Median time of each side over `runs` alternating runs; prints the ratio
// of the medians, and the share of the work the hook's calls take (calls
// per run times the cost of one call, with the looks for Esc and the
// drawings of the line that time brings, over the time without), which the
// load of a shared machine does not blur.
bool compare(const char* what, int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> plain, shown;
    for (int r = 0; r < runs; ++r) {
        for (int side = 0; side < 2; ++side) {
            if (side) set_progress(counting_hook, progress_screen_done);
            else set_progress(nullptr, nullptr);
            with_progress = side == 1;
            prepare();
            hook_calls = 0;  // the work's calls, not those of its preparation
            const double t = seconds(work);
            progress_done();
            (side ? shown : plain).push_back(t);
        }
    }
    const double p = median(plain), w = median(shown), ratio = w / p;
    const double polls = p * 1000 / PROGRESS_POLL_MS,
                 draws = std::max(0.0, (p * 1000 - PROGRESS_FIRST_MS) / PROGRESS_DRAW_MS);
    const double share = (double(hook_calls) * call_cost() + polls * poll_cost() + draws * draw_cost()) / p;
    std::printf("%-44s without %8.3f s   with progress %8.3f s   ratio %.4f   %ld calls, %.4f %% of the work %s\n",
                what, p, w, ratio, hook_calls, 100 * share, share < 0.01 ? "(under 1 %)" : "(OVER 1 %)");
    return share < 0.01;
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

    // EDIT Paste in place and its undo, on 2^27 mono frames: the work moves
    // the signal's frames after the insertion point, 256 MB.
    maxframes = MAXFRAMES_TOP;
    {
        const long n = MAXFRAMES_TOP - (1L << 20), m = 1L << 20;
        auto fresh = [&] {
            aw = 1;
            for (int row : {0, 1}) {
                const long len = row ? n : m;
                sig[row].nsamp = 0;
                sig[row].nchan = 1;
                if (!sigsize(row, len, 1)) std::exit(2);
                for (long i = 0; i <= len; ++i) sig[row].data[size_t(i)] = int16_t((i * 7919) % 65536 - 32768);
                sig[row].nsamp = int32_t(len);
                sig[row].adrate = sig[row].darate = 16000;
                sig[row].bits = 16;
            }
            sig[1].mark[0] = 1000;
        };
        ok = compare("paste of 2^20 frames into 2^27 (in place)", 15, fresh, [] { nsrtwave(0, -1, 0); }) && ok;
        if (sig[1].nsamp != MAXFRAMES_TOP) {
            std::printf("the paste did not take place (%d frames)\n", sig[1].nsamp);
            ok = false;
        }
        undo_set_budget(512LL << 20);
        auto pasted = [&] {
            undo_clear();
            fresh();
            undo_scope u("Paste", 1);
            undo_keep(1, 1000, 1000);
            nsrtwave(0, -1, 0);
        };
        ok = compare("undo of that paste", 15, pasted, [] {
            int w = 0;
            long a = 0;
            char msg[96];
            undo_back(&w, &a, msg, sizeof msg);
        }) && ok;
        if (sig[1].nsamp != n) {
            std::printf("the undo did not take place (%d frames)\n", sig[1].nsamp);
            ok = false;
        }
        undo_clear();

        // CALCULATE RMS of the 2^27 frames, its two passes in blocks.
        const int16_t* d = sig[1].data.get();
        volatile double sink = 0;
        const meas_tick tick = [](double f) { return progress("RMS", f); };
        ok = compare("RMS of 2^27 frames", 9, [] {}, [&] {
            sink = measure_rms(d, n, 1, 0, with_progress ? tick : meas_tick{}).rms;
        }) && ok;
        (void)sink;
    }

    // CALCULATE Pitch of ten minutes at 16 kHz.
    {
        const long n = 16000L * 600;
        std::vector<int16_t> v(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i) v[size_t(i)] = int16_t(8000 * std::sin(2 * 3.14159265358979 * 140.0 * double(i) / 16000));
        volatile long frames = 0;
        ok = compare("Pitch of 10 minutes", 5, [] {}, [&] {
            frames = measure_pitch(v.data(), n, 1, 0, 16000, 75, 600,
                                   with_progress ? meas_tick([](double f) { return progress("PITCH", f); }) : meas_tick{})
                         .stats.frames;
        }) && ok;
        (void)frames;

        // CALCULATE Table: 2000 intervals of 0.3 s, RMS and formants.
        tier t = tier_new("syll", tier_kind::interval);
        for (int k = 1; k <= 2000; ++k) tier_add(t, k * 0.3, double(n) / 16000);
        for (std::string& l : t.labels) l = "a";
        table_opts o;
        o.what = TB_RMS | TB_FORMANTS;
        const table_signal ts{v.data(), n, 1, 0, 16000};
        volatile size_t bytes = 0;
        ok = compare("Table of 2000 intervals", 9, [] {}, [&] {
            bytes = table_rows("a.wav", t, ts, o, with_progress ? std::function<bool(double)>([](double f) {
                return progress("TABLE", f);
            }) : nullptr).size();
        }) && ok;
        (void)bytes;
    }

    // The spectrogram of a whole view of 2^25 frames (means of 2^20 frames'
    // transforms), every column computed anew.
    {
        const long n = 1L << 25;
        sig[1].nsamp = 0;
        if (!sigsize(1, n, 1)) return 2;
        for (long i = 0; i <= n; ++i) sig[1].data[size_t(i)] = int16_t((i * 7919) % 20000 - 10000);
        sig[1].nsamp = int32_t(n);
        sig[1].nchan = 1;
        sig[1].adrate = sig[1].darate = 16000;
        aw = 1;
        win[1].vstart = 0;
        win[1].vend = int32_t(n);
        ok = compare("spectrogram of a 2^25-frame view", 7, [] {
            reset_spectrogram();
            spg_on[1] = 1;
        }, [] { showwindow(1); }) && ok;
        spg_on[1] = 0;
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
