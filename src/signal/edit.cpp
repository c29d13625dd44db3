// The signal table: six signal records with their sample buffers and six
// window records.  Buffers change size only here (sigsize), and are emptied
// by sigdel; the exit path releases them.
//
// Then the EDIT commands and their three workers: saveseg copies a segment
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

#include <sys/mman.h>

#include "audio/rap.h"
#include "display/showwave.h"
#include "display/window.h"
#include "files/file.h"
#include "shell/tamro.h"
#include "signal/mark.h"
#include "signal/summary.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

sigrec sig[NWIN];
winrec win[NWIN];
int aw = 1, fsw = 1, lsw = 5, nsw = 5, clpwin = 0, win_num = 0, seg_mark1 = 0, seg_mark2 = 0;
int sigsize_fail = 0;
int sigsize_nomem = 0;
int parse_maxframes(const char* text) {
    if (!text || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno || *end || v < MAXFRAMES || v > MAXFRAMES_TOP) return 0;
    return static_cast<int>(v);
}

// Set before main, so that every user sees the one limit from the start.
int maxframes = [] {
    int v = parse_maxframes(std::getenv("TAMRO_MAXFRAMES"));
    return v ? v : MAXFRAMES;
}();

void maxframes_init() {
    static bool warned = false;
    maxframes = MAXFRAMES;
    const char* e = std::getenv("TAMRO_MAXFRAMES");
    if (!e) return;
    if (int v = parse_maxframes(e)) {
        maxframes = v;
    } else if (!warned) {
        warned = true;
        std::fprintf(stderr, "TAMRO_MAXFRAMES=%.40s refused: give a number of frames from %d to %d; using %d\n",
                     e, MAXFRAMES, MAXFRAMES_TOP, MAXFRAMES);
    }
}
int def_bits = 16, def_zero = 0;

void setname(sigrec& s, const char* text) {
    std::memset(s.name, 0, sizeof s.name);
    if (text) std::memcpy(s.name, text, strnlen(text, 40));
}

// A long signal's buffer asks for the system's large pages: its first touch
// (the load) then takes a few hundred page faults instead of one per 4 KB.
static void big_pages(void* p, std::size_t bytes) {
    constexpr std::uintptr_t page = 4096;
    if (bytes < (std::size_t{8} << 20)) return;
    std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    if (e > a) ::madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);
}

// One buffer the undo history gave up (see sig_spare), kept for the next
// sigsize that wants one of about its size.
std::unique_ptr<int16_t[]> spare;
std::size_t spare_len = 0;

void sig_spare(std::unique_ptr<int16_t[]> p, std::size_t len) {
    spare = std::move(p);
    spare_len = spare ? len : 0;
}

int sigsize(int row, long n, int nc) {
    if (n < 1 || n > maxframes) return 0;
    nc = clamp_nc(nc);
    sigrec& s = sig[row];
    // Room for 2 (n + 1) nc samples; only the first (n + 1) nc are used.
    std::size_t len = 2 * static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(nc);
    // A buffer that already has the room, and is not more than twice the
    // fresh size, is kept as it is: its start is the old contents, and an edit
    // of a long signal then moves its samples once instead of copying them
    // all into a second buffer (which would also double the memory held).
    if (s.data && sigsize_fail <= 0 && len / 2 <= s.datalen && s.datalen <= 2 * len) {
        sum_touch(row);
        return 1;
    }
    int16_t* p = nullptr;
    if (sigsize_fail > 0) {
        --sigsize_fail;
    } else if (spare && len <= spare_len && spare_len <= 2 * len) {
        // Memory already in use: no page faults for the first touch.
        p = spare.release();
        len = spare_len;
        spare_len = 0;
    } else {
        p = new (std::nothrow) int16_t[len];
    }
    if (!p) {
        ++sigsize_nomem;
        putmsgwk(" Memory allocation error. ");
        return 0;
    }
    std::unique_ptr<int16_t[]> buf(p);
    big_pages(p, len * sizeof(int16_t));
    if (s.data) {
        // Keep the start of the old contents, but never more than either
        // buffer holds: the old frames counted with the clamped channel
        // count, cut to the new buffer's used room.
        std::size_t keep = 0;
        if (s.nchan > 0 && s.nsamp >= 0)
            keep = static_cast<std::size_t>(s.nsamp + 1) * static_cast<std::size_t>(sig_nc(s));
        keep = std::min({keep, s.datalen, static_cast<std::size_t>(n + 1) * nc});
        std::copy(s.data.get(), s.data.get() + keep, buf.get());
    }
    s.data = std::move(buf);
    s.datalen = len;
    sum_touch(row);
    return 1;
}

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

void copy_rate(int dst, int src) {
    sig[dst].adrate = sig[src].adrate;
    sig[dst].darate = sig[src].darate;
}

void sig_free_all() {
    for (auto& s : sig) {
        s.data.reset();
        s.datalen = 0;
    }
    sig_spare(nullptr, 0);
}

void reset_edit() {
    sig_free_all();
    for (auto& s : sig) s = sigrec{};
    for (auto& w : win) w = winrec{};
    aw = 1; fsw = 1; lsw = 5; nsw = 5; clpwin = 0; win_num = 0; seg_mark1 = 0; seg_mark2 = 0;
    sigsize_fail = 0;
    def_bits = 16; def_zero = 0;
}

// ---- positions and segments ----

double frame_secs(int row, long f) {
    const int r = sig[row].adrate;
    return r > 0 ? static_cast<double>(f) / r : 0.0;
}

long secs_frame(int row, double t) {
    const int r = sig[row].adrate;
    if (r <= 0 || !(t > 0)) return 0;
    const double f = std::floor(t * r + 0.5);
    return f >= sig[row].nsamp ? sig[row].nsamp : static_cast<long>(f);
}

void tiers_follow(int row) {
    sigrec& s = sig[row];
    if (s.nsamp <= 0) s.tiers = tierset{};
    else tiers_fit(s.tiers, frame_secs(row, s.nsamp));
}

long mark_at(int row, int k) {
    if (row < 0 || row >= NWIN || k < 0 || k >= NMARK) return -1;
    long p = sig[row].mark[k];
    return frame_ok(row, p) ? p : -1;
}

void drop_bad_marks(int row) {
    for (int k = 0; k < NMARK; ++k)
        if (!frame_ok(row, sig[row].mark[k])) sig[row].mark[k] = -1;
}

bool seg_ok(int row, long a, long b) {
    if (row < 0 || row >= NWIN) return false;
    const sigrec& s = sig[row];
    if (a < 0 || a > b || b > s.nsamp) return false;
    if (s.nsamp == 0) return true;  // nothing to read: an empty entry may have no buffer
    // The buffer must hold every frame up to and including the end frame.
    return s.data && s.datalen >= static_cast<std::size_t>(s.nsamp + 1) * sig_nc(s);
}

void ordmrk() {
    if (seg_mark1 < 0 || seg_mark2 < 0 || seg_mark1 >= NMARK || seg_mark2 >= NMARK) return;
    if (sig[aw].mark[seg_mark1] > sig[aw].mark[seg_mark2]) std::swap(seg_mark1, seg_mark2);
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

// Writes the zero level into every channel of the end frame.
void put_end_frame(sigrec& s) {
    int nc = sig_nc(s);
    std::fill_n(s.data.get() + static_cast<std::size_t>(s.nsamp) * nc, nc, s.zero);
}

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

int nsrtwave(int src, int mnew, int mat) {
    if (src == aw || src < 0 || src >= NWIN) return 0;
    long p = mark_at(aw, mat);
    if (p < 0 || sig[src].nchan != sig[aw].nchan) return 0;
    long ns = sig[src].nsamp, nd = sig[aw].nsamp;
    if (!seg_ok(aw, p, nd) || (ns > 0 && !seg_ok(src, 0, ns))) return 0;
    int nc = sig_nc(aw);
    if (!sigsize(aw, nd + ns, nc)) return 0;
    sigrec& d = sig[aw];
    int16_t* buf = d.data.get();
    std::copy_backward(buf + p * nc, buf + nd * nc, buf + (nd + ns) * nc);
    if (ns > 0) std::copy_n(sig[src].data.get(), ns * nc, buf + p * nc);
    int& cur = cursor_of(aw);
    drop_bad_marks(aw);
    d.nsamp = static_cast<int32_t>(nd + ns);
    for (auto& m : d.mark)
        if (m >= p) m += static_cast<int32_t>(ns);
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
    if (w.vend >= 0 && w.vend >= p) w.vend += static_cast<int32_t>(ns);
    sum_touch(aw);
    return 1;
}

int delewave(int row, int m1, int m2) {
    long a = mark_at(row, m1), b = mark_at(row, m2);
    if (a < 0 || b < 0 || a >= b || !seg_ok(row, a, b)) return 0;
    sigrec& s = sig[row];
    long d = b - a;
    int nc = sig_nc(s);
    int16_t* buf = s.data.get();
    std::copy(buf + b * nc, buf + static_cast<long>(s.nsamp) * nc, buf + a * nc);
    int& cur = cursor_of(row);
    drop_bad_marks(row);
    for (auto& m : s.mark) {
        if (m >= a && m < b) m = -1;
        else if (m >= b) m -= static_cast<int32_t>(d);
    }
    if (s.adrate > 0) tiers_cut(s.tiers, frame_secs(row, a), frame_secs(row, b), frame_secs(row, s.nsamp));
    s.nsamp -= static_cast<int32_t>(d);
    tiers_follow(row);
    if (cur > a) cur = cur <= b ? static_cast<int>(a) : cur - static_cast<int>(d);
    put_end_frame(s);
    sigsize(row, s.nsamp, nc);  // shrink; with nothing left the old buffer stays
    for (int32_t* v : {&win[row].vstart, &win[row].vend}) {
        if (*v >= a && *v < b) *v = -1;
        else if (*v >= b) *v -= static_cast<int32_t>(d);
    }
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
    int16_t* buf = s.data.get();
    std::copy_backward(buf + p * nc, buf + ns * nc, buf + (ns + n) * nc);
    std::fill_n(buf + p * nc, n * nc, s.zero);
    int& cur = cursor_of(aw);
    drop_bad_marks(aw);
    if (s.adrate > 0) tiers_insert(s.tiers, frame_secs(aw, p), frame_secs(aw, n), frame_secs(aw, ns), nullptr);
    s.nsamp = static_cast<int32_t>(ns + n);
    tiers_follow(aw);
    for (auto& m : s.mark)
        if (m >= p) m += static_cast<int32_t>(n);
    if (cur >= p) cur += static_cast<int>(n);
    put_end_frame(s);
    winrec& w = win[aw];
    if (w.vstart == p) w.vstart = static_cast<int32_t>(p - n);
    if (w.vend >= 0 && w.vend >= p) w.vend += static_cast<int32_t>(n);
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
    std::fill_n(s.data.get() + static_cast<long>(s.nsamp) * nc, static_cast<long>(add) * nc, s.zero);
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
    if (ans[0]) v = static_cast<int16_t>(static_cast<uint64_t>(std::strtoll(ans, nullptr, 10)));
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
