// The signal table: six signal records with their sample buffers and six
// window records, the frame limit, and the arithmetic on positions and
// segments that every module shares.  Buffers change size only here
// (sigsize); the exit path releases them.  Nothing here draws or asks: a
// failure is reported through signal/report.h, so the table is part of the
// core that programs without the screen link.
#include "signal/edit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <malloc.h>
#include <sys/mman.h>

#include "signal/mark.h"
#include "signal/report.h"
#include "signal/summary.h"

sigrec sig[NWIN];
winrec win[NWIN];
int aw = 1, fsw = 1, lsw = 5, nsw = 5, clpwin = 0, win_num = 0, seg_mark1 = 0, seg_mark2 = 0;
int sigsize_fail = 0;
std::atomic<int> sigsize_nomem{0};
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

void put_end_frame(sigrec& s) {
    const int nc = sig_nc(s);
    std::fill_n(s.data.get() + static_cast<std::size_t>(s.nsamp) * nc, nc, s.zero);
}

// Buffers of BIG bytes and more are asked for as a whole number of 2 MB
// less four words (the allocator's chunk header and its rounding of a
// mapping to whole pages take three): one the allocator maps by
// itself (see heap_limits) then lands on a 2 MB boundary, and every such
// buffer asks for the system's large pages over the part in use (for a
// mapping from the page that holds the header, which is the buffer's own).
// Its first touch (the load) then takes a few page faults instead of one
// per 4 KB.
constexpr std::size_t BIG = std::size_t{1} << 20, LARGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t CHUNK_HEAD = 4 * sizeof(std::size_t);

static std::size_t buffer_values(std::size_t values) {
    const std::size_t bytes = values * sizeof(int16_t);
    if (bytes < BIG) return values;
    const std::size_t r = ((bytes + CHUNK_HEAD + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE - CHUNK_HEAD) / sizeof(int16_t);
    // Never more than twice the room (has_room would not keep the buffer
    // for its own size): just below 2 MB the room stays as asked.
    return r <= 2 * values ? r : values;
}

// The allocator keeps signal buffers below 32 MB in its heap, and keeps up
// to 64 MB freed at the top of it instead of giving it back at once: a load
// after a window was closed or emptied then fills memory that is already
// there.  (By default the limits follow the largest block freed, so that
// which loads meet fresh memory, and take a fault per 4 KB, depends on the
// order of earlier frees.)  Larger buffers are mappings of their own, with
// large pages.
static void heap_limits() {
    static const bool once = [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)once;
}

// The large pages cover the first `used` bytes only, up to the last 2 MB
// boundary inside them: the room after the samples is never made resident
// by a large page around the end frame.
static void big_pages(void* p, std::size_t used) {
    constexpr std::uintptr_t page = 4096;
    if (used < BIG) return;
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(p) + used) & ~(std::uintptr_t{LARGE_PAGE} - 1);
    if (e > a) ::madvise(reinterpret_cast<void*>(a), e - a, MADV_HUGEPAGE);
}

// One buffer the undo history gave up (see sig_spare), kept for the next
// sigsize that wants one of about its size.
std::unique_ptr<int16_t[]> spare;
std::size_t spare_len = 0;

// Loads on other threads (a batch program's workers) size their own
// records while the spare may change hands.
std::mutex spare_lock;

void sig_spare(std::unique_ptr<int16_t[]> p, std::size_t len) {
    std::lock_guard<std::mutex> hold(spare_lock);
    spare = std::move(p);
    spare_len = spare ? len : 0;
}

// Whether record s's buffer already has the room for n frames of nc channels.
static bool has_room(const sigrec& s, long n, int nc) {
    // Room for 2 (n + 1) nc samples; only the first (n + 1) nc are used.
    const std::size_t len = 2 * static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(clamp_nc(nc));
    // A buffer that already has the room, and is not more than twice the
    // fresh size, is kept as it is: its start is the old contents, and an edit
    // of a long signal then moves its samples once instead of copying them
    // all into a second buffer (which would also double the memory held).
    return s.data && sigsize_fail <= 0 && len / 2 <= s.datalen && s.datalen <= 2 * len;
}

bool sig_has_room(int row, long n, int nc) { return has_room(sig[row], n, nc); }

std::unique_ptr<int16_t[]> sig_fresh(long n, int nc, std::size_t* len) {
    *len = 2 * static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(clamp_nc(nc));
    int16_t* p = nullptr;
    if (sigsize_fail > 0) {
        --sigsize_fail;
    } else {
        std::unique_lock<std::mutex> hold(spare_lock);
        if (spare && *len <= spare_len && spare_len <= 2 * *len) {
            // Memory already in use: no page faults for the first touch.
            p = spare.release();
            *len = spare_len;
            spare_len = 0;
        } else {
            hold.unlock();
            heap_limits();
            *len = buffer_values(*len);
            p = new (std::nothrow) int16_t[*len];
        }
    }
    if (!p) {
        ++sigsize_nomem;
        report_wait(" Memory allocation error. ");
        *len = 0;
        return nullptr;
    }
    // The first (n + 1) nc values are the ones used.
    big_pages(p, static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(clamp_nc(nc)) * sizeof(int16_t));
    return std::unique_ptr<int16_t[]>(p);
}

int sigsize(int row, long n, int nc) {
    if (!sig_alloc(sig[row], n, nc, maxframes)) return 0;
    sum_touch(row);
    return 1;
}

int sig_alloc(sigrec& s, long n, int nc, long limit) {
    if (n < 1 || n > limit) return 0;
    nc = clamp_nc(nc);
    if (has_room(s, n, nc)) return 1;
    std::size_t len = 0;
    std::unique_ptr<int16_t[]> buf = sig_fresh(n, nc, &len);
    if (!buf) return 0;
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
    return 1;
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

bool seg_ok(int row, long a, long b) { return row >= 0 && row < NWIN && seg_ok(sig[row], a, b); }

bool seg_ok(const sigrec& s, long a, long b) {
    if (a < 0 || a > b || b > s.nsamp) return false;
    if (s.nsamp == 0) return true;  // nothing to read: an empty entry may have no buffer
    // The buffer must hold every frame up to and including the end frame.
    return s.data && s.datalen >= static_cast<std::size_t>(s.nsamp + 1) * sig_nc(s);
}

void ordmrk() {
    if (seg_mark1 < 0 || seg_mark2 < 0 || seg_mark1 >= NMARK || seg_mark2 >= NMARK) return;
    if (sig[aw].mark[seg_mark1] > sig[aw].mark[seg_mark2]) std::swap(seg_mark1, seg_mark2);
}

