// CALCULATE menu.  Each measurement asks for a segment of the active signal,
// checks its size and order limits, computes into work arrays it releases
// before returning, and shows the result on the message line or in the
// information box.
#include "analysis/calc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "analysis/measure.h"
#include "analysis/tablecmd.h"
#include "analysis/trans.h"
#include "audio/setup.h"
#include "shell/help.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/report.h"
#include "ui/g_grx.h"

namespace {
constexpr int max_peaks = 25;

// The ordered segment of the active signal: frames a .. b-1, first channel
// at p with stride nc.
struct seg {
    long a = 0, b = 0, n = 0;
    const int16_t* p = nullptr;
    int nc = 1;
};
bool get_seg(const char* prompt, seg& s) {
    if (!getwinmrk(prompt)) return false;
    ordmrk();
    s.a = mark_at(aw, seg_mark1);
    s.b = mark_at(aw, seg_mark2);
    if (s.a < 0 || s.b < 0 || !seg_ok(aw, s.a, s.b)) return false;
    s.n = s.b - s.a;
    s.nc = sig_nc(aw);
    s.p = sig[aw].data.get() + s.a * s.nc;
    return true;
}

// A measurement's tick that shows its progress on the message line as name
// and stops it on Esc.
meas_tick progress_tick(const char* name) {
    return [name](double done) { return progress(name, done); };
}

// Entries 1 .. m of a table in the info box, ten to a column.
void box_table(const char* heading, int m, int colw, const char* fmt, const float* v1, const float* v2) {
    ib_text(15, 25, heading);
    char t[64];
    for (int i = 1; i <= m; ++i) {
        const int col = (i - 1) / 10, row = (i - 1) % 10;
        if (v2) std::snprintf(t, sizeof t, fmt, i, double(v1[i - 1]), double(v2[i - 1]));
        else std::snprintf(t, sizeof t, fmt, i, double(v1[i - 1]));
        ib_text(15 + colw * ch_wd * col, 25 + (row + 2) * ln_sp, t);
    }
}
}  // namespace

void calc_rms() {
    seg s;
    if (!get_seg(" RMS:", s)) return;
    clrmsg();
    if (s.n <= 0) {
        putmsgwk("No points in segment.");
        return;
    }
    putmsg("Computing signal RMS value ...");
    const rms_result r = measure_rms(s.p, s.n, s.nc, sig[aw].zero, progress_tick("RMS"));
    progress_done();
    if (r.st == meas_status::stopped) return;  // the progress line has said so
    char t[128];
    std::snprintf(t, sizeof t, " RMS = %.1f,  DC = %.1f,  MIN = %d,  MAX = %d,  NSAMP = %ld.", r.rms, r.dc, r.min, r.max, r.n);
    putmsgwk(t);
}

void calc_durs() {
    if (sig[aw].adrate <= 0) {
        putmsgwk(" Undefined signal ADC rate.");
        return;
    }
    if (!getwinmrk(" DURATION:")) return;
    ordmrk();
    const long a = mark_at(aw, seg_mark1), b = mark_at(aw, seg_mark2);
    const duration_result d = measure_duration(b - a, sig[aw].adrate);
    char m1[32], m2[32];
    std::snprintf(m1, sizeof m1, "%s", marktext(seg_mark1));
    std::snprintf(m2, sizeof m2, "%s", marktext(seg_mark2));
    char t[160];
    std::snprintf(t, sizeof t, " Duration from %s to %s = %9.3f %s, (%ld samples).", m1, m2, d.value, d.unit, d.frames);
    putmsgwk(t);
}

void calc_lpc(int areas) {
    seg s;
    if (!get_seg(" LPC:", s)) return;
    clrmsg();
    int p = 0;
    if (const meas_status st = lpc_check(s.n, sig[aw].adrate, lpnco, &p); st != meas_status::ok) {
        putmsgwk(meas_text(st));
        return;
    }
    putmsg("computing linear prediction coefficients ...");
    const lpc_result r = measure_lpc(s.p, s.n, s.nc, sig[aw].zero, sig[aw].adrate, lpnco, lphfe, lpwnt);
    clrmsg();
    if (r.st != meas_status::ok) {
        putmsgwk(meas_text(r.st));
        return;
    }
    const int cols = p > 30 ? (p + 9) / 10 : 3;
    if (ib_open((15 * cols + 2) * ch_wd, 16 * ln_sp) < 0) return;
    if (!areas) {
        box_table("Linear Prediction Coefficients:", p, 15, "%4d%8.3f", r.a.data() + 1, nullptr);
    } else {
        const std::vector<float> area = tube_areas(r);
        box_table("Acoustic Tube Section Areas:", p, 15, "%4d%8.2f", area.data(), nullptr);
    }
    getevent();
    ib_close();
}

void calc_formant() {
    seg s;
    if (!get_seg(" FORMANT:", s)) return;
    clrmsg();
    int p = 0;
    if (const meas_status st = lpc_check(s.n, sig[aw].adrate, lpnco, &p); st != meas_status::ok) {
        putmsgwk(meas_text(st));
        return;
    }
    putmsg("computing linear prediction coefficients ...");
    const formants_result r = measure_formants(s.p, s.n, s.nc, sig[aw].zero, sig[aw].adrate, lpnco, lphfe, lpwnt);
    clrmsg();
    if (r.st != meas_status::ok) {
        putmsgwk(meas_text(r.st));
        return;
    }
    // The box holds as many as the order can give (at most p / 2 roots in
    // the upper half plane, 25 at order 50).
    const int m = std::min(int(r.f.size()), max_peaks);
    std::vector<float> fq, bw;
    for (int i = 0; i < m; ++i) {
        fq.push_back(float(r.f[size_t(i)].freq));
        bw.push_back(float(r.f[size_t(i)].bw));
    }
    const int cols = m > 19 ? (m + 9) / 10 : 2;
    if (ib_open((20 * cols + 2) * ch_wd, 16 * ln_sp) < 0) return;
    box_table("Formant: frequency / bandwidth (Hz)", m, 20, "%4d%6.0f / %.0f", fq.data(), bw.data());
    getevent();
    ib_close();
}

void calc_moments() {
    seg s;
    if (!get_seg(" MOMENTS:", s)) return;
    clrmsg();
    if (s.n > 0 && s.n <= 0x4000 && s.n > 1) putmsg("computing moments ...");
    const moments_result m = measure_moments(s.p, s.n, s.nc, sig[aw].zero, sig[aw].adrate, fmwnt, fmhfe);
    char t[128];
    switch (m.st) {
    case meas_status::ok:
        std::snprintf(t, sizeof t, " Moments:  mean=%.3f(kHz) sd=%.3f(kHz) n3m=%.3f n4m=%.3f", m.mean, m.sd, m.skew, m.kurt);
        putmsgwk(t);
        return;
    case meas_status::no_memory:
        beep();
        putmsgwk("Problem allocating memory!");
        return;
    case meas_status::one_bin:
        std::snprintf(t, sizeof t, " Moments:  mean=%.3f(kHz), all energy in one bin: no spread.", m.mean);
        putmsgwk(t);
        return;
    default: putmsgwk(meas_text(m.st)); return;
    }
}

void calc_pitch() {
    seg s;
    if (!get_seg(" PITCH:", s)) return;
    clrmsg();
    if (s.n <= 0) {
        putmsgwk("No points in segment.");
        return;
    }
    if (sig[aw].adrate <= 0) {
        putmsgwk(" Undefined signal ADC rate.");
        return;
    }
    report(" Computing pitch ...");
    const pitch_result r = measure_pitch(s.p, s.n, s.nc, sig[aw].zero, sig[aw].adrate, ptflo, ptcei, progress_tick("PITCH"));
    progress_done();
    if (r.st == meas_status::stopped) return;  // the progress line has said so
    char t[160];
    if (r.st == meas_status::too_few) {
        // A floor far below any voice has frames of 100 s and more, said in
        // seconds and three figures, so that the text fits the line.
        const double ms = 3000.0 / ptflo;
        if (ms < 1e5)
            std::snprintf(t, sizeof t, " Pitch: segment shorter than one analysis frame (%.0f ms for a %g Hz floor).", ms,
                          ptflo);
        else
            std::snprintf(t, sizeof t, " Pitch: a %g Hz floor needs frames of %.3g s, longer than the segment.", ptflo,
                          ms / 1000);
    } else if (r.stats.voiced == 0) {
        std::snprintf(t, sizeof t, " Pitch: no voiced frames: the segment is unvoiced or silent.");
    } else {
        std::snprintf(t, sizeof t, " Pitch: median %.1f Hz, %.0f %% voiced, range %.1f-%.1f Hz ", r.stats.median,
                      100 * r.stats.fraction, r.stats.min, r.stats.max);
    }
    putmsgwk(t);
}

namespace {
void calc_area() { calc_lpc(1); }
void calc_coef() { calc_lpc(0); }
constexpr menucmd calccmds[] = {
    {"Area", 'A', calc_area},       {"Duration", 'D', calc_durs}, {"Formant", 'F', calc_formant},
    {"LPC", 'L', calc_coef},        {"Moments", 'M', calc_moments}, {"Pitch", 'P', calc_pitch},
    {"RMS", 'R', calc_rms},         {"Table", 'T', calc_table},
};
}  // namespace

void calcquery() { run_menu("CALCULATE", calccmds, std::size(calccmds)); }

void reset_calc() {}
