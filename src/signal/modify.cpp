// The MODIFY commands: change sample values in place over a segment of the
// active signal (offset, rescale, reverse, remove DC, compress, invert,
// centre-clip, zero), change the sample format, add the clip.
//
// Each worker finds its segment, asks for its number and hands the run of
// samples to the arithmetic of signal/arith.h, which also decides which
// numbers it takes; the worker keeps the marks, the view and the summary
// in step.
#include "signal/modify.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "audio/rap.h"
#include "display/showwave.h"
#include "display/window.h"
#include "shell/tamro.h"
#include "signal/arith.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/summary.h"
#include "signal/undo.h"
#include "ui/gettxt.h"
#include "ui/mouse.h"

namespace {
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
    if (!ask_number("OFFSET: Enter the offset amount: ", v) || !samp_offset(r.p, r.n, v)) return;
    sum_touch(aw);
}

void rescale(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    if (!r.set) return;
    double f;
    if (!ask_number("RESCALE: Enter the scale factor: ", f) || !samp_scale(r.p, r.n, sig[aw].zero, f)) return;
    sum_touch(aw);
}

void invert(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    samp_invert(r.p, r.n, sig[aw].zero);
    sum_touch(aw);
}

void remove_dc(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    if (!r.n) return;
    samp_rmdc(r.p, r.n, sig[aw].zero);
    sum_touch(aw);
}

void compress(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    if (!r.set) return;
    double e;
    if (!ask_number("COMPRESS: Enter the exponent: ", e) || !samp_compress(r.p, r.n, sig[aw].zero, sig[aw].bits, e))
        return;
    sum_touch(aw);
}

void centerclip(int m1, int m2) {
    clrmsg();
    run r = segment(m1, m2);
    if (!r.set) return;
    double t;
    if (!ask_number("CENTER-CLIP: Enter the clip threshold: ", t) || !samp_clip(r.p, r.n, sig[aw].zero, t)) return;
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
    frames_reverse(s.data.get(), a, b, sig_nc(s));
    drop_bad_marks(aw);
    marks_reverse(s.mark, NMARK, a, b);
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
    samp_add(s.data.get() + p * sig_nc(s), room, c.data.get(), have, c.zero);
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
