// Loading a 16-bit mono WAV of 2^20 ... 2^27 frames, into an empty window
// and over the signal a load left there before (the undo history on, at its
// default budget), against a memcpy of the file's sample bytes into memory
// that is already resident.  The three are run in turn, ROUNDS times each
// per size, and the medians are compared; the file is in the page cache.
// The recovery copies are kept as in the editor (in the scratch folder), so
// a load over a signal whose copy is still to be made is timed too.
// Every load is checked for its frame count and its first and last sample.
// A plain program:
//   build/bench_loadover [ROUNDS]        (default 7)
#include "bench_util.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/recovery.h"
#include "signal/edit.h"
#include "signal/undo.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int16_t value(long i, int k) { return static_cast<int16_t>((i * 7919 + k * 31) ^ (i >> 7)); }

// The WAV of n frames, written through stdio a block at a time.
std::string write_wav(const std::string& dir, long n, int k) {
    std::string path = dir + "/w" + std::to_string(n) + "_" + std::to_string(k) + ".wav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    auto le = [&](uint32_t v, int k) {
        for (int i = 0; i < k; i++) std::fputc(int((v >> (8 * i)) & 255), f);
    };
    const uint32_t bytes = static_cast<uint32_t>(2 * n);
    std::fputs("RIFF", f); le(36 + bytes, 4); std::fputs("WAVEfmt ", f);
    le(16, 4); le(1, 2); le(1, 2); le(16000, 4); le(32000, 4); le(2, 2); le(16, 2);
    std::fputs("data", f); le(bytes, 4);
    std::vector<int16_t> blk(1 << 16);
    for (long i = 0; i < n; i += static_cast<long>(blk.size())) {
        long m = std::min<long>(static_cast<long>(blk.size()), n - i);
        for (long j = 0; j < m; j++) blk[static_cast<size_t>(j)] = value(i + j, k);
        std::fwrite(blk.data(), 2, static_cast<size_t>(m), f);
    }
    std::fclose(f);
    return path;
}

bool loaded(long n, int k) {
    const sigrec& s = sig[1];
    return s.nsamp == n && s.data[0] == value(0, k) && s.data[n - 1] == value(n - 1, k);
}

// Window 1 as a fresh one: no signal and no buffer, and no spare buffer
// for the load to take.
void empty_window() {
    sigdel(1);
    sig[1].data.reset();
    sig[1].datalen = 0;
    sig_spare(nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    setenv("TAMRO_MAXFRAMES", "134217728", 1);
    maxframes_init();
    bench_screen();
    script_on_end([] { return int(K_ESC); });  // a question is answered with Esc
    siginfmsg = 0;
    lsw = 1;
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("tamro-bench-loadover-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    setenv("TAMRO_RECOVERY", (dir + "/rec").c_str(), 1);
    recovery_start();
    std::printf("%10s %10s %10s %10s %8s %8s\n", "frames", "memcpy_ms", "empty_ms", "over_ms", "empty_x", "over_x");
    bool ok = true;
    const bool only_empty = std::getenv("BENCH_EMPTY") != nullptr;  // for profiling the first case
    const int top = std::getenv("BENCH_TOP") ? std::atoi(std::getenv("BENCH_TOP")) : 27;
    for (int e = 20; e <= top; e++) {
        const long n = 1L << e;
        // Two files of the length, loaded over each other in turn as a user
        // loads the next recording.
        const std::string path[2] = {write_wav(dir, n, 0), write_wav(dir, n, 1)};
        const size_t bytes = static_cast<size_t>(2 * n);
        std::vector<char> a(bytes, 1), b(bytes, 2);
        std::vector<double> tc, te, to;
        aw = 1;
        loadfile(path[0].c_str(), 0);  // brings the files into the page cache
        loadfile(path[1].c_str(), 0);
        for (int r = 0; r < rounds; r++) {
            double t0 = now_ms();
            std::memcpy(b.data(), a.data(), bytes);
            tc.push_back(now_ms() - t0);
            // Into an empty window: no buffer and no history.
            undo_clear();
            empty_window();
            t0 = now_ms();
            loadfile(path[0].c_str(), 0);
            te.push_back(now_ms() - t0);
            ok = ok && loaded(n, 0);
            // Over the signal just loaded.
            if (only_empty) continue;
            t0 = now_ms();
            loadfile(path[1].c_str(), 0);
            to.push_back(now_ms() - t0);
            ok = ok && loaded(n, 1);
        }
        if (to.empty()) to.push_back(0);
        const double mc = median(tc), me = median(te), mo = median(to);
        std::printf("%10ld %10.2f %10.2f %10.2f %8.2f %8.2f\n", n, mc, me, mo, me / mc, mo / mc);
        std::fflush(stdout);
        undo_clear();
        empty_window();
        std::filesystem::remove(path[0]);
        std::filesystem::remove(path[1]);
        if (b[0] != 1) ok = false;
    }
    recovery_end(true);
    std::filesystem::remove_all(dir);
    if (!ok) {
        std::printf("a load did not give the file's samples\n");
        return 1;
    }
    return 0;
}
