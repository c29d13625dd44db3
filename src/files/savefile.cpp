// Saving: the save command, the output files and the common sample writer.
//
// Every output is written to a temporary file beside its target
// ("name.tamro-XXXXXX", created by mkstemp) and renamed over the target only
// when every write and the close succeeded, so a full disk or an I/O error
// never destroys an older file of that name.  Devices and other non-regular
// targets (a terminal, /dev/null) are written directly.  The few outputs
// open at once are kept in a small table that remembers each one's target
// and whether a write failed.  Byte output is gathered in one static 1 MB
// staging area and handed to the system in large writes; the sample writer
// converts straight into it, or writes 16-bit samples in the host's order
// straight from the signal buffer.  New files get mode 0666 less the umask,
// a replaced file keeps its mode.  A file-size limit makes a write fail
// (SIGXFSZ is ignored), which is reported like any failed write.
#include "files/savefile.h"

#include "signal/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "files/formats.h"
#include "files/loadfile.h"
#include "signal/edit.h"
#include "signal/report.h"

bool (*save_beside)(int row, const char* sound) = nullptr;
void (*save_log)(const char* text) = nullptr;
void (*save_kept)(int row, const char* path) = nullptr;

namespace {

struct outfile {
    bool used = false;
    int fd = -1;              // descriptor (also for a stream)
    std::FILE* f = nullptr;   // the stream of wtopen, else null
    bool direct = false;      // written in place (not a regular file)
    bool failed = false;      // a write failed
    bool stopped = false;     // the user stopped the save (Esc)
    std::string path, target, tmp;  // name given, file replaced, temporary
};
outfile outs[4];
int wfails = 0;  // closes that failed since the program started

// Staging area of byte output: bytes not yet written to stage_fd.
constexpr long STAGESZ = 1 << 20;
// Held as 16-bit words so that swapped samples are stored as words (bytes
// of any object may be written through unsigned char).
alignas(64) uint16_t stage_words[STAGESZ / 2];
unsigned char* const stage = reinterpret_cast<unsigned char*>(stage_words);
long staged = 0;
int stage_fd = -1;

outfile* slot_fd(int fd) {
    for (outfile& o : outs)
        if (o.used && !o.f && o.fd == fd) return &o;
    return nullptr;
}
outfile* slot_f(std::FILE* f) {
    for (outfile& o : outs)
        if (o.used && o.f == f) return &o;
    return nullptr;
}


// The low byte of each of the n values of x into d.
void low_bytes(const int16_t* __restrict x, long n, unsigned char* __restrict d) {
    blockwise(n, [&](long i) { d[i] = static_cast<unsigned char>(x[i]); });
}
// The n values of x into d with the two bytes of each exchanged (eight at
// a time in the compiler's vector type, then the rest).
void swapped16(const int16_t* __restrict x, long n, uint16_t* __restrict d) {
    using u16x8 = uint16_t __attribute__((vector_size(16)));
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        u16x8 v;
        std::memcpy(&v, x + i, sizeof v);
        v = v >> 8 | v << 8;
        std::memcpy(d + i, &v, sizeof v);
    }
    for (; i < n; i++) {
        uint16_t u = static_cast<uint16_t>(x[i]);
        d[i] = static_cast<uint16_t>(u >> 8 | u << 8);
    }
}

// Writes n bytes straight to fd; 1 when all were written.
int put_all(int fd, const void* p, long n) {
    const char* c = static_cast<const char*>(p);
    long done = 0;
    while (done < n) {
        ssize_t r = ::write(fd, c + done, static_cast<size_t>(n - done));
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            break;
        }
        done += r;
    }
    return done == n;
}

// Writes out what is staged; a failure marks the output as failed.
void flush_stage() {
    if (stage_fd >= 0 && staged > 0 && !put_all(stage_fd, stage, staged))
        if (outfile* o = slot_fd(stage_fd)) o->failed = true;
    staged = 0;
    stage_fd = -1;
}

// Forgets staged bytes of fd (its output is being discarded).
void drop_stage(int fd) {
    if (stage_fd == fd) {
        staged = 0;
        stage_fd = -1;
    }
}

// Why open_out refused an output.
enum out_fail { OF_OTHER, OF_NOTREG, OF_DIR };
out_fail why_failed = OF_OTHER;

// Opens the output for path; the descriptor, or -1 (errno set, the reason
// in why_failed).
int open_out(const char* path, outfile*& slot) {
    slot = nullptr;
    why_failed = OF_OTHER;
    // Past a file-size limit a write must fail (EFBIG) and be reported like
    // any other, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    outfile* o = nullptr;
    for (outfile& s : outs)
        if (!s.used) {
            o = &s;
            break;
        }
    if (!o || !path || !path[0]) {
        errno = EMFILE;
        return -1;
    }
    struct stat st;
    bool exists = ::stat(path, &st) == 0;
    // A file that may not be written is not replaced either.
    if (exists && ::access(path, W_OK) != 0) return -1;
    int fd;
    std::string tmp, target = path;
    // Through a symbolic link: replace the file it names, keep the link.
    struct stat lst;
    if (exists && ::lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = ::realpath(path, nullptr)) {
            target = real;
            std::free(real);
        }
    }
    if (exists && S_ISCHR(st.st_mode)) {
        // A device is written in place.  The open must not wait (a line
        // waiting for its carrier); the writes then may.
        fd = ::open(path, O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO would block the open until some program reads it.
        why_failed = OF_NOTREG;
        errno = EINVAL;
        return -1;
    } else {
        tmp = target + ".tamro-XXXXXX";
        fd = ::mkstemp(tmp.data());
        if (fd < 0 && exists && (errno == EACCES || errno == EPERM || errno == EROFS)) why_failed = OF_DIR;
        // The new file gets the mode of the old one, or the usual mode of
        // a new file (mkstemp makes it private).
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (fd >= 0) ::fchmod(fd, exists ? st.st_mode & 07777 : 0666 & ~mask);
    }
    if (fd < 0) return -1;
    *o = outfile{};
    o->used = true;
    o->fd = fd;
    o->direct = tmp.empty();
    o->path = path;
    o->target = target;
    o->tmp = tmp;
    slot = o;
    return fd;
}

void opened_msg(const char* path) {
    char m[160];
    std::snprintf(m, sizeof m, " writing (%s) output to file '%.100s' ", ft(file_type), path);
    report(m);
}
void cant_open_msg(const char* path) {
    char m[200];
    if (why_failed == OF_DIR)
        std::snprintf(m, sizeof m, " Directory not writable: can't replace '%.100s' safely. Save elsewhere. ", path);
    else if (why_failed == OF_NOTREG)
        std::snprintf(m, sizeof m, " Can't write '%.100s': it is not a regular file. ", path);
    else
        std::snprintf(m, sizeof m, " can't open file '%.100s' ", path);
    report_wait(m);
}

// Finishes slot o whose descriptor or stream is already closed (closed_ok:
// the close succeeded).  1 when the output is complete and in place.
int finish(outfile& o, bool closed_ok) {
    bool ok = closed_ok && !o.failed;
    if (ok && !o.direct && ::rename(o.tmp.c_str(), o.target.c_str()) != 0) ok = false;
    if (!ok) {
        if (!o.direct) ::unlink(o.tmp.c_str());
        char m[160];
        if (o.stopped) {
            // " SAVING stopped. " has been shown; the old file is as it was,
            // except an output written in place (a device, a pipe).
            if (o.direct) {
                std::snprintf(m, sizeof m, " Save stopped: '%.100s' holds only the start of the signal. ",
                              o.path.c_str());
                report(m);
            }
        } else {
            wfails++;
            std::snprintf(m, sizeof m, " Error writing file '%.100s'. ", o.path.c_str());
            report_wait(m);
        }
    }
    o = outfile{};
    return ok ? 1 : 0;
}

// Closes and discards every output still open (a writer that did not
// finish); 1 when there was one.
int discard_open() {
    int any = 0;
    for (outfile& o : outs) {
        if (!o.used) continue;
        if (o.f) {
            std::fclose(o.f);
        } else {
            drop_stage(o.fd);
            ::close(o.fd);
        }
        if (!o.direct) ::unlink(o.tmp.c_str());
        o = outfile{};
        any = 1;
    }
    return any;
}

// The name's last component: past its last slash or backslash.
char* last_part(char* name) {
    char* p = name;
    for (char* q = name; *q; q++)
        if (*q == '/' || *q == '\\') p = q + 1;
    return p;
}

}  // namespace

std::FILE* wtopen(const char* path) {
    outfile* o;
    int fd = open_out(path, o);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!f) {
        if (fd >= 0) {
            ::close(fd);
            if (!o->direct) ::unlink(o->tmp.c_str());
            *o = outfile{};
        }
        cant_open_msg(path);
        return nullptr;
    }
    o->f = f;
    opened_msg(path);
    return f;
}

int wtclose(std::FILE* f) {
    outfile* o = slot_f(f);
    if (!f) return 0;
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    return o ? finish(*o, ok) : ok;
}

int wbopen(const char* path) {
    outfile* o;
    int fd = open_out(path, o);
    if (fd < 0) {
        cant_open_msg(path);
        return -1;
    }
    opened_msg(path);
    return fd;
}

int wbwrite(int fd, const void* p, long n) {
    outfile* o = slot_fd(fd);
    if (!o) return put_all(fd, p, n);
    if (stage_fd != fd) flush_stage();
    const unsigned char* c = static_cast<const unsigned char*>(p);
    while (n > 0) {
        long k = std::min(n, STAGESZ - staged);
        std::memcpy(stage + staged, c, static_cast<size_t>(k));
        staged += k;
        stage_fd = fd;
        c += k;
        n -= k;
        if (staged == STAGESZ) flush_stage();
    }
    return o->failed ? 0 : 1;
}

void wbfail(int fd) {
    if (outfile* o = slot_fd(fd)) o->failed = true;
}

int wbclose(int fd) {
    outfile* o = slot_fd(fd);
    if (stage_fd == fd) flush_stage();
    bool ok = ::close(fd) == 0;
    return o ? finish(*o, ok) : ok;
}

int write_data(const sigrec& s, int fd, int format, int swap, long offset, long a, long b, int nc) {
    nc = clamp_nc(nc);
    bool ok = (format == 0 || format == 3) && a >= 0 && b >= a && s.data &&
              static_cast<std::size_t>(b) * nc <= s.datalen && offset >= 0;
    if (ok) {
        flush_stage();
        ok = ::lseek(fd, offset, SEEK_SET) == offset;
    }
    if (ok) {
        const int16_t* v = s.data.get() + a * nc;
        long count = (b - a) * nc;
        const double all = double(count > 0 ? count : 1);
        outfile* o = slot_fd(fd);
        // Long saves show their progress; Esc stops them and the output is
        // then dropped like a failed one (the old file stays).
        // A save the run's end interrupts goes on to its end: the user asked
        // for it, and its stop would lose it.
        auto stop = [&] {
            if (!progress("SAVING", 1.0 - double(count) / all) || progress_quit()) return false;
            if (o) o->stopped = true;
            return true;
        };
        if (format == 3 && !swap && std::endian::native == std::endian::little) {
            // The buffer's bytes are the file's: written straight from it, in
            // pieces of 1 MB between which progress is shown.
            constexpr long PIECE = 1L << 19;
            while (count > 0 && ok) {
                const long k = std::min(count, PIECE);
                ok = (!o || !o->failed) && put_all(fd, v, 2 * k);
                v += k;
                count -= k;
                if (ok && count > 0 && stop()) ok = false;
            }
        } else {
            // Converted straight into the staging area, a whole area at a
            // time.
            const int w = format == 0 ? 1 : 2;
            const bool rev = (swap != 0) == (std::endian::native == std::endian::little);
            // The staging area is empty here (flushed before the seek), so
            // 16-bit values start on a word.
            while (count > 0 && ok) {
                stage_fd = fd;  // a flush forgets it
                long k = std::min(count, (STAGESZ - staged) / w);
                if (format == 0) low_bytes(v, k, stage + staged);
                else if (rev) swapped16(v, k, stage_words + staged / 2);
                else std::memcpy(stage + staged, v, static_cast<size_t>(2 * k));
                staged += k * w;
                v += k;
                count -= k;
                if (staged + w > STAGESZ) flush_stage();
                ok = !o || !o->failed;
                if (ok && count > 0 && stop()) ok = false;
            }
        }
    }
    if (!ok)
        if (outfile* o = slot_fd(fd)) o->failed = true;
    progress_done();
    return ok ? 1 : 0;
}

void remext(char* name) {
    if (char* dot = std::strrchr(last_part(name), '.')) *dot = 0;
}

void defext(char* name) {
    if (std::strchr(last_part(name), '.')) return;
    const char* e = ex(file_type);
    if (std::strlen(name) + std::strlen(e) < 80) std::strcat(name, e);
}

namespace {

// The save types whose files hold every sample as it is, and whether a load
// by content reads the file back as these very samples (a headerless file
// needs the reader's settings; SND and FLAC files of unsigned 8-bit data
// hold it at its 16-bit level).
struct keeps {
    int type;
    bool reads_back;
    bool unsigned_moved;
};
constexpr keeps lossless[] = {{FT_ILS, true, false}, {FT_SND, true, true},  {FT_MAT, true, false},
                              {FT_WAV, true, false}, {FT_ADF, true, false}, {FT_LST, true, false},
                              {FT_FLAC, true, true}, {FT_NOH, false, false}};

// The whole active signal is in the file name now: it is no longer changed.
void saved_whole(const char* name) {
    for (const keeps& k : lossless) {
        if (k.type != file_type) continue;
        // The tiers go beside the sound; without them the signal is not saved.
        if (save_beside && !save_beside(aw, name)) return;
        std::string path;
        char here[4096];
        bool back = k.reads_back && !(k.unsigned_moved && held_unsigned8(sig[aw], 0, sig[aw].nsamp));
        if (back && name[0] == '/') path = name;
        else if (back && ::getcwd(here, sizeof here)) path = std::string(here) + "/" + name;
        if (save_kept) save_kept(aw, path.c_str());
        return;
    }
}

}  // namespace

void save_default_name(char* name) {    const sigrec& s = sig[aw];
    // The whole name the signal was loaded by, not only its 40-character
    // title.
    std::snprintf(name, 80, "%s", load_name(aw));
    unsigned char c0 = static_cast<unsigned char>(name[0]);
    if (c0 <= ' ' || c0 > 127 || c0 == '[') {
        name[0] = 0;
    } else if (s.ftype != file_type || std::strchr(name, ',')) {
        remext(name);
        defext(name);
    }
    // Offered in the directory the signal came from, when the working
    // directory has changed since and the path fits.
    const char* dir = load_dir(aw);
    char here[4096];
    if (name[0] && name[0] != '/' && dir[0] && ::getcwd(here, sizeof here) && std::strcmp(here, dir) != 0) {
        std::string full = std::string(dir) + (std::strcmp(dir, "/") ? "/" : "") + name;
        if (full.size() < 80) std::snprintf(name, 80, "%s", full.c_str());
    }
}

int save_refused(long a, long b) {
    char m[160];
    if (b <= a) {
        report_wait("No signal.");
        return 1;
    }
    // Refuse a save type without a writer before anything is asked or written.
    if (!ft_writable(file_type)) {
        if (file_type >= 0 && file_type < FT_COUNT)
            std::snprintf(m, sizeof m, " Can't write (%s) files: choose a file type with save_As. ", ft(file_type));
        else
            std::snprintf(m, sizeof m, " No file type to save in: choose one with save_As. ");
        report_wait(m);
        return 1;
    }
    return 0;
}

int save_named(const char* name, long a, long b) {
    char m[160];
    int before = wfails;
    int r = ft_write(file_type, sig[aw], aw, name, a, b);
    if (discard_open()) {
        r = 0;
        std::snprintf(m, sizeof m, " Error writing file '%s'. ", name);
        report_wait(m);
    }
    if (r == 1 && wfails == before) {
        if (a == 0 && b == sig[aw].nsamp) saved_whole(name);
        std::snprintf(m, sizeof m, " Saved file '%s'.", name);
        report_wait(m);
        return 1;
    }
    return 0;
}
