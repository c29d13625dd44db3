// Recovery copies of changed signals; see recovery.h for what they are.
//
// A journal file ("sN.jnl" in the run's folder) is a row of records, each a
// fixed head (rechead), a payload, and a tail (hash of the payload, commit
// word).  The first record (REC_BASE) names what the signal started from;
// each later one (REC_CHANGE) holds the record fields and the frames
// a .. frames - suf of the new state's buffer (frames counting the end frame:
// nsamp + 1, 0 for an empty signal), the other frames being those of the
// state before.  A reader takes records while they are whole and stops at
// the first that is not.
#include "shell/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "display/window.h"
#include "files/loadfile.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/samplehash.h"
#include "signal/summary.h"
#include "signal/tier.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/gettxt.h"

namespace {

constexpr uint32_t REC_MAGIC = 0x31435254;  // "TRC1" in the host's order
constexpr uint64_t COMMIT = 0x54494d4d4f435254ull;
enum : uint32_t { REC_BASE = 1, REC_CHANGE = 2 };
constexpr long long SLICE = 1 << 20;  // bytes written or hashed per idle slice

struct rechead {
    uint32_t magic = REC_MAGIC, kind = 0;
    uint64_t seq = 0;
    int64_t a = 0, suf = 0;  // REC_CHANGE: new frames a .. frames - suf follow
    int64_t payload = 0;     // bytes of the payload
    int32_t row = 0, nsamp = 0, ctime = 0, adrate = 0, darate = 0, vstart = 0, vend = 0;
    int32_t mark[NMARK] = {};
    int16_t tmag = 0, smin = 0, smax = 0, zero = 0, bits = 0;
    int8_t nchan = 0;
    uint8_t ftype = 0, dtype = 0, swap = 0, kind_sig = 0, pad0[3] = {};
    char name[41] = {};
    char pad1[7] = {};
    uint64_t check = 0;  // hash of the bytes above
};
struct rectail {
    uint64_t payload_hash = 0, commit = 0;
};

// What a signal started from (the payload of REC_BASE, then the path).
struct baseinfo {
    int64_t size = 0, mtime_ns = 0;
    uint64_t hash = 0;
    int32_t custom = 0, data_type = 0, byte_swap = 0, cust_head = 0, cust_tail = 0, head_size = 0,
            no_header = 0, pathlen = 0;
    int32_t replaces = 0, pad = 0;  // a journal that starts over: the serial it replaces
};

struct base {
    std::string path;  // absolute; "" = the signal started empty
    baseinfo info;
    int32_t nsamp = 0;
    int8_t nchan = 0;
    bool hashed = false;  // info.hash holds the samples' hash
    bool unknown = false; // the saved state holds samples no file can give back
    bytehash h;           // hashing under way
    long long hdone = 0;  // sample bytes hashed so far
};

// A record being written.
struct job {
    bool on = false;
    bool region = false;   // frames are written (else only the fields)
    rechead head;
    std::string strings;  // lname and ldir, each after its length
    long long off = 0;     // file offset of the record
    long long done = 0;    // payload bytes written
    long long samples = 0; // sample bytes of the payload
    bytehash ph;
};

struct copy {
    base b;
    int serial = 0;  // journal sN.jnl; 0 = none
    int fd = -1;
    long long committed = 0;  // bytes of whole records
    uint64_t seq = 0;
    bool dirty = false;   // changed since the last record
    bool region = false;  // ... in frames a .. frames - suf (else fields only)
    long a = 0, suf = 0;
    bool blocked = false;  // a write failed: wait for the next change
    job j;
    // The journal being replaced by a whole copy (kept until that is on disk).
    int old_serial = 0, old_fd = -1;
};

bool on = false;
std::string root, mine;
int lock_fd = -1;
int next_serial = 1;
bool noted = false;  // a failed write has been reported
long long written = 0;
copy cp[NWIN];

long frames_of(const sigrec& s) { return s.nsamp > 0 ? s.nsamp + 1L : 0L; }

// The frames the next record must hold grow to cover frames a .. end - suf.
void widen(copy& c, long a, long suf) {
    if (!c.region) {
        c.region = true;
        c.a = a;
        c.suf = suf;
    } else {
        c.a = std::min(c.a, a);
        c.suf = std::min(c.suf, suf);
    }
}

uint64_t head_check(const rechead& h) { return hash_bytes(&h, offsetof(rechead, check)); }

void note_failure(const char* what, int err) {
    char m[160];
    if (noted) return;
    noted = true;
    std::snprintf(m, sizeof m, " Recovery copies not written (%s: %s); unsaved work is not protected. ", what,
                  std::strerror(err));
    log_text("recovery", m);
    putmsg(m);
}

bool put_at(int fd, const void* p, long long n, long long off) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, c, static_cast<std::size_t>(n), off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        c += w;
        n -= w;
        off += w;
        written += w;
    }
    return true;
}

bool get_at(int fd, void* p, long long n, long long off) {
    char* c = static_cast<char*>(p);
    while (n > 0) {
        ssize_t r = ::pread(fd, c, static_cast<std::size_t>(n), off);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        c += r;
        n -= r;
        off += r;
    }
    return true;
}

std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool mkdirs(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string p = path.substr(0, i);
        if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string root_dir() {
    const char* r = std::getenv("TAMRO_RECOVERY");
    if (r && std::strcmp(r, "off") == 0) return "";
    if (r && *r) return r;
    const char* x = std::getenv("XDG_STATE_HOME");
    if (x && x[0] == '/') return join(x, "tamro/recovery");
    const char* h = std::getenv("HOME");
    if (h && *h) return join(h, ".local/state/tamro/recovery");
    return "";
}

// This run's folder, made and locked at the first copy.  It is made under a
// name no other editor offers and renamed once it holds the lock.
bool ensure_folder() {
    if (!mine.empty()) return true;
    if (!mkdirs(root)) {
        note_failure(root.c_str(), errno);
        return false;
    }
    // The process, the time and a random number: no two runs share a name
    // (not even one whose process number came round again).
    char tag[64];
    std::random_device rd;
    std::snprintf(tag, sizeof tag, "%ld-%lld-%08x", static_cast<long>(::getpid()),
                  static_cast<long long>(std::time(nullptr)), static_cast<unsigned>(rd()));
    std::string tmp = join(root, std::string("new-") + tag), fin = join(root, std::string("run-") + tag);
    if (::mkdir(tmp.c_str(), 0700) != 0) {
        note_failure(tmp.c_str(), errno);
        return false;
    }
    int fd = ::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, fin.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        if (fd >= 0) ::close(fd);
        ::rmdir(tmp.c_str());
        note_failure(fin.c_str(), e);
        return false;
    }
    lock_fd = fd;
    mine = fin;
    return true;
}

std::string jname(const std::string& dir, int serial) {
    char n[32];
    std::snprintf(n, sizeof n, "s%d.jnl", serial);
    return join(dir, n);
}

void drop_old(copy& c) {
    if (c.old_fd >= 0) ::close(c.old_fd);
    if (c.old_serial && !mine.empty()) ::unlink(jname(mine, c.old_serial).c_str());
    c.old_fd = -1;
    c.old_serial = 0;
}

// Closes and removes the journal being written (not the one it replaces).
void drop_current(copy& c) {
    if (c.fd >= 0) ::close(c.fd);
    if (c.serial && !mine.empty()) ::unlink(jname(mine, c.serial).c_str());
    c.fd = -1;
    c.serial = 0;
    c.committed = 0;
    c.seq = 0;
    c.j.on = false;
}

void drop_journal(copy& c) {
    drop_old(c);
    drop_current(c);
}

template <class T>
void assign(T& to, const T& from) {
    to = from;
}
template <class T, std::size_t N>
void assign(T (&to)[N], const T (&from)[N]) {
    std::copy_n(from, N, to);
}

// The fields of entry row that a journal head holds, one list for both
// ways: into the head (a record written) or from it (a signal rebuilt).
void head_fields(rechead& h, int row, bool into_head) {
    sigrec& s = sig[row];
    auto field = [into_head](auto& in_head, auto& in_sig) {
        if (into_head) assign(in_head, in_sig);
        else assign(in_sig, in_head);
    };
    field(h.name, s.name);
    field(h.nsamp, s.nsamp);
    field(h.ctime, s.ctime);
    field(h.adrate, s.adrate);
    field(h.darate, s.darate);
    field(h.mark, s.mark);
    field(h.tmag, s.tmag);
    field(h.smin, s.smin);
    field(h.smax, s.smax);
    field(h.zero, s.zero);
    field(h.bits, s.bits);
    field(h.nchan, s.nchan);
    field(h.ftype, s.ftype);
    field(h.dtype, s.dtype);
    field(h.swap, s.swap);
    field(h.kind_sig, s.kind);
    field(h.vstart, win[row].vstart);
    field(h.vend, win[row].vend);
}

void fill_head(rechead& h, int row) {
    h.row = row;
    head_fields(h, row, true);
}

void add_u32(std::string& out, std::size_t v) {
    uint32_t n = static_cast<uint32_t>(v);
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

void add_string(std::string& out, const std::string& s) {
    add_u32(out, s.size());
    out += s;
}

// The annotation tiers, exactly: names, kinds, times as stored, labels.
void add_tiers(std::string& out, const tierset& ts) {
    add_u32(out, ts.tiers.size());
    add_u32(out, static_cast<uint32_t>(ts.active));
    for (const tier& t : ts.tiers) {
        add_string(out, t.name);
        out.push_back(static_cast<char>(t.kind));
        add_u32(out, t.times.size());
        out.append(reinterpret_cast<const char*>(t.times.data()), t.times.size() * sizeof(double));
        add_u32(out, t.labels.size());
        for (const std::string& l : t.labels) add_string(out, l);
    }
}

// Writes a whole small record (head, payload, tail) at the end of c's journal.
bool write_small(copy& c, rechead& h, const std::string& payload) {
    h.seq = ++c.seq;
    h.payload = static_cast<int64_t>(payload.size());
    h.check = head_check(h);
    rectail t{hash_bytes(payload.data(), payload.size()), h.check ^ COMMIT};
    long long off = c.committed;
    if (!put_at(c.fd, &h, sizeof h, off) || !put_at(c.fd, payload.data(), static_cast<long long>(payload.size()), off + sizeof h) ||
        !put_at(c.fd, &t, sizeof t, off + sizeof h + static_cast<long long>(payload.size())))
        return false;
    c.committed = off + static_cast<long long>(sizeof h + payload.size() + sizeof t);
    return true;
}

// A new journal for entry row, starting with its base.  A base whose hash
// is not known cannot be checked later: the journal then starts empty and
// its first record holds the whole signal.
bool open_journal(int row, bool over = false) {
    copy& c = cp[row];
    int serial = next_serial++;
    std::string path = jname(mine, serial);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        note_failure(path.c_str(), errno);
        return false;
    }
    c.fd = fd;
    c.serial = serial;
    c.committed = 0;
    c.seq = 0;
    bool usable = !over && !c.b.unknown && (c.b.path.empty() || c.b.hashed);
    rechead h;
    h.kind = REC_BASE;
    h.row = row;
    std::string payload;
    if (usable && !c.b.path.empty()) {
        h.nsamp = c.b.nsamp;
        h.nchan = c.b.nchan;
        baseinfo bi = c.b.info;
        bi.pathlen = static_cast<int32_t>(c.b.path.size());
        payload.assign(reinterpret_cast<const char*>(&bi), sizeof bi);
        payload += c.b.path;
    }
    if (over) {
        baseinfo bi;
        bi.replaces = c.old_serial;
        payload.assign(reinterpret_cast<const char*>(&bi), sizeof bi);
    }
    if (!usable || c.b.path.empty()) {
        // Started from nothing: the first record must hold every frame.
        if (!usable) {
            c.dirty = true;
            c.region = true;
            c.a = 0;
            c.suf = 0;
        }
    }
    if (!write_small(c, h, payload)) {
        // Only the new file goes: a journal it was to replace still holds
        // the copy.
        note_failure(path.c_str(), errno);
        drop_current(c);
        return false;
    }
    return true;
}

void start_job(int row) {
    copy& c = cp[row];
    const sigrec& s = sig[row];
    const long f = frames_of(s);
    long a = f, suf = 0;
    if (c.region) {
        a = c.a;
        suf = c.suf;
    }
    if (a < 0 || suf < 0 || a + suf > f) a = 0, suf = 0;  // a region that does not fit: all of it
    if (f > 0 && !seg_ok(row, 0, s.nsamp)) a = f, suf = 0;
    job& j = c.j;
    j = job{};
    j.on = true;
    j.region = c.region;
    j.head.kind = REC_CHANGE;
    fill_head(j.head, row);
    j.head.a = a;
    j.head.suf = suf;
    add_string(j.strings, s.lname);
    add_string(j.strings, s.ldir);
    add_tiers(j.strings, s.tiers);
    j.samples = static_cast<long long>(f - a - suf) * sig_nc(s) * 2;
    j.head.payload = static_cast<int64_t>(j.strings.size()) + j.samples;
    j.head.seq = c.seq + 1;
    j.head.check = head_check(j.head);
    j.off = c.committed;
    c.dirty = false;
    c.region = false;
}

// Puts back what the dropped record was to hold, so the next one covers it.
void abandon(copy& c) {
    if (!c.j.on) return;
    long a = c.j.head.a, suf = c.j.head.suf;
    c.j.on = false;
    c.dirty = true;
    if (!c.j.region) return;
    widen(c, a, suf);
}

// Writes on the record under way: one slice, or all of it when all is set.
// True when the record is complete.
bool write_job(int row, bool all) {
    copy& c = cp[row];
    job& j = c.j;
    const sigrec& s = sig[row];
    if (j.done == 0) {
        if (::ftruncate(c.fd, j.off) != 0 || !put_at(c.fd, &j.head, sizeof j.head, j.off) ||
            !put_at(c.fd, j.strings.data(), static_cast<long long>(j.strings.size()), j.off + sizeof j.head))
            return false;
        j.ph.feed(j.strings.data(), j.strings.size());
        j.done = static_cast<long long>(j.strings.size());
    }
    const char* src = reinterpret_cast<const char*>(s.data.get()) + j.head.a * sig_nc(s) * 2;
    long long sdone = j.done - static_cast<long long>(j.strings.size());
    do {
        long long k = std::min(SLICE, j.samples - sdone);
        if (k <= 0) break;
        const long long at = j.off + static_cast<long long>(sizeof j.head) + j.done;
        if (!put_at(c.fd, src + sdone, k, at)) return false;
        // The disk starts on the slice now, so the commit below does not
        // wait for the whole record.
        ::sync_file_range(c.fd, at, k, SYNC_FILE_RANGE_WRITE);
        j.ph.feed(src + sdone, static_cast<std::size_t>(k));
        sdone += k;
        j.done += k;
    } while (all);
    if (sdone < j.samples) return true;  // more next time
    rectail t{j.ph.end(), j.head.check ^ COMMIT};
    if (!put_at(c.fd, &t, sizeof t, j.off + static_cast<long long>(sizeof j.head) + j.done)) return false;
    ::fdatasync(c.fd);
    c.committed = j.off + static_cast<long long>(sizeof j.head + sizeof t) + j.done;
    c.seq = j.head.seq;
    j.on = false;
    drop_old(c);  // a whole copy is on disk: the journal it replaces can go
    return true;
}

bool clean(int row) { return undo_state(row) == undo_saved_state(row); }

// Hashes the samples of a clean entry as its base: a slice, or all.
void hash_base(int row, bool all) {
    copy& c = cp[row];
    const sigrec& s = sig[row];
    if (c.b.path.empty() || c.b.hashed) return;
    if (s.nsamp != c.b.nsamp || s.nchan != c.b.nchan || (s.nsamp > 0 && !seg_ok(row, 0, s.nsamp))) {
        c.b.path.clear();  // not what was loaded or saved: no base to check against
        c.b.unknown = true;
        return;
    }
    const long long total = static_cast<long long>(s.nsamp) * sig_nc(s) * 2;
    const char* p = reinterpret_cast<const char*>(s.data.get());
    do {
        long long k = std::min(4 * SLICE, total - c.b.hdone);
        if (k > 0) c.b.h.feed(p + c.b.hdone, static_cast<std::size_t>(k));
        c.b.hdone += std::max(k, 0LL);
    } while (all && c.b.hdone < total);
    if (c.b.hdone >= total) {
        c.b.info.hash = c.b.h.end();
        c.b.hashed = true;
    }
}

// One slice of the work for entry row (all of it when all is set); true
// while more is left.
bool advance(int row, bool all) {
    copy& c = cp[row];
    if (!undo_changed(row)) {
        if (c.serial) drop_journal(c);
        c.dirty = c.region = false;
        c.j.on = false;
        if (clean(row) && !c.b.hashed && !c.b.path.empty()) {
            hash_base(row, all);
            return !c.b.hashed && !c.b.path.empty();
        }
        return false;
    }
    if (c.blocked || (!c.dirty && !c.j.on && c.serial)) return false;
    if (!ensure_folder()) {
        c.blocked = true;
        return false;
    }
    const long long whole = frames_of(sig[row]) * sig_nc(sig[row]) * 2LL;
    if (c.serial && !c.j.on && c.dirty && !c.old_serial && c.committed > 2 * whole + (1 << 20)) {
        // The journal has grown past twice the signal: a new one starts with
        // a whole copy, and the old one stays until that is on disk.
        const long long committed = c.committed;
        const uint64_t seq = c.seq;
        c.old_serial = c.serial;
        c.old_fd = c.fd;
        c.serial = 0;
        c.fd = -1;
        if (!open_journal(row, true)) {
            // The journal goes on as it was.
            std::swap(c.serial, c.old_serial);
            std::swap(c.fd, c.old_fd);
            c.committed = committed;
            c.seq = seq;
            c.blocked = true;
            return false;
        }
    }
    if (!c.serial && !open_journal(row)) {
        c.blocked = true;
        return false;
    }
    if (!c.j.on) {
        if (!c.dirty) return false;
        start_job(row);
    }
    if (!write_job(row, all)) {
        note_failure(jname(mine, c.serial).c_str(), errno);
        abandon(c);
        c.blocked = true;
        return false;
    }
    return c.j.on || c.dirty;
}

// ---------------------------------------------------------------------------
// What the undo history tells of changes

void on_before(int row) {
    if (row > 0 && row < NWIN && clean(row)) hash_base(row, true);
}

void on_changed(int row, long a, long suf, bool head_only) {
    if (row <= 0 || row >= NWIN) return;
    copy& c = cp[row];
    abandon(c);
    c.dirty = true;
    c.blocked = false;
    if (head_only) return;
    widen(c, a, suf);
}

void on_swapped(int a, int b) {
    if (a <= 0 || b <= 0 || a >= NWIN || b >= NWIN) {
        // The clip takes part: what it held is no copy's business, but a
        // signal moved out of it starts without a base.
        for (int r : {a, b})
            if (r > 0 && r < NWIN) {
                drop_journal(cp[r]);
                cp[r] = copy{};
                on_changed(r, 0, 0, false);
            }
        return;
    }
    abandon(cp[a]);
    abandon(cp[b]);
    std::swap(cp[a], cp[b]);
    for (int r : {a, b}) {
        cp[r].dirty = true;  // its window is another now
        cp[r].blocked = false;
    }
}

void on_saved(int row, const char* path) {
    if (row <= 0 || row >= NWIN) return;
    copy& c = cp[row];
    drop_journal(c);
    c = copy{};
    const sigrec& s = sig[row];
    std::string p;
    if (path) {
        p = path;  // "" : no file gives this state back
    } else if (!s.lname.empty()) {
        p = s.lname[0] == '/' ? s.lname : join(s.ldir, s.lname);
    }
    if (s.nsamp <= 0) return;
    struct stat st;
    if (p.empty() || p[0] != '/' || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        c.b.unknown = true;  // a first copy must hold every frame
        return;
    }
    c.b.path = p;
    c.b.info.size = st.st_size;
    c.b.info.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    // A save is read back by content; a load with the settings it had.
    c.b.info.custom = !path && s.ftype == FT_NOH;
    c.b.info.data_type = data_type;
    c.b.info.byte_swap = byte_swap;
    c.b.info.cust_head = cust_head;
    c.b.info.cust_tail = cust_tail;
    c.b.info.head_size = head_size;
    c.b.info.no_header = path ? 0 : no_header;
    c.b.nsamp = s.nsamp;
    c.b.nchan = s.nchan;
}

// ---------------------------------------------------------------------------
// Reading a journal back

struct record {
    rechead h;
    long long off = 0;  // of the payload
};

struct journal {
    std::string path;
    int fd = -1;
    std::vector<record> recs;  // whole records, the base first
    long long valid = 0;       // bytes of whole records
    std::string base_path;
    baseinfo bi;
};

// Reads the whole records of the journal at path (payload hashes checked).
bool read_journal(const std::string& path, journal& jn) {
    jn.path = path;
    jn.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (jn.fd < 0) return false;
    struct stat st;
    if (::fstat(jn.fd, &st) != 0) return false;
    const long long size = st.st_size;
    long long off = 0;
    std::vector<char> buf(static_cast<std::size_t>(SLICE));
    while (off + static_cast<long long>(sizeof(rechead) + sizeof(rectail)) <= size) {
        record r;
        if (!get_at(jn.fd, &r.h, sizeof r.h, off)) break;
        if (r.h.magic != REC_MAGIC || r.h.check != head_check(r.h) || r.h.payload < 0 ||
            r.h.payload > size - off - static_cast<long long>(sizeof(rechead) + sizeof(rectail)))
            break;
        if ((r.h.kind == REC_BASE) != jn.recs.empty() || (r.h.kind != REC_BASE && r.h.kind != REC_CHANGE)) break;
        r.off = off + static_cast<long long>(sizeof r.h);
        bytehash ph;
        bool ok = true;
        for (long long done = 0; done < r.h.payload;) {
            long long k = std::min<long long>(SLICE, r.h.payload - done);
            if (!get_at(jn.fd, buf.data(), k, r.off + done)) {
                ok = false;
                break;
            }
            ph.feed(buf.data(), static_cast<std::size_t>(k));
            done += k;
        }
        rectail t;
        if (!ok || !get_at(jn.fd, &t, sizeof t, r.off + r.h.payload) || t.commit != (r.h.check ^ COMMIT) ||
            t.payload_hash != ph.end())
            break;
        if (r.h.kind == REC_BASE && r.h.payload > 0) {
            if (r.h.payload < static_cast<long long>(sizeof(baseinfo))) break;
            get_at(jn.fd, &jn.bi, sizeof jn.bi, r.off);
            if (jn.bi.pathlen < 0 || jn.bi.pathlen != r.h.payload - static_cast<long long>(sizeof(baseinfo))) break;
            jn.base_path.resize(static_cast<std::size_t>(jn.bi.pathlen));
            get_at(jn.fd, jn.base_path.data(), jn.bi.pathlen, r.off + static_cast<long long>(sizeof(baseinfo)));
        }
        jn.recs.push_back(r);
        off = r.off + r.h.payload + static_cast<long long>(sizeof t);
        jn.valid = off;
    }
    return jn.recs.size() >= 2;
}

// A signal being rebuilt.
struct image {
    std::unique_ptr<int16_t[]> d;
    long frames = 0;
    int nc = 1;
};

bool read_u32(int fd, long long& off, long long end, uint32_t& v) {
    if (off + 4 > end || !get_at(fd, &v, 4, off)) return false;
    off += 4;
    return true;
}

bool read_string(int fd, long long& off, long long end, std::string& s, std::size_t most = 1u << 20) {
    uint32_t n;
    if (!read_u32(fd, off, end, n) || n > end - off || n > most) return false;
    s.resize(n);
    if (n && !get_at(fd, s.data(), n, off)) return false;
    off += n;
    return true;
}

// The tiers as add_tiers wrote them; every count is checked against what
// the record holds before it sizes anything.
bool read_tiers(int fd, long long& off, long long end, tierset& ts) {
    uint32_t n, active;
    if (!read_u32(fd, off, end, n) || n > static_cast<uint32_t>(MAXTIERS) || !read_u32(fd, off, end, active))
        return false;
    ts = tierset{};
    ts.active = static_cast<int>(active);
    ts.tiers.resize(n);
    for (tier& t : ts.tiers) {
        uint8_t kind;
        uint32_t nt, nl;
        if (!read_string(fd, off, end, t.name, TIER_MAXNAME) || off + 1 > end || !get_at(fd, &kind, 1, off)) return false;
        ++off;
        if (kind > static_cast<uint8_t>(tier_kind::point)) return false;
        t.kind = static_cast<tier_kind>(kind);
        if (!read_u32(fd, off, end, nt) || nt > (end - off) / static_cast<long long>(sizeof(double))) return false;
        t.times.resize(nt);
        if (nt && !get_at(fd, t.times.data(), nt * static_cast<long long>(sizeof(double)), off)) return false;
        off += nt * static_cast<long long>(sizeof(double));
        if (!read_u32(fd, off, end, nl) || nl > (end - off) / 4) return false;
        t.labels.resize(nl);
        for (std::string& l : t.labels)
            if (!read_string(fd, off, end, l, TIER_MAXLABEL)) return false;
    }
    return true;
}

// What a record holds besides the samples.
struct extras {
    std::string lname, ldir;
    tierset tiers;
};

// Applies one change record to img; false when it does not fit.
bool apply(const journal& jn, const record& r, image& img, extras& x) {
    const rechead& h = r.h;
    long long off = r.off, end = r.off + h.payload;
    if (!read_string(jn.fd, off, end, x.lname, 1u << 16) || !read_string(jn.fd, off, end, x.ldir, 1u << 16) ||
        !read_tiers(jn.fd, off, end, x.tiers))
        return false;
    // Tiers that break their own rule for this signal are a damaged record.
    if (h.adrate > 0 && !tiers_fault(x.tiers, static_cast<double>(h.nsamp) / h.adrate).empty()) return false;
    const int nc = clamp_nc(h.nchan);
    const long long bytes = end - off;
    const long f = h.nsamp > 0 ? h.nsamp + 1L : 0L;
    if (h.nsamp < 0 || h.nsamp > MAXFRAMES_TOP || h.a < 0 || h.suf < 0 || h.a + h.suf > img.frames) return false;
    if ((h.a > 0 || h.suf > 0) && nc != img.nc) return false;
    if (bytes % (2LL * nc) != 0 || h.a + bytes / (2 * nc) + h.suf != f) return false;
    const long k = static_cast<long>(bytes / (2 * nc));
    std::unique_ptr<int16_t[]> d;
    try {
        d.reset(new int16_t[static_cast<std::size_t>(std::max(f, 1L)) * nc]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (h.a > 0) std::copy_n(img.d.get(), h.a * nc, d.get());
    if (k > 0 && !get_at(jn.fd, d.get() + h.a * nc, bytes, off)) return false;
    if (h.suf > 0) std::copy_n(img.d.get() + (img.frames - h.suf) * nc, h.suf * nc, d.get() + (h.a + k) * nc);
    img.d = std::move(d);
    img.frames = f;
    img.nc = nc;
    return true;
}

// The base of a journal loaded into entry row; false (row emptied) when the
// file is not the one the journal was written over.
bool load_base(const journal& jn, int row) {
    struct stat st;
    const baseinfo& bi = jn.bi;
    if (::stat(jn.base_path.c_str(), &st) != 0 || st.st_size != bi.size ||
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec != bi.mtime_ns)
        return false;
    const int keep[] = {data_type, byte_swap, cust_head, cust_tail, head_size, no_header, maxframes, siginfmsg};
    data_type = bi.data_type;
    byte_swap = bi.byte_swap;
    cust_head = bi.cust_head;
    cust_tail = bi.cust_tail;
    head_size = bi.head_size;
    no_header = bi.no_header;
    maxframes = std::max(maxframes, std::min(jn.recs[0].h.nsamp, MAXFRAMES_TOP));
    siginfmsg = 0;
    chaw(row);
    loadfile(jn.base_path.c_str(), bi.custom);
    data_type = keep[0];
    byte_swap = keep[1];
    cust_head = keep[2];
    cust_tail = keep[3];
    head_size = keep[4];
    no_header = keep[5];
    maxframes = keep[6];
    siginfmsg = keep[7];
    const sigrec& s = sig[row];
    if (s.nsamp != jn.recs[0].h.nsamp || s.nchan != jn.recs[0].h.nchan || (s.nsamp > 0 && !seg_ok(row, 0, s.nsamp)) ||
        hash_bytes(s.data.get(), static_cast<std::size_t>(s.nsamp) * sig_nc(s) * 2) != bi.hash) {
        sigdel(row);
        return false;
    }
    return true;
}

// Rebuilds the journal's signal in entry row.  0 done; 1 its source file
// changed and it has no whole copy of its own; 2 damaged or no memory.
int rebuild(journal& jn, int row) {
    // The last record that holds every frame needs nothing before it.
    std::size_t from = 0;
    for (std::size_t i = 1; i < jn.recs.size(); ++i)
        if (jn.recs[i].h.a == 0 && jn.recs[i].h.suf == 0) from = i;
    image img;
    sigrec& s = sig[row];
    if (from == 0) {
        from = 1;
        if (!jn.base_path.empty()) {
            if (!load_base(jn, row)) return 1;
            img.frames = frames_of(s);
            img.nc = sig_nc(s);
            try {
                img.d.reset(new int16_t[static_cast<std::size_t>(std::max(img.frames, 1L)) * img.nc]);
            } catch (const std::bad_alloc&) {
                return 2;
            }
            std::copy_n(s.data.get(), img.frames * img.nc, img.d.get());
        }
    }
    extras x;
    for (std::size_t i = from; i < jn.recs.size(); ++i)
        if (!apply(jn, jn.recs[i], img, x)) return 2;
    rechead h = jn.recs.back().h;  // a copy: head_fields takes it writable
    // A signal longer than this run's frame limit raises the limit: it was
    // loaded or made under a higher one.
    if (h.nsamp > maxframes) maxframes = std::min(h.nsamp, MAXFRAMES_TOP);
    s.data = std::move(img.d);
    s.datalen = static_cast<std::size_t>(std::max(img.frames, 1L)) * img.nc;
    head_fields(h, row, false);
    s.name[40] = 0;
    s.lname = x.lname;
    s.ldir = x.ldir;
    s.tiers = x.tiers;
    drop_bad_marks(row);
    if (win[row].vstart < 0 || win[row].vend > s.nsamp || win[row].vstart > win[row].vend) {
        win[row].vstart = 0;
        win[row].vend = s.nsamp;
    }
    win[row].wcurs = 0;
    sum_touch(row);
    return 0;
}

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

bool is_journal(const std::string& n) {
    return n.size() > 5 && n[0] == 's' && n.compare(n.size() - 4, 4, ".jnl") == 0 &&
           n.find_first_not_of("0123456789", 1) == n.size() - 4;
}

// The folder's name shortened for the message line: the home directory as ~.
std::string shown(const std::string& p) {
    const char* h = std::getenv("HOME");
    if (h && *h && p.compare(0, std::strlen(h), h) == 0 && p.size() > std::strlen(h) && p[std::strlen(h)] == '/')
        return "~" + p.substr(std::strlen(h));
    return p;
}

void say_wait(const std::string& text) {
    char m[96];
    std::snprintf(m, sizeof m, "%s", text.c_str());
    log_text("recovery", text);
    putmsgwk(m);
}

// Keeps the folder of an ended run under a dated name, and says where.
void keep_folder(const std::string& dir, const char* why) {
    char date[32];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y%m%d-%H%M", std::localtime(&now));
    // ended-DATE-PID (the editor's process), a number added when taken.
    std::string base = dir.substr(dir.rfind('/') + 1), pid = base.substr(4, base.find('-', 4) - 4);
    std::string to = join(root, std::string("ended-") + date + "-" + pid);
    for (int k = 2; ::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0; ++k) {
        if (errno != EEXIST || k > 99) {
            to = dir;
            break;
        }
        to = join(root, std::string("ended-") + date + "-" + pid + "-" + std::to_string(k));
    }
    log_text("recovery", std::string(why) + " Kept in " + to);
    say_wait(std::string(" ") + why + " ");
    say_wait(" Kept in " + shown(to) + " ");
}

// The editor whose folder dir is has ended: offer its copies.
void offer(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // that editor still runs
        ::close(fd);
        return;
    }
    std::vector<std::string> names = list_dir(dir);
    std::vector<journal> js;
    int damaged = 0;
    for (const std::string& n : names) {
        if (!is_journal(n)) {
            ++damaged;
            continue;
        }
        journal jn;
        if (read_journal(join(dir, n), jn)) {
            js.push_back(std::move(jn));
        } else {
            if (jn.fd >= 0) ::close(jn.fd);
            // A journal with only its base records no change: nothing lost.
            if (jn.recs.size() != 1) ++damaged;
        }
    }
    // A journal that started over replaces the one it names, once it holds
    // a record of its own.
    std::vector<std::string> replaced;
    for (const journal& jn : js)
        if (jn.bi.replaces > 0) replaced.push_back(jname(dir, jn.bi.replaces));
    for (std::size_t i = 0; i < js.size();) {
        if (std::find(replaced.begin(), replaced.end(), js[i].path) != replaced.end()) {
            ::close(js[i].fd);
            js.erase(js.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    if (js.empty() && damaged == 0) {
        for (const std::string& n : names) ::unlink(join(dir, n).c_str());
        ::rmdir(dir.c_str());
        ::close(fd);
        return;
    }
    bool yes = false;
    if (!js.empty()) {
        char m[96];
        std::snprintf(m, sizeof m, " Recover %d signal(s) from a session that ended without saving? (y/N) ",
                      static_cast<int>(js.size()));
        clrmsg();
        putmsg(m);
        yes = getyes();
        clrmsg();
        if (!yes && g_quit_request() == G_QUIT_FORCE) {
            // A termination signal, not an answer: the folder stays as it is
            // and is offered again at the next start.
            for (journal& jn : js) ::close(jn.fd);
            ::close(fd);
            return;
        }
    }
    int refused = 0;
    std::vector<int> rebuilt;
    // Each rebuild loads into its window as the active one, shown while the
    // load runs (its messages wait with the tables as on the screen); a
    // refused one leaves its window empty.  Afterwards the shown range is
    // the one before with the rebuilt windows, and the active window is
    // given back.
    const int was_active = aw, was_fsw = fsw, was_lsw = lsw;
    if (yes) {
        for (journal& jn : js) {
            int want = jn.recs.back().h.row;
            int row = -1;
            if (want > 0 && want < NWIN && sig[want].nsamp <= 0) row = want;
            for (int r = 1; r < NWIN && row < 0; ++r)
                if (sig[r].nsamp <= 0) row = r;
            if (row > 0) {
                fsw = std::min(fsw, row);
                lsw = std::max(lsw, row);
                nsw = lsw - fsw + 1;
            }
            int got = row < 0 ? 3 : rebuild(jn, row);
            if (got != 0) {
                ++refused;
                // The signal's name without its directories, which may not fit.
                char name[48];
                std::snprintf(name, sizeof name, "%.40s", jn.recs.back().h.name);
                if (const char* slash = std::strrchr(name, '/'); slash && slash[1])
                    std::memmove(name, slash + 1, std::strlen(slash));
                const char* why = got == 1   ? "its source file has changed"
                                  : got == 2 ? "its copy is damaged"
                                             : "no free window";
                if (row >= 0 && sig[row].nsamp > 0 && got != 0) sigdel(row);
                say_wait(std::string(" Not recovered: '") + name + "': " + why + ". ");
                continue;
            }
            undo_touched(row);
            rebuilt.push_back(row);
            // This run keeps the journal on: it moves into this run's folder.
            copy& c = cp[row];
            c = copy{};
            if (ensure_folder()) {
                int serial = next_serial++;
                std::string to = jname(mine, serial);
                if (::truncate(jn.path.c_str(), jn.valid) == 0 && ::rename(jn.path.c_str(), to.c_str()) == 0) {
                    c.fd = ::open(to.c_str(), O_RDWR | O_CLOEXEC);
                    if (c.fd >= 0) {
                        c.serial = serial;
                        c.committed = jn.valid;
                        c.seq = jn.recs.back().h.seq;
                        c.dirty = true;  // its window and view as now
                    }
                }
            }
            if (!c.serial) on_changed(row, 0, 0, false);  // a fresh whole copy
        }
    }
    for (journal& jn : js)
        if (jn.fd >= 0) ::close(jn.fd);
    if (yes) {
        fsw = was_fsw;
        lsw = was_lsw;
        for (int r : rebuilt) {
            fsw = std::min(fsw, r);
            lsw = std::max(lsw, r);
        }
        nsw = lsw - fsw + 1;
        if (aw != was_active) chaw(was_active);
        undo_clear();  // the rebuilt signals are where the history begins
        for (int r : rebuilt) advance(r, true);  // the copies are this run's before the old go
        showall();
    }
    if (yes && refused == 0 && damaged == 0) {
        for (const std::string& n : list_dir(dir)) ::unlink(join(dir, n).c_str());
        ::rmdir(dir.c_str());
    } else if (yes) {
        keep_folder(dir, "Some recovery copies were not used.");
    } else if (js.empty()) {
        keep_folder(dir, "Recovery copies of an ended session are damaged.");
    } else {
        keep_folder(dir, "Recovery copies not loaded.");
    }
    ::close(fd);
}

bool idle_work() { return recovery_idle(); }

}  // namespace

void recovery_start() {
    reset_recovery();
    root = root_dir();
    if (root.empty()) return;
    on = true;
    undo_watch w;
    w.before = on_before;
    w.changed = on_changed;
    w.swapped = on_swapped;
    w.saved = on_saved;
    undo_set_watch(w);
    g_set_idle(idle_work);
    // What is in windows now (the files named at start-up) is as loaded.
    for (int r = 1; r < NWIN; ++r)
        if (sig[r].nsamp > 0 && clean(r)) on_saved(r, nullptr);
    struct stat st;
    if (::stat(root.c_str(), &st) != 0) return;  // made at the first copy
    for (const std::string& n : list_dir(root))
        if (n.compare(0, 4, "run-") == 0) offer(join(root, n));
}

bool recovery_idle() {
    // Inside a command (a dialog of it waits) its entries may be half
    // changed: copies are written only between commands.
    if (!on || undo_in_step()) return false;
    // One slice of one entry's work, then back to polling for input.
    for (int r = 1; r < NWIN; ++r)
        if (advance(r, false)) return true;
    return false;
}

bool recovery_pending() {
    if (!on) return false;
    for (int r = 1; r < NWIN; ++r) {
        const copy& c = cp[r];
        if (undo_changed(r) ? (c.dirty || c.j.on || !c.serial) : c.serial != 0) return true;
    }
    return false;
}

void recovery_flush() {
    // An end inside a command keeps the copies of the last idle moment: the
    // entries may be half changed.
    if (!on || undo_in_step()) return;
    for (int r = 1; r < NWIN; ++r) advance(r, true);
}

recovery_left recovery_end(bool discard) {
    recovery_left left;
    if (!on) return left;
    if (!discard) {
        recovery_flush();
        // A journal is offered once it holds a change after its base (or
        // while the journal it starts over from is still there).
        for (int r = 1; r < NWIN; ++r)
            if ((cp[r].serial && cp[r].seq >= 2) || cp[r].old_serial) ++left.signals;
        if (left.signals) left.folder = mine;
    } else {
        for (copy& c : cp) drop_journal(c);
        if (!mine.empty()) {
            for (const std::string& n : list_dir(mine)) ::unlink(join(mine, n).c_str());
            ::rmdir(mine.c_str());
        }
    }
    reset_recovery();
    return left;
}

const std::string& recovery_folder() { return mine; }
const std::string& recovery_root() { return root; }
long long recovery_bytes_written() { return written; }

void reset_recovery() {
    for (copy& c : cp) {
        if (c.fd >= 0) ::close(c.fd);
        if (c.old_fd >= 0) ::close(c.old_fd);
        c = copy{};
    }
    if (lock_fd >= 0) ::close(lock_fd);
    lock_fd = -1;
    on = false;
    root.clear();
    mine.clear();
    next_serial = 1;
    noted = false;
    written = 0;
    g_set_idle(nullptr);
    undo_set_watch(undo_watch{});
}
