// SET menu.  Owns the analysis settings (fmwnt, fmhfe, lpnco, lpwnt, lphfe)
// and the spectrogram's (spgtop, spgrange, spgdark);
// changes the active signal's rates, def_rate and topsamp (owned by the
// shell) and the sound device (through devicequery).  Nothing is saved
// between runs.
//
// Answers that are not usable numbers (zero, negative, not a number, not
// finite, beyond 32 bits) change nothing and say nothing; the record length
// is worked out in floating point and clamped to the largest signal before
// it becomes an integer.
#include "audio/setup.h"

#include "display/window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/tablecmd.h"
#include "audio/iod_djc.h"
#include "display/window.h"
#include "platform/keycodes.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/gettxt.h"
#include "ui/mouse.h"

int fmwnt = 1, fmhfe = 1, lpnco = 0, lpwnt = 1, lphfe = 1;
int spgtop = 0, spgrange = 70, spgdark = 0;
double ptflo = 75, ptcei = 600;

namespace {

const char* const fm1[] = {"Rectangular", "Hamming", "Blackman", ""};
const char* const fm2[] = {"Yes", "No", ""};

// Asks on the message line; the answer (at most 79 characters) is left in
// a.  Returns the event that ended it (Enter, Esc, or a left click: empty).
int ask(const char* prompt, char (&a)[80]) {
    putmsg(prompt);
    a[0] = 0;
    int e = g_getstr(a, sizeof a);
    if (e == K_LCLICK) a[0] = 0;
    clrmsg();
    return e;
}

// The integer reading of an answer (digits up to the first non-digit, 0
// without digits), or 0 when the answer as a real number is not finite or
// does not fit in 32 bits.
long answer_int(const char* a) {
    double d = std::strtod(a, nullptr);
    if (!std::isfinite(d) || std::fabs(d) > 2147483647.0) return 0;
    long v = std::strtol(a, nullptr, 10);
    return v > 2147483647L || v < -2147483647L ? 0 : v;
}

// The record time in seconds that topsamp gives at rate r.
double rec_time(int r) {
    if (r > 0) return static_cast<double>(topsamp) / r;
    return static_cast<double>(def_rate > 0 ? topsamp / def_rate : 0);
}

// topsamp for t seconds at rate r: the whole part, at most the largest signal.
void set_topsamp(double t, int r) {
    double n = t * r;
    if (!(n >= 0)) return;
    topsamp = static_cast<int>(std::floor(std::min(n, static_cast<double>(maxframes))));
}

// The one place where SET changes a signal: the rates of the active entry.
void set_rates(int adrate, int darate) {
    undo_scope u("Set rates", aw);
    undo_keep_head(aw);
    // The samples stay: the tiers stay on the same samples, at new times.
    if (sig[aw].adrate > 0 && adrate > 0 && adrate != sig[aw].adrate)
        tiers_scale(sig[aw].tiers, static_cast<double>(sig[aw].adrate) / adrate);
    sig[aw].adrate = adrate;
    sig[aw].darate = darate;
}

void set_rate() {
    static const char* const mis2[] = {"ADC", "DAC", "deFault", ""};
    const int r0 = sig[aw].adrate, d0 = sig[aw].darate;
    const double t = rec_time(r0);
    char q[96], a[80];
    long v;
    switch (menu("SET RATE", mis2)) {
    case 'A':
        std::snprintf(q, sizeof q, "SET: ADC sample rate = (%ld/s)  ", static_cast<long>(sig[aw].adrate));
        ask(q, a);
        if ((v = answer_int(a)) > 0) set_rates(static_cast<int>(v), sig[aw].darate);
        break;
    case 'D':
        std::snprintf(q, sizeof q, "SET: DAC sample rate = (%ld/s)  ", static_cast<long>(sig[aw].darate));
        ask(q, a);
        if ((v = answer_int(a)) > 0) set_rates(sig[aw].adrate, static_cast<int>(v));
        break;
    case 'F':
        std::snprintf(q, sizeof q, "SET: default sample rate = (%ld/s)  ", static_cast<long>(def_rate));
        ask(q, a);
        if ((v = answer_int(a)) > 0) {
            def_rate = static_cast<int>(v);
            set_rates(def_rate, def_rate);
        }
        break;
    default: return;
    }
    // The record time stays the same when the sampling rate changes.
    if (sig[aw].adrate != r0) set_topsamp(t, sig[aw].adrate);
    // The title's duration and the cursor readout are times: drawn again.
    if (sig[aw].nsamp > 0 && (sig[aw].adrate != r0 || sig[aw].darate != d0)) showdata();
}

void set_time() {
    const int r = sig[aw].adrate;
    const double t = rec_time(r);
    char q[96], a[80];
    std::snprintf(q, sizeof q, "SET RECORD TIME = (%.3f s)  ", t);
    ask(q, a);
    double v = std::strtod(a, nullptr);
    if (!std::isfinite(v) || v <= 0 || v > 2147483647.0 || v == t) return;
    set_topsamp(v, r > 0 ? r : def_rate);
}

// Window from "Rectangular", "Hamming", "Blackman"; others keep w.
void pick_window(const char* title, int& w) {
    switch (menu(title, fm1)) {
    case 'R': w = 0; break;
    case 'H': w = 1; break;
    case 'B': w = 2; break;
    default: break;
    }
}

void pick_emphasis(int& h) {
    switch (menu("HIGH-FREQUENCY EMPHASIS", fm2)) {
    case 'Y': h = 1; break;
    case 'N': h = 0; break;
    default: break;
    }
}

const char* window_name(int w) { return w >= 0 && w <= 2 ? fm1[w] : "?"; }
const char* emphasis_name(int h) { return h ? "6 dB/oct" : "no"; }

void set_moment() {
    pick_window("FREQUENCY MOMENT WINDOW TYPE", fmwnt);
    pick_emphasis(fmhfe);
    char m[96];
    std::snprintf(m, sizeof m, " Frequency moments have %s window & %s high-freq. emphasis.",
                  window_name(fmwnt), emphasis_name(fmhfe));
    putmsgwk(m);
}

void set_lpc() {
    if (lpnco <= 0) lpnco = sig[aw].adrate / 1000 + 2;
    char q[96], a[80];
    std::snprintf(q, sizeof q, "LINEAR PREDICTION:  Number of coefficients? (1-%d) [%d] ", 50, lpnco);
    if (ask(q, a) == K_ESC) return;
    if (long v = answer_int(a); v > 0) lpnco = static_cast<int>(v);
    pick_window("WINDOW TYPE", lpwnt);
    pick_emphasis(lphfe);
    char m[96];
    std::snprintf(m, sizeof m, " Lin. pred. has %d coef., %s window, & %s h.f.emph.", lpnco,
                  window_name(lpwnt), emphasis_name(lphfe));
    putmsgwk(m);
}

// The top frequency, the range and the greys of spectrograms; the windows
// showing one are drawn again with them.
void set_spectrogram() {
    static const char* const greys[] = {"Light on dark", "Dark on light", ""};
    char q[96], a[80];
    std::snprintf(q, sizeof q, "SPECTROGRAM:  Top frequency? (Hz, 0 = half the rate) [%d] ", spgtop);
    if (ask(q, a) == K_ESC) return;
    {
        // A whole number of Hz from 0 (half the rate) up; anything else
        // keeps the setting.
        char* end = nullptr;
        const long v = std::strtol(a, &end, 10);
        if (end != a && v >= 0 && v <= 1000000) spgtop = static_cast<int>(v);
    }
    std::snprintf(q, sizeof q, "SPECTROGRAM:  Dynamic range? (dB, 10-150) [%d] ", spgrange);
    if (ask(q, a) == K_ESC) return;
    if (long v = answer_int(a); v >= 10 && v <= 150) spgrange = static_cast<int>(v);
    switch (menu("SPECTROGRAM GREYS", greys)) {
    case 'L': spgdark = 0; break;
    case 'D': spgdark = 1; break;
    default: break;
    }
    char top[40], m[96];
    if (spgtop > 0) std::snprintf(top, sizeof top, "0-%d Hz", spgtop);
    else std::snprintf(top, sizeof top, "0 Hz to half the rate");
    std::snprintf(m, sizeof m, " Spectrogram shows %s, %d dB range, %s.", top, spgrange,
                  spgdark ? "dark on light" : "light on dark");
    showdata();
    putmsgwk(m);
}

// Pitch floor and ceiling: each asked with its value in brackets (an empty
// or unusable answer keeps it, Esc ends the item); a pair whose ceiling is
// not above its floor is refused and the old pair kept.
void set_pitch() {
    char q[96], a[80];
    double f = ptflo, c = ptcei;
    std::snprintf(q, sizeof q, "PITCH:  Floor? (Hz) [%g] ", ptflo);
    if (ask(q, a) == K_ESC) return;
    if (double v = std::strtod(a, nullptr); std::isfinite(v) && v > 0 && v < 100000) f = v;
    std::snprintf(q, sizeof q, "PITCH:  Ceiling? (Hz) [%g] ", ptcei);
    if (ask(q, a) == K_ESC) return;
    if (double v = std::strtod(a, nullptr); std::isfinite(v) && v > 0 && v < 100000) c = v;
    char m[128];
    if (!(c > f)) {
        std::snprintf(m, sizeof m, " Pitch ceiling %g Hz is not above the floor %g Hz: kept %g - %g Hz.", c, f, ptflo, ptcei);
        putmsgwk(m);
        return;
    }
    ptflo = f;
    ptcei = c;
    std::snprintf(m, sizeof m, " Pitch has floor %g Hz & ceiling %g Hz.", ptflo, ptcei);
    putmsgwk(m);
}

}  // namespace

void setup() {
    static const char* const mis1[] = {"Device", "Rate", "Time", "Moment", "LPC", "Pitch", "taBle", "Spectrogram", ""};
    switch (menu("SET", mis1)) {
    case 'D': devicequery(); break;
    case 'R': set_rate(); break;
    case 'T': set_time(); break;
    case 'M': set_moment(); break;
    case 'L': set_lpc(); break;
    case 'P': set_pitch(); break;
    case 'B': set_table(); break;
    case 'S': set_spectrogram(); break;
    default: break;
    }
}

void reset_setup() {
    fmwnt = 1;
    fmhfe = 1;
    lpnco = 0;
    lpwnt = 1;
    lphfe = 1;
    spgtop = 0;
    spgrange = 70;
    spgdark = 0;
    ptflo = 75;
    ptcei = 600;
}
