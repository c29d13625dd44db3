// Sound speed.  Playback start: with SDL's disk driver, the time from the
// replay key's command (playquery) to the audio callback handing the first
// samples to the driver, which writes them at once; the reference of the
// same run is a whole play of one frame (device open, one buffer, close).
// Vocal-tract display: the time per 512-sample block of INPUT Area over a
// file of synthetic speech read by the file device, against the level meter
// over the same file (same reads, no analysis).  Real time at 16 kHz is
// 32 ms a block.  Run: build/bench_sound
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/iod_djc.h"
#include "audio/rap.h"
#include "display/window.h"
#include "platform/script.h"
#include "platform/sound_sdl.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

int esc() { return K_ESC; }

void start(int dev) {
    bench_screen();
    script_on_end(esc);
    iod_sel = dev;
}

std::string tmp(const char* name) {
    const char* d = std::getenv("TMPDIR");
    return std::string(d && *d ? d : "/tmp") + "/tamro_bench_sound_" + name;
}

// n frames of a 16 kHz signal in entry 1: a vowel-like pulse train through
// two resonances, never 0.
void put_vowel(long n) {
    sig[1].nsamp = 0;
    sig[1].nchan = 1;
    sigsize(1, n, 1);
    sigrec& r = sig[1];
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (long t = 0; t < n; ++t) {
        double e = t % 128 == 0 ? 4000 : 0;
        double y = e + 2 * 0.97 * std::cos(0.2) * y1 - 0.97 * 0.97 * y2;
        double z = y + 2 * 0.9 * std::cos(0.9) * z1 - 0.81 * z2;
        y2 = y1, y1 = y, z2 = z1, z1 = z;
        int v = static_cast<int>(std::lround(z / 8));
        r.data[t] = static_cast<int16_t>(std::clamp(v == 0 ? 1 : v, -30000, 30000));
    }
    r.nsamp = static_cast<int32_t>(n);
    r.adrate = r.darate = 16000;
    r.bits = 16;
    r.zero = 0;
    r.data[n] = 0;
    blankmarks(1);
    win[1].vstart = 0;
    win[1].vend = static_cast<int32_t>(n);
}

void disk_driver() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", tmp("disk.raw").c_str(), 1);
}

void BM_play_start(benchmark::State& st) {
    disk_driver();
    start(2);
    put_vowel(1600);  // 0.1 s
    double worst = 0;
    for (auto _ : st) {
        int64_t t0 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
        if (playquery(0) != 1 || snd_first_sample_ns() == 0) {
            st.SkipWithError("the disk driver did not play");
            break;
        }
        double s = static_cast<double>(snd_first_sample_ns() - t0) * 1e-9;
        worst = std::max(worst, s);
        st.SetIterationTime(s);
    }
    st.counters["worst_ms"] = worst * 1e3;
    stop_iod();
}
BENCHMARK(BM_play_start)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_play_one_frame(benchmark::State& st) {
    disk_driver();
    start(2);
    put_vowel(1);
    for (auto _ : st)
        if (playquery(0) != 1) st.SkipWithError("the disk driver did not play");
    stop_iod();
}
BENCHMARK(BM_play_one_frame)->Iterations(20)->Unit(benchmark::kMillisecond);

// The file device reads a file of `blocks` blocks of the vowel.
constexpr int BLOCKS = 400;

void vowel_file() {
    put_vowel(512L * BLOCKS);
    std::string path = tmp("adc.wav");
    setenv("TAMRO_ADC_FILE", path.c_str(), 1);
    setenv("TAMRO_DAC_FILE", path.c_str(), 1);
    std::remove(path.c_str());
    iod_sel = 1;
    init_iod();
    output_dac(sig[1].data.get(), sig[1].nsamp, 16000);  // the file device writes the WAV
}

void BM_areavt_block(benchmark::State& st) {
    start(1);
    vowel_file();
    g_count_reset();
    for (auto _ : st) areavt();
    // Seconds per block; and bars drawn per block (1 is the level bar alone:
    // more shows that the blocks were analysed and the areas moved).
    st.counters["s_per_block"] = benchmark::Counter(
        BLOCKS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    st.counters["bars_per_block"] =
        static_cast<double>(g_count.bars) / (static_cast<double>(st.iterations()) * BLOCKS);
}
BENCHMARK(BM_areavt_block)->Unit(benchmark::kMillisecond);

void BM_levels_block(benchmark::State& st) {
    start(1);
    vowel_file();
    for (auto _ : st) levels();
    st.counters["s_per_block"] = benchmark::Counter(
        BLOCKS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_levels_block)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
