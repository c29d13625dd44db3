// TRANSFORM menu: the FFT and LPC spectra of a segment into the clip, the
// LP error of a whole signal into the clip, and the shared reader, windows
// and dB storage.  Each command refuses what it cannot do before the clip
// is emptied, so a failed command never loses what the clip held; what it
// replaces in the clip is one undo step.
#include "analysis/trans.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "analysis/lpc.h"
#include "analysis/measure.h"
#include "analysis/rfft.h"
#include "display/window.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/report.h"
#include "signal/summary.h"
#include "signal/undo.h"
#include "ui/gettxt.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

int ftspc = 1;
int ftpad = 1;
long nfft_max = 1073741824L;

namespace {
// Work arrays from anal_alloc (new[]), freed by the default delete[].
using fbuf = std::unique_ptr<float[]>;
}  // namespace

int lpc_order(int adrate) { return lpc_auto_order(lpnco, adrate); }

namespace {
// The spectrum's input is refused before the clip is touched: a length the
// clip cannot hold, or an LPC order out of range.  Returns the transform
// length, or 0 after showing why.
long fft_check(long n) {
    const int p = (ftspc & 2) ? lpc_order(sig[aw].adrate) : 0;
    if ((ftspc & 2) && (p < 1 || p > 50 || p > n)) {
        putmsgwk("Invalid number of coefficients.");
        return 0;
    }
    const long N = fft_length(n, p, ftpad, nfft_max);
    if (N < n || N / 2 > maxframes) {
        char t[80];
        std::snprintf(t, sizeof t, " Too many points (%ld) for FFT", n);
        putmsgwk(t);
        return 0;
    }
    return N;
}

// The clip window on screen with its new contents: brought into view when
// it was hidden, else redrawn.
void show_clip() {
    if (fsw != 0) {
        fsw = 0;
        showall();
    } else {
        showwindow(clpwin);
    }
}

bool in_clip(const char* what) {
    if (aw != clpwin) return false;
    char t[96];
    std::snprintf(t, sizeof t, " %s: the clip window holds the result; choose a signal window.", what);
    putmsgwk(t);
    return true;
}
}  // namespace

int fourier_transform(int row, int m1, int m2) {
    if (row == aw) return 0;
    const sigrec& S = sig[aw];
    const long a = mark_at(aw, m1), b = mark_at(aw, m2);
    if (a < 0 || b < 0 || !seg_ok(aw, a, b)) return 0;
    const long n = b - a;
    if (n <= 0) return 0;
    const long N = fft_check(n);
    if (!N) return 0;
    const long h = N / 2;
    const int nch = (ftspc & 1) + ((ftspc >> 1) & 1);
    if (nch == 0) return 0;
    const int nc = sig_nc(S);
    const int16_t* src = S.data.get() + a * nc;

    fbuf x(anal_alloc(N + 2));
    if (!x) {
        putmsgwk("Problem allocating memory for FFT.");
        sigdel(row);  // a failure empties the clip, as it always has
        return 0;
    }
    clrmsg();
    char t[80];
    std::snprintf(t, sizeof t, " FT: npts=%ld, nfft=%ld", n, N);
    putmsg(t);

    // Long transforms show their progress and stop on Esc; nothing of the
    // entry has changed until both spectra are computed.
    const bool lpc = (ftspc & 2) != 0;
    const rfft_progress p1{"FOURIER TRANSFORM", 0.0, lpc ? 0.4 : 0.8};
    const rfft_progress p2{"FOURIER TRANSFORM", p1.to, lpc ? 0.5 : 1.0};
    bool stopped = false;
    get_data(x.get(), src, n, S.zero, lphfe, lpwnt, nc);
    std::fill(x.get() + n, x.get() + N + 2, 0.0f);
    if (rfft(x.get(), N, &p1) == 2) return 0;
    const double ef = dbmag(x.get(), h, &p2, &stopped);
    if (stopped) return 0;

    // Both spectra are computed before the entry is resized: a stop leaves
    // it as it was, a failure empty.
    fbuf lp;
    double ea = 0;
    if (ftspc & 2) {
        const int p = lpc_order(S.adrate);
        fbuf c(anal_alloc(3L * (p + 1)));
        lp.reset(anal_alloc(N + 2));
        if (!c || !lp) {
            putmsgwk("Problem allocating memory for LPC.");
            sigdel(row);  // a failure empties the clip, as it always has
            return 0;
        }
        float* ca = c.get();
        float *ck = ca + (p + 1), *cr = ck + (p + 1);
        float e = 0;
        get_data(lp.get(), src, n, S.zero, lphfe, lpwnt, nc);
        if (autoc(n, lp.get(), p, ca, &e, ck, cr)) {
            putmsgwk("Singular autocorrelation matrix.");
            sigdel(row);  // a failure empties the clip, as it always has
            return 0;
        }
        // The whole polynomial a[0] .. a[p].
        std::fill(lp.get(), lp.get() + N + 2, 0.0f);
        std::copy(ca, ca + p + 1, lp.get());
        const rfft_progress p3{"FOURIER TRANSFORM", 0.5, 0.9}, p4{"FOURIER TRANSFORM", 0.9, 1.0};
        if (rfft(lp.get(), N, &p3) == 2) return 0;
        ea = dbmag(lp.get(), h, &p4, &stopped);
        if (stopped) return 0;
    }
    sigdel(row);  // the old contents go only now that the new are ready
    if (!sigsize(row, h, nch)) return 0;
    sigrec& D = sig[row];
    spectrum_store(D.data.get(), ftspc, n, h, x.get(), ef, lp.get(), ea, ftdbof, ftdbsc);
    D.nsamp = int32_t(h);
    D.nchan = int8_t(nch);
    D.ctime = int32_t(std::time(nullptr));
    D.bits = 16;
    D.zero = 0;
    D.adrate = S.adrate;
    D.darate = 1;
    std::snprintf(t, sizeof t, "[FFT of w%d(%ld:%ld)]", aw, a, b);
    setname(D, t);
    D.kind = 1;
    blankmarks(row);
    win[row].vstart = 0;
    win[row].vend = int32_t(h);
    sum_touch(row);
    return 1;
}

void calc_ft() {
    win_num = clpwin;
    if (in_clip("FOURIER TRANSFORM")) return;
    if (!getwinmrk(" FOURIER TRANSFORM:")) return;
    ordmrk();
    const long a = mark_at(aw, seg_mark1), b = mark_at(aw, seg_mark2);
    if (b - a <= 0 || !fft_check(b - a)) return;
    // The segment dialog's prompt would stay on the message line for the
    // whole of a long transform: say that work is under way instead.
    report(" Computing ... ");
    undo_scope u("FFT", clpwin);
    undo_keep_all(clpwin);
    const int ok = fourier_transform(clpwin, seg_mark1, seg_mark2);
    progress_done();
    show_clip();
    // A maximised window shows only itself: say where the spectrum went.
    if (ok && maximize) putmsg(" FFT: the spectrum is in the clip window w0 (WINDOW Maximise back to see it).");
}

namespace {
// The LP-error order typed by the user: 1 .. 99, or 0 when the answer is
// not such a number.
long ask_lpe_order() {
    char ans[96];
    get_response("LP ERROR: Number of coefficients? ", ans, 81);
    char* end = nullptr;
    const long p = std::strtol(ans, &end, 10);
    return end == ans || p < 1 || p > 99 ? 0 : p;
}

// Frames mark m1 .. mark m2 of entry row, each channel through its own
// p-stage lattice, replaced by the prediction error.  1 done, 0 refused,
// 2 stopped by the user (the entry is then half done).
int lperr_order(int row, int m1, int m2, long p) {
    const long a = mark_at(row, m1), b = mark_at(row, m2);
    if (a < 0 || b < 0 || !seg_ok(row, a, b)) return 0;
    sigrec& s = sig[row];
    const int nc = sig_nc(s);
    for (int c = 0; c < nc; ++c) {
        float st[100] = {};
        const rfft_progress pr{"LP ERROR", double(c) / nc, double(c + 1) / nc};
        if (lp_error(s.data.get() + a * nc + c, b - a, nc, s.zero, int(p), st, &pr)) {
            progress_done();
            return 2;
        }
    }
    progress_done();
    char t[64];
    std::snprintf(t, sizeof t, "[LPE of w%d(%ld:%ld)]", aw, a, b);
    setname(s, t);
    sum_touch(row);
    return 1;
}
}  // namespace

void lperr(int row, int m1, int m2) {
    clrmsg();
    const long a = mark_at(row, m1), b = mark_at(row, m2);
    if (a < 0 || b < 0 || !seg_ok(row, a, b)) return;
    const long p = ask_lpe_order();
    if (p) lperr_order(row, m1, m2, p);
}

void lpeseg() {
    win_num = clpwin;
    if (in_clip("LP ERROR")) return;
    clrmsg();
    // The order is asked before the clip is touched, so an answer that is
    // not an order leaves the clip as it was.
    const long p = ask_lpe_order();
    if (!p) {
        putmsgwk(" LP ERROR: the number of coefficients must be a whole number from 1 to 99.");
        return;
    }
    undo_scope u("LP error", clpwin);
    undo_keep_all(clpwin);
    // The clip as it was, kept aside whole until the error is computed: a
    // stopped command puts it back untouched.
    sigrec old = std::move(sig[clpwin]);
    const winrec oldview = win[clpwin];
    sig[clpwin].datalen = 0;  // its buffer is the one kept aside
    sigdel(clpwin);
    copy_rate(clpwin, aw);
    if (saveseg(clpwin, MK_HOME, MK_END) && lperr_order(clpwin, MK_HOME, MK_END, p) == 2) {
        sig[clpwin] = std::move(old);
        win[clpwin] = oldview;
        sum_touch(clpwin);
    }
    show_clip();
}

namespace {
void trans_set() {
    static const char* const mis[] = {"FFT-only", "LPC-only", "Both", nullptr};
    const int e = menu("FFT TRANSFORM", mis);
    if (e == 'F') ftspc = 1;
    else if (e == 'L') ftspc = 2;
    else if (e == 'B') ftspc = 3;
    char t[64];
    std::snprintf(t, sizeof t, " Pad with NFFT zeros, power-of-2  = (%d) ", ftpad);
    putmsg(t);
    const int k = getevent();
    if (k >= '0' && k <= '9') ftpad = k - '0';
    putmsg(" High-frequency emphasis? (y/N) ");
    lphfe = getyes();
}

constexpr menucmd transcmds[] = {
    {"FFT", 'F', calc_ft},
    {"LPE", 'L', lpeseg},
    {"Set", 'S', trans_set},
};
}  // namespace

void transform() {
    run_menu("TRANSFORM", transcmds, std::size(transcmds));
    clrmsg();
}

void reset_trans() {
    ftspc = 1;
    ftpad = 1;
    anal_alloc_fail = 0;
}
