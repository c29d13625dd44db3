// Undo speed on a signal of 2^20 frames: one undo and one redo of a Cut of
// 3000 frames and of a change to every sample, and the cost of recording
// such steps, against a plain copy of the whole signal (the reference,
// measured in the same run).  Run: build/bench_undo
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"
#include "display/window.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

constexpr long N = MAXFRAMES - 3000;  // room to paste the cut back in

void start() {
    bench_screen();
    aw = 1;
    undo_set_budget(256LL << 20);
    sig[1].nsamp = 0;
    sig[1].nchan = 1;
    sigsize(1, N, 1);
    sigrec& r = sig[1];
    r.nsamp = static_cast<int32_t>(N);
    r.bits = 16;
    uint32_t x = 12345;
    for (long i = 0; i <= N; i++) {
        x = x * 1103515245u + 12345u;
        r.data[i] = static_cast<int16_t>(x >> 16);
    }
    r.mark[0] = 500000;
    r.mark[1] = 503000;
    r.mark[MK_HOME] = 0;
    r.mark[MK_END] = static_cast<int32_t>(N);
}

void undo_redo(benchmark::State& state) {
    int w;
    long a;
    char m[96];
    for (auto _ : state) {
        undo_back(&w, &a, m, sizeof m);
        undo_forward(&w, &a, m, sizeof m);
        benchmark::DoNotOptimize(sig[1].data[0]);
    }
}

// Reference: copying the whole signal once.
void BM_CopySignal(benchmark::State& state) {
    start();
    std::vector<int16_t> to(N + 1);
    for (auto _ : state) {
        std::memcpy(to.data(), sig[1].data.get(), sizeof(int16_t) * (N + 1));
        benchmark::DoNotOptimize(to.data());
    }
}
BENCHMARK(BM_CopySignal)->Unit(benchmark::kMillisecond);

void BM_UndoRedoCut3000(benchmark::State& state) {
    start();
    {
        undo_scope u("Cut", 1);
        undo_keep_all(clpwin);
        undo_keep_marks(1, 0, 1);
        if (saveseg(clpwin, 0, 1)) delewave(1, 0, 1);
    }
    undo_redo(state);
}
BENCHMARK(BM_UndoRedoCut3000)->Unit(benchmark::kMillisecond);

void BM_UndoRedoEverySample(benchmark::State& state) {
    start();
    {
        undo_scope u("Invert", 1);
        undo_keep_all(1);
        for (long i = 0; i < N; i++) sig[1].data[i] = static_cast<int16_t>(-sig[1].data[i]);
    }
    undo_redo(state);
}
BENCHMARK(BM_UndoRedoEverySample)->Unit(benchmark::kMillisecond);

// Recording: the copy made before the change and the comparison after it
// (the last sample changed, so the comparison reads the whole region and
// the step is kept), then the history emptied.
void record(benchmark::State& state, long a, long b) {
    start();
    for (auto _ : state) {
        {
            undo_scope u("Value", 1);
            undo_keep(1, a, b);
            sig[1].data[b - 1] ^= 1;
        }
        undo_clear();
    }
}
void BM_RecordEverySample(benchmark::State& state) { record(state, 0, N); }
BENCHMARK(BM_RecordEverySample)->Unit(benchmark::kMillisecond);
void BM_RecordSegment3000(benchmark::State& state) { record(state, 500000, 503000); }
BENCHMARK(BM_RecordSegment3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
