// Analysis command speed, each beside a reference command measured in the
// same run: the FFT command on 2^20 frames padded once (N = 2^21), drawn,
// against copying the same frames into the clip, drawn; a formant
// measurement of 25 ms at 10 kHz against the RMS of the same segment and
// against opening and closing its information box alone; the
// LP error of 2^20 frames at order 12 against the plain copy it starts
// from.  Run: build/bench_analysis
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <cmath>
#include <cstdlib>

#include "analysis/calc.h"
#include "analysis/trans.h"
#include "display/window.h"
#include "platform/script.h"
#include "shell/help.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

int esc() { return K_ESC; }

void start(long n, int rate) {
    bench_screen();
    script_on_end(esc);
    sig[1].nsamp = 0;
    sig[1].nchan = 1;
    sigsize(1, n, 1);
    sigrec& r = sig[1];
    r.nsamp = int32_t(n);
    r.adrate = r.darate = rate;
    r.bits = 16;
    r.zero = 0;
    // Two resonances driven by a pulse train: a signal LPC can model.
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (long i = 0; i < n; i++) {
        const double e = i % 97 == 0 ? 300 : 0;
        const double y = e + 1.84 * y1 - 0.94 * y2;
        const double z = y + 0.9 * z1 - 0.85 * z2;
        y2 = y1, y1 = y, z2 = z1, z1 = z;
        r.data[i] = int16_t(std::lround(std::fmax(-32000, std::fmin(32000, z))));
    }
    r.data[n] = 0;
    blankmarks(1);
    aw = 1;
    fsw = 1;
    lsw = 1;
    showall();
}

void BM_fft_command(benchmark::State& st) {
    start(MAXFRAMES, 10000);
    for (auto _ : st) {
        fsw = 1;
        script_text("*\n");
        calc_ft();
    }
    st.counters["nfft"] = double(2L * sig[0].nsamp);
}
BENCHMARK(BM_fft_command)->Unit(benchmark::kMillisecond);

void BM_copy_command_reference(benchmark::State& st) {
    start(MAXFRAMES, 10000);
    for (auto _ : st) {
        fsw = 1;
        script_text("E\nC\n*\n");
        editquery();
        fsw = 0;
        showall();
    }
}
BENCHMARK(BM_copy_command_reference)->Unit(benchmark::kMillisecond);

void BM_formant_25ms(benchmark::State& st) {
    start(250, 10000);
    for (auto _ : st) {
        script_text("*\nSpace\n");
        calc_formant();
    }
}
BENCHMARK(BM_formant_25ms)->Unit(benchmark::kMicrosecond);

void BM_rms_25ms_reference(benchmark::State& st) {
    start(250, 10000);
    for (auto _ : st) {
        script_text("*\nSpace\n");
        calc_rms();
    }
}
BENCHMARK(BM_rms_25ms_reference)->Unit(benchmark::kMicrosecond);

// The formant command's information box alone (open, close), same size.
void BM_formant_box_reference(benchmark::State& st) {
    start(250, 10000);
    for (auto _ : st) {
        if (ib_open(42 * ch_wd, 16 * ln_sp) == 0) ib_close();
    }
}
BENCHMARK(BM_formant_box_reference)->Unit(benchmark::kMicrosecond);

void BM_lp_error(benchmark::State& st) {
    start(MAXFRAMES, 10000);
    for (auto _ : st) {
        script_text("text 12\nEnter\n");
        lpeseg();
    }
}
BENCHMARK(BM_lp_error)->Unit(benchmark::kMillisecond);

void BM_copy_whole_reference(benchmark::State& st) {
    start(MAXFRAMES, 10000);
    for (auto _ : st) {
        sigdel(clpwin);
        copy_rate(clpwin, aw);
        saveseg(clpwin, MK_HOME, MK_END);
        showwindow(clpwin);
    }
}
BENCHMARK(BM_copy_whole_reference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
