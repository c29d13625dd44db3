// Spectrogram speed against the waveform of the same view, in one run: a
// window (alone on the screen, 633 columns) with a view of 2^20 frames drawn
// as its waveform, as a wideband and as a narrowband spectrogram computed
// anew, and redrawn unchanged (the waveform from its summary, the
// spectrogram from the kept image); five such windows; a scroll-mode page
// step.  Run: build/bench_spectrogram; the ratios that matter are
// BM_columns/1 and /2 over BM_columns/0 (computing every column; measured
// in pairs as the counter ratio of BM_columns_ratio, with one worker and
// with the default number, the CPUs this run may use up to 8), BM_window
// the same for a pan by one frame, and
// BM_window_kept/1 and /2 over BM_window_kept/0 (an unchanged redraw).
//
// BM_window moves the view by one frame at each iteration: a column of one
// frame is computed again, a column averaged on the signal's grid of hops
// only when its share of the grid changes.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <algorithm>
#include <cstdlib>

#include "display/spgview.h"
#include "display/showwave.h"
#include "display/window.h"
#include "platform/workers.h"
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

// Every column computed anew: the view of 2^20 - 2^12 frames moves by half
// a column and back, so no column keeps the frames it had (the columns
// averaged on the signal's grid of hops included).  Arg: band as above,
// then the workers (0 the default: the CPUs this run may use, up to 8).
void BM_columns(benchmark::State& st) {
    start(1);
    fill(1);
    workers_set(int(st.range(1)));
    spg_on[1] = st.range(0) > 0;
    spg_narrow[1] = st.range(0) == 2;
    const int32_t span = MAXFRAMES - 4096, half = span / (2 * (win[1].x2 - win[1].x1 - 6));
    win[1].vend = span;
    showall();
    long k = 0;
    for (auto _ : st) {
        const int32_t d = (++k & 1) ? half : 0;
        win[1].vstart = d;
        win[1].vend = span + d;
        showwindow(1);
    }
    st.counters["workers"] = workers_count();
    workers_set(0);
}
BENCHMARK(BM_columns)
    ->ArgNames({"band", "workers"})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

// The same as one ratio: alternately the waveform and the spectrogram
// (arg 1 wideband, 2 narrowband; then the workers, 1 or 0 for the
// default) of the view of BM_columns, each moving by half a column and
// back so that every column is computed anew; "ratio" is the median of
// spectrogram / waveform over the pairs.  Each waveform draw follows a
// spectrogram draw and finds the caches cold, so it takes about twice as
// long as in BM_columns/0 and this ratio is lower than BM_columns/1 over
// BM_columns/0 measured apart: report both.
void BM_columns_ratio(benchmark::State& st) {
    start(1);
    fill(1);
    workers_set(int(st.range(1)));
    spg_narrow[1] = st.range(0) == 2;
    const int32_t span = MAXFRAMES - 4096, half = span / (2 * (win[1].x2 - win[1].x1 - 6));
    win[1].vend = span;
    showall();
    long kw = 0, ks = 0;
    auto draw = [&](int on, long& k) {
        const int32_t d = (++k & 1) ? half : 0;
        spg_on[1] = on;
        win[1].vstart = d;
        win[1].vend = span + d;
        showwindow(1);
    };
    bench_ratio(st, [&] { draw(1, ks); }, [&] { draw(0, kw); });
    st.counters["workers"] = workers_count();
    spg_on[1] = 0;
    workers_set(0);
}
BENCHMARK(BM_columns_ratio)
    ->ArgNames({"band", "workers"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Tracks over a maximised spectrogram of a 2^20-frame view (a vowel-like
// buzz through resonances, so that both tracks have something to follow):
// the first draw of spectrogram and tracks against the spectrogram alone,
// each computed anew (the view moves by half a column and back).  Arg: 0
// the spectrogram alone, 1 with the formant track, 2 with the pitch
// contour, 3 with both.  A cursor step afterwards is BM_tracks_cursor.
void fill_vowel(int row) {
    const long n = MAXFRAMES;
    sig[row].nsamp = 0;
    sig[row].nchan = 1;
    sigsize(row, n, 1);
    sigrec& r = sig[row];
    r.nsamp = static_cast<int32_t>(n);
    r.adrate = r.darate = 10000;
    r.bits = 16;
    r.zero = 0;
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    uint32_t u = 99;
    for (long i = 0; i < n; i++) {
        u = u * 1103515245u + 12345u;
        const double e = (i % 83 == 0 ? 3000.0 : 0.0) + (double(u >> 20) - 2048) * 0.02;
        const double y = e + 1.80 * y1 - 0.95 * y2;  // about 700 Hz
        const double z = y + 0.90 * z1 - 0.92 * z2;  // about 1200 Hz
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
        r.data[i] = static_cast<int16_t>(std::clamp(z * 0.5, -32000.0, 32000.0));
    }
    r.data[n] = 0;
}

void BM_tracks(benchmark::State& st) {
    start(1);
    fill_vowel(1);
    maximize = 1;
    spg_on[1] = 1;
    spg_fmt[1] = (st.range(0) & 1) != 0;
    spg_pitch[1] = (st.range(0) & 2) != 0;
    const int32_t span = MAXFRAMES - 4096, half = span / (2 * (win[1].x2 - win[1].x1 - 6));
    win[1].vstart = 0;
    win[1].vend = span;
    showall();
    long k = 0;
    for (auto _ : st) {
        const int32_t d = (++k & 1) ? half : 0;
        win[1].vstart = d;
        win[1].vend = span + d;
        showwindow(1);
    }
}
BENCHMARK(BM_tracks)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// A cursor step over the window of BM_tracks/3: the counters say how many
// track columns it computed and how many track points it drew (both 0).
void BM_tracks_cursor(benchmark::State& st) {
    start(1);
    fill_vowel(1);
    spg_on[1] = spg_fmt[1] = spg_pitch[1] = 1;
    win[1].vstart = 0;
    win[1].vend = MAXFRAMES;
    showall();
    chaw(1);
    const spgcounts before = spg_count;
    long k = 0;
    for (auto _ : st) {
        curspnt = static_cast<int>(400000 + (++k & 1));
        update_cursor();
    }
    st.counters["track_columns"] = double(spg_count.fpoints + spg_count.ppoints - before.fpoints - before.ppoints);
    st.counters["track_points_drawn"] = double(spg_count.drawn - before.drawn);
}
BENCHMARK(BM_tracks_cursor)->Unit(benchmark::kMicrosecond);

// A redraw of an unchanged window (what Ctrl-L does to each window): arg 0
// the waveform, 1 wideband, 2 narrowband, where the kept image is copied.
void BM_window_kept(benchmark::State& st) {
    start(1);
    fill(1);
    spg_on[1] = st.range(0) > 0;
    spg_narrow[1] = st.range(0) == 2;
    showall();
    for (auto _ : st) showwindow(1);
}
BENCHMARK(BM_window_kept)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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
