// Sampled-data file formats: ILS (with token files), TRN, SND, MAT, WAV, ADF
// and headerless, each a header reader ending in read_data and a header
// writer ending in write_data.
//
// Every header is read into or assembled in the shared `buffer` and taken
// apart field by field as little-endian values (get16/get32), so nothing
// depends on the host's struct layout.  Header values are untrusted: sizes,
// counts and offsets are checked against the file before they steer a seek,
// a loop or a frame count, and values that are not finite or do not fit are
// clamped before they are converted.
#include "files/formats.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/rap.h"
#include "display/showwave.h"
#include "display/window.h"
#include "files/loadfile.h"
#include "files/savefile.h"
#include "shell/tamro.h"
#include "signal/edit.h"

namespace {

// A closed file and a message that waits for a key: the end of every
// refused header.
void refuse(int fd, const char* msg) {
    close(fd);
    putmsgwk(msg);
}

// A double as an int32: not finite gives 0, otherwise truncated toward zero
// and clamped to the int32 range.
int32_t clamp_i32(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v > 2147483647.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t getu32(const unsigned char* p) { return static_cast<uint32_t>(get32(p)); }

int32_t get32be(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

void put32be(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

float getf32(const unsigned char* p) {
    uint32_t u = getu32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Bytes of the record image stored in ILS headers at file byte 134.
constexpr int ILS_IMAGE = 134;
constexpr int ILS_KEY = 128;

}  // namespace

// ---------------------------------------------------------------- ILS

void loadfile_ils(const char* path) {
    int fd = rbopen(path);
    if (fd < 0) return;
    sigrec& s = sig[aw];
    if (rdat(fd, 0, buffer, 512) < 512) return refuse(fd, " Error reading ILS file header. ");
    int r = get16(buffer + 122), k = get16(buffer + 120);
    long blocks = get16(buffer + 10);
    int nc = clamp_nc(get16(buffer + 116));
    bool tokens = get16(buffer + 126) == 11111;
    bool keyed = std::memcmp(buffer + ILS_KEY, zelt_key, 6) == 0;
    if (keyed) {
        const unsigned char* img = buffer + ILS_IMAGE;
        s.ctime = get32(img + 58);
        s.adrate = get32(img + 62);
        s.darate = get32(img + 66);
        for (int i = 0; i < NMARK; i++) s.mark[i] = get32(img + 70 + 4 * i);
        s.kind = img[202];
    } else if (r > 0) {
        double rate = r;
        if (k >= 1 && k <= 5) rate *= std::pow(10.0, k);
        s.adrate = s.darate = clamp_i32(rate);
    }

    long ntok = 0, step = 0;
    if (tokens && rdat(fd, (blocks + 1) * 512, buffer, 512) == 512) {
        ntok = get16(buffer);
        step = get16(buffer + 2);
    }
    long offset = 512, values;
    char msg[200];
    if (ntok == 0) {
        long len = file_len(fd);
        values = len > 512 ? (len - 512) / 2 : 0;
        std::snprintf(msg, sizeof msg, " Loading (ILS) file %s ... ", path);
    } else if (ntok < 0 || step <= 0) {
        return refuse(fd, " Bad token block in ILS file. ");
    } else if (ntok == 1) {
        values = step;
        std::snprintf(msg, sizeof msg, " Loading token 1 from file: %s ... ", path);
        setname(s, "[token 1]");
    } else {
        char prompt[60], ans[20] = "";
        std::snprintf(prompt, sizeof prompt, " Enter token number (1-%ld) or ALL: ", ntok);
        get_response(prompt, ans, sizeof ans);
        char name[41];
        if (ans[0] == 'a' || ans[0] == 'A') {
            values = ntok * step;
            std::snprintf(msg, sizeof msg, " Loading token file %s ... ", path);
            std::snprintf(name, sizeof name, "%ld tokens", ntok);
        } else {
            long n = std::strtol(ans, nullptr, 10);  // saturates on overflow
            if (n < 1 || n > ntok) return refuse(fd, " Invalid token number.");
            offset = 512 + (n - 1) * step * 2;
            values = step;
            std::snprintf(msg, sizeof msg, " Loading token %ld from file: %s ... ", n, path);
            std::snprintf(name, sizeof name, "token %ld", n);
        }
        setname(s, name);
    }
    // Values, not frames: with several channels the count is divided, so
    // a file near the limit is not reported as truncated.
    read_data(fd, DT_S16, offset, values / nc, nc, 0, msg);
}

int savefile_ils(const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    const sigrec& s = sig[aw];
    int nc = sig_nc(s);
    long v = (b - a) * nc;
    std::memset(buffer, 0, 512);
    long blocks = (v - 1) / 256 + 1;
    put16(buffer + 10, static_cast<int>(blocks > 32767 ? 32767 : blocks));
    put16(buffer + 114, 0);
    put16(buffer + 116, nc);
    int32_t r = s.adrate;
    int k = 0;
    while (r > 32000) {
        r /= 10;
        k++;
    }
    put16(buffer + 120, k);
    put16(buffer + 122, r);
    put16(buffer + 124, -32000);
    put16(buffer + 126, 32149);
    std::memcpy(buffer + ILS_KEY, zelt_key, 6);

    unsigned char* img = buffer + ILS_IMAGE;
    std::memcpy(img, s.name, strnlen(s.name, 40));
    put16(img + 40, s.tmag);
    put16(img + 42, s.smin);
    put16(img + 44, s.smax);
    put32(img + 54, static_cast<int32_t>(v));
    put32(img + 58, s.ctime);
    put32(img + 62, s.adrate);
    put32(img + 66, s.darate);
    for (int i = 0; i < NMARK; i++) put32(img + 70 + 4 * i, s.mark[i]);
    img[198] = s.ftype;
    img[199] = s.dtype;
    img[200] = s.swap;
    img[202] = s.kind;
    img[203] = static_cast<unsigned char>(s.nchan);

    wbwrite(fd, buffer, 512);
    write_data(fd, 3, 0, 512, a, b, nc);
    return wbclose(fd);
}

// ---------------------------------------------------------------- TRN

void loadfile_trn(const char* path) {
    int fd = rbopen(path);
    if (fd < 0) return;
    sigrec& s = sig[aw];
    if (rdat(fd, 0, buffer, 128) < 128) return refuse(fd, " Error reading TRN file header. ");
    long samples = get32(buffer + 4);
    s.adrate = get32(buffer + 8);
    s.darate = get32(buffer + 12);
    s.ctime = get32(buffer + 16);
    s.smin = get16(buffer + 20);
    s.smax = get16(buffer + 22);
    s.bits = 8;
    s.zero = 128;
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading (TRN) file %s ... ", path);
    read_data(fd, DT_U8, 128, samples, 1, 0, msg);
}

// ---------------------------------------------------------------- SND

void loadfile_snd(const char* path) {
    int fd = rbopen(path);
    if (fd < 0) return;
    sigrec& s = sig[aw];
    if (rdat(fd, 0, buffer, 28) < 28) return refuse(fd, " Error reading SND file header. ");
    int swap = 0;
    int32_t w[6];
    if (get32(buffer) == snd_key) {
        for (int i = 0; i < 6; i++) w[i] = get32(buffer + 4 * i);
    } else {
        for (int i = 0; i < 6; i++) w[i] = get32be(buffer + 4 * i);
        swap = 1;
        if (w[0] != snd_key) {
            char m[80];
            std::snprintf(m, sizeof m, "SND magic number wrong: %ld!=%ld", static_cast<long>(w[0]),
                          static_cast<long>(snd_key));
            close(fd);
            putmsg(m);
            return;
        }
    }
    int32_t enc = w[3];
    if (enc < 0 || enc >= DT_COUNT) {
        char m[80];
        std::snprintf(m, sizeof m, " SND encoding %ld is not supported. ", static_cast<long>(enc));
        return refuse(fd, m);
    }
    long len = file_len(fd);
    long offset = static_cast<uint32_t>(w[1]);
    if (offset > len) return refuse(fd, " SND data offset lies beyond the end of the file. ");
    // The size field may be "unknown" (all ones) or larger than the file:
    // the samples end at the end of the file.
    long size = static_cast<uint32_t>(w[2]);
    if (size > len - offset) size = len - offset;
    int nc = clamp_nc(w[5]);
    s.adrate = s.darate = w[4];
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading (SND) file %s ... ", path);
    read_data(fd, enc, offset, size / bps[enc] / nc, nc, swap, msg);
}

int savefile_snd(const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    sigrec& s = sig[aw];
    if (s.bits != 16 || s.zero != 0) {
        if (sigcon(aw, 16, 0, 0) && !scrollmode) showdata();
    }
    int nc = sig_nc(s);
    std::memset(buffer, 0, 28);
    std::memcpy(buffer, ".snd", 4);
    put32be(buffer + 4, 28);
    put32be(buffer + 8, static_cast<uint32_t>((b - a) * nc * 2));
    put32be(buffer + 12, 3);
    put32be(buffer + 16, static_cast<uint32_t>(s.adrate));
    put32be(buffer + 20, static_cast<uint32_t>(nc));
    buffer[24] = 'W';
    buffer[25] = static_cast<unsigned char>('0' + aw);
    wbwrite(fd, buffer, 28);
    write_data(fd, 3, 1, 28, a, b, nc);
    return wbclose(fd);
}

// ---------------------------------------------------------------- MAT

namespace {
constexpr int bsz[5] = {8, 4, 4, 2, 4};               // value width by precision digit
constexpr int dtp[5] = {DT_F64, DT_F32, DT_S32, DT_S16, DT_S32};  // read_data type
}  // namespace

double rd_mat_val(int fd, int p, int swap) {
    if (p < 0 || p > 4) return 0;
    unsigned char v[8] = {};
    int w = bsz[p];
    if (read(fd, v, w) != w) return 0;
    if (swap)
        for (int i = 0; i < w / 2; i++) std::swap(v[i], v[w - 1 - i]);
    double d = 0;
    switch (p) {
    case 0: std::memcpy(&d, v, 8); break;
    case 1: d = getf32(v); break;
    case 2: d = get32(v); break;
    case 3: d = get16(v); break;
    case 4: d = getu32(v); break;
    }
    return std::isfinite(d) ? d : 0;
}

void loadfile_mat(const char* path) {
    int fd = rbopen(path);
    if (fd < 0) return;
    sigrec& s = sig[aw];
    const char* bad = " Error reading MAT file header. ";
    long len = file_len(fd);
    int32_t rate = def_rate;
    long pos = 0;
    char name[81];
    int p, swap;
    long frames;
    int nc;
    for (;;) {
        if (pos < 0 || pos > len || rdat(fd, pos, buffer, 20) < 20) return refuse(fd, bad);
        bool rev = getu32(buffer) > 9999 || (get32(buffer) / 1000) % 10 != cpu_lsb;
        int32_t h[5];
        for (int i = 0; i < 5; i++) h[i] = rev ? get32be(buffer + 4 * i) : get32(buffer + 4 * i);
        int32_t type = h[0], mrows = h[1], ncols = h[2], imagf = h[3], namlen = h[4];
        int m = (type / 1000) % 10, t = type % 10;
        p = (type / 10) % 10;
        // A precision outside the table leaves the width of the values, and
        // so the place of the next matrix, unknown.
        if (p < 0 || p > 4 || namlen < 1 || mrows < 0 || ncols < 0) return refuse(fd, bad);
        swap = m != cpu_lsb;
        long held = namlen < 80 ? namlen : 80;
        if (rdat(fd, pos + 20, name, held) < held) return refuse(fd, bad);
        name[held] = 0;
        pos += 20 + static_cast<long>(namlen);
        if (pos > len) return refuse(fd, bad);
        long count = static_cast<long>(mrows) * ncols;
        if (count > 0 && (!std::strcmp(name, "fmax") || !std::strcmp(name, "rate"))) {
            lseek(fd, pos, SEEK_SET);
            double v = std::trunc(rd_mat_val(fd, p, swap));
            rate = clamp_i32(name[0] == 'f' ? 2 * v : v);
        }
        if (mrows >= 2 && mrows <= 7) {
            frames = ncols;
            nc = mrows;
        } else {
            frames = count;
            nc = 1;
        }
        if (frames > 1 && t == 0 && imagf == 0) break;
        if (count > len) return refuse(fd, bad);  // more values than the file has bytes
        long next = pos + count * bsz[p] * (imagf ? 2 : 1);
        if (next > len) return refuse(fd, bad);
        pos = next;
    }
    s.adrate = s.darate = rate;
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading %s from file %s ... ", name, path);
    read_data(fd, dtp[p], pos, frames, nc, swap, msg);
}

int wr_mat_hdr(int fd, int m, int p, const char* name, int ncols, int mrows) {
    int32_t namlen = static_cast<int32_t>(std::strlen(name)) + 1;
    int32_t h[5] = {1000 * m + 10 * p, mrows, ncols, 0, namlen};
    unsigned char hdr[20];
    std::memcpy(hdr, h, 20);  // host byte order
    if (!wbwrite(fd, hdr, 20) || !wbwrite(fd, name, namlen)) return 0;
    return 20 + namlen;
}

int savefile_mat(const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    const sigrec& s = sig[aw];
    int nc = sig_nc(s);
    wr_mat_hdr(fd, cpu_lsb, 0, "rate", 1, 1);
    double rate = s.adrate;
    wbwrite(fd, &rate, 8);
    char name[8];
    std::snprintf(name, sizeof name, "W%d", aw);
    wr_mat_hdr(fd, cpu_lsb, 3, name, static_cast<int>(b - a), nc);
    long namlen = static_cast<long>(std::strlen(name)) + 1;
    write_data(fd, 3, 0, 25 + 8 + 20 + namlen, a, b, nc);
    return wbclose(fd);
}

// ---------------------------------------------------------------- WAV

void loadfile_wav(const char* path) {
    int fd = rbopen(path);
    if (fd < 0) return;
    sigrec& s = sig[aw];
    const char* shrt = " Error reading WAV file header. ";
    if (rdat(fd, 0, buffer, 4) < 4) return refuse(fd, shrt);
    // Anything but RIFF / WAVE / "fmt " / fact chunks / "data" ends the load
    // without a message.
    if (std::memcmp(buffer, "RIFF", 4)) return (void)close(fd);
    if (rdat(fd, 8, buffer, 8) < 8) return refuse(fd, shrt);
    if (std::memcmp(buffer, "WAVE", 4) || std::memcmp(buffer + 4, "fmt ", 4)) return (void)close(fd);
    long len = file_len(fd);
    if (rdat(fd, 16, buffer, 20) < 20) return refuse(fd, shrt);
    long fmtsize = getu32(buffer);
    if (fmtsize < 16) return refuse(fd, " WAV fmt chunk is shorter than 16 bytes. ");
    int tag = get16(buffer + 4) & 0xFFFF;
    int chans = get16(buffer + 6);
    int32_t rate = get32(buffer + 8);
    int bits = get16(buffer + 18);
    if (tag == 0xFFFE && fmtsize >= 26) {
        // An extensible fmt chunk names its real format in its sub-format.
        unsigned char sub[2];
        if (rdat(fd, 44, sub, 2) < 2) return refuse(fd, shrt);
        tag = get16(sub) & 0xFFFF;
    }
    long pos = 20 + fmtsize;  // the next chunk header
    for (;;) {
        if (pos > len || rdat(fd, pos, buffer, 8) < 8) return refuse(fd, shrt);
        if (std::memcmp(buffer, "fact", 4)) break;
        long next = pos + 8 + static_cast<long>(getu32(buffer + 4));
        if (next > len) return refuse(fd, " WAV fact chunk runs past the end of the file. ");
        pos = next;
    }
    if (std::memcmp(buffer, "data", 4)) return (void)close(fd);
    long offset = pos + 8;
    long d = getu32(buffer + 4);
    if (d > len - offset) d = len > offset ? len - offset : 0;
    int nc = clamp_nc(chans);
    // Sample widths: 8 (unsigned), 16 and 24 bits, and 32- or 64-bit floats
    // read as floats.  Any other width is refused rather than loaded as
    // noise (the 32-bit integer data type keeps the low 16 bits, which suits
    // small integers in matrices but not 32-bit audio).
    int type;
    if (bits == 24) type = DT_S24;
    else if (bits == 16) type = DT_S16;
    else if (bits == 8) type = DT_U8;
    else if (bits == 32 && tag == 3) type = DT_F32;
    else if (bits == 64 && tag == 3) type = DT_F64;
    else {
        char m[80];
        std::snprintf(m, sizeof m, " WAV samples of %d bits are not supported. ", bits);
        return refuse(fd, m);
    }
    long frames = d / bps[type] / nc;
    s.adrate = s.darate = rate;
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading file %s ... ", path);
    read_data(fd, type, offset, frames, nc, 0, msg);
}

int savefile_wav(const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    const sigrec& s = sig[aw];
    int nc = sig_nc(s);
    // One byte per sample only while the samples still are unsigned 8-bit
    // values; a signal converted since it was loaded keeps all 16 bits.
    int B = (s.bits == 8 && s.zero == 128) ? 1 : 2;
    long D = (b - a) * nc * B;
    std::memset(buffer, 0, 44);
    std::memcpy(buffer, "RIFF", 4);
    put32(buffer + 4, static_cast<int32_t>(D + D % 2 + 36));
    std::memcpy(buffer + 8, "WAVEfmt ", 8);
    put32(buffer + 16, 16);
    put16(buffer + 20, 1);
    put16(buffer + 22, nc);
    put32(buffer + 24, s.adrate);
    put32(buffer + 28, static_cast<int32_t>(static_cast<int64_t>(s.adrate) * nc * B));
    put16(buffer + 32, B * nc);
    put16(buffer + 34, 8 * B);
    std::memcpy(buffer + 36, "data", 4);
    put32(buffer + 40, static_cast<int32_t>(D));
    wbwrite(fd, buffer, 44);
    write_data(fd, B == 1 ? 0 : 3, 0, 44, a, b, nc);
    if (D % 2) {
        unsigned char pad = 0;
        wbwrite(fd, &pad, 1);
    }
    return wbclose(fd);
}

// ---------------------------------------------------------------- ADF

void loadfile_adf(const char* path) {
    int fd = rbopen(path);
    if (fd < 0) return;
    sigrec& s = sig[aw];
    if (rdat(fd, 0, buffer, 512) < 512) return refuse(fd, " Error reading ADF file header. ");
    long frames = get32(buffer + 8);
    int chans = static_cast<uint16_t>(get16(buffer + 16));
    double khz = getf32(buffer + 22);
    s.adrate = s.darate = clamp_i32(khz * 1000 + 0.5);
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading (ADF) file %s ... ", path);
    read_data(fd, DT_S16, 512, frames, chans, 0, msg);
}

int savefile_adf(const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    const sigrec& s = sig[aw];
    int nc = sig_nc(s);
    std::memset(buffer, 0, 512);
    std::memcpy(buffer, adf_key, 8);
    put32(buffer + 8, static_cast<int32_t>(b - a));
    put16(buffer + 16, nc);
    put16(buffer + 18, 16);
    float khz = static_cast<float>(s.adrate * 0.001);
    uint32_t u;
    std::memcpy(&u, &khz, 4);
    put32(buffer + 22, static_cast<int32_t>(u));
    wbwrite(fd, buffer, 512);
    write_data(fd, 3, 0, 512, a, b, nc);
    return wbclose(fd);
}

// ---------------------------------------------------------------- headerless

void loadfile_noh(const char* path) {
    int fd = rbopen(path);
    if (fd < 0) return;
    if (data_type < 0 || data_type >= DT_COUNT) return refuse(fd, " Unknown sample data type. ");
    long frames = (file_len(fd) - cust_head - cust_tail) / bps[data_type];
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading file %s ... ", path);
    read_data(fd, data_type, cust_head, frames, 1, byte_swap, msg);
}

int savefile_noh(const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    write_data(fd, 3, 0, 0, a, b, sig_nc(aw));
    return wbclose(fd);
}
