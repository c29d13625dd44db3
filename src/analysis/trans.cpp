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
#include <ctime>
#include <memory>
#include <new>

#include "analysis/lpc.h"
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

double ftdbof = 60.0;
double ftdbsc = 32767.0 / 60.0;
int ftspc = 1;
int ftpad = 1;
long nfft_max = 1073741824L;
int anal_alloc_fail = 0;

namespace {
constexpr double tpi = 6.2831853;
// Window table, indexed by window type: cosine-series coefficients.
constexpr double wcoef[3][3] = {{1.0}, {0.53836, 0.46164}, {0.42, 0.5, 0.08}};
constexpr int ncoef[3] = {1, 2, 3};

// Work arrays from anal_alloc (new[]), freed by the default delete[].
using fbuf = std::unique_ptr<float[]>;
}  // namespace

float* anal_alloc(long n) {
    if (anal_alloc_fail > 0 && --anal_alloc_fail == 0) return nullptr;
    if (n < 1) n = 1;
    return new (std::nothrow) float[static_cast<size_t>(n)];
}

int lpc_order(int adrate) { return lpnco > 0 ? lpnco : adrate / 1000 + 2; }

void window(float* x, long n, int wtype) {
    if (wtype < 1 || wtype > 2) return;
    if (n == 1) return;  // a single point: weight 1 (the cosine's argument would be 0/0)
    const double* c = wcoef[wtype];
    for (long i = 0; i < n; ++i) {
        const double t = (double(i) - double(n - 1) / 2) * tpi / double(n - 1);
        double w = 0;
        for (int j = 0; j < ncoef[wtype]; ++j) w += c[j] * std::cos(j * t);
        x[i] *= float(w);
    }
}

void get_data(float* x, const int16_t* s, long n, int zero, int emph, int wtype, int stride) {
    if (n <= 0) return;
    if (emph) {
        x[0] = 0;
        for (long i = 1; i < n; ++i) x[i] = float(s[i * stride] - s[(i - 1) * stride]);
    } else {
        for (long i = 0; i < n; ++i) x[i] = float(s[i * stride] - zero);
    }
    if (wtype > 0) window(x, n, wtype);
}

double db(double v) { return v > 0.0001 ? 20 * std::log10(v) : -80.0; }

double dbmag(float* x, long h, const rfft_progress* pr, bool* stopped) {
    // The levels at 0 Hz and at half the rate are real parts: their size,
    // not their sign, is the level.
    x[0] = float(db(std::fabs(double(x[0]))));
    const float top = float(db(std::fabs(double(x[1]))));
    double sum = x[0];
    constexpr long CHUNK = 1L << 16;
    for (long j0 = 1; j0 < h; j0 += CHUNK) {
        const long j1 = std::min(h, j0 + CHUNK);
        for (long j = j0; j < j1; ++j) {
            x[j] = float(db(std::hypot(double(x[2 * j]), double(x[2 * j + 1]))));
            sum += x[j];
        }
        if (pr && progress(pr->name, pr->from + (pr->to - pr->from) * double(j1) / double(h))) {
            if (stopped) *stopped = true;
            return 0;
        }
    }
    x[h] = top;
    return sum + top;
}

void put_data(const float* v, int16_t* out, long count, long start, long stride, double scale, double offset) {
    for (long i = 0; i < count; ++i) {
        double q = std::floor((double(v[i]) - offset) * scale + 0.5);
        q = std::isnan(q) ? -32768.0 : std::clamp(q, -32768.0, 32767.0);
        out[start + i * stride] = int16_t(q);
    }
}

namespace {
// Transform length for n points: the power of two covering n, ftpad more
// doublings, never above nfft_max; at least p + 1 when an LPC polynomial of
// order p is transformed.
long fft_size(long n, int p) {
    long N = 1;
    while (N < n && N < nfft_max) N *= 2;
    if (ftpad >= 1 && ftpad <= 15)
        for (int i = 0; i < ftpad && N < nfft_max; ++i) N *= 2;
    while (N < p + 1 && N < nfft_max) N *= 2;
    if (N < 2 && N < nfft_max) N = 2;
    return N;
}

// The spectrum's input is refused before the clip is touched: a length the
// clip cannot hold, or an LPC order out of range.  Returns the transform
// length, or 0 after showing why.
long fft_check(long n) {
    const int p = (ftspc & 2) ? lpc_order(sig[aw].adrate) : 0;
    if ((ftspc & 2) && (p < 1 || p > 50 || p > n)) {
        putmsgwk("Invalid number of coefficients.");
        return 0;
    }
    const long N = fft_size(n, p);
    if (N < n || N / 2 > maxframes) {
        char t[80];
        std::snprintf(t, sizeof t, " Too many points (%ld) for FFT", n);
        putmsgwk(t);
        return 0;
    }
    return N;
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
    struct done_guard {
        ~done_guard() { progress_done(); }
    } done_at_end;
    bool stopped = false;
    get_data(x.get(), src, n, S.zero, lphfe, lpwnt, nc);
    std::fill(x.get() + n, x.get() + N + 2, 0.0f);
    if (rfft(x.get(), N, &p1) == 2) return 0;
    const double ef = dbmag(x.get(), h, &p2, &stopped);
    if (stopped) return 0;
    const double g = db(double(n)) - 35.1;  // level correction for the number of points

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
    int16_t* out = D.data.get();
    if (ftspc & 1) put_data(x.get(), out, h + 1, 0, nch, ftdbsc, g + ftdbof);
    if (ftspc & 2) {
        const double M = (ef + ea) / double(h);
        put_data(lp.get(), out, h + 1, (ftspc & 1) ? 1 : 0, nch, -ftdbsc, M - (g + ftdbof));
    }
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
    undo_scope u("FFT", clpwin);
    undo_keep_all(clpwin);
    fourier_transform(clpwin, seg_mark1, seg_mark2);
    if (fsw != 0) {
        fsw = 0;
        showall();
    } else {
        showwindow(clpwin);
    }
}

int lperr(int row, int m1, int m2) {
    clrmsg();
    const long a = mark_at(row, m1), b = mark_at(row, m2);
    if (a < 0 || b < 0 || !seg_ok(row, a, b)) return 0;
    char ans[96];
    get_response("LP ERROR: Number of coefficients? ", ans, 81);
    char* end = nullptr;
    const long p = std::strtol(ans, &end, 10);
    if (end == ans || p < 1 || p > 99) return 0;
    sigrec& s = sig[row];
    const int nc = sig_nc(s);
    int16_t* d = s.data.get();
    // Each channel through its own lattice.
    const double total = double(b - a) * nc;
    for (int c = 0; c < nc; ++c) {
        float st[100] = {};
        for (long i0 = a; i0 < b; i0 += 65536) {
            const long i1 = std::min(b, i0 + 65536);
            for (long i = i0; i < i1; ++i) {
                int16_t& v = d[i * nc + c];
                const int e = streak(v - s.zero, int(p), st);
                v = int16_t(uint16_t(unsigned(e + s.zero) & 0xFFFFu));
            }
            if (progress("LP ERROR", (double(c) * (b - a) + double(i1 - a)) / total)) {
                progress_done();
                return 2;
            }
        }
    }
    progress_done();
    char t[64];
    std::snprintf(t, sizeof t, "[LPE of w%d(%ld:%ld)]", aw, a, b);
    setname(s, t);
    sum_touch(row);
    return 1;
}

void lpeseg() {
    win_num = clpwin;
    if (in_clip("LP ERROR")) return;
    undo_scope u("LP error", clpwin);
    undo_keep_all(clpwin);
    // The clip as it was, kept aside whole until the error is computed: a
    // stopped command puts it back untouched.
    sigrec old = std::move(sig[clpwin]);
    const winrec oldview = win[clpwin];
    sig[clpwin].datalen = 0;  // its buffer is the one kept aside
    sigdel(clpwin);
    copy_rate(clpwin, aw);
    if (saveseg(clpwin, MK_HOME, MK_END) && lperr(clpwin, MK_HOME, MK_END) == 2) {
        sig[clpwin] = std::move(old);
        win[clpwin] = oldview;
    }
    sum_touch(clpwin);
    showwindow(clpwin);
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
