// Start-up as a person sees it: the whole editor process, headless, that
// loads one file of 2^20 frames and quits, against `sox FILE -n stat` on
// the same file; and with no file against a process that does nothing
// (/bin/true).  Each run is a fresh process (posix_spawn and wait), so the
// dynamic loader, the font and the first redraw are all in the figures.
// Run: build/bench_start (the references need sox and /bin/true).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string dir() {
    static std::string d;
    if (d.empty()) {
        char tmpl[] = "/tmp/tamro-bench-start-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        d = tmpl;
    }
    return d;
}

// A 16-bit mono WAV of 2^20 frames of a deterministic noise, and the event
// script that quits at once.
const std::string& signal_file() {
    static std::string path;
    if (!path.empty()) return path;
    path = dir() + "/long.wav";
    const uint32_t frames = 1u << 20, bytes = frames * 2;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; i++) std::fputc(int((v >> (8 * i)) & 255), f);
    };
    std::fputs("RIFF", f); le(36 + bytes, 4); std::fputs("WAVEfmt ", f);
    le(16, 4); le(1, 2); le(1, 2); le(16000, 4); le(32000, 4); le(2, 2); le(16, 2);
    std::fputs("data", f); le(bytes, 4);
    uint32_t x = 1;
    for (uint32_t i = 0; i < frames; i++) {
        x = x * 1664525u + 1013904223u;
        le(x >> 16, 2);
    }
    std::fclose(f);
    std::FILE* e = std::fopen((dir() + "/quit.ev").c_str(), "w");
    if (!e) std::abort();
    std::fputs("C-c\n", e);
    std::fclose(e);
    return path;
}

// Runs argv to its end with the output thrown away; false if it failed.
bool run(const std::vector<std::string>& args, bool editor) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p) env.emplace_back(*p);
    if (editor) {
        env.emplace_back("TAMRO_VIDEO=headless");
        env.push_back("TAMRO_EVENTS=" + dir() + "/quit.ev");
    }
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

void each(benchmark::State& st, const std::vector<std::string>& args, bool editor) {
    signal_file();
    for (auto _ : st)
        if (!run(args, editor)) {
            st.SkipWithError(("cannot run " + args[0]).c_str());
            break;
        }
}

void BM_start_with_file(benchmark::State& st) { each(st, {TAMRO_BINARY, signal_file()}, true); }
void BM_sox_stat(benchmark::State& st) { each(st, {"sox", signal_file(), "-n", "stat"}, false); }
void BM_start_no_file(benchmark::State& st) { each(st, {TAMRO_BINARY}, true); }
void BM_true(benchmark::State& st) { each(st, {"/bin/true"}, false); }

// Paired in turn, so that a drift of the machine's speed touches both.
BENCHMARK(BM_start_with_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sox_stat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_start_no_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
