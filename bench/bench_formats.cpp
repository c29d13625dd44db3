// Loading 1,048,576-frame mono files of the encodings that take the
// per-sample conversion hook or an extra pass (float WAV at full scale,
// 32-bit PCM, A-law, MAT doubles holding whole numbers or fractions), side
// by side with the plain 16-bit WAV as the reference of the same run.
//
//   bench_formats [--benchmark_...]
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// The static runs bench_workdir once, on the first call, so every file lands in one directory,
// which main removes at the end.
std::string workdir() {
    static const std::string d = bench_workdir("-formats-");
    return d;
}

// Appends the low n bytes of v, lowest first, whatever the host's byte order: le(s, 16000, 4) adds
// 80 3E 00 00.
void le(std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; i++) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The amplitudes add up to at most 0.5, so scaling by 32767 or 2147483647 below cannot overflow
// the 16-bit or 32-bit sample.
double wave(long i) { return 0.3 * std::sin(i * 0.01) + 0.2 * std::sin(i * 0.37); }

// A mono WAV of FRAMES samples: format tag, bits, and each sample's bytes.
std::string wav_file(const char* name, int tag, int bits, void (*put)(std::string&, long)) {
    std::string data;
    data.reserve(static_cast<size_t>(FRAMES) * 4);
    for (long i = 0; i < FRAMES; i++) put(data, i);
    std::string s = "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data header make 36. With 16-bit samples it is 36 + 2097152 = 2097188.
    le(s, 36 + data.size(), 4);
    s += "WAVEfmt ";
    le(s, 16, 4);
    le(s, static_cast<uint64_t>(tag), 2);
    le(s, 1, 2);
    le(s, 16000, 4);
    le(s, 16000 * bits / 8, 4);
    le(s, static_cast<uint64_t>(bits / 8), 2);
    le(s, static_cast<uint64_t>(bits), 2);
    s += "data";
    le(s, data.size(), 4);
    std::string p = workdir() + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(p, std::ios::binary) << s << data;
    return p;
}

// A level-4 MAT file: the rate, then a 1 x FRAMES matrix of doubles.
std::string mat_file(const char* name, double scale) {
    std::string s;
    // Five 32-bit words, then the name. The leading 0 means little-endian doubles in a full
    // matrix, the fourth word means no imaginary part, and the name length counts the closing NUL,
    // so "x" gives 2.
    auto hdr = [&](int rows, int cols, const char* n) {
        for (uint32_t w : {0u, static_cast<uint32_t>(rows), static_cast<uint32_t>(cols), 0u,
                           static_cast<uint32_t>(std::strlen(n) + 1)})
            le(s, w, 4);
        s += n;
        s += '\0';
    };
    auto dbl = [&](double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        le(s, u, 8);
    };
    hdr(1, 1, "rate");
    dbl(16000);
    hdr(1, FRAMES, "x");
    // A scale of 0 is a switch, not a factor: it rounds to whole numbers within 16384 of zero. Any
    // other scale keeps the fractions.
    for (long i = 0; i < FRAMES; i++) dbl(scale == 0 ? std::round(wave(i) * 32767) : wave(i) * scale);
    std::string p = workdir() + "/" + name;
    std::ofstream(p, std::ios::binary) << s;
    return p;
}

void start() { bench_load_screen(); }

void load(benchmark::State& st, const std::string& path) {
    start();
    for (auto _ : st) {
        loadfile(path.c_str(), 0);
        benchmark::DoNotOptimize(sig[aw].data.get());
        if (sig[aw].nsamp != FRAMES) st.SkipWithError("load failed");
    }
    // Counts frames rather than bytes, so the rates compare directly across sample widths.
    st.SetItemsProcessed(st.iterations() * FRAMES);
}

void BM_wav16_reference(benchmark::State& st) {
    // The static path means the file is written once, before the timed loop, even when the library
    // calls this function again to settle its iteration count.
    static std::string p = wav_file("s16.wav", 1, 16, [](std::string& d, long i) {
        le(d, static_cast<uint16_t>(static_cast<int16_t>(std::lround(wave(i) * 32767))), 2);
    });
    load(st, p);
}
void BM_wav_float(benchmark::State& st) {
    static std::string p = wav_file("f32.wav", 3, 32, [](std::string& d, long i) {
        float f = static_cast<float>(wave(i));
        uint32_t u;
        std::memcpy(&u, &f, 4);
        le(d, u, 4);
    });
    load(st, p);
}
void BM_wav_pcm32(benchmark::State& st) {
    static std::string p = wav_file("s32.wav", 1, 32, [](std::string& d, long i) {
        le(d, static_cast<uint32_t>(static_cast<int32_t>(std::lround(wave(i) * 2147483647.0))), 4);
    });
    load(st, p);
}
void BM_wav_alaw(benchmark::State& st) {
    static std::string p =
        wav_file("alaw.wav", 6, 8, [](std::string& d, long i) { le(d, static_cast<uint64_t>(i * 7) & 0xff, 1); });
    load(st, p);
}
void BM_mat_whole_doubles(benchmark::State& st) {
    static std::string p = mat_file("whole.mat", 0);
    load(st, p);
}
void BM_mat_fraction_doubles(benchmark::State& st) {
    static std::string p = mat_file("frac.mat", 1);
    load(st, p);
}

BENCHMARK(BM_wav16_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wav_float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wav_pcm32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wav_alaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mat_whole_doubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mat_fraction_doubles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must follow the runs, since the benchmarks create their input files here when first called.
    std::filesystem::remove_all(workdir());
    return 0;
}
