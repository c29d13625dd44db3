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
#include <setjmp.h>
#include <signal.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ctime>
#include <mutex>
#include <new>

#include "files/formats.h"
#include "signal/edit.h"
#include "signal/report.h"

int file_type = 0;
int def_rate = 10000, no_header = 0, head_size = -1;
int data_type = DT_S16, byte_swap = 0, cust_head = 0, cust_tail = 0;
alignas(8) thread_local unsigned char buffer[BUFSZ];

namespace {

// One row per file type: name, default extension, reader, writer.
struct ftrow {
    const char* name;
    const char* ext;
    void (*reader)(load_job&, const char*);
    int (*writer)(sigrec&, int, const char*, long, long);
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
    {"AIFF", ".aiff", loadfile_sf, nullptr},
    {"FLAC", ".flac", loadfile_sf, savefile_flac},
    {"CAF", ".caf", loadfile_sf, nullptr},
    {"W64", ".w64", loadfile_sf, nullptr},
    {"RF64", ".rf64", loadfile_sf, nullptr},
    {"NIST", ".sph", loadfile_sf, nullptr},
    {"OGG", ".ogg", loadfile_sf, nullptr},
    {"MP3", ".mp3", loadfile_sf, nullptr},
    {"VOC", ".voc", loadfile_sf, nullptr},
    {"IRCAM", ".sf", loadfile_sf, nullptr},
    {"PAF", ".paf", loadfile_sf, nullptr},
    {"SVX", ".svx", loadfile_sf, nullptr},
    {"AVR", ".avr", loadfile_sf, nullptr},
    {"MAT5", ".mat", loadfile_sf, nullptr},
    {"PVF", ".pvf", loadfile_sf, nullptr},
    {"XI", ".xi", loadfile_sf, nullptr},
    {"WVE", ".wve", loadfile_sf, nullptr},
    {"HTK", ".htk", loadfile_sf, nullptr},
    {"SDS", ".sds", loadfile_sf, nullptr},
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
// which a file written on a big-endian machine (M = 1) has.  Any shape
// passes (the reader decides what it can load); the name that follows the
// header must be printable and end in its zero byte when it lies among the
// n bytes read.
bool mat_header(const unsigned char* b, long n, bool big) {
    auto w = [&](int i) { return big ? exchange(get32(b + 4 * i)) : get32(b + 4 * i); };
    int32_t t = w(0);
    if (t < 0 || t > 9999) return false;
    int m = t / 1000 % 10, o = t / 100 % 10, p = t / 10 % 10, k = t % 10;
    int32_t rows = w(1), cols = w(2), imagf = w(3), namlen = w(4);
    if (k > 2 || (big ? m != 1 : m > 1) || o != 0 || p > 5 || rows < 0 || cols < 0 || (imagf != 0 && imagf != 1) ||
        namlen < 1 || namlen > 4096)
        return false;
    if (20 + namlen > n) return true;
    for (int32_t i = 0; i + 1 < namlen; i++)
        if (b[20 + i] < 0x21 || b[20 + i] > 0x7e) return false;
    return b[20 + namlen - 1] == 0;
}
bool is_mat(const unsigned char* b, long n) { return n >= 20 && (mat_header(b, n, false) || mat_header(b, n, true)); }
bool is_lst(const unsigned char* b, long n) {
    for (long i = 0; i < n; i++)
        if (b[i] < 1 || b[i] > 127) return false;
    return true;
}
// One row of detection: a check of Tamro's own, or (match empty) the
// containers libsndfile reads, by their keys or by their shapes
// (sf_magic, which also needs the file's length and name).
struct detector {
    bool (*match)(const unsigned char*, long);
    int type;  // with match empty: BY_KEY or BY_SHAPE
};
constexpr int BY_KEY = -2, BY_SHAPE = -3;
// The formats with a magic number at a fixed place come before ILS, whose
// check reads three words that may lie among another file's bytes (a WAV
// with -32000 in its 41st frame, or a FLAC with 00 83 at byte 124, looked
// like ILS); the containers read through libsndfile and known by their key
// among them.  Those known only by a shape (SDS, HTK, MPEG without a tag)
// come after Tamro's own types, but before the text check: a NIST SPHERE
// header is a kilobyte of text.
constexpr detector detect[] = {
    {is_wav, FT_WAV}, {is_adf, FT_ADF}, {is_trn, FT_TRN}, {is_snd, FT_SND}, {nullptr, BY_KEY},
    {is_ils, FT_ILS}, {is_mat, FT_MAT}, {nullptr, BY_SHAPE}, {is_lst, FT_LST},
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

// Set by open_in when the last name it refused on this thread is not a
// regular file or a character device (a FIFO, a socket, a directory).
thread_local bool not_regular = false;

// Opens path for reading without ever waiting: a FIFO with no writer would
// block open() for good, so the open does not block, and anything but a
// regular file or a character device is refused.  The descriptor stays
// non-blocking, so a device with nothing to give reads as empty.
int open_in(const char* path) {
    not_regular = false;
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
        not_regular = true;
        ok = false;
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void reverse_bytes(unsigned char* p, int w) {
    for (int i = 0, j = w - 1; i < j; i++, j--) {
        unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

}  // namespace

const char* ft(int t) { return ft_ok(t) ? ftab[t].name : "?"; }
const char* ex(int t) { return ft_ok(t) ? ftab[t].ext : ""; }
int ft_writable(int t) { return ft_ok(t) && ftab[t].writer != nullptr; }
int ft_readable(int t) { return ft_ok(t) && ftab[t].reader != nullptr; }
int ft_read(load_job& j, const char* path) {
    if (!ft_ok(j.type) || !ftab[j.type].reader) return -1;
    ftab[j.type].reader(j, path);
    return 1;
}

bool load_sound(const char* path, load_job& j) {
    j.s = sigrec{};
    j.notes.clear();
    j.stopped = false;
    j.type = detect_type(path);
    if (j.type < 0 || !ft_readable(j.type)) {
        j.type = -1;
        cant_load_msg(path);
        return false;
    }
    ft_read(j, path);
    return j.s.nsamp > 0 && j.s.data;
}
int ft_write(int t, sigrec& s, int row, const char* path, long a, long b) {
    return ft_writable(t) ? ftab[t].writer(s, row, path, a, b) : -1;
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
    not_regular = false;
    if (head_size >= 0) {
        cust_head = head_size;
        return FT_NOH;
    }
    if (no_header) return FT_NOH;
    return detect_type(path);
}

int detect_type(const char* path) {
    not_regular = false;
    int fd = open_in(path);
    if (fd < 0) return -1;
    const long len = file_len(fd);
    long n = rdfull(fd, buffer, BUFSZ);
    ::close(fd);
    if (n <= 0) return -1;
    for (const detector& d : detect) {
        if (d.match) {
            if (d.match(buffer, n)) return d.type;
        } else if (const int t = sf_magic(buffer, n, len, path, d.type == BY_SHAPE); t >= 0) {
            return t;
        }
    }
    return FT_NOH;
}

int rbopen(load_job& j, const char* path) {
    int fd = open_in(path);
    if (fd < 0) cant_load_msg(path);
    sigrec& s = j.s;
    s.adrate = s.darate = j.o.def_rate;
    s.ctime = static_cast<int32_t>(std::time(nullptr));
    s.kind = 0;
    setname(s, path);
    for (int32_t& m : s.mark) m = -1;
    s.mark[MK_HOME] = 0;
    s.mark[MK_END] = s.nsamp;
    return fd;
}

void cant_load_reset() { not_regular = false; }

void cant_load_msg(const char* path) {
    char m[160];
    if (not_regular)
        std::snprintf(m, sizeof m, " Can't load '%.80s': it is not a regular file. ", path);
    else
        std::snprintf(m, sizeof m, " Can't open '%.80s'.", path);
    report_wait(m);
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

long newsize(load_job& j, long n, int nc) {
    if (n <= 0) {
        report(" No signal.");
        return 0;
    }
    const long maxframes = j.o.maxframes;
    if (n > maxframes) {
        char m[96];
        std::snprintf(m, sizeof m, " Truncating signal from %ld to %ld samples.", n, maxframes);
        report_wait(m);
        // How to get the rest: on the message line when a limit can hold it.
        if (n <= MAXFRAMES_TOP) {
            std::snprintf(m, sizeof m, " Set TAMRO_MAXFRAMES=%ld to load all %ld frames. ", n, n);
            report_wait(m);
        } else if (maxframes < MAXFRAMES_TOP) {
            std::snprintf(m, sizeof m, " Set TAMRO_MAXFRAMES (at most %d) before start-up to load more frames.",
                          MAXFRAMES_TOP);
            if (j.o.log) j.o.log(m);
        }
        n = maxframes;
    }
    return sig_alloc(j.s, n, nc, maxframes) ? n : 0;
}

namespace {

// Sample bytes are read through this staging area in large blocks (a whole
// number of samples of every width), so a load costs a few dozen system
// calls; each block is then converted by one tight loop per data type.
constexpr long STAGESZ = 65536;
struct alignas(64) stagebuf {
    unsigned char b[STAGESZ];
};

// Bytes per block for samples of w bytes: the largest multiple of w.
// The copy from the page cache is fastest when the file position and the
// buffer address agree modulo 64, so a block starts that far into `stage`.
constexpr long LEAD = 64;
long block_for(int w) { return (STAGESZ - LEAD) - (STAGESZ - LEAD) % w; }
// One area per thread, allocated at its first read: a thread_local array
// would be cleared at every start of the program, and of every thread,
// whether it reads a file or not (eleven page faults of a window-less
// start).
unsigned char* stage_at(long offset) {
    thread_local std::unique_ptr<stagebuf> stage;
    if (!stage) stage.reset(new stagebuf);  // left uninitialised: every byte is read into first
    return stage->b + (offset & (LEAD - 1));
}

// Whether samples stored in the file's order (little-endian, big-endian
// with swap) need their bytes reversed on this host.
bool rev_order(int swap) { return (swap != 0) == (std::endian::native == std::endian::little); }

// x * scale as a 16-bit sample: a value that is not finite gives 0, the
// rest is clamped to the 32-bit range, truncated toward zero and its low 16
// bits kept.  (x - x is 0 only for finite x; written so the loops vectorise.)
inline int16_t fsample(double x) {
    double f = x - x == 0 ? x : 0.0;
    f = f < -2147483648.0 ? -2147483648.0 : f;
    f = f > 2147483647.0 ? 2147483647.0 : f;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(f))));
}

uint16_t ld16(const unsigned char* p) {
    uint16_t u;
    std::memcpy(&u, p, 2);
    return u;
}
uint32_t ld32(const unsigned char* p) {
    uint32_t u;
    std::memcpy(&u, p, 4);
    return u;
}

// The bit pattern of a float's magnitude, 0 for infinities and NaNs.
inline uint32_t f32_mag(uint32_t u) {
    u &= 0x7fffffffu;
    return u >= 0x7f800000u ? 0u : u;
}

// Four floats to 16-bit samples exactly as fsample(f * scale), in vector
// registers.
using u32x4 = uint32_t __attribute__((vector_size(16)));

// The four bytes of each lane reversed.
inline u32x4 bswap32x4(u32x4 v) {
    return v >> 24 | (v >> 8 & 0xff00u) | (v << 8 & 0xff0000u) | v << 24;
}

#if defined(__SSE2__)
// Two doubles times scale as fsample gives them (two int32 in the low half;
// the caller keeps their low 16 bits).
inline __m128i fsample2(__m128d x, __m128d scale) {
    __m128d f = _mm_mul_pd(x, scale);
    f = _mm_and_pd(f, _mm_cmpeq_pd(_mm_sub_pd(f, f), _mm_setzero_pd()));  // not finite: 0
    f = _mm_min_pd(_mm_max_pd(f, _mm_set1_pd(-2147483648.0)), _mm_set1_pd(2147483647.0));
    return _mm_cvttpd_epi32(f);
}
// Eight floats to 16-bit samples exactly as fsample(f * scale).
template <bool rev>
inline void f32x8_samples(const unsigned char* p, __m128d scale, int16_t* d) {
    __m128i w[2];
    for (int k = 0; k < 2; k++) {
        u32x4 u;
        std::memcpy(&u, p + 16 * k, 16);
        if (rev) u = bswap32x4(u);
        __m128 f = reinterpret_cast<__m128>(u);
        __m128i v = _mm_unpacklo_epi64(fsample2(_mm_cvtps_pd(f), scale), fsample2(_mm_cvtps_pd(_mm_movehl_ps(f, f)), scale));
        w[k] = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);  // the low 16 bits, sign-extended for the pack
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packs_epi32(w[0], w[1]));
}
#endif

// The float at p, its bytes reversed first when rev is set.
inline float f32_at(const unsigned char* p, bool rev) {
    uint32_t u;
    std::memcpy(&u, p, 4);
    if (rev) u = __builtin_bswap32(u);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

#if defined(__SSE2__)
// The AVX2 forms of the float kernels (chosen at run time).  rev: each
// float's bytes reversed first.
__attribute__((target("avx2"))) inline __m256i rev32x8(__m256i v) {
    const __m256i m = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                       3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(v, m);
}
__attribute__((target("avx2"))) inline __m128i fsample4(__m128 f, __m256d scale) {
    __m256d x = _mm256_mul_pd(_mm256_cvtps_pd(f), scale);
    x = _mm256_and_pd(x, _mm256_cmp_pd(_mm256_sub_pd(x, x), _mm256_setzero_pd(), _CMP_EQ_OQ));  // not finite: 0
    x = _mm256_min_pd(_mm256_max_pd(x, _mm256_set1_pd(-2147483648.0)), _mm256_set1_pd(2147483647.0));
    __m128i v = _mm256_cvttpd_epi32(x);
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);  // the low 16 bits, sign-extended for the pack
}
// Values done (a multiple of 8).
//
// While the scale is a normal float, most products are formed in floats:
// t = |f| * float(scale) is within 2^-23 |t| of |f| * scale, so for t below
// 2^15 it is off by at most 2^-8 and its whole part is the exact one unless
// t lies within 2^-6 of a whole number.  A group of eight with such a value,
// or with one not below 2^15 (large, infinite, NaN), takes the exact double
// computation instead.
__attribute__((target("avx2"))) long f32_samples_avx2(const unsigned char* p, long n, bool rev, double scale,
                                                      int16_t* d) {
    const __m256d sc = _mm256_set1_pd(scale);
    const bool fast = scale >= 0x1p-100 && scale <= 0x1p100;
    const __m256 scf = _mm256_set1_ps(static_cast<float>(scale)), lim = _mm256_set1_ps(32768.0f);
    const __m256 near0 = _mm256_set1_ps(1.0f / 64), near1 = _mm256_set1_ps(1.0f - 1.0f / 64);
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
        if (rev) u = rev32x8(u);
        __m256 f = _mm256_castsi256_ps(u);
        if (fast) {
            __m256 t = _mm256_mul_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), f), scf);
            __m256 fr = _mm256_sub_ps(t, _mm256_floor_ps(t));
            __m256 bad = _mm256_or_ps(_mm256_cmp_ps(t, lim, _CMP_NLT_UQ),
                                      _mm256_or_ps(_mm256_cmp_ps(fr, near0, _CMP_LT_OQ), _mm256_cmp_ps(fr, near1, _CMP_GT_OQ)));
            if (!_mm256_movemask_ps(bad)) {
                __m256i m = _mm256_cvttps_epi32(t), neg = _mm256_srai_epi32(u, 31);
                m = _mm256_sub_epi32(_mm256_xor_si256(m, neg), neg);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                                 _mm_packs_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1)));
                continue;
            }
        }
        __m128i a = fsample4(_mm256_castps256_ps128(f), sc), b = fsample4(_mm256_extractf128_ps(f, 1), sc);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packs_epi32(a, b));
    }
    return i;
}
// 24-bit groups to their two high-order bytes, eight at a time: each of two
// 16-byte loads holds four groups, whose bytes 1 and 2 (swapped: 1 and 0)
// one byte shuffle gathers.  The loads reach 4 bytes past the eight
// groups, so the last values are left to the caller.  Values done.
__attribute__((target("avx2"))) long s24_samples_avx2(const unsigned char* p, long n, bool swap, int16_t* d) {
    const __m128i m = swap ? _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, -1, -1, -1, -1, -1, -1, -1, -1)
                           : _mm_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
    long i = 0;
    for (; i + 10 <= n; i += 8) {
        __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i)), m);
        __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i + 12)), m);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi64(a, b));
    }
    return i;
}
// The largest magnitude pattern (sign cleared, infinities and NaNs as 0)
// among the first n - n % 8 floats, and pk.
__attribute__((target("avx2"))) uint32_t f32_peak_avx2(const unsigned char* p, long n, bool rev, uint32_t pk) {
    __m256i vm = _mm256_set1_epi32(static_cast<int32_t>(pk));
    const __m256i mag = _mm256_set1_epi32(0x7fffffff), inf = _mm256_set1_epi32(0x7f7fffff);
    for (long i = 0; i + 8 <= n; i += 8) {
        __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i));
        if (rev) u = rev32x8(u);
        __m256i v = _mm256_and_si256(u, mag);
        v = _mm256_andnot_si256(_mm256_cmpgt_epi32(v, inf), v);
        vm = _mm256_max_epi32(vm, v);
    }
    alignas(32) int32_t l[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), vm);
    for (int j = 0; j < 8; j++) pk = std::max(pk, static_cast<uint32_t>(l[j]));
    return pk;
}
#endif

}  // namespace

void cvt_samples(int type, int swap, const unsigned char* __restrict src, long n, double scale,
                 int16_t* __restrict dst) {
    const unsigned char* __restrict p = src;
    int16_t* __restrict d = dst;
    const bool rev = rev_order(swap);
    switch (type) {
    case DT_U8: blockwise(n, [&](long i) { d[i] = p[i]; }); break;
    case DT_ULAW: ulaw_samples(p, n, d); break;
    case DT_S8: blockwise(n, [&](long i) { d[i] = static_cast<signed char>(p[i]); }); break;
    case DT_S16:
        // Whole 16-bit loads, swapped as needed: file order is little-endian.
        if (rev)
            blockwise(n, [&](long i) {
                uint16_t u = ld16(p + 2 * i);
                d[i] = static_cast<int16_t>(static_cast<uint16_t>(u >> 8 | u << 8));
            });
        else
            blockwise(n, [&](long i) { d[i] = static_cast<int16_t>(ld16(p + 2 * i)); });
        break;
    case DT_S24: {  // the two high-order bytes of each group
        long i = 0;
#if defined(__SSE2__)
        if (simd_avx2()) i = s24_samples_avx2(p, n, swap != 0, d);
#endif
        const unsigned char* q = p + 3 * i;
        int16_t* e = d + i;
        if (swap)
            blockwise(n - i, [&](long k) { e[k] = static_cast<int16_t>(q[3 * k + 1] | q[3 * k] << 8); });
        else
            blockwise(n - i, [&](long k) { e[k] = static_cast<int16_t>(q[3 * k + 1] | q[3 * k + 2] << 8); });
        break;
    }
    case DT_S32:  // the two low-order bytes of each group
        if (swap)
            blockwise(n, [&](long i) { d[i] = static_cast<int16_t>(p[4 * i + 3] | p[4 * i + 2] << 8); });
        else
            blockwise(n, [&](long i) { d[i] = static_cast<int16_t>(p[4 * i] | p[4 * i + 1] << 8); });
        break;
    case DT_F32: {
        long i = 0;
#if defined(__SSE2__)
        if (simd_avx2()) {
            i = f32_samples_avx2(p, n, rev, scale, d);
        } else if (simd_off != 1) {
            const __m128d sc = _mm_set1_pd(scale);
            if (rev)
                for (; i + 8 <= n; i += 8) f32x8_samples<true>(p + 4 * i, sc, d + i);
            else
                for (; i + 8 <= n; i += 8) f32x8_samples<false>(p + 4 * i, sc, d + i);
        }
#endif
        for (; i < n; i++) d[i] = fsample(f32_at(p + 4 * i, rev) * scale);
        break;
    }
    case DT_F64:
        blockwise(n, [&](long i) {
            uint64_t u;
            std::memcpy(&u, p + 8 * i, 8);
            if (rev) u = __builtin_bswap64(u);
            double x;
            std::memcpy(&x, &u, 8);
            d[i] = fsample(x * scale);
        });
        break;
    default: blockwise(n, [&](long i) { d[i] = 0; }); break;
    }
}

namespace {

// The largest magnitude pattern among the k values of w bytes at sb and
// peak.  With the sign bit cleared, finite floats order as their patterns
// do as integers; exponent all ones (infinity, NaN) counts as 0.
uint64_t peak_bits(const unsigned char* sb, long k, int w, bool rev, uint64_t peak) {
    if (w == 4) {
        uint32_t pk = static_cast<uint32_t>(peak);
        // Four at a time: the patterns (at most 2^31 - 1 with the sign
        // cleared) compare as signed 32-bit lanes.
        using i32x4 = int32_t __attribute__((vector_size(16)));
        i32x4 vm = {};
        long i = 0;
#if defined(__SSE2__)
        if (simd_avx2()) {
            pk = f32_peak_avx2(sb, k, rev, pk);
            i = k - k % 8;
        }
#endif
        if (simd_off == 1) i = k;  // the plain loop below takes them all
        for (; i + 4 <= k; i += 4) {
            u32x4 u;
            std::memcpy(&u, sb + 4 * i, sizeof u);
            if (rev) u = bswap32x4(u);
            i32x4 v = reinterpret_cast<i32x4>(u) & 0x7fffffff;
            v = v >= 0x7f800000 ? 0 : v;
            vm = v > vm ? v : vm;
        }
        for (int j = 0; j < 4; j++) pk = std::max(pk, static_cast<uint32_t>(vm[j]));
        if (simd_off == 1) i = 0;
        for (; i < k; i++) {
            uint32_t u = ld32(sb + 4 * i);
            pk = std::max(pk, f32_mag(rev ? __builtin_bswap32(u) : u));
        }
        return pk;
    }
    auto mag = [](uint64_t u) {
        u &= 0x7fffffffffffffffull;
        return u >= 0x7ff0000000000000ull ? uint64_t{0} : u;
    };
    for (long i = 0; i < k; i++) {
        uint64_t u;
        std::memcpy(&u, sb + 8 * i, 8);
        peak = std::max(peak, mag(rev ? __builtin_bswap64(u) : u));
    }
    return peak;
}

// 32767 / the value of peak pattern (w bytes), 1 when that is 0.
double peak_scale(uint64_t peak, int w) {
    double pv;
    if (w == 4) {
        uint32_t u = static_cast<uint32_t>(peak);
        float f;
        std::memcpy(&f, &u, 4);
        pv = f;
    } else {
        std::memcpy(&pv, &peak, 8);
    }
    return pv > 0 ? 32767.0 / pv : 1.0;
}

}  // namespace

double scale_in(int fd, int type, long offset, long nframes, int swap, long total) {
    (void)nframes;
    const int w = type == DT_F64 ? 8 : 4;
    const long block = block_for(w);
    const bool rev = rev_order(swap);
    uint64_t peak = 0;
    long seen = 0;
    if (offset >= 0 && ::lseek(fd, offset, SEEK_SET) == offset) {
        while (seen < total) {
            long want = std::min(block, (total - seen) * w);
            unsigned char* const sb = stage_at(offset);
            long got = rdfull(fd, sb, want);
            long k = got / w;
            peak = peak_bits(sb, k, w, rev, peak);
            seen += k;
            if (got < want) break;
        }
    }
    return peak_scale(peak, w);
}

int map_off = 0;
void (*map_hook)(int fd) = nullptr;

namespace {

// The bytes [offset, offset + want) of a regular file, clipped to its end,
// mapped read-only so that they are converted straight from the page cache
// instead of being copied into `stage` first.  p is null when the file is
// not a regular one, holds nothing there, or cannot be mapped (the caller
// reads in blocks then).
struct file_map {
    const unsigned char* p = nullptr;
    long len = 0;  // bytes at p
    void* base = nullptr;
    size_t maplen = 0;
    size_t page = 0;
    size_t dropped = 0;  // bytes from base given back by release
    // Gives back the pages of a long mapping that lie wholly before byte
    // upto of p (the part already converted), a few megabytes at a time, so
    // that the file's pages do not stay resident beside the signal's for
    // the length of the load.  A page given back reads again from the file
    // if it is touched again.
    void release(long upto) {
        if (!base || upto <= 0 || len < RELEASE_MIN) return;
        const size_t end = (static_cast<size_t>(p - static_cast<const unsigned char*>(base)) +
                            static_cast<size_t>(std::min(upto, len))) & ~(page - 1);
        if (end < dropped + RELEASE_STEP) return;
        ::madvise(static_cast<char*>(base) + dropped, end - dropped, MADV_DONTNEED);
        dropped = end;
    }
    static constexpr size_t RELEASE_STEP = size_t{4} << 20;
    // Shorter mappings are kept whole: what they hold is small, and giving
    // pages back (and reading them again after a float file's peak scan)
    // costs more than it saves.
    static constexpr long RELEASE_MIN = long{64} << 20;
    file_map(int fd, long offset, long want) {
        struct stat st;
        if (map_off || offset < 0 || want <= 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
        if (st.st_size <= offset) return;
        const long pg = ::sysconf(_SC_PAGESIZE);
        if (pg <= 0 || (pg & (pg - 1)) != 0) return;
        page = static_cast<size_t>(pg);
        const long start = offset - offset % pg;
        const long n = std::min(want, static_cast<long>(st.st_size) - offset);
        maplen = static_cast<size_t>(n + (offset - start));
        void* m = ::mmap(nullptr, maplen, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
        if (m == MAP_FAILED) return;
        base = m;
        p = static_cast<const unsigned char*>(m) + (offset - start);
        len = n;
    }
    ~file_map() {
        if (base) ::munmap(base, maplen);
    }
    file_map(const file_map&) = delete;
    file_map& operator=(const file_map&) = delete;
};

// A mapped file that another program shortens while it is read raises
// SIGBUS at the first page past its new end, in the thread that reads it.
// While a mapping is read, that signal returns to the reader, which keeps
// what it had stored before, as a short read would; at any other time the
// signal is handled as it was.  The handler is there while any thread
// reads a mapping (the first installs it, the last puts back the one
// before); each thread arms its own return.
thread_local sigjmp_buf bus_jmp;
thread_local volatile sig_atomic_t bus_armed = 0;
struct sigaction bus_prev;
std::mutex bus_lock;
int bus_readers = 0;

void on_sigbus(int signo) {
    if (bus_armed) {
        bus_armed = 0;
        siglongjmp(bus_jmp, 1);
    }
    ::sigaction(SIGBUS, &bus_prev, nullptr);
    ::raise(signo);
}

// Keeps the handler there for a mapped read (nothing when the file is read
// in blocks) and disarms this thread's return when the read ends.
struct bus_guard {
    bool on;
    explicit bus_guard(bool mapped) : on(mapped) {
        if (!on) return;
        std::lock_guard<std::mutex> hold(bus_lock);
        if (bus_readers++ > 0) return;
        struct sigaction sa {};
        sa.sa_handler = on_sigbus;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &bus_prev);
    }
    ~bus_guard() {
        if (!on) return;
        bus_armed = 0;
        std::lock_guard<std::mutex> hold(bus_lock);
        if (--bus_readers == 0) ::sigaction(SIGBUS, &bus_prev, nullptr);
    }
    bus_guard(const bus_guard&) = delete;
    bus_guard& operator=(const bus_guard&) = delete;
};

scan_sums scan_plain(const int16_t* d, long n) {
    scan_sums r{d[0], d[0], 0};
    for (long i = 0; i < n; i++) {
        r.lo = std::min(r.lo, static_cast<int>(d[i]));
        r.hi = std::max(r.hi, static_cast<int>(d[i]));
        r.sum += d[i];
    }
    return r;
}

// Each 32-bit lane adds two values (at most 2 * 32768) per step, so the
// lane sums go into the total every FLUSH groups, before they could
// overflow (2^30 in magnitude at most).
constexpr long FLUSH = 16384;

#if defined(__SSE2__)
// Eight values at a time; the sums of neighbouring pairs by one
// multiply-add by ones.
scan_sums scan_sse2(const int16_t* d, long n) {
    __m128i vmn = _mm_set1_epi16(d[0]), vmx = vmn;
    const __m128i ones = _mm_set1_epi16(1);
    long long sum = 0;
    long i = 0, groups = n / 8;
    while (groups > 0) {
        long ng = std::min(groups, FLUSH);
        __m128i vsum = _mm_setzero_si128();
        for (long g = 0; g < ng; g++, i += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            vmn = _mm_min_epi16(vmn, v);
            vmx = _mm_max_epi16(vmx, v);
            vsum = _mm_add_epi32(vsum, _mm_madd_epi16(v, ones));
        }
        alignas(16) int32_t l[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), vsum);
        sum += static_cast<long long>(l[0]) + l[1] + l[2] + l[3];
        groups -= ng;
    }
    alignas(16) int16_t a[8], b[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(a), vmn);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), vmx);
    scan_sums r = i < n ? scan_plain(d + i, n - i) : scan_sums{d[0], d[0], 0};
    for (int j = 0; j < 8; j++) {
        r.lo = std::min(r.lo, static_cast<int>(a[j]));
        r.hi = std::max(r.hi, static_cast<int>(b[j]));
    }
    r.sum += sum;
    return r;
}

// Sixteen values at a time, with two sets of accumulators.
__attribute__((target("avx2"))) scan_sums scan_avx2(const int16_t* d, long n) {
    __m256i mn0 = _mm256_set1_epi16(d[0]), mx0 = mn0, mn1 = mn0, mx1 = mn0;
    const __m256i ones = _mm256_set1_epi16(1);
    long long sum = 0;
    long i = 0, groups = n / 32;
    while (groups > 0) {
        long ng = std::min(groups, FLUSH / 2);
        __m256i s0 = _mm256_setzero_si256(), s1 = s0;
        for (long g = 0; g < ng; g++, i += 32) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
            __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 16));
            mn0 = _mm256_min_epi16(mn0, v);
            mx0 = _mm256_max_epi16(mx0, v);
            mn1 = _mm256_min_epi16(mn1, w);
            mx1 = _mm256_max_epi16(mx1, w);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(v, ones));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(w, ones));
        }
        alignas(32) int32_t l[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(l), _mm256_add_epi32(s0, s1));
        for (int j = 0; j < 8; j++) sum += l[j];
        groups -= ng;
    }
    alignas(32) int16_t a[16], b[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(a), _mm256_min_epi16(mn0, mn1));
    _mm256_store_si256(reinterpret_cast<__m256i*>(b), _mm256_max_epi16(mx0, mx1));
    scan_sums r = i < n ? scan_plain(d + i, n - i) : scan_sums{d[0], d[0], 0};
    for (int j = 0; j < 16; j++) {
        r.lo = std::min(r.lo, static_cast<int>(a[j]));
        r.hi = std::max(r.hi, static_cast<int>(b[j]));
    }
    r.sum += sum;
    return r;
}
#endif

}  // namespace

scan_sums scan_values(const int16_t* d, long n) {
#if defined(__SSE2__)
    if (simd_avx2()) return scan_avx2(d, n);
    if (simd_off != 1) return scan_sse2(d, n);
#endif
    return scan_plain(d, n);
}

void add_sums(scan_sums& a, const scan_sums& b, bool first) {
    if (first) {
        a = b;
        return;
    }
    a.lo = std::min(a.lo, b.lo);
    a.hi = std::max(a.hi, b.hi);
    a.sum += b.sum;
}

namespace {

// bits, zero, smin and smax of s from the figures of its count values.
void set_resolution(sigrec& s, const scan_sums& r, long count) {
    int mn = count > 0 ? r.lo : 0, mx = count > 0 ? r.hi : 0;
    long long mean = count > 0 ? r.sum / count : 0;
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

long scan_count(const sigrec& s) {
    return s.data ? static_cast<long>(sig_nc(s)) * (s.nsamp > 0 ? s.nsamp : 0) : 0;
}

}  // namespace

void scan_record(sigrec& s) {
    long count = scan_count(s);
    set_resolution(s, count > 0 ? scan_values(s.data.get(), count) : scan_sums{0, 0, 0}, count);
}
void scan_signal(int row) { scan_record(sig[row]); }

void read_data(load_job& j, int fd, int type, long offset, long nframes, int nc_asked, int swap, const char* msg) {
    sigrec& s = j.s;
    j.stopped = false;
    const read_hook hook = j.hook;
    j.hook = {};
    if (type < 0 || type >= DT_COUNT) {
        ::close(fd);
        s.nsamp = 0;
        s.nchan = 0;
        char m[64];
        std::snprintf(m, sizeof m, " Unknown sample data type %d. ", type);
        report_wait(m);
        return;
    }
    const int nc = clamp_nc(nc_asked);
    s.nsamp = 0;  // refill: sigsize keeps at most one old frame
    long total = nc * newsize(j, nframes, nc);
    if (total <= 0) {
        s.nsamp = 0;
        s.nchan = 0;
        ::close(fd);
        return;
    }
    report(msg);
    const int w = bps[type];
    // The file's bytes already are the buffer's: read straight in.  The
    // kernel's copy from the page cache costs less than mapping the file
    // (its page faults, and the unmapping), and leaves no file pages in
    // the editor's memory.  Other types are read the same way, a block at a
    // time into `stage`, and converted while the block is in the cache;
    // only floats scaled by their peak, whose bytes are read twice, are
    // converted from a mapping of the file.
    const bool direct = type == DT_S16 && !swap && !hook.conv && std::endian::native == std::endian::little;
    const bool peaked = (type == DT_F32 || type == DT_F64) && !hook.conv && hook.scale <= 0;
    file_map map(fd, offset, peaked ? total * w : 0);
    if (map_hook) map_hook(fd);
    const bus_guard guard(map.p != nullptr);
    // Values stored by the mapped read so far; after a SIGBUS (the file was
    // shortened under the mapping) the read goes on from here with no more.
    volatile long kept = 0;
    const bool bus = map.p && sigsetjmp(bus_jmp, 1) != 0;
    if (map.p) bus_armed = !bus;
    const bool rev = rev_order(swap);
    double scale = 1;
    if ((type == DT_F32 || type == DT_F64) && !hook.conv && !bus) {
        if (hook.scale > 0) scale = hook.scale;
        else if (map.p) {
            // In steps, giving back each part of a long mapping once scanned.
            const long k = std::min(total, map.len / w), step = (long{1} << 20) / w * 8;
            uint64_t peak = 0;
            for (long i = 0; i < k; i += step) {
                peak = peak_bits(map.p + i * w, std::min(step, k - i), w, rev, peak);
                map.release((i + std::min(step, k - i)) * w);
            }
            map.dropped = 0;  // the conversion reads these pages again
            scale = peak_scale(peak, w);
        }
        else scale = scale_in(fd, type, offset, nframes, swap, total);
    }

    // The values stored are the whole samples among the first total * w
    // bytes from offset (fewer when the file ends first).
    // Each block's values are scanned as soon as they are stored, while
    // they are still in the cache, instead of in a pass of their own.
    int16_t* out = s.data.get();
    long stored = bus ? kept : 0;
    scan_sums sums{0, 0, 0};
    // A mono signal's summary blocks are found by the same pass as the
    // figures, up to the last whole block stored; the values after it are
    // taken with the next block, or scanned at the end.
    j.sum = sumchan{};
    j.summed = false;
    bool summing = j.o.summary && nc == 1 && !hook.after && !hook.scan && !bus && type != DT_U8 && type != DT_ULAW;
    if (summing) {
        try {
            j.sum.lo1.resize(static_cast<size_t>(total / SUM_B1));
            j.sum.hi1.resize(static_cast<size_t>(total / SUM_B1));
        } catch (const std::bad_alloc&) {
            summing = false;  // drawn from a summary built later, or from the samples
            j.sum = sumchan{};
        }
    }
    long summed = 0;  // values already in whole blocks of the summary
    auto scan_stored = [&](long upto) {
        if (!summing) return;
        const long nb = (upto - summed) / SUM_B1;
        if (nb <= 0) return;
        const size_t b0 = static_cast<size_t>(summed / SUM_B1);
        int16_t* lo = j.sum.lo1.data() + b0;
        int16_t* hi = j.sum.hi1.data() + b0;
        add_sums(sums, sum_blocks(out + summed, nb, lo, hi), summed == 0);
        summed += nb * SUM_B1;
    };
    if (!bus && (map.p || (offset >= 0 && ::lseek(fd, offset, SEEK_SET) == offset))) {
        const long block = direct && !map.p ? 4 * STAGESZ : block_for(w);
        while (stored < total) {
            long want = std::min(block, (total - stored) * w);
            const unsigned char* sb;
            long got;
            if (map.p) {
                sb = map.p + stored * w;
                got = std::min(want, map.len - stored * w);
            } else {
                unsigned char* b = direct ? reinterpret_cast<unsigned char*>(out + stored) : stage_at(offset);
                got = rdfull(fd, b, want);
                sb = b;
            }
            long k = got / w;
            if (k > 0) {
                int16_t* const d = out + stored;
                scan_sums blk{0, 0, 0};
                if (direct) {
                    if (map.p) std::memcpy(d, sb, static_cast<size_t>(k) * 2);
                    if (!summing) blk = scan_values(d, k);
                } else if (hook.scan) {
                    blk = hook.scan(sb, k, swap, d);  // stored and scanned in one pass
                } else if (hook.conv) {
                    hook.conv(sb, k, swap, d);
                    if (!summing) blk = scan_values(d, k);
                } else if (type == DT_U8 || type == DT_ULAW) {
                    blk = bytes8_samples_scan(type, sb, k, d);  // stored and scanned in one pass
                } else {
                    cvt_samples(type, swap, sb, k, scale, d);
                    if (!summing) blk = scan_values(d, k);
                }
                if (summing) scan_stored(stored + k);
                else add_sums(sums, blk, stored == 0);
            }
            stored += k;
            kept = stored;
            if (map.p) map.release(stored * w);
            if (got < want) break;
            // Long loads show their progress; Esc stops them (the load
            // command then puts back what the window held).
            if (stored < total && progress("LOADING", double(stored) / double(total))) {
                j.stopped = true;
                break;
            }
        }
    }
    if (map.p) bus_armed = 0;
    progress_done();
    if (summing && !bus && !j.stopped && stored > summed) {
        // The values after the last whole block.
        add_sums(sums, scan_values(out + summed, stored - summed), summed == 0);
    }
    if (j.stopped) {
        s.nsamp = 0;
        s.nchan = 0;
        ::close(fd);
        return;
    }
    // The figures hold for the frames kept only when no partial frame was
    // read and no reader's step reorders or drops values afterwards.
    const bool known = stored % nc == 0 && !hook.after && !bus;
    s.nsamp = static_cast<int32_t>(stored / nc);
    s.nchan = static_cast<int8_t>(nc);
    s.ftype = static_cast<uint8_t>(j.type < 0 ? 0 : j.type);
    s.dtype = static_cast<uint8_t>(type);
    s.swap = static_cast<uint8_t>(swap ? 1 : 0);
    if (hook.after) hook.after(j);
    if (summing && known && s.nsamp == stored) {
        j.sum.lo1.resize(static_cast<size_t>(stored / SUM_B1));
        j.sum.hi1.resize(static_cast<size_t>(stored / SUM_B1));
        try {
            sum_groups(j.sum, stored);
            j.summed = true;
        } catch (const std::bad_alloc&) {
            j.sum = sumchan{};
        }
    } else {
        j.sum = sumchan{};
    }
    finish_signal(s, known ? &sums : nullptr);
    ::close(fd);
    // A file shorter than its header promised: say where it ends.
    if (s.nsamp < total / nc) {
        char m[96];
        std::snprintf(m, sizeof m, " File ends after %ld of %ld frames. ", static_cast<long>(s.nsamp), total / nc);
        j.notes.push_back({m, true});
    }
}

void finish_signal(sigrec& s, const scan_sums* known) {
    long n = s.nsamp > 0 ? s.nsamp : 0;
    int nc = sig_nc(s);
    if (known && scan_count(s) > 0) set_resolution(s, *known, scan_count(s));
    else scan_record(s);
    // Marks read from a header may lie beyond the frames actually loaded.
    for (int k = 0; k < NMARK; k++)
        if (s.mark[k] < 0 || s.mark[k] > n) s.mark[k] = -1;
    s.mark[MK_HOME] = 0;
    s.mark[MK_END] = static_cast<int32_t>(n);
    if (s.data && static_cast<std::size_t>((n + 1) * nc) <= s.datalen)
        for (int c = 0; c < nc; c++) s.data[n * nc + c] = s.zero;
}

const char* load_name(int row) {
    const sigrec& s = sig[row];
    // The whole name counts only while the title still is its first 40
    // characters: a window renamed since (a token, a copy) has no file.
    if (!s.lname.empty() && std::strncmp(s.lname.c_str(), s.name, 40) == 0) return s.lname.c_str();
    return s.name;
}

const char* load_dir(int row) {
    const sigrec& s = sig[row];
    return load_name(row) == s.lname.c_str() ? s.ldir.c_str() : "";
}

void reset_loadfile() {
    file_type = 0;
    data_type = DT_S16;
    byte_swap = 0;
    cust_head = 0;
    cust_tail = 0;
    std::memset(buffer, 0, sizeof buffer);
}
