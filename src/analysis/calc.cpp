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

#include "analysis/lpc.h"
#include "analysis/rfft.h"
#include "analysis/trans.h"
#include "audio/setup.h"
#include "shell/help.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/report.h"
#include "ui/g_grx.h"

namespace {
constexpr double tpi = 6.2831853071796;
constexpr long lpc_max_points = 0x7FFF;
constexpr long mom_max_points = 0x4000;
constexpr int max_peaks = 25;

// Work arrays from anal_alloc (new[]), freed by the default delete[].
using fbuf = std::unique_ptr<float[]>;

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

long pow2_at_least(long n) {
    long N = 2;
    while (N < n) N *= 2;
    return N;
}

// The size and order checks of LPC and formants; the order, or 0 after the
// message.
int lpc_checks(const seg& s) {
    if (s.n <= 0) {
        putmsgwk("No points in segment.");
        return 0;
    }
    if (s.n > lpc_max_points) {
        putmsgwk("Too many points in segment.");
        return 0;
    }
    const int p = lpc_order(sig[aw].adrate);
    if (p < 1 || p > 50 || p > s.n) {
        putmsgwk("Invalid number of coefficients.");
        return 0;
    }
    return p;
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
    const int z = sig[aw].zero;
    double sum = 0;
    int mn = s.p[0], mx = s.p[0];
    // Two passes over the segment, in pieces between which a long one shows
    // its progress and can be stopped (nothing changes, nothing is shown).
    constexpr long PIECE = 1L << 20;
    struct done_guard {
        ~done_guard() { progress_done(); }
    } done_at_end;
    for (long i0 = 0; i0 < s.n; i0 += PIECE) {
        const long i1 = std::min(s.n, i0 + PIECE);
        for (long i = i0; i < i1; ++i) {
            const int v = s.p[i * s.nc];
            sum += v - z;
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        if (progress("RMS", 0.5 * double(i1) / double(s.n))) return;
    }
    const double dc = sum / double(s.n);
    double sq = 0;
    for (long i0 = 0; i0 < s.n; i0 += PIECE) {
        const long i1 = std::min(s.n, i0 + PIECE);
        for (long i = i0; i < i1; ++i) {
            const double d = (s.p[i * s.nc] - z) - dc;
            sq += d * d;
        }
        if (progress("RMS", 0.5 + 0.5 * double(i1) / double(s.n))) return;
    }
    const double rms = std::sqrt(sq / double(s.n));
    char t[128];
    std::snprintf(t, sizeof t, " RMS = %.1f,  DC = %.1f,  MIN = %d,  MAX = %d,  NSAMP = %ld.", rms, dc, mn, mx, s.n);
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
    const long k = std::labs(b - a);
    double d = double(k) * 1000.0 / sig[aw].adrate;
    const char* unit = "msec";
    if (d >= 10000) {
        d /= 1000;
        unit = "sec";
    }
    char m1[32], m2[32];
    std::snprintf(m1, sizeof m1, "%s", marktext(seg_mark1));
    std::snprintf(m2, sizeof m2, "%s", marktext(seg_mark2));
    char t[160];
    std::snprintf(t, sizeof t, " Duration from %s to %s = %9.3f %s, (%ld samples).", m1, m2, d, unit, k);
    putmsgwk(t);
}

void calc_lpc(int areas) {
    seg s;
    if (!get_seg(" LPC:", s)) return;
    clrmsg();
    const int p = lpc_checks(s);
    if (!p) return;
    putmsg("computing linear prediction coefficients ...");
    fbuf x(anal_alloc(s.n));
    if (!x) {
        putmsgwk("Problem allocating memory for FFT.");
        return;
    }
    fbuf c(anal_alloc(3L * (p + 1)));
    if (!c) {
        putmsgwk("Problem allocating memory for LPC.");
        return;
    }
    float* a = c.get();
    float *k = a + (p + 1), *r = k + (p + 1);
    float e = 0;
    get_data(x.get(), s.p, s.n, sig[aw].zero, lphfe, lpwnt, s.nc);
    const int rc = autoc(s.n, x.get(), p, a, &e, k, r);
    clrmsg();
    if (rc) {
        putmsgwk("Singular autocorrelation matrix.");
        return;
    }
    const int cols = p > 30 ? (p + 9) / 10 : 3;
    if (ib_open((15 * cols + 2) * ch_wd, 16 * ln_sp) < 0) return;
    if (!areas) {
        box_table("Linear Prediction Coefficients:", p, 15, "%4d%8.3f", a + 1, nullptr);
    } else {
        // Section areas from the lips inward: the last reflection
        // coefficient first, each ratio (1 + k) / (1 - k) in float.
        float area[50];
        double A = 1;
        for (int i = 1; i <= p; ++i) {
            const double kj = k[p - i];
            A *= double(float((1 + kj) / (1 - kj)));
            area[i - 1] = float(A);
        }
        box_table("Acoustic Tube Section Areas:", p, 15, "%4d%8.2f", area, nullptr);
    }
    x.reset();
    c.reset();
    getevent();
    ib_close();
}

void calc_formant() {
    seg s;
    if (!get_seg(" FORMANT:", s)) return;
    clrmsg();
    const int p = lpc_checks(s);
    if (!p) return;
    putmsg("computing linear prediction coefficients ...");
    fbuf c(anal_alloc(3L * (p + 1)));
    if (!c) {
        putmsgwk("Problem allocating memory for LPC.");
        return;
    }
    // Room for the segment and for all p + 1 coefficients.
    const long N = pow2_at_least(std::max<long>(s.n, p + 1));
    fbuf x(anal_alloc(N + 2));
    if (!x) {
        putmsgwk("Problem allocating memory for FFT.");
        return;
    }
    float* a = c.get();
    float *k = a + (p + 1), *r = k + (p + 1);
    float e = 0;
    get_data(x.get(), s.p, s.n, sig[aw].zero, lphfe, lpwnt, s.nc);
    if (autoc(s.n, x.get(), p, a, &e, k, r)) {
        clrmsg();
        putmsgwk("Singular autocorrelation matrix.");
        return;
    }
    // The model spectrum E / |A|^2 of the whole polynomial a[0] .. a[p].
    float* y = x.get();
    std::fill(y, y + N + 2, 0.0f);
    std::copy(a, a + p + 1, y);
    rfft(y, N);
    for (long j = 0; j < N / 2; ++j) {
        const double P = j == 0 ? double(y[0]) * y[0] : double(y[2 * j]) * y[2 * j] + double(y[2 * j + 1]) * y[2 * j + 1];
        y[j] = float(P > 0 ? e / P : e);
    }
    float fq[max_peaks], bw[max_peaks];
    const int m = findpk(y, int(N / 2), double(sig[aw].adrate), fq, bw, max_peaks);
    clrmsg();
    const int cols = m > 19 ? (m + 9) / 10 : 2;
    if (ib_open((20 * cols + 2) * ch_wd, 16 * ln_sp) < 0) return;
    box_table("Formant: frequency / bandwidth (Hz)", m, 20, "%4d%6.0f / %.0f", fq, bw);
    x.reset();
    c.reset();
    getevent();
    ib_close();
}

void calc_moments() {
    seg s;
    if (!get_seg(" MOMENTS:", s)) return;
    clrmsg();
    if (s.n <= 0) {
        putmsgwk("No points in segment.");
        return;
    }
    if (s.n > mom_max_points) {
        putmsgwk("Too many points in segment.");
        return;
    }
    if (s.n <= 1) {
        putmsgwk("Too few points in segment.");
        return;
    }
    putmsg("computing moments ...");
    const long N = pow2_at_least(s.n);
    fbuf x(anal_alloc(N));
    if (!x) {
        beep();
        putmsgwk("Problem allocating memory!");
        return;
    }
    const int z = sig[aw].zero;
    const long n = s.n;
    for (long i = 0; i < n; ++i) {
        const double t = (double(i) - double(n - 1) / 2) * tpi / double(n - 1);
        const double w = fmwnt == 0 ? 1.0
                       : fmwnt == 1 ? 0.53836 + 0.46164 * std::cos(t)
                                    : 0.42 + 0.5 * std::cos(t) + 0.08 * std::cos(2 * t);
        const int v = s.p[i * s.nc];
        if (fmhfe) x[i] = i == 0 ? 0.0f : float(w * (v - s.p[(i - 1) * s.nc]));
        else x[i] = float(w * (v - z));
    }
    std::fill(x.get() + n, x.get() + N, 0.0f);
    rfft(x.get(), N);
    // Power at bins 0 .. N/2: the packed spectrum keeps 0 Hz in x[0] and
    // half the rate in x[1].
    const double df = sig[aw].adrate * 0.001 / double(N);
    auto power = [&](long j) {
        if (j == 0) return double(x[0]) * x[0];
        if (j == N / 2) return double(x[1]) * x[1];
        return double(x[2 * j]) * x[2 * j] + double(x[2 * j + 1]) * x[2 * j + 1];
    };
    double s0 = 0, s1 = 0;
    for (long j = 0; j <= N / 2; ++j) {
        const double P = power(j);
        s0 += P;
        s1 += double(j) * df * P;
    }
    if (!(s0 > 0)) {
        putmsgwk(" Moments: the segment has no spectral energy.");
        return;
    }
    const double mu = s1 / s0;
    double m2 = 0, m3 = 0, m4 = 0;
    for (long j = 0; j <= N / 2; ++j) {
        const double P = power(j) / s0, d = double(j) * df - mu;
        m2 += d * d * P;
        m3 += d * d * d * P;
        m4 += d * d * d * d * P;
    }
    x.reset();
    if (!(m2 > 0)) {
        char t[96];
        std::snprintf(t, sizeof t, " Moments:  mean=%.3f(kHz), all energy in one bin: no spread.", mu);
        putmsgwk(t);
        return;
    }
    const double sd = std::sqrt(m2);
    char t[128];
    std::snprintf(t, sizeof t, " Moments:  mean=%.3f(kHz) sd=%.3f(kHz) n3m=%.3f n4m=%.3f", mu, sd,
                  m3 / (sd * sd * sd), m4 / (m2 * m2) - 3);
    putmsgwk(t);
}

namespace {
void calc_area() { calc_lpc(1); }
void calc_coef() { calc_lpc(0); }
constexpr menucmd calccmds[] = {
    {"Area", 'A', calc_area},       {"Duration", 'D', calc_durs}, {"Formant", 'F', calc_formant},
    {"LPC", 'L', calc_coef},        {"Moments", 'M', calc_moments}, {"RMS", 'R', calc_rms},
};
}  // namespace

void calcquery() { run_menu("CALCULATE", calccmds, std::size(calccmds)); }

void reset_calc() {}
