// The sample conversion of a load, per byte of the file, for every sample
// type Tamro's own readers convert: 16-bit PCM WAV (the reference), mu-law
// and A-law AU, 32-bit float WAV and AU (big-endian), unsigned 8-bit,
// 24-bit and 32-bit WAV, 16-bit AU (big-endian) and 64-bit float WAV (2^20
// frames each, in the page cache): the editor's load into the clip entry (not drawn, undo off)
// against libsndfile reading the same file into 16-bit samples
// (sf_open, sf_readf_short, sf_close), in turn with the editor's load of
// the 16-bit WAV, ROUNDS times each.  Prints the medians, each type's cost
// per byte against the 16-bit WAV loads of its own rounds, and the editor
// against libsndfile for the same type.  A plain program:
//   build/bench_sfconvert [ROUNDS [TYPE]]   (default 41 rounds, all types)
// TYPE keeps the types whose name contains it (for a profile of one); the
// 16-bit WAV, the reference of the per-byte column, always runs.
#include "bench_util.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/loadfile.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "signal/undo.h"

namespace {

constexpr long FRAMES = 1L << 20;

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A speech-like wave in -1 ... 1.
double wave(long i) { return 0.6 * std::sin(i * 0.013) + 0.3 * std::sin(i * 0.41); }

// The file written by libsndfile itself in the given format.
bool write(const std::string& path, int format) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<double> v(FRAMES);
    for (long i = 0; i < FRAMES; i++) v[static_cast<size_t>(i)] = wave(i);
    bool ok = sf_writef_double(f, v.data(), FRAMES) == FRAMES;
    return sf_close(f) == 0 && ok;
}

struct kind {
    const char* what;
    int format;
    const char* ext;
    long bytes;  // sample bytes of the file
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const std::string only = argc > 2 ? argv[2] : "";
    bench_screen();
    script_on_end([] { return int(K_ESC); });
    siginfmsg = 0;
    undo_set_budget(0);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("tamro-bench-sfconvert-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    const kind kinds[] = {
        {"pcm16 wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav", 2 * FRAMES},
        {"mu-law au", SF_FORMAT_AU | SF_FORMAT_ULAW, ".au", FRAMES},
        {"float wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav", 4 * FRAMES},
        {"u8 wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, ".wav", FRAMES},
        {"a-law au", SF_FORMAT_AU | SF_FORMAT_ALAW, ".au", FRAMES},
        {"pcm16 au", SF_FORMAT_AU | SF_FORMAT_PCM_16, ".au", 2 * FRAMES},
        {"pcm24 wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ".wav", 3 * FRAMES},
        {"pcm32 wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, ".wav", 4 * FRAMES},
        {"float au", SF_FORMAT_AU | SF_FORMAT_FLOAT, ".au", 4 * FRAMES},
        {"double wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, ".wav", 8 * FRAMES},
    };
    std::vector<int16_t> out(FRAMES);
    bool ok = true;
    // The editor's load of path into the clip entry, and libsndfile's.
    auto tamro_ms = [&](const std::string& path) {
        aw = 0;
        const double t0 = now_ms();
        loadfile(path.c_str(), 0);
        const double t = now_ms() - t0;
        ok = ok && sig[0].nsamp == FRAMES;
        return t;
    };
    auto sndfile_ms = [&](const std::string& path) {
        SF_INFO info{};
        const double t0 = now_ms();
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        const sf_count_t got = f ? sf_readf_short(f, out.data(), FRAMES) : 0;
        if (f) sf_close(f);
        const double t = now_ms() - t0;
        ok = ok && got == FRAMES;
        return t;
    };
    const std::string ref_path = dir + "/in0" + kinds[0].ext;
    if (!write(ref_path, kinds[0].format)) {
        std::printf("%s: libsndfile cannot write the file\n", kinds[0].what);
        return 1;
    }
    // Each round loads the 16-bit WAV, the type and the type through
    // libsndfile in turn, so that the per-byte ratio compares loads made
    // side by side under the same load of the machine.  Each timed load
    // of the editor follows an untimed one of the same file, as when one
    // file is loaded again and again: what the load before it left in the
    // caches and in the entry is the same for every type.
    std::printf("%-10s %10s %10s %10s %14s %14s\n", "type", "tamro_ms", "sndfile_ms", "pcm16_ms", "tamro/pcm16",
                "tamro/sndfile");
    for (const kind& k : kinds) {
        if (&k != kinds && std::string(k.what).find(only) == std::string::npos) continue;
        const std::string path = dir + "/in" + std::to_string(&k - kinds) + k.ext;
        if (&k != kinds && !write(path, k.format)) {
            std::printf("%s: libsndfile cannot write the file\n", k.what);
            return 1;
        }
        std::vector<double> tt, ts, tr;
        for (int r = 0; r < rounds; r++) {
            tamro_ms(ref_path);
            tr.push_back(tamro_ms(ref_path));
            tamro_ms(path);
            tt.push_back(tamro_ms(path));
            ts.push_back(sndfile_ms(path));
        }
        const double mt = median(tt), ms = median(ts), mr = median(tr);
        const double per_byte = (mt / static_cast<double>(k.bytes)) / (mr / static_cast<double>(kinds[0].bytes));
        std::printf("%-10s %10.3f %10.3f %10.3f %14.2f %14.2f\n", k.what, mt, ms, mr, per_byte, mt / ms);
        std::fflush(stdout);
    }
    aw = 1;
    std::filesystem::remove_all(dir);
    if (!ok) {
        std::printf("a read did not give every frame\n");
        return 1;
    }
    return 0;
}
