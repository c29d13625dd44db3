// PSF console-font reader; see font.h.  The file is untrusted: every count
// and size from its header is checked against the bytes actually read.
#include "platform/font.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/gunzip.h"

namespace {

constexpr size_t MAX_FONT_BYTES = 1 << 20;  // far more than any console font

// Reads the file whole (a plain PSF file, or one compressed with gzip,
// decompressed by platform/gunzip) into buf.
bool read_all(const char* path, std::vector<uint8_t>& buf, std::string& err) {
    // Opened without waiting (a FIFO with no writer would block a plain
    // open for good) and taken only when it is a regular file.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = std::string("cannot open ") + path + ": it is not a regular file";
        ::close(fd);
        return false;
    }
    std::vector<uint8_t> file;
    uint8_t chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = std::string("cannot read ") + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        file.insert(file.end(), chunk, chunk + n);
        if (file.size() > MAX_FONT_BYTES) {
            err = std::string(path) + " is too large for a console font";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    if (!is_gzip(file.data(), file.size())) {
        buf = std::move(file);
        return true;
    }
    std::string why;
    if (!gunzip(file.data(), file.size(), MAX_FONT_BYTES, buf, why)) {
        err = std::string("cannot read ") + path + ": " + why;
        return false;
    }
    return true;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Decodes one UTF-8 character at p (end e); returns bytes used, 0 if bad.
int utf8(const uint8_t* p, const uint8_t* e, uint32_t& cp) {
    if (p >= e) return 0;
    if (p[0] < 0x80) { cp = p[0]; return 1; }
    int n = (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (!n || e - p < n) return 0;
    cp = p[0] & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    return n;
}

}  // namespace

bool font_load(const char* path, fontglyphs& out, std::string& err) {
    std::vector<uint8_t> b;
    if (!read_all(path, b, err)) return false;
    const uint8_t* end = b.data() + b.size();

    size_t nglyph, height, width, charsize, offset;
    bool psf2 = false, table = false;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        nglyph = (b[2] & 0x01) ? 512 : 256;
        table = b[2] & 0x02;
        charsize = height = b[3];
        width = 8;
        offset = 4;
    } else if (b.size() >= 32 && le32(&b[0]) == 0x864ab572u) {
        psf2 = true;
        offset = le32(&b[8]);
        table = le32(&b[12]) & 1;
        nglyph = le32(&b[16]);
        charsize = le32(&b[20]);
        height = le32(&b[24]);
        width = le32(&b[28]);
    } else {
        err = std::string(path) + " is not a PSF console font";
        return false;
    }
    if (width != 8 || height != FONT_H || charsize != FONT_H) {
        err = std::string(path) + ": the font's glyphs are not 8 x 14 pixels";
        return false;
    }
    if (nglyph == 0 || nglyph > 65536 || offset > b.size() ||
        (b.size() - offset) / charsize < nglyph) {
        err = std::string(path) + ": the font file is truncated";
        return false;
    }
    const uint8_t* glyphs = b.data() + offset;

    // Which glyph shows each code point 0..255, from the unicode table.
    int map[256];
    for (int& m : map) m = -1;
    if (table) {
        const uint8_t* p = glyphs + nglyph * charsize;
        for (size_t g = 0; g < nglyph && p < end; ++g) {
            bool seq = false;  // inside a combining sequence: not a single char
            while (p < end) {
                uint32_t cp;
                if (!psf2) {
                    if (end - p < 2) { p = end; break; }
                    cp = p[0] | p[1] << 8;
                    p += 2;
                    if (cp == 0xFFFF) break;
                    if (cp == 0xFFFE) { seq = true; continue; }
                } else {
                    if (*p == 0xFF) { ++p; break; }
                    if (*p == 0xFE) { ++p; seq = true; continue; }
                    int n = utf8(p, end, cp);
                    if (!n) { ++p; continue; }
                    p += n;
                }
                if (!seq && cp < 256 && map[cp] < 0) map[cp] = int(g);
            }
        }
    }
    for (int c = 0; c < 256; ++c) {
        bool mapped = (c >= 32 && c <= 126) || c >= 160;
        int g = (mapped && map[c] >= 0) ? map[c] : (size_t(c) < nglyph ? c : 0);
        std::memcpy(out[c], glyphs + size_t(g) * charsize, FONT_H);
    }
    return true;
}
