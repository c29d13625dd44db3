// What every benchmark does first: the program as start-up leaves it, on
// the headless screen, with the window table laid out and the mouse reset.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/window.h"
#include "platform/keycodes.h"  // the event codes the benchmarks send
#include "platform/script.h"
#include "shell/tamro.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

inline void bench_screen() {
    setenv("TAMRO_VIDEO", "headless", 1);
    tamro_reset();
    g_init();
    init_wind();
    mouse_init();
}

// The screen once for a benchmark of loads: no signal-information wait
// after each load, and Esc for any question when the script has run out.
inline void bench_load_screen() {
    static bool done = false;
    if (done) return;
    done = true;
    bench_screen();
    siginfmsg = 0;
    script_on_end([] { return int(K_ESC); });
}

// A scratch folder of this run under the system's temporary directory,
// named by tag and the process id, made at the first call.
inline std::string bench_workdir(const std::string& tag) {
    auto p = std::filesystem::temp_directory_path() / ("tamro-bench" + tag + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p.string();
}

// Paired, alternating timing of a task against its reference in one run:
// each iteration times the reference once and the task once (seconds,
// steady clock), the task's time is the iteration's, and the counter
// "ratio" is the median of the iterations' task / reference.
template <class Task, class Ref>
void bench_ratio(benchmark::State& st, Task task, Ref ref) {
    using clk = std::chrono::steady_clock;
    std::vector<double> r;
    for (auto _ : st) {
        const auto t0 = clk::now();
        ref();
        const auto t1 = clk::now();
        task();
        const auto t2 = clk::now();
        const double tr = std::chrono::duration<double>(t1 - t0).count();
        const double tt = std::chrono::duration<double>(t2 - t1).count();
        st.SetIterationTime(tt);
        r.push_back(tt / tr);
    }
    if (r.empty()) return;
    std::nth_element(r.begin(), r.begin() + long(r.size() / 2), r.end());
    st.counters["ratio"] = r[r.size() / 2];
}
