// Drawing costs: a waveform of any length should cost about one bar per
// column, and moving the XOR cursor should cost two short lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "ui/g_grx.h"

namespace {

void open_screen() {
    setenv("TAMRO_VIDEO", "headless", 1);
    static bool done = false;
    if (!done && g_init() != 0) std::abort();
    done = true;
}

void BM_DrawWave(benchmark::State& st) {
    open_screen();
    std::vector<int16_t> d(size_t(st.range(0)));
    for (size_t i = 0; i < d.size(); ++i) d[i] = int16_t((i * 7919) % 65536 - 32768);
    for (auto _ : st) g_drawwave(d.data(), long(d.size()), 1, 636, 200, 2, 200, 65536, 0, 15);
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_DrawWave)->Arg(1000)->Arg(100000)->Arg(1048576);

void BM_CursorMove(benchmark::State& st) {
    open_screen();
    g_cursor_init(300, 7);
    int x = 0;
    for (auto _ : st) g_cursor_move(x++ % 640, 20);
}
BENCHMARK(BM_CursorMove);

void BM_StatusLineOneDigit(benchmark::State& st) {
    open_screen();
    const char* a = "Cursor at   40.00/500.00 ms, (   320/  4000).  Value =    -12";
    const char* b = "Cursor at   40.12/500.00 ms, (   321/  4000).  Value =    -13";
    for (auto _ : st) {
        g_text_dif(0, 477, b, a);
        g_text_dif(0, 477, a, b);
    }
}
BENCHMARK(BM_StatusLineOneDigit);

}  // namespace

BENCHMARK_MAIN();
