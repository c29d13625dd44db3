// Spectrogram speed against the waveform of the same view, in one run: a
// window (alone on the screen, 633 columns) with a view of 2^20 frames drawn
// as its waveform, as a wideband and as a narrowband spectrogram computed
// anew, and copied from the kept image; five such windows; a scroll-mode
// page step.  Run: build/bench_spectrogram
//
// Each computing iteration moves the view by one frame, so every column's
// frames change and the whole image is computed again.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <cstdlib>

#include "analysis/spectrogram.h"
#include "display/showwave.h"
#include "display/window.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

void start(int windows) {
    bench_screen();
    fsw = 1;
    lsw = windows;
    aw = 1;
}

// Entry row: 2^20 frames of a 16-bit mono signal at 10 kHz, noise over a
// buzz, so every column has something to show.
void fill(int row) {
    const long n = MAXFRAMES;
    sig[row].nsamp = 0;
    sig[row].nchan = 1;
    sigsize(row, n, 1);
    sigrec& r = sig[row];
    r.nsamp = static_cast<int32_t>(n);
    r.adrate = r.darate = 10000;
    r.bits = 16;
    r.zero = 0;
    uint32_t x = 12345;
    for (long i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        r.data[i] = static_cast<int16_t>(static_cast<int>(x >> 20) - 2048 + ((i % 83) < 5 ? 12000 : 0));
    }
    r.data[n] = 0;
    win[row].vstart = 0;
    win[row].vend = static_cast<int32_t>(n);
}

// Moves window w's view by one frame, back and forth.
void nudge(int w, long k) {
    win[w].vstart = static_cast<int32_t>(k & 1);
    win[w].vend = static_cast<int32_t>(MAXFRAMES - (k & 1));
}

// Arg: 0 the waveform, 1 wideband, 2 narrowband.
void BM_window(benchmark::State& st) {
    start(1);
    fill(1);
    spg_on[1] = st.range(0) > 0;
    spg_narrow[1] = st.range(0) == 2;
    showall();
    long k = 0;
    for (auto _ : st) {
        nudge(1, ++k);
        showwindow(1);
    }
}
BENCHMARK(BM_window)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A redraw of an unchanged spectrogram window: the kept image is copied.
void BM_window_kept(benchmark::State& st) {
    start(1);
    fill(1);
    spg_on[1] = 1;
    showall();
    for (auto _ : st) showwindow(1);
}
BENCHMARK(BM_window_kept)->Unit(benchmark::kMillisecond);

// Five windows of 2^20 frames each, all computed anew.
void BM_five_windows(benchmark::State& st) {
    start(5);
    for (int w = 1; w <= 5; ++w) {
        fill(w);
        spg_on[w] = st.range(0) > 0;
        spg_narrow[w] = st.range(0) == 2;
    }
    showall();
    long k = 0;
    for (auto _ : st) {
        ++k;
        for (int w = 1; w <= 5; ++w) nudge(w, k);
        showall();
    }
}
BENCHMARK(BM_five_windows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A scroll-mode page step (PgDn, then PgUp back) on the signal above.
void BM_scroll_page(benchmark::State& st) {
    start(1);
    fill(1);
    spg_on[1] = st.range(0) > 0;
    spg_narrow[1] = st.range(0) == 2;
    showall();
    curspnt = 400000;
    scroff = 320;
    sm_enter(1);
    sm_settle();
    int keyc = K_PGDN;
    for (auto _ : st) {
        sm_command(keyc);
        sm_after();
        sm_settle();
        keyc = keyc == K_PGDN ? K_PGUP : K_PGDN;
    }
    window_edit();
}
BENCHMARK(BM_scroll_page)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
