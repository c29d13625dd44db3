// Analysis command speed, each beside a reference command measured in the
// same run: the FFT command on 2^20 frames padded once (N = 2^21), drawn,
// against copying the same frames into the clip, drawn; a formant
// measurement of 25 ms at 10 kHz against the RMS of the same segment and
// against opening and closing its information box alone; the
// LP error of 2^20 frames at order 12 against the plain copy it starts
// from; the FFT command against the transform alone of its size; the
// formant kernel from the roots against the peak picking it replaced; the
// pitch track of 10 s against Praat's To Pitch (ac) on the same samples;
// a low floor's long autocorrelation by transform against the direct sums.
// BM_fft_command_ratio times the FFT command and the transform alone in
// alternating pairs and reports the median ratio.
// Run: build/bench_analysis --benchmark_enable_random_interleaving=true
//      --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "analysis/calc.h"
#include "analysis/lpc.h"
#include "analysis/measure.h"
#include "analysis/pitch.h"
#include "analysis/rfft.h"
#include "analysis/trans.h"
#include "display/window.h"
#include "files/formats.h"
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

// The transform alone of the FFT command's size (2^20 frames padded once:
// N = 2^21), on the same samples.
void BM_rfft_alone_reference(benchmark::State& st) {
    start(MAXFRAMES, 10000);
    const long N = 2L * MAXFRAMES;
    std::vector<float> x(size_t(N) + 2), y(size_t(N) + 2);
    for (long i = 0; i < MAXFRAMES; ++i) y[size_t(i)] = sig[1].data[i];
    for (auto _ : st) {
        std::copy(y.begin(), y.end(), x.begin());
        rfft(x.data(), N);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_rfft_alone_reference)->Unit(benchmark::kMillisecond);

// The FFT command against the transform alone of its size, timed in
// alternating pairs: the counter "ratio" is the median of command /
// transform.
void BM_fft_command_ratio(benchmark::State& st) {
    start(MAXFRAMES, 10000);
    const long N = 2L * MAXFRAMES;
    std::vector<float> x(size_t(N) + 2), y(size_t(N) + 2);
    for (long i = 0; i < MAXFRAMES; ++i) y[size_t(i)] = sig[1].data[i];
    bench_ratio(
        st,
        [] {
            fsw = 1;
            script_text("*\n");
            calc_ft();
        },
        [&] {
            std::copy(y.begin(), y.end(), x.begin());
            rfft(x.data(), N);
            benchmark::DoNotOptimize(x.data());
        });
}
BENCHMARK(BM_fft_command_ratio)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The formant measurement alone, 25 ms at 10 kHz, order 12: from the roots
// (what CALCULATE Formant does) against the peak picking of the LPC
// spectrum it replaced (autoc, the model spectrum by rfft, findpk).
void BM_formant_roots_kernel(benchmark::State& st) {
    start(250, 10000);
    for (auto _ : st) {
        auto r = measure_formants(sig[1].data.get(), 250, 1, 0, 10000, 12, 1, 1);
        benchmark::DoNotOptimize(r.f.data());
    }
}
BENCHMARK(BM_formant_roots_kernel)->Unit(benchmark::kMicrosecond);

void BM_formant_peaks_reference(benchmark::State& st) {
    start(250, 10000);
    std::vector<float> x(256 + 2);
    float a[13], k[12], r[13], e, fq[25], bw[25];
    for (auto _ : st) {
        get_data(x.data(), sig[1].data.get(), 250, 0, 1, 1);
        autoc(250, x.data(), 12, a, &e, k, r);
        std::fill(x.begin(), x.end(), 0.0f);
        std::copy(a, a + 13, x.begin());
        rfft(x.data(), 256);
        for (long j = 0; j < 128; ++j) {
            const double P = j == 0 ? double(x[0]) * x[0] : double(x[2 * j]) * x[2 * j] + double(x[2 * j + 1]) * x[2 * j + 1];
            x[size_t(j)] = float(P > 0 ? e / P : e);
        }
        benchmark::DoNotOptimize(findpk(x.data(), 128, 10000, fq, bw, 25));
    }
}
BENCHMARK(BM_formant_peaks_reference)->Unit(benchmark::kMicrosecond);

// Pitch track of 10 s at 16 kHz (floor 75, ceiling 600 Hz) of the same
// pulse-driven resonances; its reference is Praat's To Pitch (ac) on the
// same samples, saved as WAV and timed inside Praat by its stopwatch (the
// start of Praat and the reading of the file are not counted).
void BM_pitch_10s_16k(benchmark::State& st) {
    start(160000, 16000);
    for (auto _ : st) {
        auto t = pitch_track(sig[1].data.get(), 160000, 1, 0, 16000, pitch_opts{});
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_pitch_10s_16k)->Unit(benchmark::kMillisecond);

void BM_praat_pitch_reference(benchmark::State& st) {
    start(160000, 16000);
    char dir[] = "/tmp/tamro-bench-praat-XXXXXX";
    if (!mkdtemp(dir)) {
        st.SkipWithError("no temporary directory");
        return;
    }
    const std::string wav = std::string(dir) + "/p.wav", scr = std::string(dir) + "/p.praat";
    savefile_wav(sig[aw], aw, wav.c_str(), 0, 160000);
    if (FILE* f = std::fopen(scr.c_str(), "w")) {
        std::fprintf(f, "s = Read from file: \"%s\"\nstopwatch\np = To Pitch (ac): 0, 75, 15, \"no\", 0.03, 0.45, 0.01, 0.35, 0.14, 600\n"
                        "t = stopwatch\nwriteInfoLine: fixed$(t, 6)\n", wav.c_str());
        std::fclose(f);
    }
    for (auto _ : st) {
        FILE* p = popen(("praat --run " + scr).c_str(), "r");
        double t = -1;
        if (!p || std::fscanf(p, "%lf", &t) != 1) t = -1;
        if (p) pclose(p);
        if (t < 0) {
            st.SkipWithError("praat --run failed (is Praat installed?)");
            break;
        }
        st.SetIterationTime(t);
    }
    std::remove(wav.c_str());
    std::remove(scr.c_str());
    rmdir(dir);
}
BENCHMARK(BM_praat_pitch_reference)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The autocorrelation of a low floor's long frame, as the pitch track
// takes it (by transform at this size), against the direct sums it
// replaced: the window of a 0.3 Hz floor at 10 kHz (100000 points, lags to
// 33338), the frame a spectrogram column's pitch track reads.
std::vector<double> long_frame() {
    std::vector<double> v(100000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.001 * double(i * i % 9973)) * 1000;
    return v;
}
void BM_pitch_autocorr_long(benchmark::State& st) {
    const std::vector<double> v = long_frame();
    std::vector<double> r(33339);
    for (auto _ : st) {
        pitch_autocorr(v.data(), long(v.size()), 33338, r.data());
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_pitch_autocorr_long)->Unit(benchmark::kMillisecond);

void BM_pitch_autocorr_direct_reference(benchmark::State& st) {
    const std::vector<double> v = long_frame();
    std::vector<double> r(33339);
    for (auto _ : st) {
        for (long k = 0; k <= 33338; ++k) {
            double s = 0;
            for (long i = 0; i + k < long(v.size()); ++i) s += v[size_t(i)] * v[size_t(i + k)];
            r[size_t(k)] = s;
        }
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_pitch_autocorr_direct_reference)->Unit(benchmark::kMillisecond)->Iterations(2);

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
