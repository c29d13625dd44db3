// gzip members and the deflate format they hold; see gunzip.h.  Huffman
// codes of up to FAST bits (nearly all of them) are decoded by one table
// look-up; longer ones a bit at a time from the counts of each code length
// (canonical codes).
#include "platform/gunzip.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

// The CRC-32 of gzip (reflected polynomial 0xEDB88320), eight bytes a
// step ("slicing by eight": table k gives a byte's effect k bytes on),
// built at compile time.
constexpr std::array<std::array<uint32_t, 256>, 8> crc_tables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
    return t;
}();

uint32_t crc32_of(const uint8_t* p, size_t n) {
    const auto& t = crc_tables;
    uint32_t c = 0xFFFFFFFFu;
    for (; n >= 8; p += 8, n -= 8) {
        const uint32_t a = c ^ (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        c = t[7][a & 0xFF] ^ t[6][a >> 8 & 0xFF] ^ t[5][a >> 16 & 0xFF] ^ t[4][a >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^
            t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; ++p, --n) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A 64-bit word as read from little-endian bytes.
uint64_t le64(uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(w);
    return w;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The input as a stream of bits, lowest bit of each byte first.  Up to 32
// bits can be looked at before they are taken.  Beyond the end of the input
// it holds zeros (`pad` of its bits); taking any of them sets `over`, which
// the caller checks.
struct bitin {
    const uint8_t* p;
    size_t n, pos;
    uint64_t buf = 0;
    int cnt = 0;  // bits held in buf
    int pad = 0;  // of those, the zeros beyond the end (always the top ones)
    bool over = false;

    uint32_t peek(int k) {
        if (cnt < k && cnt <= 56 - 8 && n - pos >= 8) {
            // Whole bytes up to 56 bits at once, while eight are left.
            uint64_t w;
            std::memcpy(&w, p + pos, 8);
            w = le64(w);
            const int take = (63 - cnt) / 8;
            buf |= (w & ((uint64_t(1) << (8 * take)) - 1)) << cnt;
            pos += size_t(take);
            cnt += 8 * take;
        }
        while (cnt < k) {
            uint64_t b = 0;
            if (pos < n) b = p[pos++];
            else pad += 8;
            buf |= b << cnt;
            cnt += 8;
        }
        return uint32_t(buf & ((uint64_t(1) << k) - 1));
    }
    void drop(int k) {
        buf >>= k;
        cnt -= k;
        if (cnt < pad) over = true;
    }
    uint32_t bits(int k) {
        const uint32_t v = peek(k);
        drop(k);
        return v;
    }
    // Drops the rest of a started byte and hands the whole bytes held back
    // to the input: pos is then the next byte not taken (a stored block and
    // the end of a stream are on a byte).
    void align() {
        const int real = cnt - pad;
        if (real < 0) over = true;
        else pos -= size_t(real / 8);
        buf = 0, cnt = 0, pad = 0;
    }
};

constexpr int MAXBITS = 15;
constexpr int FAST = 9;  // codes up to this long are decoded by one look-up

// A canonical Huffman code: how many codes of each length, the symbols in
// code order, and for the codes of up to FAST bits, indexed by the next
// FAST bits of the input, the symbol and its length (symbol << 4 | length;
// 0 for a longer code).
struct huffman {
    uint16_t count[MAXBITS + 1];
    uint16_t symbol[288];
    uint16_t fast[1 << FAST];
};

// Builds h from the code lengths of n symbols.  False when the lengths
// over-subscribe the code, or leave it incomplete while giving more than
// one code (one lone code is allowed, as deflate streams may carry one).
bool build(huffman& h, const uint8_t* length, int n) {
    for (uint16_t& c : h.count) c = 0;
    for (int s = 0; s < n; ++s) h.count[length[s]]++;
    int left = 1;
    for (int len = 1; len <= MAXBITS; ++len) {
        left = (left << 1) - h.count[len];
        if (left < 0) return false;
    }
    uint16_t offs[MAXBITS + 1];
    offs[1] = 0;
    for (int len = 1; len < MAXBITS; ++len) offs[len + 1] = uint16_t(offs[len] + h.count[len]);
    for (int s = 0; s < n; ++s)
        if (length[s] != 0) h.symbol[offs[length[s]]++] = uint16_t(s);
    // The canonical codes in order: each length's first code follows the
    // last of the length before, shifted.  The input holds a code's first
    // bit lowest, so its table index is the code with its bits reversed.
    for (uint16_t& f : h.fast) f = 0;
    int code = 0, index = 0;
    for (int len = 1; len <= FAST; ++len) {
        for (int i = 0; i < h.count[len]; ++i, ++code, ++index) {
            int rev = 0;
            for (int b = 0; b < len; ++b) rev |= (code >> b & 1) << (len - 1 - b);
            for (int at = rev; at < (1 << FAST); at += 1 << len)
                h.fast[at] = uint16_t(h.symbol[index] << 4 | len);
        }
        code <<= 1;
    }
    return left == 0 || n - h.count[0] <= 1;
}

// The next symbol of code h, -1 when the bits are no code of it.
int decode(bitin& in, const huffman& h) {
    const uint16_t e = h.fast[in.peek(FAST)];
    if (e != 0) {
        in.drop(e & 15);
        return e >> 4;
    }
    // A code longer than FAST bits (or none): bit by bit, from the first.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= MAXBITS; ++len) {
        code |= int(in.bits(1));
        const int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

constexpr uint16_t len_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// One member's deflate stream, appended to out; start is where the member's
// output begins (no distance reaches before it).
struct inflater {
    bitin& in;
    std::vector<uint8_t>& out;
    size_t start, max;
    const char* why = nullptr;

    bool fail(const char* w) {
        why = w;
        return false;
    }

    bool stored() {
        in.align();
        if (in.over || in.n - in.pos < 4) return fail("the compressed data is cut short");
        const uint8_t* p = in.p + in.pos;
        const unsigned len = p[0] | p[1] << 8, nlen = p[2] | p[3] << 8;
        if ((len ^ 0xFFFF) != nlen) return fail("a stored block's length is damaged");
        in.pos += 4;
        if (in.n - in.pos < len) return fail("the compressed data is cut short");
        if (out.size() + len > max) return fail("it is larger than a file read here can be");
        out.insert(out.end(), in.p + in.pos, in.p + in.pos + len);
        in.pos += len;
        return true;
    }

    bool codes(const huffman& lit, const huffman& dist) {
        for (;;) {
            const int sym = decode(in, lit);
            if (in.over) return fail("the compressed data is cut short");
            if (sym < 0) return fail("the compressed data is damaged");
            if (sym < 256) {
                if (out.size() >= max) return fail("it is larger than a file read here can be");
                out.push_back(uint8_t(sym));
                continue;
            }
            if (sym == 256) return true;
            const int ls = sym - 257;
            if (ls >= 29) return fail("the compressed data is damaged");
            const size_t len = len_base[ls] + in.bits(len_extra[ls]);
            const int ds = decode(in, dist);
            if (ds < 0 || ds >= 30) return fail("the compressed data is damaged");
            const size_t d = dist_base[ds] + in.bits(dist_extra[ds]);
            if (in.over) return fail("the compressed data is cut short");
            if (d > out.size() - start) return fail("the compressed data is damaged");
            if (out.size() + len > max) return fail("it is larger than a file read here can be");
            // Byte by byte: the copy may overlap what it writes.
            const size_t at = out.size();
            out.resize(at + len);
            uint8_t* const o = out.data() + at;
            const uint8_t* const from = o - d;
            for (size_t i = 0; i < len; ++i) o[i] = from[i];
        }
    }

    bool fixed() {
        uint8_t l[288 + 30];
        for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        for (int s = 0; s < 30; ++s) l[288 + s] = 5;
        huffman lit, dist;
        build(lit, l, 288);
        build(dist, l + 288, 30);
        return codes(lit, dist);
    }

    bool dynamic() {
        const int nlen = int(in.bits(5)) + 257, ndist = int(in.bits(5)) + 1, ncode = int(in.bits(4)) + 4;
        if (nlen > 286 || ndist > 30) return fail("the compressed data is damaged");
        static constexpr uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        uint8_t l[286 + 30] = {};
        for (int i = 0; i < ncode; ++i) l[order[i]] = uint8_t(in.bits(3));
        huffman lens, lit, dist;
        // The code of the code lengths must be complete.
        if (!build(lens, l, 19) || lens.count[0] == 19) return fail("the compressed data is damaged");
        for (int i = 0; i < 19; ++i) l[i] = 0;
        int i = 0;
        while (i < nlen + ndist) {
            const int sym = decode(in, lens);
            if (in.over) return fail("the compressed data is cut short");
            if (sym < 0) return fail("the compressed data is damaged");
            if (sym < 16) {
                l[i++] = uint8_t(sym);
                continue;
            }
            uint8_t v = 0;
            int rep;
            if (sym == 16) {
                if (i == 0) return fail("the compressed data is damaged");
                v = l[i - 1];
                rep = 3 + int(in.bits(2));
            } else if (sym == 17) {
                rep = 3 + int(in.bits(3));
            } else {
                rep = 11 + int(in.bits(7));
            }
            if (i + rep > nlen + ndist) return fail("the compressed data is damaged");
            while (rep--) l[i++] = v;
        }
        if (l[256] == 0) return fail("the compressed data is damaged");  // no end-of-block code
        if (!build(lit, l, nlen) || !build(dist, l + nlen, ndist)) return fail("the compressed data is damaged");
        return codes(lit, dist);
    }

    bool run() {
        for (;;) {
            const bool last = in.bits(1);
            const uint32_t type = in.bits(2);
            if (in.over) return fail("the compressed data is cut short");
            bool ok = type == 0 ? stored() : type == 1 ? fixed() : type == 2 ? dynamic()
                                                                             : fail("the compressed data is damaged");
            if (!ok) return false;
            if (last) return true;
        }
    }
};

// Skips a zero-ended field of the header at pos; false when it has no end.
bool skip_zstring(const uint8_t* p, size_t n, size_t& pos) {
    while (pos < n && p[pos] != 0) ++pos;
    if (pos >= n) return false;
    ++pos;
    return true;
}

}  // namespace

bool is_gzip(const uint8_t* data, size_t n) { return n >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

bool gunzip(const uint8_t* data, size_t n, size_t max, std::vector<uint8_t>& out, std::string& err) {
    out.clear();
    size_t pos = 0;
    bool first = true;
    while (first || (pos < n && is_gzip(data + pos, n - pos))) {
        first = false;
        const uint8_t* h = data + pos;
        if (n - pos < 10 || !is_gzip(h, n - pos)) {
            err = "it is not gzip data";
            return false;
        }
        const uint8_t flags = h[3];
        if (h[2] != 8 || (flags & 0xE0) != 0) {
            err = "its gzip header is not one this reader knows";
            return false;
        }
        pos += 10;
        bool ok = true;
        if (flags & 4) {  // extra field: its length, then the bytes
            ok = n - pos >= 2 && n - pos - 2 >= size_t(data[pos] | data[pos + 1] << 8);
            if (ok) pos += 2 + size_t(data[pos] | data[pos + 1] << 8);
        }
        if (ok && (flags & 8)) ok = skip_zstring(data, n, pos);   // file name
        if (ok && (flags & 16)) ok = skip_zstring(data, n, pos);  // comment
        if (ok && (flags & 2)) {                                   // header CRC
            ok = n - pos >= 2;
            pos += 2;
        }
        if (!ok) {
            err = "its gzip header is cut short";
            return false;
        }
        // The length the trailer gives (untrusted: only a hint, within max)
        // saves growing the output step by step.
        if (out.empty() && n - pos >= 8) out.reserve(std::min<size_t>(max, le32(data + n - 4)));
        bitin in{data, n, pos};
        inflater z{in, out, out.size(), max};
        if (!z.run()) {
            err = z.why;
            return false;
        }
        in.align();  // the stream ends on a byte: any bits left of it are padding
        if (in.over) {
            err = "the compressed data is cut short";
            return false;
        }
        pos = in.pos;
        if (n - pos < 8) {
            err = "the compressed data is cut short";
            return false;
        }
        const size_t len = out.size() - z.start;
        if (le32(data + pos) != crc32_of(out.data() + z.start, len) || le32(data + pos + 4) != uint32_t(len)) {
            err = "its check does not match the data";
            return false;
        }
        pos += 8;
    }
    return true;
}
