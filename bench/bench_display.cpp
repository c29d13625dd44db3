// Display speed: a window redraw with a view of 2^20 frames against one of
// 1000 frames, a screen of five such windows, a Right-key step of the cursor
// and a scroll-mode page step and cursor step.  Run: build/bench_display
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <cstdlib>

#include "display/showwave.h"
#include "display/view.h"
#include "display/window.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

void start() {
    bench_screen();
    fsw = 1;
    lsw = 5;
    aw = 1;
}

// Entry row: n frames of a 16-bit mono signal that uses the whole range.
void fill(int row, long n) {
    sig[row].nsamp = 0;
    sig[row].nchan = 1;
    sigsize(row, n, 1);
    sigrec& r = sig[row];
    r.nsamp = static_cast<int32_t>(n);
    r.adrate = r.darate = 16000;
    r.bits = 16;
    r.zero = 0;
    uint32_t x = 12345;
    for (long i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        r.data[i] = static_cast<int16_t>(x >> 16);
    }
    r.data[n] = 0;
    win[row].vstart = 0;
    win[row].vend = static_cast<int32_t>(n);
}

void BM_showwindow(benchmark::State& st) {
    start();
    fill(1, MAXFRAMES);
    win[1].vstart = 0;
    win[1].vend = static_cast<int32_t>(st.range(0));
    showall();
    for (auto _ : st) showwindow(1);
    st.counters["frames"] = static_cast<double>(st.range(0));
}
// Views of the same 2^20-frame signal at every zoom: 1000 frames (the
// reference), just past two frames a column, the ranges where partial
// blocks or whole groups dominate, and the whole signal.
BENCHMARK(BM_showwindow)
    ->Arg(1000)->Arg(1300)->Arg(20000)->Arg(81000)->Arg(300000)->Arg(700001)->Arg(MAXFRAMES)
    ->Unit(benchmark::kMicrosecond);

void BM_five_windows(benchmark::State& st) {
    start();
    for (int w = 1; w <= 5; w++) fill(w, MAXFRAMES);
    showall();
    for (auto _ : st) showall();
}
BENCHMARK(BM_five_windows)->Unit(benchmark::kMicrosecond);

// What the command loop does for Right on a view of 2^20 frames: the step is
// the frames per column, then goto_samp and the scroll box.
void BM_right_step(benchmark::State& st) {
    start();
    fill(1, MAXFRAMES);
    showall();
    scrollbox = 1;
    int a = MAXFRAMES / scrp1;
    curspnt = 1000;
    for (auto _ : st) {
        if (curspnt + a > MAXFRAMES) curspnt = 0;
        goto_samp(static_cast<long>(curspnt) + a);
        showscrollbox(aw);
    }
}
BENCHMARK(BM_right_step)->Unit(benchmark::kMicrosecond);

// PgDn and PgUp in turn in scroll mode: each shifts half the screen and draws
// the other half.
void BM_scroll_page(benchmark::State& st) {
    start();
    fill(1, MAXFRAMES);
    showall();
    curspnt = 500000;
    sm_enter(1);
    sm_settle();
    bool down = true;
    for (auto _ : st) {
        sm_command(down ? K_PGDN : K_PGUP);
        sm_after();
        sm_settle();
        down = !down;
    }
    window_edit();
}
BENCHMARK(BM_scroll_page)->Unit(benchmark::kMicrosecond);



// Right and Left in turn in scroll mode: the cursor line and the readout.
void BM_scroll_cursor(benchmark::State& st) {
    start();
    fill(1, MAXFRAMES);
    showall();
    curspnt = 500000;
    sm_enter(1);
    sm_settle();
    bool right = true;
    for (auto _ : st) {
        sm_command(right ? K_RIGHT : K_LEFT);
        sm_after();
        sm_settle();
        right = !right;
    }
    window_edit();
}
BENCHMARK(BM_scroll_cursor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
