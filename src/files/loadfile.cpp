// Loading: the file-type table, content-based detection, the common opening
// step and the common sample reader.
//
// The file-type table below is the one place that knows which reader and
// which writer belong to a type; loadfile and savefile reach the formats
// only through it.  Detection is a list of content checks tried in order.
// read_data is the one block reader: every sampled-data reader ends in it,
// and it alone converts file samples to the 16-bit buffer.
#include "files/loadfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "display/view.h"
#include "display/window.h"
#include "files/file.h"
#include "files/formats.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/gettxt.h"

int file_type = 0;
int data_type = DT_S16, byte_swap = 0, cust_head = 0, cust_tail = 0;
alignas(8) unsigned char buffer[BUFSZ];
read_hook rd_hook;

namespace {

// One row per file type: name, default extension, reader, writer.
struct ftrow {
    const char* name;
    const char* ext;
    void (*reader)(const char*);
    int (*writer)(const char*, long, long);
};
const ftrow ftab[FT_COUNT] = {
    {"ILS", ".ils", loadfile_ils, savefile_ils},
    {"C", ".c", nullptr, savefile_c},
    {"TRN", ".trn", loadfile_trn, nullptr},
    {"LST", ".lst", loadfile_lst, savefile_lst},
    {"PLT", ".plt", nullptr, savefile_plt},
    {"SND", ".snd", loadfile_snd, savefile_snd},
    {"NOH", ".", loadfile_noh, savefile_noh},
    {"MAT", ".mat", loadfile_mat, savefile_mat},
    {"WAV", ".wav", loadfile_wav, savefile_wav},
    {"TOK", ".tok", nullptr, nullptr},
    {"ADF", ".adf", loadfile_adf, savefile_adf},
};

bool ft_ok(int t) { return t >= 0 && t < FT_COUNT; }

// Content checks, tried in this order; b holds the n bytes actually read.
bool is_ils(const unsigned char* b, long n) {
    return n >= 126 && get16(b + 124) == -32000 && get16(b + 10) > 0 && get16(b + 122) > 0;
}
bool is_wav(const unsigned char* b, long n) {
    return n >= 12 && (std::memcmp(b, "RIFF", 4) == 0 || std::memcmp(b, "RIFX", 4) == 0) &&
           std::memcmp(b + 8, "WAVE", 4) == 0;
}
bool is_adf(const unsigned char* b, long n) { return n >= 7 && std::memcmp(b, adf_key, 7) == 0; }
bool is_trn(const unsigned char* b, long n) {
    return n >= 4 && (std::memcmp(b, "TRN", 4) == 0 || std::memcmp(b, "VMF", 4) == 0);
}
bool is_snd(const unsigned char* b, long n) {
    return n >= 4 && (std::memcmp(b, ".snd", 4) == 0 || std::memcmp(b, "dns.", 4) == 0);
}
// A MAT level-4 header read in one byte order; big = the words big-endian,
// which a file written on a big-endian machine (M = 1) has.
bool mat_header(const unsigned char* b, bool big) {
    auto w = [&](int i) {
        const unsigned char* p = b + 4 * i;
        return big ? static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                          static_cast<uint32_t>(p[2]) << 8 | p[3])
                   : get32(p);
    };
    int32_t t = w(0);
    if (t < 0) return false;
    int m = t / 1000 % 10, o = t / 100 % 10, p = t / 10 % 10;
    // A vector, or N > 8 rows of 2..8 columns (one column per channel).
    bool shape = w(1) == 1 || w(2) == 1 || (w(1) > 8 && w(2) >= 2 && w(2) <= 8);
    return t % 10 == 0 && (big ? m == 1 : m <= 1) && o <= 1 && p <= 4 && w(3) == 0 && shape && w(4) > 0;
}
bool is_mat(const unsigned char* b, long n) { return n >= 20 && (mat_header(b, false) || mat_header(b, true)); }
bool is_lst(const unsigned char* b, long n) {
    for (long i = 0; i < n; i++)
        if (b[i] < 1 || b[i] > 127) return false;
    return true;
}
struct detector {
    bool (*match)(const unsigned char*, long);
    int type;
};
// The formats with a magic number at byte 0 come before ILS, whose check
// reads three words that may lie among another file's samples (a WAV with
// -32000 in its 41st frame looked like ILS).
constexpr detector detect[] = {
    {is_wav, FT_WAV}, {is_adf, FT_ADF}, {is_trn, FT_TRN}, {is_snd, FT_SND},
    {is_ils, FT_ILS}, {is_mat, FT_MAT}, {is_lst, FT_LST},
};

// Reads up to n bytes, retrying short reads; bytes read (0 on error).
long rdfull(int fd, void* p, long n) {
    long got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, static_cast<char*>(p) + got, static_cast<size_t>(n - got));
        if (r <= 0) break;
        got += r;
    }
    return got;
}

void reverse_bytes(unsigned char* p, int w) {
    for (int i = 0, j = w - 1; i < j; i++, j--) {
        unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

// x in double, made an integer without undefined conversion: non-finite
// values give 0, the rest is clamped to the 32-bit range and truncated.
long dtol(double x) {
    if (!std::isfinite(x)) return 0;
    if (x > 2147483647.0) return 2147483647L;
    if (x < -2147483648.0) return -2147483648L;
    return static_cast<long>(x);
}

float getf32(const unsigned char* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
double getf64(const unsigned char* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// One sample of type t at p (already in little-endian order) as an integer.
long decode(int t, const unsigned char* p, double scale) {
    switch (t) {
    case DT_U8: return p[0];
    case DT_ULAW: return ulaw2linear(p[0]);
    case DT_S8: return static_cast<signed char>(p[0]);
    case DT_S16: return get16(p);
    case DT_S24: return static_cast<int16_t>(p[1] | p[2] << 8);
    case DT_S32: return static_cast<int16_t>(p[0] | p[1] << 8);
    case DT_F32: return dtol(getf32(p) * scale);
    case DT_F64: return dtol(getf64(p) * scale);
    }
    return 0;
}

}  // namespace

const char* ft(int t) { return ft_ok(t) ? ftab[t].name : "?"; }
const char* ex(int t) { return ft_ok(t) ? ftab[t].ext : ""; }
int ft_writable(int t) { return ft_ok(t) && ftab[t].writer != nullptr; }
int ft_write(int t, const char* path, long a, long b) {
    return ft_writable(t) ? ftab[t].writer(path, a, b) : -1;
}

int16_t get16(const void* p) {
    auto b = static_cast<const unsigned char*>(p);
    return static_cast<int16_t>(b[0] | b[1] << 8);
}
int32_t get32(const void* p) {
    auto b = static_cast<const unsigned char*>(p);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}
void put16(void* p, int v) {
    auto b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
}
void put32(void* p, int32_t v) {
    auto b = static_cast<unsigned char*>(p);
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) b[i] = static_cast<unsigned char>(u >> (8 * i));
}

void wswapb(void* buf, long n) {
    for (long i = 0; i < n; i++) reverse_bytes(static_cast<unsigned char*>(buf) + 2 * i, 2);
}
void lswapb(void* buf, long n) {
    for (long i = 0; i < n; i++) reverse_bytes(static_cast<unsigned char*>(buf) + 4 * i, 4);
}
void dswapb(void* buf, long n) {
    for (long i = 0; i < n; i++) reverse_bytes(static_cast<unsigned char*>(buf) + 8 * i, 8);
}
int32_t exchange(int32_t x) {
    uint32_t u = static_cast<uint32_t>(x);
    return static_cast<int32_t>((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24));
}
void exch_snd_hdr(void* hdr) { lswapb(hdr, 6); }

int guess_file_type(const char* path) {
    if (head_size >= 0) {
        cust_head = head_size;
        return FT_NOH;
    }
    if (no_header) return FT_NOH;
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) return -1;
    long n = rdfull(fd, buffer, BUFSZ);
    ::close(fd);
    if (n <= 0) return -1;
    for (const detector& d : detect)
        if (d.match(buffer, n)) return d.type;
    return FT_NOH;
}

int rbopen(const char* path) {
    int fd = ::open(path, O_RDONLY);
    if (fd < 0) {
        char m[128];
        std::snprintf(m, sizeof m, " Can't open '%.80s'.", path);
        putmsgwk(m);
    }
    sigrec& s = sig[aw];
    s.adrate = s.darate = def_rate;
    s.ctime = static_cast<int32_t>(std::time(nullptr));
    s.kind = 0;
    setname(s, path);
    blankmarks(aw);
    return fd;
}

long file_len(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

long rdat(int fd, long offset, void* p, long n) {
    if (offset < 0 || n <= 0) return 0;
    if (::lseek(fd, offset, SEEK_SET) != offset) return 0;
    return rdfull(fd, p, n);
}

long newsize(int row, long n, int nc) {
    if (n <= 0) {
        putmsg(" No signal.");
        return 0;
    }
    if (n > MAXFRAMES) {
        char m[96];
        std::snprintf(m, sizeof m, " Truncating signal from %ld to %ld samples.", n, static_cast<long>(MAXFRAMES));
        putmsgwk(m);
        n = MAXFRAMES;
    }
    return sigsize(row, n, nc) ? n : 0;
}

double scale_in(int fd, int type, long offset, long nframes, int swap, long total) {
    (void)nframes;
    const int w = type == DT_F64 ? 8 : 4;
    double peak = 0;
    long seen = 0;
    if (offset >= 0 && ::lseek(fd, offset, SEEK_SET) == offset) {
        while (seen < total) {
            long got = rdfull(fd, buffer, BUFSZ);
            long k = got / w;
            for (long i = 0; i < k && seen < total; i++, seen++) {
                unsigned char* p = buffer + i * w;
                if (swap) reverse_bytes(p, w);
                double v = w == 8 ? getf64(p) : getf32(p);
                if (std::isfinite(v) && std::fabs(v) > peak) peak = std::fabs(v);
            }
            if (got < BUFSZ) break;
        }
    }
    return peak > 0 ? 32767.0 / peak : 1.0;
}

void read_data(int fd, int type, long offset, long nframes, int nc, int swap, const char* msg) {
    sigrec& s = sig[aw];
    const read_hook hook = rd_hook;
    rd_hook = {};
    if (type < 0 || type >= DT_COUNT) {
        ::close(fd);
        s.nsamp = 0;
        s.nchan = 0;
        char m[64];
        std::snprintf(m, sizeof m, " Unknown sample data type %d. ", type);
        putmsgwk(m);
        return;
    }
    nc = clamp_nc(nc);
    s.nsamp = 0;  // refill: sigsize keeps at most one old frame
    long total = nc * newsize(aw, nframes, nc);
    if (total <= 0) {
        s.nsamp = 0;
        s.nchan = 0;
        // Left as an emptied window: no marks that a header may have set.
        blankmarks(aw);
        drop_bad_marks(aw);
        ::close(fd);
        return;
    }
    putmsg(msg);
    double scale = 1;
    if ((type == DT_F32 || type == DT_F64) && !hook.conv)
        scale = hook.scale > 0 ? hook.scale : scale_in(fd, type, offset, nframes, swap, total);

    const int w = bps[type];
    const long block = type == DT_S24 ? BUFSZ - 1 : BUFSZ;
    int16_t* out = s.data.get();
    long stored = 0;
    if (offset >= 0 && ::lseek(fd, offset, SEEK_SET) == offset) {
        while (stored < total) {
            long got = rdfull(fd, buffer, block);
            if (got <= 0) break;
            long k = got / w;
            if (hook.conv) {
                k = std::min(k, total - stored);
                hook.conv(buffer, k, swap, out + stored);
                stored += k;
            }
            for (long i = 0; i < k && stored < total && !hook.conv; i++) {
                unsigned char* p = buffer + i * w;
                if (swap && w > 1) reverse_bytes(p, w);
                out[stored++] = static_cast<int16_t>(static_cast<uint16_t>(decode(type, p, scale)));
            }
            if (got < block) break;
        }
    }
    s.nsamp = static_cast<int32_t>(stored / nc);
    s.nchan = static_cast<int8_t>(nc);
    s.ftype = static_cast<uint8_t>(file_type);
    s.dtype = static_cast<uint8_t>(type);
    s.swap = static_cast<uint8_t>(swap ? 1 : 0);
    if (hook.after) hook.after(aw);
    show_signal();
    ::close(fd);
}

void scan_signal(int row) {
    sigrec& s = sig[row];
    long count = s.data ? static_cast<long>(sig_nc(s)) * (s.nsamp > 0 ? s.nsamp : 0) : 0;
    int mn = 0, mx = 0;
    long long sum = 0;
    if (count > 0) {
        const int16_t* d = s.data.get();
        mn = mx = d[0];
        for (long i = 0; i < count; i++) {
            int v = d[i];
            if (v < mn) mn = v;
            if (v > mx) mx = v;
            sum += v;
        }
    }
    long long mean = count > 0 ? sum / count : 0;
    int range = mx - mn;
    if (range > 4096 || (mean <= 1023 && mx > 2047)) {
        s.bits = 16;
        s.zero = 0;
    } else if (range > 256 || mean > 256) {
        s.bits = 12;
        s.zero = mean >= 1024 ? 2048 : 0;
    } else {
        s.bits = 8;
        s.zero = mean >= 64 ? 128 : 0;
    }
    s.smin = static_cast<int16_t>(mn);
    s.smax = static_cast<int16_t>(mx);
}

void show_signal() {
    sigrec& s = sig[aw];
    long n = s.nsamp > 0 ? s.nsamp : 0;
    int nc = sig_nc(s);
    scan_signal(aw);
    // Marks read from a header may lie beyond the frames actually loaded.
    for (int k = 0; k < NMARK; k++)
        if (s.mark[k] < 0 || s.mark[k] > n) s.mark[k] = -1;
    if (s.data && static_cast<std::size_t>((n + 1) * nc) <= s.datalen)
        for (int j = 0; j < nc; j++) s.data[n * nc + j] = s.zero;
    curspnt = static_cast<int>((n < scrszx ? n : scrszx) / 2);
    win[aw].vstart = 0;
    win[aw].vend = static_cast<int32_t>(n);
    showdata();
    sigmsg(aw);
}

void loadfile(const char* path, int custom) {
    if (!path) path = "";
    bool opened = false;
    int oldaw = aw, newwin = -1;
    undo_scope u("Load", aw);
    undo_keep_all(aw);
    if (sig[aw].nsamp > 0) {
        if (!path[0]) {
            if (lsw > 4) {
                putmsg(" DELETE current contents of window? (y/N) ");
                int yes = getyes();
                clrmsg();
                if (!yes) return;
                sigdel(aw);
            } else {
                window_new();
                undo_keep_all(aw);  // the load goes into the new window instead
                opened = true;
                newwin = aw;
            }
        } else if (guess_file_type(path) < 0) {
            char m[128];
            std::snprintf(m, sizeof m, " Can't open '%.80s'.", path);
            putmsgwk(m);
            return;
        }
    }
    char name[80] = {};
    if (path[0]) {
        std::snprintf(name, sizeof name, "%s", path);
        if (sig[aw].nsamp > 0) sigdel(aw);
    } else {
        std::snprintf(name, sizeof name, "%.40s", sig[aw].name);
        unsigned char c0 = static_cast<unsigned char>(name[0]);
        if (c0 < 32 || c0 >= 127) name[0] = 0;
        get_file_name("Enter name of file: ", name, 80);
    }
    int t = -1;
    if (name[0]) {
        t = guess_file_type(name);
        file_type = custom && t >= 0 ? FT_NOH : t;
    }
    if (t >= 0 && ftab[file_type].reader) {
        ftab[file_type].reader(name);
        return;
    }
    if (opened && aw == newwin && lsw == newwin) {
        window_close();
        chaw(oldaw);
    }
    if (name[0]) {
        char m[128];
        std::snprintf(m, sizeof m, " Can't open '%.80s'.", name);
        putmsgwk(m);
    }
}

void reset_loadfile() {
    file_type = 0;
    data_type = DT_S16;
    byte_swap = 0;
    cust_head = 0;
    cust_tail = 0;
    rd_hook = {};
    std::memset(buffer, 0, sizeof buffer);
}
