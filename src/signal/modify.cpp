// The MODIFY commands: change sample values in place over a segment of the
// active signal (offset, rescale, reverse, remove DC, compress, invert,
// centre-clip, zero), change the sample format, add the clip.
//
// The samples of a segment are one run of values (channels are not told
// apart except by reverse).  Results are stored as their low 16 bits with no
// saturation; real results are truncated toward zero first.  Typed numbers
// that are not finite are refused, and real results are reduced modulo 65536
// while still in floating point, so no conversion can overflow.
#include "signal/modify.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "audio/rap.h"
#include "display/showwave.h"
#include "display/window.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/summary.h"
#include "signal/undo.h"
#include "ui/gettxt.h"
#include "ui/mouse.h"

namespace {
// Low 16 bits of an integer result.
int16_t low16(long v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
// Low 16 bits of a real result truncated toward zero.
int16_t wrap16(double x) {
    if (!std::isfinite(x)) return 0;
    return low16(static_cast<long>(std::fmod(std::trunc(x), 65536.0)));
}

// Asks for a number: false when the answer is not a finite number.  An empty
// answer reads as 0, as does text that does not start like a number.
bool ask_number(const char* prompt, double& v) {
    char ans[96];
    get_response(prompt, ans, 81);
    v = std::strtod(ans, nullptr);
    return std::isfinite(v);
}

// The samples a*nc .. b*nc-1 of the active signal.  set: both marks are set
// (a worker then goes on, asking its question even for an empty segment);
// the run is empty unless the marks lie within the signal in this order.
struct run {
    int16_t* p = nullptr;
    long n = 0;
    bool set = false;
};
run segment(int m1, int m2) {
    long a = mark_at(aw, m1), b = mark_at(aw, m2);
    if (a < 0 || b < 0) return {};
    if (!seg_ok(aw, a, b) || a == b) return {nullptr, 0, true};
    int nc = sig_nc(aw);
    return {sig[aw].data.get() + a * nc, (b - a) * nc, true};
}
}  // namespace

void offset(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    if (!r.set) return;
    double v;
    if (!ask_number("OFFSET: Enter the offset amount: ", v) || v == 0) return;
    // Only the low 16 bits of the offset can change a 16-bit sample.
    long k = static_cast<long>(std::fmod(std::trunc(v), 65536.0));
    for (long i = 0; i < r.n; ++i) r.p[i] = low16(r.p[i] + k);
    sum_touch(aw);
}

void rescale(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    if (!r.set) return;
    double f;
    // A factor beyond 1e300 could overflow even double precision.
    if (!ask_number("RESCALE: Enter the scale factor: ", f) || f == 0 || std::fabs(f) > 1e300) return;
    int z = sig[aw].zero;
    for (long i = 0; i < r.n; ++i) r.p[i] = wrap16(z + f * (r.p[i] - z));
    sum_touch(aw);
}

void invert(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    int z = sig[aw].zero;
    for (long i = 0; i < r.n; ++i) r.p[i] = low16(2L * z - r.p[i]);
    sum_touch(aw);
}

void remove_dc(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    if (!r.n) return;
    int z = sig[aw].zero;
    double sum = 0;
    for (long i = 0; i < r.n; ++i) sum += r.p[i] - z;
    double m = sum / r.n;
    long dc = static_cast<long>(m >= 0 ? m + 0.5 : m - 0.5);  // half away from zero
    for (long i = 0; i < r.n; ++i) r.p[i] = low16(r.p[i] - dc);
    sum_touch(aw);
}

void compress(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    if (!r.set) return;
    double e;
    if (!ask_number("COMPRESS: Enter the exponent: ", e) || e < 0 || e > 1) return;
    // Power law about the zero level that maps full scale 2^(bits-1) to itself.
    double k = std::pow(2.0, (1 - e) * (sig[aw].bits - 1));
    if (!std::isfinite(k)) return;
    int z = sig[aw].zero;
    for (long i = 0; i < r.n; ++i) {
        int d = r.p[i] - z;
        if (d > 0) r.p[i] = wrap16(z + k * std::pow(d, e));
        else if (d < 0) r.p[i] = wrap16(z - k * std::pow(-d, e));
    }
    sum_touch(aw);
}

void centerclip(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    if (!r.set) return;
    double t;
    if (!ask_number("CENTER-CLIP: Enter the clip threshold: ", t) || t == 0) return;
    int z = sig[aw].zero;
    for (long i = 0; i < r.n; ++i) {
        int d = r.p[i] - z;
        if (-t < d && d < t) r.p[i] = static_cast<int16_t>(z);
    }
    sum_touch(aw);
}

void zerowave(int m1, int m2) {
    clrmsg();
    if (mark_at(aw, m1) > mark_at(aw, m2)) std::swap(m1, m2);
    run r = segment(m1, m2);
    std::fill_n(r.p, r.n, sig[aw].zero);
    sum_touch(aw);
}

void reverse(int m1, int m2) {
    clrmsg();
    long a = mark_at(aw, m1), b = mark_at(aw, m2);
    if (a < 0 || b < 0 || a >= b || !seg_ok(aw, a, b)) return;
    sigrec& s = sig[aw];
    int nc = sig_nc(s);
    int16_t* buf = s.data.get();
    for (long i = a, j = b - 1; i < j; ++i, --j) std::swap_ranges(buf + i * nc, buf + (i + 1) * nc, buf + j * nc);
    drop_bad_marks(aw);
    for (auto& m : s.mark)
        if (m >= a && m < b) m = static_cast<int32_t>(a + b - 1 - m);
    winrec& w = win[aw];
    if (w.vstart >= 0 && w.vstart > a) w.vstart = -1;
    if (w.vend >= 0 && w.vend <= b) w.vend = -1;
    sum_touch(aw);
}

void addwave(int src) {
    if (src == aw || src < 0 || src >= NWIN || sig[src].nsamp <= 0) return;
    putmsg(" ADD clip: at mark?");
    int k = getmark(0);
    clrmsg();
    long p = mark_at(aw, k);
    const sigrec& c = sig[src];
    sigrec& s = sig[aw];
    if (p < 0 || !seg_ok(aw, p, s.nsamp) || !seg_ok(src, 0, c.nsamp)) return;
    // Both runs in storage order; channels are not matched.
    long room = (s.nsamp - p) * sig_nc(s), have = static_cast<long>(c.nsamp) * sig_nc(c);
    undo_keep(aw, p, p + (std::min(room, have) + sig_nc(s) - 1) / sig_nc(s));
    int16_t* t = s.data.get() + p * sig_nc(s);
    const int16_t* f = c.data.get();
    for (long i = 0, n = std::min(room, have); i < n; ++i) t[i] = low16(t[i] + (f[i] - c.zero));
    sum_touch(aw);
}

void addwin() {
    undo_scope u("Add", aw);
    addwave(clpwin);
    showdata();
    clrmsg();
}

void chgbits() {
    static const char* const mis[] = {"A[16-bit,signed]", "B[12-bit,unsigned]", "C[8-bit,unsigned]", nullptr};
    struct fmt { int key, bits, zero; };
    static constexpr fmt fmts[] = {{'A', 16, 0}, {'B', 12, 2048}, {'C', 8, 128}};
    int e = menu("CHANGE BITS", mis);
    for (const fmt& f : fmts) {
        if (f.key != e) continue;
        const sigrec& s = sig[aw];
        if ((s.bits != f.bits || s.zero != f.zero) && sigcon(aw, f.bits, f.zero, 0) && !scrollmode) showdata();
        break;
    }
    clrmsg();
}

namespace {
// The front end shared by the segment commands: the From/To dialog, then the
// worker over the ordered segment.
void segcmd(const char* prompt, const char* name, void (*worker)(int, int)) {
    if (getwinmrk(prompt)) {
        ordmrk();
        undo_scope u(name, aw);
        undo_keep_marks(aw, seg_mark1, seg_mark2);
        worker(seg_mark1, seg_mark2);
        showdata();
    }
    clrmsg();
}
}  // namespace

void offseg() { segcmd(" OFFSET:", "Offset", offset); }
void scalseg() { segcmd(" RESCALE:", "Rescale", rescale); }
void revseg() { segcmd(" REVERSE:", "Reverse", reverse); }
void rmdcseg() { segcmd(" REMOVE DC COMPONENT:", "Remove DC", remove_dc); }
void cmpseg() { segcmd(" COMPRESS:", "Compress", compress); }
void invseg() { segcmd(" INVERT:", "Invert", invert); }
void clipseg() { segcmd(" CENTER-CLIP:", "Center-clip", centerclip); }

void zerseg() {
    if (getwinmrk(" ZERO:")) {
        ordmrk();
        bool ok = true;
        if (seg_mark1 == MK_HOME && seg_mark2 == MK_END) {
            putmsg(" ZERO entire signal.  Are you sure? (Y/N) ");
            ok = getyes();
            clrmsg();
        }
        if (ok) {
            undo_scope u("Zero", aw);
            undo_keep_marks(aw, seg_mark1, seg_mark2);
            zerowave(seg_mark1, seg_mark2);
            showdata();
        }
    }
    clrmsg();
}

namespace {
constexpr menucmd modcmds[] = {
    {"Bits", 'B', chgbits},   {"Compr", 'C', cmpseg},   {"Invert", 'I', invseg},
    {"Ofst", 'O', offseg},    {"rmDC", 'D', rmdcseg},   {"Scale", 'S', scalseg},
    {"cnTrclp", 'T', clipseg}, {"Zero", 'Z', zerseg},   {"Reverse", 'R', revseg},
    {"Add", 'A', addwin},
};
}  // namespace

void modquery() { run_menu("MODIFY", modcmds, std::size(modcmds)); }

void reset_modify() {}
