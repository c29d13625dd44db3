// Loading a 1,048,576-frame 16-bit mono WAV file and saving it again as WAV,
// side by side with sox converting the same file (`sox in.wav -t raw
// out.raw`, the process start included, as a user would run it).
//
//   bench_files [--benchmark_...]     (needs sox on PATH)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "display/window.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

constexpr long FRAMES = 1048576;

std::string workdir() {
    static std::string d = [] {
        auto p = std::filesystem::temp_directory_path() / ("tamro-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return d;
}

// The input file: a 16-bit mono WAV of FRAMES frames, written by hand.
std::string input_wav() {
    static std::string path = [] {
        std::string p = workdir() + "/in.wav";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) std::fputc(int(v >> (8 * i)) & 0xff, f); };
        auto u16 = [&](int v) { std::fputc(v & 0xff, f); std::fputc((v >> 8) & 0xff, f); };
        uint32_t d = FRAMES * 2;
        std::fputs("RIFF", f);
        u32(36 + d);
        std::fputs("WAVEfmt ", f);
        u32(16);
        u16(1);
        u16(1);
        u32(16000);
        u32(32000);
        u16(2);
        u16(16);
        std::fputs("data", f);
        u32(d);
        for (long i = 0; i < FRAMES; i++) u16(static_cast<int>((i * 7919) % 20000 - 10000));
        std::fclose(f);
        return p;
    }();
    return path;
}

void start() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("TAMRO_VIDEO", "headless", 1);
    tamro_reset();
    g_init();
    init_wind();
    mouse_init();
    siginfmsg = 0;  // no signal-information wait after each load
    script_on_end([] { return 27; });
}

void BM_load_wav(benchmark::State& st) {
    start();
    std::string in = input_wav();
    for (auto _ : st) {
        loadfile(in.c_str(), 0);
        if (sig[aw].nsamp != FRAMES) st.SkipWithError("load did not read every frame");
    }
    st.SetBytesProcessed(st.iterations() * FRAMES * 2);
}
BENCHMARK(BM_load_wav)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_save_wav(benchmark::State& st) {
    start();
    std::string in = input_wav(), out = workdir() + "/out.wav";
    loadfile(in.c_str(), 0);
    for (auto _ : st) {
        if (ft_write(FT_WAV, out.c_str(), 0, sig[aw].nsamp) != 1) st.SkipWithError("save failed");
    }
    st.SetBytesProcessed(st.iterations() * FRAMES * 2);
}
BENCHMARK(BM_save_wav)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_sox_wav_to_raw(benchmark::State& st) {
    std::string in = input_wav(), out = workdir() + "/out.raw";
    std::string cmd = "sox '" + in + "' -t raw '" + out + "'";
    for (auto _ : st) {
        if (std::system(cmd.c_str()) != 0) st.SkipWithError("sox failed (is it installed?)");
    }
    st.SetBytesProcessed(st.iterations() * FRAMES * 2);
}
BENCHMARK(BM_sox_wav_to_raw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(workdir());
    return 0;
}
