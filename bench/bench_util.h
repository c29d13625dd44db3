// What every benchmark does first: the program as start-up leaves it, on
// the headless screen, with the window table laid out and the mouse reset.
#pragma once
#include <cstdlib>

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
