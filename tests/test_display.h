// Helpers of the display tests: a fresh screen with its windows shown (the
// signals are written with put_signal of testutil.h).
#pragma once
#include <cstdint>
#include <functional>

#include "display/showwave.h"
#include "display/view.h"
#include "display/window.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "testutil.h"
#include "ui/g_grx.h"

// The program's start-up state with the windows w1..w5 shown.
inline void display_start() {
    fresh_start();
    fsw = 1;
    lsw = 5;
    nsw = 5;
    aw = 1;
}

// Zero the graphics layer's counters (waveforms drawn among them).
inline void counts_reset() { g_count_reset(); }

inline void set_view(int row, int b, int e) {
    win[row].vstart = b;
    win[row].vend = e;
}
