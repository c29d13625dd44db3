// Emptying an entry on the screen (sigdel), and the EDIT commands with
// their three workers (the table itself is signal/sigtab.cpp): saveseg copies a segment
// into another entry, nsrtwave inserts one entry into the active one, and
// delewave removes a segment.  Each keeps the marks, the cursor and the view
// of the window in step with the moved frames.  A mark or cursor position
// outside 0..nsamp (left over from an earlier, longer signal) is treated as
// unset, and every segment is checked against the signal before any sample
// is touched.
#include "signal/edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <vector>

#include "audio/rap.h"
#include "display/showwave.h"
#include "display/window.h"
#include "files/file.h"
#include "shell/tamro.h"
#include "signal/arith.h"
#include "signal/mark.h"
#include "signal/report.h"
#include "signal/summary.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

void sigdel(int row) {
    sig[row].nsamp = 0;
    sig[row].tiers = tierset{};
    update_cursor();
    blankmarks(row);
    drop_bad_marks(row);  // [cursor] and the selections too: nothing lies past 0
    win[row].vstart = 0;
    win[row].vend = 0;
    showdata();
}

int run_menu(const char* title, const menucmd* cmds, int ncmds) {
    const char* items[21];
    int n = 0;
    for (int i = 0; i < ncmds && n < 20; ++i)
        if (cmds[i].item) items[n++] = cmds[i].item;
    items[n] = nullptr;
    int e = menu(title, items);
    for (int i = 0; i < ncmds; ++i)
        if (cmds[i].key == e) {
            cmds[i].run();
            break;
        }
    return e;
}

namespace {
int32_t now() { return static_cast<int32_t>(std::time(nullptr)); }

// The cursor frame of entry row: curspnt for the active window, else the
// one its window keeps.  A position outside the signal is reset to 0.
int& cursor_of(int row) {
    int& c = row == aw ? curspnt : win[row].wcurs;
    if (!frame_ok(row, c)) c = 0;
    return c;
}

constexpr const char* no_room = " Not enough room in signal buffer. ";
constexpr const char* cant_expand = " Can't expand the signal buffer. ";
}  // namespace

// ---- workers ----

int saveseg(int row, int m1, int m2) {
    if (row == aw || row < 0 || row >= NWIN) return 0;
    long a = mark_at(aw, m1), b = mark_at(aw, m2);
    if (a < 0 || b < 0 || !seg_ok(aw, a, b)) return 0;
    long n = b - a;
    const sigrec& s = sig[aw];
    int nc = sig_nc(s);
    if (!sigsize(row, n, nc)) return 0;  // also for an empty segment
    sigrec& d = sig[row];
    std::copy_n(s.data.get() + a * nc, n * nc, d.data.get());
    d.nsamp = static_cast<int32_t>(n);
    d.ctime = now();
    d.nchan = s.nchan;
    d.bits = s.bits;
    d.zero = s.zero;
    d.dtype = s.dtype;  // the sample form writers go by
    d.kind = s.kind;
    d.adrate = s.adrate;
    d.darate = s.darate;
    put_end_frame(d);
    char name[64];
    std::snprintf(name, sizeof name, "[copy of w%d(%ld:%ld)]", aw, a, b);
    setname(d, name);
    d.tiers = s.adrate > 0 ? tiers_copy(s.tiers, frame_secs(aw, a), frame_secs(aw, b)) : tierset{};
    tiers_follow(row);
    blankmarks(row);
    win[row].vstart = 0;
    win[row].vend = static_cast<int32_t>(n);
    sum_touch(row);
    return 1;
}

namespace {
// Frames moved between two looks at the progress line.
constexpr long PASTE_BLOCK = 1L << 18;

// Puts ns frames of clip (nc channels) in front of frame p of entry row,
// which holds nd frames: the samples of a paste, before the marks and the
// rest of the record follow (the caller writes the new end frame).  A long
// paste shows its progress and stops on Esc; stopped, it leaves the entry
// as it was (true: pasted; false: stopped or no memory).
bool paste_frames(int row, const int16_t* clip, long ns, long p, long nd, int nc) {
    sigrec& d = sig[row];
    const double total = double(ns) + double(nd);
    if (!sig_has_room(row, nd + ns, nc)) {
        // Into a fresh buffer: the front, the clip, the rest.  Stopped, the
        // new buffer is dropped and the entry was never touched.
        std::size_t len = 0;
        std::unique_ptr<int16_t[]> buf = sig_fresh(nd + ns, nc, &len);
        if (!buf) return false;
        const int16_t* old = d.data.get();
        struct piece { const int16_t* from; long frames; long at; } pieces[] = {
            {old, p, 0}, {clip, ns, p}, {old + p * nc, nd - p, p + ns}};
        double done = 0;
        for (const piece& pc : pieces)
            for (long f = 0; f < pc.frames; f += PASTE_BLOCK) {
                const long k = std::min(PASTE_BLOCK, pc.frames - f);
                std::copy_n(pc.from + f * nc, k * nc, buf.get() + (pc.at + f) * nc);
                done += double(k);
                if (progress("PASTE", done / total)) return false;
            }
        d.data = std::move(buf);
        d.datalen = len;
        sum_touch(row);
        return true;
    }
    // In place: the rest moves up by ns frames, last block first, then the
    // clip fills the gap.  Stopped, the frames moved so far go back down and
    // the end frame is put back, which gives every sample back.
    int16_t* buf = d.data.get();
    std::vector<int16_t> end_frame(buf + nd * nc, buf + (nd + 1) * nc);
    long lo = nd;  // frames lo .. nd - 1 have moved up
    auto put_back = [&] {
        std::copy(buf + (lo + ns) * nc, buf + (nd + ns) * nc, buf + lo * nc);
        std::copy(end_frame.begin(), end_frame.end(), buf + nd * nc);
    };
    while (lo > p) {
        const long a = std::max(p, lo - PASTE_BLOCK);
        std::copy_backward(buf + a * nc, buf + lo * nc, buf + (lo + ns) * nc);
        lo = a;
        if (progress("PASTE", double(nd - lo) / total)) {
            put_back();
            return false;
        }
    }
    for (long f = 0; f < ns; f += PASTE_BLOCK) {
        const long k = std::min(PASTE_BLOCK, ns - f);
        std::copy_n(clip + f * nc, k * nc, buf + (p + f) * nc);
        if (progress("PASTE", (double(nd - p) + double(f + k)) / total)) {
            put_back();
            return false;
        }
    }
    sum_touch(row);
    return true;
}
}  // namespace

int nsrtwave(int src, int mnew, int mat) {
    if (src == aw || src < 0 || src >= NWIN) return 0;
    long p = mark_at(aw, mat);
    if (p < 0 || sig[src].nchan != sig[aw].nchan) return 0;
    long ns = sig[src].nsamp, nd = sig[aw].nsamp;
    if (!seg_ok(aw, p, nd) || (ns > 0 && !seg_ok(src, 0, ns))) return 0;
    int nc = sig_nc(aw);
    if (nd + ns < 1 || nd + ns > maxframes) return 0;
    if (nd == 0) {
        // Nothing to move: the buffer is sized, the clip copied in.
        if (!sigsize(aw, ns, nc)) return 0;
        std::copy_n(sig[src].data.get(), ns * nc, sig[aw].data.get());
    } else if (ns > 0) {
        const bool pasted = paste_frames(aw, sig[src].data.get(), ns, p, nd, nc);
        progress_done();
        if (!pasted) return 0;
    }
    sigrec& d = sig[aw];
    int& cur = cursor_of(aw);
    drop_bad_marks(aw);
    d.nsamp = static_cast<int32_t>(nd + ns);
    marks_insert(d.mark, NMARK, p, ns);
    if (mnew >= 0 && mnew < NMARK) d.mark[mnew] = static_cast<int32_t>(p);
    if (cur > p) cur += static_cast<int>(ns);
    // The inserted frames bring their tiers (at the rate of the signal they
    // now belong to).
    if (d.adrate > 0) {
        tierset clip = sig[src].tiers;
        if (sig[src].adrate > 0 && sig[src].adrate != d.adrate)
            tiers_scale(clip, static_cast<double>(sig[src].adrate) / d.adrate);
        tiers_insert(d.tiers, frame_secs(aw, p), frame_secs(aw, ns), frame_secs(aw, nd), &clip);
    }
    tiers_follow(aw);
    put_end_frame(d);
    winrec& w = win[aw];
    if (w.vstart == p) w.vstart = static_cast<int32_t>(p - ns);
    marks_insert(&w.vend, 1, p, ns);
    sum_touch(aw);
    return 1;
}

int delewave(int row, int m1, int m2) {
    long a = mark_at(row, m1), b = mark_at(row, m2);
    if (a < 0 || b < 0 || a >= b || !seg_ok(row, a, b)) return 0;
    sigrec& s = sig[row];
    long d = b - a;
    int nc = sig_nc(s);
    frames_delete(s.data.get(), s.nsamp, nc, a, b);
    int& cur = cursor_of(row);
    drop_bad_marks(row);
    marks_delete(s.mark, NMARK, a, b);
    if (s.adrate > 0) tiers_cut(s.tiers, frame_secs(row, a), frame_secs(row, b), frame_secs(row, s.nsamp));
    s.nsamp -= static_cast<int32_t>(d);
    tiers_follow(row);
    if (cur > a) cur = cur <= b ? static_cast<int>(a) : cur - static_cast<int>(d);
    put_end_frame(s);
    sigsize(row, s.nsamp, nc);  // shrink; with nothing left the old buffer stays
    marks_delete(&win[row].vstart, 1, a, b);
    marks_delete(&win[row].vend, 1, a, b);
    sum_touch(row);
    return 1;
}

// ---- commands ----

void copyseg() {
    if (getwinmrk(" COPY:") && aw != clpwin) {
        ordmrk();
        undo_scope u("Copy", clpwin);
        undo_keep_all(clpwin);
        sigdel(clpwin);
        copy_rate(clpwin, aw);
        saveseg(clpwin, seg_mark1, seg_mark2);
        showwindow(clpwin);
    }
    clrmsg();
}

void cutseg() {
    if (sig[aw].nsamp <= 0) return;
    if (getwinmrk(" CUT:") && aw != clpwin) {
        ordmrk();
        undo_scope u("Cut", aw);
        undo_keep_all(clpwin);
        undo_keep_marks(aw, seg_mark1, seg_mark2);
        sigdel(clpwin);
        copy_rate(clpwin, aw);
        // The segment goes only once it is safe in the clip.
        if (saveseg(clpwin, seg_mark1, seg_mark2)) delewave(aw, seg_mark1, seg_mark2);
        showdata();
        showwindow(clpwin);
    }
    clrmsg();
}

void delseg() {
    if (sig[aw].nsamp <= 0) return;
    if (getwinmrk(" DELETE:")) {
        ordmrk();
        undo_scope u("Delete", aw);
        undo_keep_marks(aw, seg_mark1, seg_mark2);
        if (seg_mark1 == MK_HOME && seg_mark2 == MK_END)
            sigdel(aw);
        else
            delewave(aw, seg_mark1, seg_mark2);
        showdata();
    }
    clrmsg();
}

void pasteseg() {
    sigrec& s = sig[aw];
    const sigrec& c = sig[clpwin];
    undo_scope u("Paste", aw);
    if (s.nsamp <= 0) {
        undo_keep_all(aw);
        seg_mark1 = MK_HOME;
        seg_mark2 = MK_END;
        s.bits = c.bits;
        s.zero = c.zero;
        s.dtype = c.dtype;
        s.nchan = c.nchan;
    } else {
        putmsg(" PASTE: in front of mark");
        seg_mark1 = newmark();
        seg_mark2 = getmark(0);
    }
    win_num = clpwin;
    if (seg_mark2 < 0 || aw == clpwin) {
        clrmsg();
        return;
    }
    if (s.nchan == c.nchan && static_cast<long>(s.nsamp) + c.nsamp > maxframes) {
        putmsgwk(no_room);
        return;
    }
    undo_keep_marks(aw, seg_mark2, seg_mark2);  // the insertion point; sigcon records the clip itself
    if (s.bits <= 0) {
        s.bits = c.bits;
        s.zero = c.zero;
    } else if (c.bits != s.bits || c.zero != s.zero) {
        if (sigcon(clpwin, s.bits, s.zero, 1)) showwindow(clpwin);
    }
    nsrtwave(clpwin, seg_mark1, seg_mark2);
    showdata();
    clrmsg();
}

void replace() {
    if (sig[clpwin].nsamp <= 0) {
        putmsgwk(" No signal in clip window. ");
        return;
    }
    undo_scope u("Replace", aw);
    undo_keep_all(aw);
    if (sig[aw].nsamp > 0) {
        sigdel(aw);
        copy_rate(aw, clpwin);
    }
    pasteseg();
}

void nsrtzero() {
    sigrec& s = sig[aw];
    long p = 0;
    int k = MK_END;
    bool fresh = s.nsamp <= 0;
    undo_scope u("Silence", aw);
    if (fresh) undo_keep_all(aw);
    if (!fresh) {
        putmsg(" INSERT SILENCE: in front of mark");
        k = getmark(0);
        clrmsg();
        if (k < 0) return;
        p = mark_at(aw, k);
        if (p < 0) return;
    }
    char ans[96];
    if (fresh) {
        // A new one-channel signal of the default format.
        if (s.adrate <= 0) s.adrate = def_rate;
        s.nchan = 1;
        s.bits = static_cast<int16_t>(def_bits);
        s.zero = static_cast<int16_t>(def_zero);
        s.ctime = now();
        s.darate = s.adrate;
        s.mark[MK_HOME] = s.mark[MK_END] = s.mark[MK_CURSOR] = 0;
        curspnt = 0;
        blankmarks(aw);
        std::snprintf(ans, sizeof ans, "DURATION of silence (ms) = ");
    } else {
        std::snprintf(ans, sizeof ans, "DURATION of silence at mark %s (ms) = ", marktext(k));
    }
    get_response(ans, ans, 81);
    if (!ans[0]) return;
    double dur = std::strtod(ans, nullptr);
    if (!std::isfinite(dur) || dur <= 0) return;
    // Frame count, range-checked before it becomes an integer.
    double fn = std::trunc(dur * 0.001 * s.adrate + 0.5);
    if (!(fn >= 0) || fn > static_cast<double>(maxframes) - s.nsamp) {
        putmsgwk(no_room);
        beep();
        return;
    }
    long n = static_cast<long>(fn), ns = s.nsamp;
    int nc = sig_nc(s);
    if (!seg_ok(aw, p, ns)) return;
    undo_keep(aw, p, p);
    if (!sigsize(aw, ns + n, nc)) {
        putmsgwk(cant_expand);
        beep();
        return;
    }
    frames_insert(s.data.get(), ns, nc, p, n, nullptr, s.zero);
    int& cur = cursor_of(aw);
    drop_bad_marks(aw);
    if (s.adrate > 0) tiers_insert(s.tiers, frame_secs(aw, p), frame_secs(aw, n), frame_secs(aw, ns), nullptr);
    s.nsamp = static_cast<int32_t>(ns + n);
    tiers_follow(aw);
    marks_insert(s.mark, NMARK, p, n);
    if (cur >= p) cur += static_cast<int>(n);
    put_end_frame(s);
    winrec& w = win[aw];
    if (w.vstart == p) w.vstart = static_cast<int32_t>(p - n);
    marks_insert(&w.vend, 1, p, n);
    sum_touch(aw);
    showdata();
}

void blkxtnd() {
    sigrec& s = sig[aw];
    int r = s.nsamp % 256;
    if (r == 0 || !seg_ok(aw, 0, s.nsamp)) return;
    int add = 256 - r, nc = sig_nc(s);
    undo_scope u("Extend", aw);
    undo_keep(aw, s.nsamp, s.nsamp);
    if (!sigsize(aw, s.nsamp + add, nc)) {
        putmsgwk(cant_expand);
        beep();
        return;
    }
    frames_insert(s.data.get(), s.nsamp, nc, s.nsamp, add, nullptr, s.zero);
    s.nsamp += add;
    put_end_frame(s);
    tiers_follow(aw);  // the last interval of each tier reaches the new end
    s.mark[MK_END] = s.nsamp;
    if (win[aw].vend >= 0) win[aw].vend += add;
    sum_touch(aw);
    showdata();
    sigmsg(aw);
}

void editsamp() {
    sigrec& s = sig[aw];
    if (s.nsamp <= 0 || !seg_ok(aw, 0, s.nsamp)) return;
    char ans[96];
    std::snprintf(ans, sizeof ans, " Sample number [%ld] ?  ", static_cast<long>(curspnt));
    get_response(ans, ans, 81);
    long long n = curspnt;
    if (ans[0]) n = std::strtoll(ans, nullptr, 10);
    if (n < 0 || n >= s.nsamp) {
        std::snprintf(ans, sizeof ans, " Sample number must lie within 0 ... %ld. ",
                      static_cast<long>(s.nsamp) - 1);
        putmsgwk(ans);
        return;
    }
    curspnt = static_cast<int>(n);
    undo_scope u("Value", aw);
    undo_keep(aw, n, n + 1);
    int16_t& v = s.data[static_cast<std::size_t>(n) * sig_nc(s)];
    std::snprintf(ans, sizeof ans, " Sample value [%d] ?  ", v);
    get_response(ans, ans, 81);
    // Stored as the low 16 bits of the integer typed (40000 becomes -25536).
    if (ans[0]) v = samp_low16(std::strtoll(ans, nullptr, 10));
    sum_touch(aw);
    showdata();
    clrmsg();
}

namespace {
constexpr menucmd editcmds[] = {
    {"cuT", 'T', cutseg},     {"Copy", 'C', copyseg},     {"Delete", 'D', delseg},
    {"Paste", 'P', pasteseg}, {"Replace", 'R', replace},  {"Silence", 'S', nsrtzero},
    {"Mark", 'M', markquery}, {"Value", 'V', editsamp},   {"eXtend", 'X', blkxtnd},
    {nullptr, 'B', blank_active},
};
}  // namespace

void editquery() { run_menu("EDIT", editcmds, std::size(editcmds)); }
