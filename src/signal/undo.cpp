// The undo history (see undo.h for the contract the commands rely on).
//
// A step is a list of parts, one per changed entry.  A part holds the
// entry's record fields and one region of its buffer frames in the state
// the entry is not in now: before the change while the step is on the undo
// list, after it while on the redo list.  Buffer frames count the end frame
// too (nsamp + 1 of them, none for an empty entry), so a change that reaches
// the end of a signal saves the end frame with it.  The frames after the
// region (`suf` of them) are alike in both states, which is what lets a Cut
// of 3000 frames from a long signal keep 3000 frames instead of a copy of
// the signal.  Undo and redo are the same operation, swap_part: the saved
// region and fields go in, the present ones come out into the part.
#include "signal/undo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "display/window.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/report.h"
#include "signal/samplehash.h"
#include "signal/summary.h"

long long parse_undo_mb(const char* text) {
    if (!text || *text < '0' || *text > '9') return -1;
    long long mb = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        // Beyond 2^20 megabytes the budget is held at 2^20 (no overflow).
        mb = std::min(mb * 10 + (*p - '0'), 1LL << 20);
    }
    return mb;
}

namespace {

// The fields of a signal record other than its buffer.
struct head {
    char name[41];
    int16_t tmag, smin, smax, zero, bits;
    int32_t nsamp, ctime, adrate, darate;
    int32_t mark[NMARK];
    uint8_t ftype, dtype, swap, kind;
    int8_t nchan;
    std::string lname, ldir;  // where a loaded signal came from
    tierset tiers;
};
// A field added to sigrec must be added to head, get_head, put_head and
// same_head, or undo would leave it behind.
static_assert(sizeof(sigrec) == 288 + sizeof(tierset), "sigrec changed: copy its new fields in undo.cpp");

head get_head(const sigrec& s) {
    head h;
    std::memcpy(h.name, s.name, sizeof h.name);
    h.tmag = s.tmag; h.smin = s.smin; h.smax = s.smax; h.zero = s.zero; h.bits = s.bits;
    h.nsamp = s.nsamp; h.ctime = s.ctime; h.adrate = s.adrate; h.darate = s.darate;
    std::memcpy(h.mark, s.mark, sizeof h.mark);
    h.ftype = s.ftype; h.dtype = s.dtype; h.swap = s.swap; h.kind = s.kind; h.nchan = s.nchan;
    h.lname = s.lname; h.ldir = s.ldir;
    h.tiers = s.tiers;
    return h;
}

void put_head(sigrec& s, const head& h) {
    std::memcpy(s.name, h.name, sizeof s.name);
    s.tmag = h.tmag; s.smin = h.smin; s.smax = h.smax; s.zero = h.zero; s.bits = h.bits;
    s.nsamp = h.nsamp; s.ctime = h.ctime; s.adrate = h.adrate; s.darate = h.darate;
    std::memcpy(s.mark, h.mark, sizeof s.mark);
    s.ftype = h.ftype; s.dtype = h.dtype; s.swap = h.swap; s.kind = h.kind; s.nchan = h.nchan;
    s.lname = h.lname; s.ldir = h.ldir;
    s.tiers = h.tiers;
}

// The same signal as far as a change goes.  Left out: tmag (derived by the
// display) and the cursor and selection marks, which every mark dialog sets.
bool same_head(const head& x, const head& y) {
    return std::memcmp(x.name, y.name, sizeof x.name) == 0 && x.smin == y.smin && x.smax == y.smax &&
           x.zero == y.zero && x.bits == y.bits && x.nsamp == y.nsamp && x.ctime == y.ctime &&
           x.adrate == y.adrate && x.darate == y.darate &&
           std::equal(x.mark, x.mark + MK_CURSOR, y.mark) && x.ftype == y.ftype && x.dtype == y.dtype &&
           x.swap == y.swap && x.kind == y.kind && x.nchan == y.nchan && x.lname == y.lname && x.ldir == y.ldir &&
           x.tiers == y.tiers;
}

long frames_of(long nsamp) { return nsamp > 0 ? nsamp + 1 : 0; }

// Tells whether a region that was not saved (too large, or undo off) has
// changed.
uint64_t checksum(const int16_t* p, std::size_t n) { return hash_bytes(p, n * sizeof *p); }

struct part {
    int row = 0;
    head other{};                 // the record in the other state
    long a = 0;                   // first buffer frame of the region
    long suf = 0;                 // buffer frames after the region, alike in both states
    std::vector<int16_t> frames;  // the region in the other state (other's channels)
    bool saved = true;            // false: not saved, only a checksum kept
    bool big = false;             // not saved because it is larger than the budget
    uint64_t sum = 0;
    int32_t now_nsamp = 0;        // the entry as this state leaves it, checked
    int8_t now_nchan = 0;         // before a swap
    long long bytes = 0;          // counted against the budget
    int32_t vb = -1, ve = -1;     // the window's view in the other state
    long olen = 0;                // buffer frames of the region as recorded
    unsigned long long st_other = 0;  // state number of the other state
    // A part made by undo_hand_over holds the entry's whole buffer itself
    // instead of a copy in frames: buf (room buflen, as datalen) with the
    // other state's `values` values; undo and redo exchange the buffers.
    bool whole = false;
    // Handed over with undo off: nothing can be undone, so the load counts
    // as a change without a comparison of the two buffers.
    bool off = false;
    std::unique_ptr<int16_t[]> buf;
    std::size_t buflen = 0, values = 0;
};

// Values of the other state a part holds.
std::size_t held_values(const part& p) { return p.whole ? p.values : p.frames.size(); }
const int16_t* held_data(const part& p) { return p.whole ? p.buf.get() : p.frames.data(); }

struct step {
    std::string what;
    int w = 0;
    std::vector<part> parts;
    long long bytes = 0;
    // undo_saved inside the step (row, whether a path was given, the path):
    // applied at the close.
    std::vector<std::tuple<int, bool, std::string>> saved_rows;
};

// The buffers that the parts of a step being dropped hold go to the spare
// of the signal table (sigsize takes it for the next buffer of that size)
// instead of back to the system: a load after a load then writes into
// memory that is already there.
void give_buffers(step& st) {
    for (part& p : st.parts)
        if (p.whole && p.buf) sig_spare(std::move(p.buf), p.buflen);
}

std::deque<step> done;    // undo list, oldest first
std::deque<step> undone;  // redo list, the next to redo last
step open_step;
int depth = 0;
long long budget = -1;    // bytes; -1: not yet read from TAMRO_UNDO_MB
long long held = 0;       // bytes of the steps on both lists
long long open_bytes = 0; // bytes saved so far by the open step

// Changed state (see undo.h).
unsigned long long state_of[NWIN] = {}, saved_of[NWIN] = {};
unsigned long long next_state = 1;
undo_watch watch;

void apply_saved(int row, const char* path) {
    if (row < 0 || row >= NWIN) return;
    saved_of[row] = state_of[row];
    if (watch.saved) watch.saved(row, path);
}

// Reads TAMRO_UNDO_MB the first time the budget is wanted; a value that is
// not a whole number of megabytes is refused on standard error and the
// default kept.
long long budget_now() {
    if (budget < 0) {
        budget = static_cast<long long>(UNDO_DEFAULT_MB) << 20;
        if (const char* e = std::getenv("TAMRO_UNDO_MB"); e && *e) {
            long long mb = parse_undo_mb(e);
            if (mb >= 0)
                budget = mb << 20;
            else
                std::fprintf(stderr, "TAMRO_UNDO_MB=%.40s refused: give a whole number of megabytes "
                                     "(0 turns undo off); using %d\n", e, UNDO_DEFAULT_MB);
        }
    }
    return budget;
}

void drop_front(std::deque<step>& list) {
    held -= list.front().bytes;
    give_buffers(list.front());
    list.pop_front();
}

void drop_redo() {
    while (!undone.empty()) drop_front(undone);
}

// Frees room for need more bytes: the oldest undo steps first, then the
// furthest redo steps.  Returns whether it fits.
bool make_room(long long need) {
    long long cap = budget_now();
    while (held + need > cap) {
        if (!done.empty()) drop_front(done);
        else if (!undone.empty()) drop_front(undone);
        else return false;
    }
    return true;
}

void say_too_large() {
    clrmsg();
    putmsg(" This change is too large to undo. ");
    waitforkey();
}

// How far an undo or redo has got, in sample values copied of all it
// copies; it looks at the progress line once per block.  Without a name it
// shows nothing and never stops (a rollback, or parts swapped back after a
// stop).
constexpr std::size_t SWAP_BLOCK = std::size_t{1} << 18;
struct swap_ticker {
    const char* name = nullptr;
    double total = 1, done = 0;
    bool stopped = false;
    // True: stop now.
    bool tick(std::size_t values) {
        done += double(values);
        if (!name || stopped) return stopped;
        stopped = progress(name, total > 0 ? done / total : 1.0);
        return stopped;
    }
};

// Exchanges n samples of x and y, a block at a time through the cache.
// Told to stop, it exchanges back what it did and returns false.
bool swap_samples(int16_t* x, int16_t* y, std::size_t n, swap_ticker* tk) {
    int16_t t[4096];
    auto swap_range = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; i += 4096) {
            std::size_t k = std::min<std::size_t>(4096, to - i);
            std::memcpy(t, x + i, k * sizeof *t);
            std::memcpy(x + i, y + i, k * sizeof *t);
            std::memcpy(y + i, t, k * sizeof *t);
        }
    };
    for (std::size_t i = 0; i < n; i += SWAP_BLOCK) {
        const std::size_t e = std::min(n, i + SWAP_BLOCK);
        swap_range(i, e);
        if (tk && tk->tick(e - i)) {
            swap_range(0, e);  // an exchange is its own inverse
            return false;
        }
    }
    return true;
}

// Copies n values from to to, a block at a time; false when told to stop
// (what was copied stays, the caller drops or undoes it).
bool copy_values(const int16_t* from, int16_t* to, std::size_t n, swap_ticker* tk) {
    for (std::size_t i = 0; i < n; i += SWAP_BLOCK) {
        const std::size_t k = std::min(SWAP_BLOCK, n - i);
        std::copy_n(from + i, k, to + i);
        if (tk && tk->tick(k)) return false;
    }
    return true;
}

// Moves n values of d from offset src to offset dst (the ranges may
// overlap), a block at a time in the order that keeps what is still to be
// moved; *moved counts what has been.  False when told to stop.
bool move_values(int16_t* d, std::size_t src, std::size_t dst, std::size_t n, swap_ticker* tk, std::size_t* moved) {
    *moved = 0;
    while (*moved < n) {
        const std::size_t k = std::min(SWAP_BLOCK, n - *moved);
        if (dst < src) {
            std::copy(d + src + *moved, d + src + *moved + k, d + dst + *moved);
        } else {
            const std::size_t e = n - *moved;  // values e - k .. e - 1, from the end
            std::copy_backward(d + src + e - k, d + src + e, d + dst + e);
        }
        *moved += k;
        if (tk && tk->tick(k)) return false;
    }
    return true;
}

// Takes back the moved values of move_values(d, src, dst, n, ...).
void unmove_values(int16_t* d, std::size_t src, std::size_t dst, std::size_t n, std::size_t moved) {
    if (dst < src) std::copy_backward(d + dst, d + dst + moved, d + src + moved);
    else std::copy(d + dst + n - moved, d + dst + n, d + src + n - moved);
}

// The entry is in the state the part was made for: same length and, when
// it holds a signal, the same channels (an empty entry's fields are free:
// a refused Paste may set them without being a step).
bool as_expected(const part& p) {
    const sigrec& s = sig[p.row];
    return s.nsamp == p.now_nsamp && (s.nsamp <= 0 || s.nchan == p.now_nchan);
}

// After swap_part: the entry is in the part's other state, whose number it
// takes; a watcher hears which frames changed (len and olen: the region's
// frames before and after the swap).
void swapped_state(part& p, long len, long olen) {
    std::swap(state_of[p.row], p.st_other);
    p.olen = len;
    if (watch.changed) watch.changed(p.row, p.a, p.suf, len == 0 && olen == 0);
}

// The sample values swap_part copies for p (what its progress counts).
double swap_work(const part& p) {
    const sigrec& s = sig[p.row];
    if (p.whole) return 0;
    const long len = frames_of(s.nsamp) - p.a - p.suf;
    const int nc = sig_nc(s), onc = clamp_nc(p.other.nchan);
    const long olen = static_cast<long>(p.frames.size()) / onc;
    if (len < 0) return 0;
    if (nc == onc && len == olen) return double(len) * nc;
    const std::size_t need = static_cast<std::size_t>(p.a + olen + p.suf) * onc;
    const bool fresh = need > 0 && (!s.data || need > s.datalen);
    double w = double(len) * nc + double(olen) * onc;
    if (fresh) w += double(p.a + p.suf) * nc;
    else if (len != olen) w += double(p.suf) * nc;
    return w;
}

// Puts the part's state into its entry and keeps the entry's present state
// in the part.  False, with nothing changed, when the entry is not in the
// state the part expects, memory runs out, or tk says stop (then *stopped
// is set): a stop part-way puts back what was done.  This is the one place
// where undo and redo change samples.
bool swap_part(part& p, swap_ticker* tk = nullptr, bool* stopped = nullptr) {
    sigrec& s = sig[p.row];
    if (!as_expected(p)) return false;
    if (s.nsamp > 0 && !seg_ok(p.row, 0, s.nsamp)) return false;
    auto stop = [&] {
        if (stopped) *stopped = true;
        return false;
    };
    if (watch.before) watch.before(p.row);
    sum_touch(p.row);  // the samples change below (a refusal leaves them, which costs a rebuild)
    if (p.whole) {
        // The entry's buffer and the part's exchange places.
        const long now = frames_of(s.nsamp), was = p.olen;
        const std::size_t now_values = static_cast<std::size_t>(now) * static_cast<std::size_t>(sig_nc(s));
        std::swap(s.data, p.buf);
        std::swap(s.datalen, p.buflen);
        p.values = now_values;
        head h = get_head(s);
        put_head(s, p.other);
        p.other = h;
        p.now_nsamp = s.nsamp;
        p.now_nchan = s.nchan;
        swapped_state(p, now, was);
        return true;
    }
    const long len = frames_of(s.nsamp) - p.a - p.suf;
    const int nc = sig_nc(s), onc = clamp_nc(p.other.nchan);
    const long olen = static_cast<long>(p.frames.size()) / onc;
    if (len < 0 || (nc != onc && (p.a != 0 || p.suf != 0))) return false;
    const std::size_t need = static_cast<std::size_t>(p.a + olen + p.suf) * onc;
    if (nc == onc && len == olen) {
        // Same place and size (the MODIFY commands): exchange in place.
        if (len > 0 && !swap_samples(p.frames.data(), s.data.get() + p.a * nc, p.frames.size(), tk)) return stop();
        head h = get_head(s);
        put_head(s, p.other);
        p.other = h;
        p.now_nsamp = s.nsamp;
        p.now_nchan = s.nchan;
        swapped_state(p, len, olen);
        return true;
    }
    try {
        // The present region first: until the entry's samples change, a
        // stop only drops copies.
        std::vector<int16_t> mine;
        mine.reserve(static_cast<std::size_t>(len) * nc);
        for (const int16_t *r = s.data.get() + p.a * nc, *e = r + static_cast<std::size_t>(len) * nc; r < e;) {
            const std::size_t k = std::min<std::size_t>(SWAP_BLOCK, static_cast<std::size_t>(e - r));
            mine.insert(mine.end(), r, r + k);
            r += k;
            if (tk && tk->tick(k)) return stop();
        }
        if (need > 0 && (!s.data || need > s.datalen)) {
            // Room for twice the frames, as sigsize gives; the old buffer
            // stays the entry's until the new one is whole.
            std::unique_ptr<int16_t[]> buf(new int16_t[2 * need]);
            const int16_t* d = s.data.get();
            if (!copy_values(d, buf.get(), static_cast<std::size_t>(p.a) * nc, tk) ||
                !copy_values(d + (p.a + len) * nc, buf.get() + (p.a + olen) * onc, static_cast<std::size_t>(p.suf) * nc, tk) ||
                !copy_values(p.frames.data(), buf.get() + p.a * onc, p.frames.size(), tk))
                return stop();
            s.data = std::move(buf);
            s.datalen = 2 * need;
        } else {
            // In place: the frames after the region move to their new place,
            // then the region is written.  A stop moves them back and puts
            // the region back from the copy.
            int16_t* d = s.data.get();
            const std::size_t from = static_cast<std::size_t>(p.a + len) * nc, to = static_cast<std::size_t>(p.a + olen) * onc,
                              n = static_cast<std::size_t>(p.suf) * nc;
            std::size_t moved = 0;
            const bool shift = p.suf > 0 && len != olen;
            if ((shift && !move_values(d, from, to, n, tk, &moved)) ||
                (olen > 0 && !copy_values(p.frames.data(), d + p.a * onc, p.frames.size(), tk))) {
                if (shift) unmove_values(d, from, to, n, moved);
                std::copy(mine.begin(), mine.end(), d + p.a * nc);
                return stop();
            }
        }
        head h = get_head(s);
        put_head(s, p.other);
        p.other = h;
        p.frames = std::move(mine);
        // A change of length brings back the view the entry had (an FFT
        // replaced by a cut comes back with its whole band in view); a
        // change in place keeps the view the user has now.
        winrec& w = win[p.row];
        std::swap(w.vstart, p.vb);
        std::swap(w.vend, p.ve);
    } catch (const std::bad_alloc&) {
        return false;
    }
    p.now_nsamp = s.nsamp;
    p.now_nchan = s.nchan;
    swapped_state(p, len, olen);
    return true;
}

// A view that is empty or reaches outside the restored signal (a deleted
// signal's 0..0) shows the whole of it; so does a kept cursor outside it.
void fix_view(int row) {
    winrec& w = win[row];
    long n = sig[row].nsamp > 0 ? sig[row].nsamp : 0;
    if (w.vstart < 0 || w.vend < 0 || w.vend > n || w.vstart > w.vend || (n > 0 && w.vstart == w.vend)) {
        w.vstart = 0;
        w.vend = static_cast<int32_t>(n);
    }
    if (w.wcurs < 0 || w.wcurs > n) w.wcurs = 0;
}

// Swaps every part of st (in reverse order when undoing), showing the
// progress as name.  On failure the parts already swapped are swapped back
// (that cannot be stopped).  0 ok, 1 out of memory, 2 an entry no longer
// matches the history, 3 stopped (everything as it was).
int swap_step(step& st, bool back, const char* name = nullptr) {
    const int n = static_cast<int>(st.parts.size());
    swap_ticker tk;
    tk.name = name;
    tk.total = 0;
    for (const part& p : st.parts) tk.total += swap_work(p);
    for (int i = 0; i < n; ++i) {
        part& p = st.parts[back ? n - 1 - i : i];
        bool matches = as_expected(p), stopped = false;
        if (!swap_part(p, &tk, &stopped)) {
            for (int j = i - 1; j >= 0; --j) swap_part(st.parts[back ? n - 1 - j : j]);
            return stopped ? 3 : matches ? 1 : 2;
        }
    }
    for (const part& p : st.parts) fix_view(p.row);
    return 0;
}

int move_step(std::deque<step>& from, std::deque<step>& to, bool back, int* w, long* a, char* msg, int size) {
    *w = aw;
    *a = -1;
    if (from.empty()) {
        std::snprintf(msg, static_cast<std::size_t>(size), back ? " Nothing to undo. " : " Nothing to redo. ");
        return 0;
    }
    step& st = from.back();
    int r = swap_step(st, back, back ? "UNDO" : "REDO");
    progress_done();  // a stop is told there, and waits for its key
    if (r == 3) {
        msg[0] = 0;
        return 0;
    }
    if (r == 1) {
        std::snprintf(msg, static_cast<std::size_t>(size), " Memory allocation error. ");
        return 0;
    }
    if (r == 2) {
        undo_clear();
        std::snprintf(msg, static_cast<std::size_t>(size), " The signals changed outside the undo history: it is cleared. ");
        return 0;
    }
    // The segment shown: the region of the step's window in the larger of
    // its two states, in signal frames.
    const part* p = &st.parts.front();
    for (const part& q : st.parts)
        if (q.row == st.w) p = &q;
    long now = frames_of(sig[p->row].nsamp) - p->a - p->suf;
    long other = static_cast<long>(held_values(*p)) / clamp_nc(p->other.nchan);
    long span = std::max(now, other);
    long end = std::min(p->a + span, static_cast<long>(std::max(sig[p->row].nsamp, p->other.nsamp)));
    *w = p->row;
    const char* verb = back ? "Undone" : "Redone";
    if (span > 0) {
        *a = p->a;
        std::snprintf(msg, static_cast<std::size_t>(size), " %s: %s of w%d (%ld:%ld) ", verb, st.what.c_str(), p->row,
                      p->a, end);
    } else {
        std::snprintf(msg, static_cast<std::size_t>(size), " %s: %s of w%d ", verb, st.what.c_str(), p->row);
    }
    to.push_back(std::move(st));
    from.pop_back();
    return 1;
}

// Brings window w into view, with the cursor at frame a when a >= 0.
void show_step(int w, long a) {
    if (w < fsw) fsw = w;
    if (w > lsw) lsw = w;
    if (w != aw) chaw(w);
    if (a >= 0) goto_samp(a);
    showall();
}

void run_step(int (*fn)(int*, long*, char*, int)) {
    int w = 0;
    long a = -1;
    char m[96];
    if (fn(&w, &a, m, sizeof m)) show_step(w, a);
    if (!m[0]) return;  // stopped: the progress line has said so
    clrmsg();
    putmsg(m);
    waitforkey();  // the message stays until the next key, which then acts
}

}  // namespace

void undo_open(const char* what, int w) {
    if (depth++ > 0) return;
    open_step = step{};
    open_step.what = what ? what : "";
    open_step.w = w;
    open_bytes = 0;
}

void undo_keep(int row, long a, long b) {
    if (depth == 0 || row < 0 || row >= NWIN) return;
    for (const part& q : open_step.parts)
        if (q.row == row) return;
    if (watch.before) watch.before(row);
    const sigrec& s = sig[row];
    const long n = s.nsamp > 0 ? s.nsamp : 0, f = frames_of(n);
    a = std::clamp(a, 0L, n);
    b = std::clamp(b, 0L, n);
    if (a > b) std::swap(a, b);
    long e = b >= n ? f : b;
    if (n == 0) a = e = 0;
    part p;
    p.row = row;
    p.other = get_head(s);
    p.a = a;
    p.suf = f - e;
    p.vb = win[row].vstart;
    p.ve = win[row].vend;
    p.olen = e - a;
    const int nc = sig_nc(s);
    const std::size_t count = static_cast<std::size_t>(e - a) * nc;
    const long long need = 2LL * static_cast<long long>(count) + UNDO_HEAD_BYTES;
    if (n > 0 && !seg_ok(row, 0, n)) {
        p.saved = false;  // a buffer shorter than its signal: nothing to save
    } else if (budget_now() == 0) {
        // Undo off: only whether the command changes the entry is needed.
        p.saved = false;
        if (count) p.sum = checksum(s.data.get() + a * nc, count);
    } else if (open_bytes + need > budget_now()) {
        p.saved = false;
        p.big = true;
        if (count) p.sum = checksum(s.data.get() + a * nc, count);
    } else {
        if (count) p.frames.assign(s.data.get() + a * nc, s.data.get() + e * nc);
        p.bytes = need;
        open_bytes += need;
    }
    open_step.parts.push_back(std::move(p));
}

void undo_hand_over(int row) {
    if (depth == 0 || row < 0 || row >= NWIN) return;
    for (const part& q : open_step.parts)
        if (q.row == row) return;
    sigrec& s = sig[row];
    const long n = s.nsamp > 0 ? s.nsamp : 0;
    if (n > 0 && !seg_ok(row, 0, n)) {
        undo_keep_all(row);  // a buffer shorter than its signal: nothing to hand over
        return;
    }
    const std::size_t count = static_cast<std::size_t>(frames_of(n)) * static_cast<std::size_t>(sig_nc(s));
    const long long need = 2LL * static_cast<long long>(count) + UNDO_HEAD_BYTES;
    // The samples leave the entry untouched, in their own buffer: nothing
    // needs reading (no checksum, no watch.before) before the entry is
    // refilled.  Whether the step changed anything is found at the close by
    // comparing the new samples with these.  An empty entry hands over no
    // buffer (one it keeps for later is left to it): undo then takes the
    // new signal's buffer into the step, and redo gives it back.
    part p;
    p.row = row;
    p.other = get_head(s);
    p.whole = true;
    p.olen = frames_of(n);
    if (n > 0) {
        p.buf = std::move(s.data);
        p.buflen = s.datalen;
        s.datalen = 0;
    }
    p.values = count;
    if (budget_now() == 0 || open_bytes + need > budget_now()) {
        // Undo off, or too large to keep: held only until the close.
        p.saved = false;
        p.big = budget_now() != 0;
        p.off = budget_now() == 0;
    } else {
        p.bytes = need;
        open_bytes += need;
    }
    open_step.parts.push_back(std::move(p));
}

bool undo_hand_back(int row) {
    if (depth == 0) return false;
    for (auto it = open_step.parts.begin(); it != open_step.parts.end(); ++it) {
        if (it->row != row || !it->whole) continue;
        sigrec& s = sig[row];
        s.data = std::move(it->buf);
        s.datalen = it->buflen;
        open_bytes -= it->bytes;
        open_step.parts.erase(it);
        sum_touch(row);
        return true;
    }
    return false;
}

void undo_keep_all(int row) {
    if (row >= 0 && row < NWIN) undo_keep(row, 0, sig[row].nsamp);
}

void undo_keep_marks(int row, int m1, int m2) {
    long a = mark_at(row, m1), b = mark_at(row, m2);
    if (a >= 0 && b >= 0) undo_keep(row, a, b);
}

// An empty region at the start: every frame lies after it.
void undo_keep_head(int row) { undo_keep(row, 0, 0); }

void undo_close() {
    if (depth == 0 || --depth > 0) return;
    step st = std::move(open_step);
    open_step = step{};
    open_bytes = 0;
    std::vector<part> kept;
    bool lost = false, big = false;
    // The saved states named inside the step are those after its change.
    struct saved_after {
        std::vector<std::tuple<int, bool, std::string>> rows;
        ~saved_after() {
            for (const auto& [r, given, path] : rows) apply_saved(r, given ? path.c_str() : nullptr);
        }
    } saved_at_end{std::move(st.saved_rows)};
    for (part& p : st.parts) {
        const sigrec& s = sig[p.row];
        if (p.other.nsamp <= 0 && s.nsamp <= 0) continue;  // no signal before or after
        const int nc = sig_nc(s), onc = clamp_nc(p.other.nchan);
        const long len = frames_of(s.nsamp) - p.a - p.suf;
        bool changed = !same_head(p.other, get_head(s));
        bool usable = len >= 0 && (nc == onc || (p.a == 0 && p.suf == 0)) && (s.nsamp <= 0 || seg_ok(p.row, 0, s.nsamp));
        if (!changed && usable && p.off) {
            changed = true;
        } else if (!changed && usable) {
            const int16_t* r = s.data.get() + p.a * nc;
            std::size_t count = static_cast<std::size_t>(len) * nc;
            if (!p.saved && !p.whole) changed = count && checksum(r, count) != p.sum;
            else changed = count != held_values(p) || (count && !std::equal(held_data(p), held_data(p) + count, r));
        }
        if (!changed) continue;
        // A new state of the entry, whatever becomes of the step.
        p.st_other = state_of[p.row];
        state_of[p.row] = next_state++;
        if (watch.changed) {
            if (usable) watch.changed(p.row, p.a, p.suf, len == 0 && p.olen == 0);
            else watch.changed(p.row, 0, 0, false);
        }
        if (!p.saved || !usable) {
            // Not restorable: too large, or recorded with a region that
            // does not fit the change (a hook that breaks the contract).
            lost = true;
            big = big || p.big;
            continue;
        }
        p.now_nsamp = s.nsamp;
        p.now_nchan = s.nchan;
        // A part of whole buffers counts the one it holds while the step
        // can be undone (none for a load into an empty window): undo and
        // redo only exchange it with the entry's, so neither needs memory
        // and the step never holds more than the entries held before.  A
        // part of copied frames counts the larger of its two states.
        long long after = p.whole ? 0 : 2LL * len * nc;
        p.bytes = std::max(static_cast<long long>(held_values(p)) * 2, after) + UNDO_HEAD_BYTES;
        st.bytes += p.bytes;
        kept.push_back(std::move(p));
    }
    // A buffer handed over but never counted (undo off, or too large for
    // the budget) goes back to the system, not to the spare: that memory is
    // not to be held.  The others of parts not kept (a load that changed
    // nothing) become the spare.
    for (part& p : st.parts)
        if (!p.saved) p.buf.reset();
    give_buffers(st);
    if (lost || st.bytes > budget_now()) {
        // The history cannot reach back past this change.
        undo_clear();
        if (big || st.bytes > budget_now()) say_too_large();
        return;
    }
    if (kept.empty()) return;
    st.parts = std::move(kept);
    drop_redo();
    make_room(st.bytes);
    held += st.bytes;
    done.push_back(std::move(st));
}

bool undo_rollback() {
    if (depth == 0) return false;
    bool all = true;
    for (int i = static_cast<int>(open_step.parts.size()) - 1; i >= 0; --i) {
        part& p = open_step.parts[static_cast<std::size_t>(i)];
        const sigrec& s = sig[p.row];
        p.now_nsamp = s.nsamp;
        p.now_nchan = s.nchan;
        if (!p.saved || !swap_part(p)) all = false;
        fix_view(p.row);
    }
    open_step.parts.clear();
    open_bytes = 0;
    return all;
}

int undo_back(int* w, long* a, char* msg, int size) { return move_step(done, undone, true, w, a, msg, size); }
int undo_forward(int* w, long* a, char* msg, int size) { return move_step(undone, done, false, w, a, msg, size); }

void undo_last() { run_step(undo_back); }
void redo_last() { run_step(undo_forward); }

void undo_swaprows(int a, int b) {
    auto fix = [&](step& st) {
        if (st.w == a) st.w = b;
        else if (st.w == b) st.w = a;
        for (part& p : st.parts) {
            if (p.row == a) p.row = b;
            else if (p.row == b) p.row = a;
        }
    };
    for (step& st : done) fix(st);
    for (step& st : undone) fix(st);
    if (depth > 0) fix(open_step);
    if (a >= 0 && a < NWIN && b >= 0 && b < NWIN && a != b) {
        std::swap(state_of[a], state_of[b]);
        std::swap(saved_of[a], saved_of[b]);
        if (depth > 0)
            for (auto& sr : open_step.saved_rows) {
                int& r = std::get<0>(sr);
                r = r == a ? b : r == b ? a : r;
            }
        if (watch.swapped) watch.swapped(a, b);
    }
}

void undo_clear() {
    for (step& st : done) give_buffers(st);
    for (step& st : undone) give_buffers(st);
    done.clear();
    undone.clear();
    held = 0;
}

void undo_set_budget(long long bytes) {
    budget = bytes < 0 ? 0 : bytes;
    if (budget == 0) {
        undo_clear();
        return;
    }
    make_room(0);
}

long long undo_budget() { return budget_now(); }
int undo_count() { return static_cast<int>(done.size()); }
bool undo_in_step() { return depth > 0; }
int redo_count() { return static_cast<int>(undone.size()); }
long long undo_bytes() { return held; }

void reset_undo() {
    done.clear();
    undone.clear();
    open_step = step{};
    depth = 0;
    budget = -1;
    held = 0;
    open_bytes = 0;
    std::fill(std::begin(state_of), std::end(state_of), 0ull);
    std::fill(std::begin(saved_of), std::end(saved_of), 0ull);
    next_state = 1;
    watch = undo_watch{};
}

void undo_saved(int row, const char* path) {
    if (row < 0 || row >= NWIN) return;
    if (depth > 0) open_step.saved_rows.emplace_back(row, path != nullptr, path ? path : "");
    else apply_saved(row, path);
}

bool undo_changed(int row) {
    return row > 0 && row < NWIN && sig[row].nsamp > 0 && state_of[row] != saved_of[row];
}

int undo_changed_count() {
    int n = 0;
    for (int r = 1; r < NWIN; ++r) n += undo_changed(r);
    return n;
}

unsigned long long undo_state(int row) { return row >= 0 && row < NWIN ? state_of[row] : 0; }
unsigned long long undo_saved_state(int row) { return row >= 0 && row < NWIN ? saved_of[row] : 0; }

void undo_touched(int row) {
    if (row >= 0 && row < NWIN) state_of[row] = next_state++;
}

void undo_set_watch(const undo_watch& w) { watch = w; }
