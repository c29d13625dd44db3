// What every benchmark does first: the program as start-up leaves it, on
// the headless screen, with the window table laid out and the mouse reset.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "display/window.h"
#include "platform/keycodes.h"  // the event codes the benchmarks send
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

// A scratch folder of this run under the system's temporary directory,
// named by tag and the process id, made at the first call.
inline std::string bench_workdir(const std::string& tag) {
    auto p = std::filesystem::temp_directory_path() / ("tamro-bench" + tag + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p.string();
}
