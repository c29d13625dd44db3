// The containers read through libsndfile, each beside a reference measured
// in the same run:
//   BM_flac_readf_short  a plain sf_readf_short loop over a FLAC file of
//                        2^20 frames (open, read everything, close);
//   BM_load/flac         Tamro's whole load of that file (detection,
//                        reading, scan, redraw of the window);
//   BM_load/wav16        Tamro's own 16-bit WAV load of the same samples;
//   BM_load/aiff16       the same samples as 16-bit AIFF, through libsndfile.
// After the benchmarks the program times each case again (best of 15) and
// prints the two ratios: the FLAC load against the plain loop, and the
// AIFF load against the WAV load per byte.
//
//   bench_containers [--benchmark_...]
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"

namespace {

constexpr long FRAMES = 1048576;

std::string workdir() {
    static const std::string d = bench_workdir("-sf-");
    return d;
}

// A speech-like mixture (not a pure tone, which FLAC would shrink to
// nothing), written by libsndfile in the given format.
std::string made(const char* name, int format) {
    std::string p = workdir() + "/" + name;
    std::vector<short> v(FRAMES);
    unsigned r = 12345;
    for (long i = 0; i < FRAMES; i++) {
        r = r * 1103515245u + 12345u;
        v[i] = static_cast<short>(8000 * std::sin(i * 0.031) + 3000 * std::sin(i * 0.17) + static_cast<int>(r >> 22) - 512);
    }
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!f || sf_writef_short(f, v.data(), FRAMES) != FRAMES) std::fprintf(stderr, "cannot write %s\n", p.c_str());
    if (f) sf_close(f);
    return p;
}

struct input {
    const char* what;
    std::string path;
};
const std::vector<input>& inputs() {
    static std::vector<input> v = {
        {"flac", made("x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16)},
        {"wav16", made("x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16)},
        {"aiff16", made("x.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16)},
    };
    return v;
}

void start() { bench_load_screen(); }

bool plain_read(const std::string& path, std::vector<short>& buf) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    sf_count_t got = 0, n;
    while ((n = sf_readf_short(f, buf.data() + got, std::min<sf_count_t>(4096, FRAMES - got))) > 0) got += n;
    sf_close(f);
    return got == FRAMES;
}

bool tamro_load(const std::string& path) {
    aw = 1;
    loadfile(path.c_str(), 0);
    return sig[1].nsamp == FRAMES;
}

void BM_flac_readf_short(benchmark::State& st) {
    std::vector<short> buf(FRAMES);
    for (auto _ : st)
        if (!plain_read(inputs()[0].path, buf)) st.SkipWithError("short read");
    st.SetBytesProcessed(st.iterations() * FRAMES * 2);
}
BENCHMARK(BM_flac_readf_short)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_load(benchmark::State& st) {
    start();
    const input& in = inputs()[static_cast<size_t>(st.range(0))];
    st.SetLabel(in.what);
    for (auto _ : st)
        if (!tamro_load(in.path)) st.SkipWithError("load did not read every frame");
    st.SetBytesProcessed(st.iterations() * FRAMES * 2);
}
BENCHMARK(BM_load)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

template <class F>
double best_of(F f) {
    double best = 1e30;
    for (int k = 0; k < 15; k++) {
        auto t0 = std::chrono::steady_clock::now();
        if (!f()) return -1;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    start();
    std::vector<short> buf(FRAMES);
    double plain = best_of([&] { return plain_read(inputs()[0].path, buf); });
    double flac = best_of([] { return tamro_load(inputs()[0].path); });
    double wav = best_of([] { return tamro_load(inputs()[1].path); });
    double aiff = best_of([] { return tamro_load(inputs()[2].path); });
    int status = 0;
    if (plain <= 0 || flac <= 0 || wav <= 0 || aiff <= 0) {
        std::printf("a case failed to read every frame\n");
        status = 1;
    } else {
        // Both WAV and AIFF hold the same 2^20 16-bit samples: per byte is per file.
        std::printf("FLAC load / sf_readf_short loop: %.3f (%.1f ms / %.1f ms; at most 1.3)\n", flac / plain,
                    flac * 1e3, plain * 1e3);
        std::printf("AIFF16 load / WAV16 load per byte: %.3f (%.1f ms / %.1f ms; at most 1.5)\n", aiff / wav,
                    aiff * 1e3, wav * 1e3);
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(workdir());
    return status;
}
