// Start-up of a window-less run (headless, no file, an event script that
// quits at once) against /bin/true, in pairs: each round starts the editor
// and then /bin/true, each as a fresh process (posix_spawn and wait), so a
// drift of the machine's speed touches both alike.  Prints the medians and
// their ratio.  Other builds of the editor named after ROUNDS join each
// round, in turn with the built one, so a change is measured as a ratio
// against the build without it in the same run.  A plain program:
//   build/bench_startpair [ROUNDS [EDITOR ...]]        (default 400)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs path with the environment env to its end, its output thrown away;
// the wall time in ms, or a negative number when it failed.
double run(const char* path, std::vector<std::string>& env) {
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
    pid_t pid;
    const double t0 = now_ms();
    int rc = posix_spawn(&pid, path, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    const double t = now_ms() - t0;
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    char dir[] = "/tmp/tamro-bench-startpair-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string events = std::string(dir) + "/quit.ev";
    std::FILE* e = std::fopen(events.c_str(), "w");
    if (!e) return 1;
    std::fputs("C-c\n", e);
    std::fclose(e);
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p) {
        std::string v = *p;
        if (v.rfind("TAMRO", 0) != 0) env.push_back(v);
    }
    std::vector<std::string> plain = env;
    env.push_back("TAMRO_VIDEO=headless");
    env.push_back("TAMRO_EVENTS=" + events);
    std::vector<const char*> editors = {TAMRO_BINARY};
    for (int i = 2; i < argc; i++) editors.push_back(argv[i]);
    std::vector<std::vector<double>> te(editors.size());
    std::vector<double> tt;
    const char* failed = nullptr;
    for (int r = 0; r < rounds && !failed; r++) {
        // The editors take turns at going first, so none gains from its
        // place in the round.
        for (size_t i = 0; i < editors.size() && !failed; i++) {
            const size_t k = (i + static_cast<size_t>(r)) % editors.size();
            double a = run(editors[k], env);
            if (a < 0) failed = editors[k];
            te[k].push_back(a);
        }
        double b = run("/bin/true", plain);
        if (b < 0) failed = "/bin/true";
        tt.push_back(b);
    }
    std::remove(events.c_str());
    ::rmdir(dir);
    if (failed) {
        std::printf("a run of %s failed\n", failed);
        return 1;
    }
    const double mt = median(tt);
    const double me = median(te[0]);
    std::printf("window-less start-up: %.3f ms, /bin/true: %.3f ms, ratio %.2f (%d pairs)\n", me, mt, me / mt, rounds);
    for (size_t k = 1; k < editors.size(); k++) {
        const double mk = median(te[k]);
        std::printf("  %s: %.3f ms, ratio %.2f to /bin/true, built one / this %.3f\n", editors[k], mk, mk / mt,
                    me / mk);
    }
    return 0;
}
