// Helpers of the display tests: a fresh screen and signals written straight
// into the signal table.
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

// Entry row holds n frames of nc channels at rate, the sample of frame i,
// channel j being f(i, j); the end frame holds the zero level.
inline void put_signal(int row, long n, int nc, int rate, int bits = 16, int zero = 0,
                       std::function<int(long, int)> f = nullptr) {
    sig[row].nsamp = 0;
    sig[row].nchan = static_cast<int8_t>(nc);
    ASSERT_EQ(sigsize(row, n, nc), 1);
    sigrec& r = sig[row];
    r.nsamp = static_cast<int32_t>(n);
    r.adrate = rate;
    r.darate = rate;
    r.bits = static_cast<int16_t>(bits);
    r.zero = static_cast<int16_t>(zero);
    r.kind = 0;
    for (long i = 0; i < n; i++)
        for (int j = 0; j < nc; j++)
            r.data[i * nc + j] = static_cast<int16_t>(f ? f(i, j) : 0);
    for (int j = 0; j < nc; j++) r.data[n * nc + j] = static_cast<int16_t>(zero);
    for (int k = 0; k < 26; k++) r.mark[k] = -1;
    r.mark[MK_HOME] = 0;
    r.mark[MK_END] = static_cast<int32_t>(n);
    win[row].vstart = -1;
    win[row].vend = -1;
}

// Zero the graphics layer's counters and the count of waveforms drawn.
inline void counts_reset() {
    g_count_reset();
    wave_draws = 0;
}

inline void set_view(int row, int b, int e) {
    win[row].vstart = b;
    win[row].vend = e;
}
