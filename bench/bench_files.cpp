// Loading and saving a signal of 1,048,576 frames, each beside a reference
// measured in the same run:
//   BM_memcpy         a memcpy of the 2 MB of the 16-bit WAV's samples;
//   BM_write_plain    a plain open / write / close of the same 2 MB;
//   BM_load/...       loadfile of each kind of file, whole (read, scan,
//                     redraw of the window);
//   BM_read/...       the same load into the clip entry while it is not on
//                     the screen: reading and converting without the redraw;
//   BM_read_noundo/...  BM_read with the undo history off;
//   BM_scan           the resolution scan of the loaded WAV alone;
//   BM_save/...       each byte writer, written beside the target and
//                     renamed over it;
//   BM_sox_wav_to_raw sox converting the WAV (the process start included,
//                     as a user would run it; skipped without sox).
// Every load and save is checked (frames read, writer's result).  Ratios are
// read from one run's output: time per byte of a case / that of its
// reference.
//
//   bench_files [--benchmark_...]
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/window.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

constexpr long FRAMES = 1048576;

std::string workdir() {
    static const std::string d = bench_workdir("-");
    return d;
}

// Byte builders for the handmade input files.
struct bytes {
    std::string b;
    void le(uint32_t v, int n) { for (int i = 0; i < n; i++) b += static_cast<char>(v >> (8 * i)); }
    void be(uint32_t v, int n) { for (int i = n - 1; i >= 0; i--) b += static_cast<char>(v >> (8 * i)); }
    void text(const char* s) { b += s; }
};

int sample(long i) { return static_cast<int>((i * 7919) % 20000 - 10000); }

// A WAV of `frames` frames of nc channels: tag 1 (PCM) or 3 (float), w
// bytes per sample.
std::string wav(const char* name, long frames, int nc, int tag, int w) {
    bytes f;
    uint32_t d = static_cast<uint32_t>(frames * nc * w);
    f.text("RIFF");
    f.le(36 + d, 4);
    f.text("WAVEfmt ");
    f.le(16, 4);
    f.le(tag, 2);
    f.le(nc, 2);
    f.le(16000, 4);
    f.le(16000 * nc * w, 4);
    f.le(nc * w, 2);
    f.le(8 * w, 2);
    f.text("data");
    f.le(d, 4);
    for (long i = 0; i < frames * nc; i++) {
        if (tag == 3) {
            float x = static_cast<float>(sample(i)) / 32768.0f;
            uint32_t u;
            std::memcpy(&u, &x, 4);
            f.le(u, 4);
        } else if (w == 1) {
            f.le(static_cast<uint32_t>(128 + sample(i) / 100), 1);
        } else {
            f.le(static_cast<uint32_t>(sample(i)), 2);
        }
    }
    std::string p = workdir() + "/" + name;
    std::FILE* o = std::fopen(p.c_str(), "wb");
    std::fwrite(f.b.data(), 1, f.b.size(), o);
    std::fclose(o);
    return p;
}

// A big-endian SND (AU) file: encoding 3 (16-bit), 1 (mu-law) or 6 (float,
// scaled to its peak on loading).
std::string au(const char* name, long frames, int enc) {
    int w = enc == 3 ? 2 : enc == 6 ? 4 : 1;
    bytes f;
    f.text(".snd");
    f.be(28, 4);
    f.be(static_cast<uint32_t>(frames * w), 4);
    f.be(enc, 4);
    f.be(16000, 4);
    f.be(1, 4);
    f.be(0, 4);
    for (long i = 0; i < frames; i++) {
        if (enc == 6) {
            float x = static_cast<float>(sample(i)) / 32768.0f;
            uint32_t u;
            std::memcpy(&u, &x, 4);
            f.be(u, 4);
        } else {
            f.be(static_cast<uint32_t>(sample(i) & (w == 2 ? 0xffff : 0xff)), w);
        }
    }
    std::string p = workdir() + "/" + name;
    std::FILE* o = std::fopen(p.c_str(), "wb");
    std::fwrite(f.b.data(), 1, f.b.size(), o);
    std::fclose(o);
    return p;
}

struct input {
    const char* what;
    std::string path;
    long frames;  // frames the load must give
    long bytes;   // sample bytes in the file
};

const std::vector<input>& inputs() {
    static std::vector<input> v = {
        {"wav16", wav("w16.wav", FRAMES, 1, 1, 2), FRAMES, FRAMES * 2},
        {"au16", au("a16.au", FRAMES, 3), FRAMES, FRAMES * 2},
        {"wav8", wav("w8.wav", FRAMES, 1, 1, 1), FRAMES, FRAMES},
        {"ulaw", au("u.au", FRAMES, 1), FRAMES, FRAMES},
        {"float", wav("f.wav", FRAMES, 1, 3, 4), FRAMES, FRAMES * 4},
        {"wav16x8", wav("w16x8.wav", FRAMES / 8, 8, 1, 2), FRAMES / 8, FRAMES * 2},
        {"aufloat", au("f.au", FRAMES, 6), FRAMES, FRAMES * 4},
    };
    return v;
}

void start() { bench_load_screen(); }

void BM_memcpy(benchmark::State& st) {
    std::vector<char> a(FRAMES * 2, 1), b(FRAMES * 2, 2);
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * FRAMES * 2);
}
BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Loads input k into window `row` (1: shown and redrawn; 0: the clip,
// not on the screen).
void load_case(benchmark::State& st, int k, int row) {
    start();
    const input& in = inputs()[static_cast<size_t>(k)];
    st.SetLabel(in.what);
    aw = row;
    for (auto _ : st) {
        loadfile(in.path.c_str(), 0);
        if (sig[aw].nsamp != in.frames) st.SkipWithError("load did not read every frame");
    }
    aw = 1;
    st.SetBytesProcessed(st.iterations() * in.bytes);
}
void BM_load(benchmark::State& st) { load_case(st, static_cast<int>(st.range(0)), 1); }
void BM_read(benchmark::State& st) { load_case(st, static_cast<int>(st.range(0)), 0); }
// The same with the undo history off (it keeps the signal a load replaces).
void BM_read_noundo(benchmark::State& st) {
    long long b = undo_budget();
    undo_set_budget(0);
    load_case(st, static_cast<int>(st.range(0)), 0);
    undo_set_budget(b);
}
BENCHMARK(BM_load)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_read)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_read_noundo)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The resolution scan of a loaded 16-bit signal alone (part of every load).
void BM_scan(benchmark::State& st) {
    start();
    aw = 0;
    loadfile(inputs()[0].path.c_str(), 0);
    for (auto _ : st) {
        scan_signal(0);
        benchmark::DoNotOptimize(sig[0].bits);
    }
    aw = 1;
    st.SetBytesProcessed(st.iterations() * FRAMES * 2);
}
BENCHMARK(BM_scan)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_write_plain(benchmark::State& st) {
    std::vector<char> a(FRAMES * 2 + 44, 3);
    std::string out = workdir() + "/plain.raw";
    for (auto _ : st) {
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::write(fd, a.data(), a.size()) != static_cast<ssize_t>(a.size())) st.SkipWithError("write failed");
        ::close(fd);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<long>(a.size()));
}
BENCHMARK(BM_write_plain)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Saves the 16-bit mono signal in type t; bytes: the size of the file.
void BM_save(benchmark::State& st) {
    start();
    int t = static_cast<int>(st.range(0));
    st.SetLabel(ft(t));
    aw = 1;
    loadfile(inputs()[0].path.c_str(), 0);
    std::string out = workdir() + "/out" + ex(t);
    for (auto _ : st) {
        if (ft_write(t, sig[aw], aw, out.c_str(), 0, sig[aw].nsamp) != 1) st.SkipWithError("save failed");
    }
    st.SetBytesProcessed(st.iterations() * static_cast<long>(std::filesystem::file_size(out)));
}
BENCHMARK(BM_save)
    ->Arg(FT_WAV)->Arg(FT_SND)->Arg(FT_ILS)->Arg(FT_MAT)->Arg(FT_ADF)->Arg(FT_NOH)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_sox_wav_to_raw(benchmark::State& st) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        st.SkipWithError("sox is not installed");
        return;
    }
    std::string in = inputs()[0].path, out = workdir() + "/out.raw";
    std::string cmd = "sox '" + in + "' -t raw '" + out + "'";
    for (auto _ : st) {
        if (std::system(cmd.c_str()) != 0) st.SkipWithError("sox failed");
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
