// A 60-minute 16 kHz mono recording (57,600,000 frames, 115.2 MB of
// samples) with TAMRO_MAXFRAMES at 2^27: its load against a memcpy of its
// bytes, a redraw of the whole view against one of 1000 frames, a cursor
// step, zoom and pan, Cut, Paste and the undo of a Cut of 1 s in the middle
// against a memmove of the signal's bytes, and the peak memory of a load
// and an edit against the bytes of the samples (the counters peak_MB and
// samples_MB; peak is the high-water mark above the process before the
// load), also of the load alone (BM_peak_load) and of five windows of
// 2^20 frames each (BM_peak_five_windows).  Run: build/bench_long
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "display/view.h"
#include "display/window.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

constexpr long N = 57600000;   // frames: 3600 s at 16 kHz
constexpr long SECOND = 16000;
constexpr double BYTES = 2.0 * N;

void start() {
    setenv("TAMRO_MAXFRAMES", "134217728", 1);
    sig_free_all();
    bench_screen();
    fsw = 1;
    lsw = 5;
    aw = 1;
}

// Entry 1: the recording, every sample different, the whole of it in view;
// marks A and B around 1 s in the middle.
void fill() {
    sig[1].nsamp = 0;
    sig[1].nchan = 1;
    sigsize(1, N, 1);
    sigrec& r = sig[1];
    r.nsamp = static_cast<int32_t>(N);
    r.adrate = r.darate = 16000;
    r.bits = 16;
    r.zero = 0;
    uint32_t x = 12345;
    for (long i = 0; i < N; i++) {
        x = x * 1103515245u + 12345u;
        r.data[i] = static_cast<int16_t>(x >> 16);
    }
    r.data[N] = 0;
    r.mark[0] = static_cast<int32_t>(N / 2);
    r.mark[1] = static_cast<int32_t>(N / 2 + SECOND);
    r.mark[MK_HOME] = 0;
    r.mark[MK_END] = static_cast<int32_t>(N);
    win[1].vstart = 0;
    win[1].vend = static_cast<int32_t>(N);
}

// The recording as a WAV file, written once.
const std::string& wavfile() {
    static std::string path;
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() / ("tamro-bench-long-" + std::to_string(getpid()) + ".wav")).string();
        start();
        fill();
        savefile_wav(sig[aw], aw, path.c_str(), 0, N);
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

long status_kb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t k = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, k, key) == 0) return std::strtol(line.c_str() + k + 1, nullptr, 10);
    return -1;
}
// Resets the high-water mark of the resident memory to the present size.
void reset_peak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// References: the signal's bytes copied and moved once.
void BM_memcpy_signal(benchmark::State& st) {
    std::vector<int16_t> a(N + 1, 1), b(N + 1, 2);
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), sizeof(int16_t) * (N + 1));
        benchmark::DoNotOptimize(b.data());
    }
    st.counters["MB"] = BYTES / 1e6;
}
BENCHMARK(BM_memcpy_signal)->Unit(benchmark::kMillisecond);

void BM_memmove_signal(benchmark::State& st) {
    std::vector<int16_t> a(N + SECOND + 1, 1);
    bool up = true;
    for (auto _ : st) {
        if (up) std::memmove(a.data() + SECOND, a.data(), sizeof(int16_t) * N);
        else std::memmove(a.data(), a.data() + SECOND, sizeof(int16_t) * N);
        up = !up;
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_memmove_signal)->Unit(benchmark::kMillisecond);

// A load into an empty window: the buffer is new each time (as for a first
// load), the file is in the page cache; the load draws the signal too.
void BM_load_wav(benchmark::State& st) {
    const std::string& p = wavfile();
    start();
    for (auto _ : st) {
        st.PauseTiming();
        sigdel(1);
        sig[1].data.reset();
        sig[1].datalen = 0;
        aw = 1;
        st.ResumeTiming();
        loadfile(p.c_str(), 0);
        benchmark::DoNotOptimize(sig[1].data[N - 1]);
    }
    if (sig[1].nsamp != N) st.SkipWithError("the recording did not load whole");
}
BENCHMARK(BM_load_wav)->Unit(benchmark::kMillisecond);

// A redraw of the window with a view of v frames (the whole recording, or
// 1000 frames as the reference), its summary built.
void BM_redraw(benchmark::State& st) {
    start();
    fill();
    win[1].vstart = 0;
    win[1].vend = static_cast<int32_t>(st.range(0));
    showall();
    for (auto _ : st) showwindow(1);
    st.counters["frames"] = static_cast<double>(st.range(0));
}
BENCHMARK(BM_redraw)->Arg(1000)->Arg(N)->Unit(benchmark::kMicrosecond);

// Right on the whole view: the step of one column, goto_samp and the box.
void BM_cursor_step(benchmark::State& st) {
    start();
    fill();
    showall();
    scrollbox = 1;
    int a = static_cast<int>(N / scrp1);
    curspnt = 1000;
    for (auto _ : st) {
        if (curspnt + a > N) curspnt = 0;
        goto_samp(static_cast<long>(curspnt) + a);
        showscrollbox(aw);
    }
}
BENCHMARK(BM_cursor_step)->Unit(benchmark::kMicrosecond);

// Zoom in and out in turn, and pan right and left in turn, from the whole view
// (each redraws the window).
void BM_zoom(benchmark::State& st) {
    start();
    fill();
    showall();
    curspnt = static_cast<int>(N / 3);
    bool in = true;
    for (auto _ : st) {
        if (in) zoom_in();
        else zoom_out();
        in = !in;
    }
}
BENCHMARK(BM_zoom)->Unit(benchmark::kMicrosecond);

void BM_pan(benchmark::State& st) {
    start();
    fill();
    showall();
    zoom_in();
    bool right = true;
    for (auto _ : st) {
        if (right) pan_right();
        else pan_left();
        right = !right;
    }
}
BENCHMARK(BM_pan)->Unit(benchmark::kMicrosecond);

// Cut of A..B (1 s in the middle) as the command does it: one undo step, the
// clip and the signal.  Paste puts the clip back in front of B (the cut
// dropped A and moved B to where it was).
void cut() {
    undo_scope u("Cut", 1);
    undo_keep_all(clpwin);
    undo_keep_marks(1, 0, 1);
    if (saveseg(clpwin, 0, 1)) delewave(1, 0, 1);
}
void paste() {
    undo_scope u("Paste", 1);
    undo_keep_marks(1, 1, 1);
    nsrtwave(clpwin, 0, 1);  // in front of B, where the cut was; A marks it again
}

void BM_cut_1s(benchmark::State& st) {
    start();
    fill();
    showall();
    for (auto _ : st) {
        cut();
        st.PauseTiming();
        paste();
        st.ResumeTiming();
    }
    if (sig[1].nsamp != N) st.SkipWithError("length changed");
}
BENCHMARK(BM_cut_1s)->Unit(benchmark::kMillisecond);

void BM_paste_1s(benchmark::State& st) {
    start();
    fill();
    showall();
    for (auto _ : st) {
        st.PauseTiming();
        cut();
        st.ResumeTiming();
        paste();
    }
    if (sig[1].nsamp != N) st.SkipWithError("length changed");
}
BENCHMARK(BM_paste_1s)->Unit(benchmark::kMillisecond);

void BM_undo_cut_1s(benchmark::State& st) {
    start();
    fill();
    showall();
    cut();
    int w;
    long a;
    char m[96];
    for (auto _ : st) {
        undo_back(&w, &a, m, sizeof m);
        st.PauseTiming();
        undo_forward(&w, &a, m, sizeof m);
        st.ResumeTiming();
    }
    if (sig[1].nsamp != N - SECOND) st.SkipWithError("the redo did not cut again");
}
BENCHMARK(BM_undo_cut_1s)->Unit(benchmark::kMillisecond);

// Peak resident memory of the load alone into an empty window, above what
// the process held before it, against the bytes of the samples.
void BM_peak_load(benchmark::State& st) {
    const std::string& p = wavfile();
    for (auto _ : st) {
        start();
        sig_free_all();
        reset_peak();
        long before = status_kb("VmRSS:");
        loadfile(p.c_str(), 0);
        long peak = status_kb("VmHWM:");
        if (sig[1].nsamp != N) st.SkipWithError("the recording did not load whole");
        st.counters["peak_MB"] = (peak - before) * 1024.0 / 1e6;
        st.counters["samples_MB"] = BYTES / 1e6;
        st.counters["ratio"] = (peak - before) * 1024.0 / BYTES;
    }
}
BENCHMARK(BM_peak_load)->Iterations(1)->Unit(benchmark::kMillisecond);

// Peak resident memory of five windows, each loaded with a file of 2^20
// frames (the first 2^20 of the recording), above what the process held
// before the first load, against the bytes of the five signals.
void BM_peak_five_windows(benchmark::State& st) {
    constexpr long M = 1L << 20;
    static std::string path;
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() / ("tamro-bench-five-" + std::to_string(getpid()) + ".wav"))
                   .string();
        start();
        fill();
        savefile_wav(sig[aw], aw, path.c_str(), 0, M);
        std::atexit([] { std::remove(path.c_str()); });
    }
    for (auto _ : st) {
        start();
        sig_free_all();
        reset_peak();
        long before = status_kb("VmRSS:");
        for (int w = 1; w <= 5; w++) {
            aw = w;
            loadfile(path.c_str(), 0);
            if (sig[w].nsamp != M) st.SkipWithError("a window did not load whole");
        }
        long peak = status_kb("VmHWM:");
        st.counters["peak_MB"] = (peak - before) * 1024.0 / 1e6;
        st.counters["samples_MB"] = 5 * 2.0 * M / 1e6;
        st.counters["ratio"] = (peak - before) * 1024.0 / (5 * 2.0 * M);
    }
}
BENCHMARK(BM_peak_five_windows)->Iterations(1)->Unit(benchmark::kMillisecond);

// Peak resident memory of a load into an empty window followed by a Cut, a
// Paste, an undo and a redo, above what the process held before the load.
void BM_peak_memory(benchmark::State& st) {
    const std::string& p = wavfile();
    for (auto _ : st) {
        start();
        sig_free_all();
        reset_peak();
        long before = status_kb("VmRSS:");
        loadfile(p.c_str(), 0);
        sig[1].mark[0] = static_cast<int32_t>(N / 2);
        sig[1].mark[1] = static_cast<int32_t>(N / 2 + SECOND);
        showall();
        cut();
        paste();
        int w;
        long a;
        char m[96];
        undo_back(&w, &a, m, sizeof m);
        undo_forward(&w, &a, m, sizeof m);
        long peak = status_kb("VmHWM:");
        if (sig[1].nsamp != N || std::strstr(m, "Paste") == nullptr) st.SkipWithError(m);
        st.counters["peak_MB"] = (peak - before) * 1024.0 / 1e6;
        st.counters["samples_MB"] = BYTES / 1e6;
        st.counters["ratio"] = (peak - before) * 1024.0 / BYTES;
    }
}
BENCHMARK(BM_peak_memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
