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

namespace {
// float(v) when v is only known to within err: the float nearest to v, or
// false when v lies so near a midpoint between two floats that the error
// could put the exact value on the other side.  The midpoints lie half a
// spacing from the float (2^(E-24) for exponent E; below a power of two,
// where the spacing halves, 2^(E-25)).
inline bool float_within(double v, double err, float* out) {
    const float f = float(v);
    uint32_t b;
    std::memcpy(&b, &f, 4);
    const int e = int((b >> 23) & 0xFF);
    if (e < 2 || e == 0xFF) return false;  // zero, tiny, or not finite
    const int E = e - 127 - ((b & 0x7FFFFF) == 0 ? 25 : 24);
    const uint64_t hb = uint64_t(E + 1023) << 52;
    double half;
    std::memcpy(&half, &hb, 8);
    if (std::fabs(v - double(f)) + err >= half) return false;
    *out = f;
    return true;
}

// The weight of window type wtype at argument t, as the direct formula
// computes it: c[0] + c[1] cos t (+ c[2] cos 2t).
inline double wexact(const double* c, int nc, double t) {
    double w = c[0];  // c[0] * cos(0): cos(0) is exactly 1
    for (int k = 1; k < nc; ++k) w += c[k] * std::cos(k * t);
    return w;
}
}  // namespace

void window(float* x, long n, int wtype) {
    if (wtype < 1 || wtype > 2) return;
    if (n == 1) return;  // a single point: weight 1 (the cosine's argument would be 0/0)
    const double* c = wcoef[wtype];
    const int nc = ncoef[wtype];
    // The window is symmetric: point n-1-i has the argument -t of point i
    // (the same value negated exactly), and cos(-t) = cos(t), so each weight
    // serves both halves.  cos t runs by rotation from a cosine and sine
    // taken afresh every 32 points (error below 1e-13); each weight is
    // rounded to float from it unless it lies within 1e-12 of a rounding
    // midpoint, where the direct formula decides, so every weight is the
    // float the direct formula gives.
    const double step = tpi / double(n - 1);
    const double cd = std::cos(step), sd = std::sin(step);
    double C = 1, S = 0;
    for (long i = 0, j = n - 1; i <= j; ++i, --j) {
        const double t = (double(i) - double(n - 1) / 2) * tpi / double(n - 1);
        if ((i & 31) == 0) {
            C = std::cos(t);
            S = std::sin(t);
        } else {
            const double c2 = C * cd - S * sd;
            S = S * cd + C * sd;
            C = c2;
        }
        const double wa = nc == 2 ? c[0] + c[1] * C : c[0] + c[1] * C + c[2] * (2 * C * C - 1);
        float w;
        if (!float_within(wa, 1e-12, &w)) w = float(wexact(c, nc, t));
        x[i] *= w;
        if (j != i) x[j] *= w;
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

namespace {
// 10 log10 s for s > 0 and normal, to within 1e-11 dB: s = 2^e (1 + f),
// f split at its top 7 bits into k / 128 and the rest; ln(1 + f) =
// ln(1 + k/128) + ln(1 + r) with r = (f - k/128) / (1 + k/128), |r| < 1/128,
// from a table of 128 logarithms and reciprocals and the series of
// ln(1 + r) to r^6.
struct log_table {
    double ln[129], inv[129];
    log_table() {
        for (int k = 0; k <= 128; ++k) {
            ln[k] = std::log1p(k / 128.0);
            inv[k] = 1 / (1 + k / 128.0);
        }
    }
};
inline double db_power_fast(double s) {
    static const log_table tab;
    uint64_t b;
    std::memcpy(&b, &s, 8);
    const int e = int((b >> 52) & 0x7FF) - 1023;
    const int k = int((b >> 45) & 0x7F);
    const uint64_t mb = (b & 0xFFFFFFFFFFFFFull) | 0x3FF0000000000000ull;  // 1 + f
    double m;
    std::memcpy(&m, &mb, 8);
    const double r = (m - (1 + k / 128.0)) * tab.inv[k];
    const double l1 = r * (1 + r * (-0.5 + r * (1.0 / 3 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6))))));
    const double ln = double(e) * 0.69314718055994531 + tab.ln[k] + l1;
    return ln * 4.3429448190325182;  // 10 / ln 10
}
}  // namespace

double dbmag(float* x, long h) {
    // The levels at 0 Hz and at half the rate are real parts: their size,
    // not their sign, is the level.
    x[0] = float(db(std::fabs(double(x[0]))));
    const float top = float(db(std::fabs(double(x[1]))));
    double sum = x[0];
    for (long j = 1; j < h; ++j) {
        // The squares of two floats are exact in double and their sum is
        // rounded once, so sqrt of it is the magnitude hypot gives.  The
        // level comes from a fast logarithm unless it lies within 1e-9 dB
        // of a float rounding midpoint (or near the -80 dB floor), where
        // db() decides: every level is the float db() gives.
        const double re = x[2 * j], im = x[2 * j + 1];
        const double p = re * re + im * im;
        float v;
        if (!(p > 2e-8 && p < 1e300) || !float_within(db_power_fast(p), 1e-9, &v)) v = float(db(std::sqrt(p)));
        x[j] = v;
        sum += v;
    }
    x[h] = top;
    return sum + top;
}

void put_data(const float* v, int16_t* out, long count, long start, long stride, double scale, double offset) {
    for (long i = 0; i < count; ++i) {
        // floor, clamped to the 16-bit range, without the library's floor
        // (a call at the build's baseline): values beyond the range clamp
        // before they are truncated, and truncation toward zero is floor
        // once a negative value with a fraction is taken one lower.
        const double y = (double(v[i]) - offset) * scale + 0.5;
        int q;
        if (!(y == y)) q = -32768;  // not a number
        else if (y <= -32768.0) q = -32768;
        else if (y >= 32767.0) q = 32767;
        else {
            q = int(y);
            if (double(q) > y) --q;
        }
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
        return 0;
    }
    clrmsg();
    char t[80];
    std::snprintf(t, sizeof t, " FT: npts=%ld, nfft=%ld", n, N);
    putmsg(t);

    get_data(x.get(), src, n, S.zero, lphfe, lpwnt, nc);
    std::fill(x.get() + n, x.get() + N + 2, 0.0f);
    rfft(x.get(), N);
    const double ef = dbmag(x.get(), h);
    const double g = db(double(n)) - 35.1;  // level correction for the number of points

    // Both spectra are computed before the entry is resized, so a failure
    // leaves it empty rather than half written.
    fbuf lp;
    if (ftspc & 2) {
        const int p = lpc_order(S.adrate);
        fbuf c(anal_alloc(3L * (p + 1)));
        lp.reset(anal_alloc(N + 2));
        if (!c || !lp) {
            putmsgwk("Problem allocating memory for LPC.");
            return 0;
        }
        float* ca = c.get();
        float *ck = ca + (p + 1), *cr = ck + (p + 1);
        float e = 0;
        get_data(lp.get(), src, n, S.zero, lphfe, lpwnt, nc);
        if (autoc(n, lp.get(), p, ca, &e, ck, cr)) {
            putmsgwk("Singular autocorrelation matrix.");
            return 0;
        }
        // The whole polynomial a[0] .. a[p].
        std::fill(lp.get(), lp.get() + N + 2, 0.0f);
        std::copy(ca, ca + p + 1, lp.get());
        rfft(lp.get(), N);
    }
    if (!sigsize(row, h, nch)) return 0;
    sigrec& D = sig[row];
    int16_t* out = D.data.get();
    if (ftspc & 1) put_data(x.get(), out, h + 1, 0, nch, ftdbsc, g + ftdbof);
    if (ftspc & 2) {
        const double ea = dbmag(lp.get(), h);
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
    // The segment dialog's prompt would stay on the message line for the
    // whole of a long transform: say that work is under way instead.
    report(" Computing ... ");
    undo_scope u("FFT", clpwin);
    undo_keep_all(clpwin);
    sigdel(clpwin);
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
// p-stage lattice, replaced by the prediction error.
void lperr_order(int row, int m1, int m2, long p) {
    const long a = mark_at(row, m1), b = mark_at(row, m2);
    if (a < 0 || b < 0 || !seg_ok(row, a, b)) return;
    sigrec& s = sig[row];
    const int nc = sig_nc(s);
    int16_t* d = s.data.get();
    for (int c = 0; c < nc; ++c) {
        float st[100] = {};
        for (long i = a; i < b; ++i) {
            int16_t& v = d[i * nc + c];
            const int e = streak(v - s.zero, int(p), st);
            v = int16_t(uint16_t(unsigned(e + s.zero) & 0xFFFFu));
        }
    }
    char t[64];
    std::snprintf(t, sizeof t, "[LPE of w%d(%ld:%ld)]", aw, a, b);
    setname(s, t);
    sum_touch(row);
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
    sigdel(clpwin);
    copy_rate(clpwin, aw);
    if (saveseg(clpwin, MK_HOME, MK_END)) lperr_order(clpwin, MK_HOME, MK_END, p);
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
