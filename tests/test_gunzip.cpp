// The editor's own gzip decoder against zlib: every kind of deflate block
// zlib writes, the optional header fields, several members, and damaged or
// cut-short data, which must be refused without reading out of bounds.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/gunzip.h"
#include "testutil.h"

namespace {

using bytes = std::vector<uint8_t>;

// Compresses in as one gzip member with zlib (level, strategy; with a file
// name, comment, extra field and header CRC when full_header).
bytes gzip_with_zlib(const bytes& in, int level, int strategy, bool full_header = false) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + 15, 9, strategy), Z_OK);
    gz_header h{};
    char name[] = "font.psf", comment[] = "a comment";
    unsigned char extra[] = {'A', 'B', 2, 0, 7, 9};
    if (full_header) {
        h.name = reinterpret_cast<Bytef*>(name);
        h.comment = reinterpret_cast<Bytef*>(comment);
        h.extra = extra;
        h.extra_len = sizeof extra;
        h.hcrc = 1;
        EXPECT_EQ(deflateSetHeader(&z, &h), Z_OK);
    }
    bytes out(deflateBound(&z, in.size()) + 64);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Data that exercises literals, short and long matches and far distances:
// text, runs, a deterministic noise, and a repeat of the text 20000 bytes on.
bytes sample(size_t n) {
    bytes b;
    uint32_t x = 12345;
    const std::string text = "the quick brown fox jumps over the lazy dog; ";
    while (b.size() < n) {
        const size_t part = b.size() / 997 % 4;
        if (part == 0) b.insert(b.end(), text.begin(), text.end());
        else if (part == 1) b.insert(b.end(), 300, uint8_t(b.size()));
        else if (part == 2)
            for (int i = 0; i < 500; ++i) b.push_back(uint8_t((x = x * 1103515245u + 12345u) >> 24));
        else if (b.size() > 20000) b.insert(b.end(), b.end() - 20000, b.end() - 20000 + 700);
        else b.push_back('z');
    }
    b.resize(n);
    return b;
}

TEST(Gunzip, AgreesWithZlibOnEveryBlockKind) {
    struct zcase {
        const char* what;
        int level, strategy;
        bool full_header;
    };
    const zcase cases[] = {
        {"stored", 0, Z_DEFAULT_STRATEGY, false}, {"fast", 1, Z_DEFAULT_STRATEGY, false},
        {"default", 6, Z_DEFAULT_STRATEGY, false}, {"best", 9, Z_DEFAULT_STRATEGY, false},
        {"fixed codes", 6, Z_FIXED, false},       {"Huffman only", 6, Z_HUFFMAN_ONLY, false},
        {"runs", 6, Z_RLE, false},                {"filtered", 6, Z_FILTERED, false},
        {"every header field", 6, Z_DEFAULT_STRATEGY, true},
    };
    for (size_t n : {size_t(0), size_t(1), size_t(300), size_t(70000), size_t(200000)}) {
        const bytes in = sample(n);
        for (const zcase& c : cases) {
            const bytes gz = gzip_with_zlib(in, c.level, c.strategy, c.full_header);
            bytes out;
            std::string err;
            ASSERT_TRUE(gunzip(gz.data(), gz.size(), 1 << 20, out, err)) << c.what << " " << n << ": " << err;
            EXPECT_TRUE(out == in) << c.what << " " << n;
        }
    }
}

TEST(Gunzip, MembersFollowOneAnotherAndTrailingBytesAreIgnored) {
    const bytes a = sample(5000), b = sample(300);
    bytes gz = gzip_with_zlib(a, 9, Z_DEFAULT_STRATEGY);
    const bytes gb = gzip_with_zlib(b, 0, Z_DEFAULT_STRATEGY, true);
    gz.insert(gz.end(), gb.begin(), gb.end());
    bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    bytes out;
    std::string err;
    ASSERT_TRUE(gunzip(gz.data(), gz.size(), 1 << 20, out, err)) << err;
    EXPECT_TRUE(out == both);
    gz.insert(gz.end(), {0, 0, 0, 'x', 'y'});
    ASSERT_TRUE(gunzip(gz.data(), gz.size(), 1 << 20, out, err)) << err;
    EXPECT_TRUE(out == both);
}

TEST(Gunzip, DamagedOrCutShortDataIsRefused) {
    const bytes in = sample(3000);
    const bytes good = gzip_with_zlib(in, 6, Z_DEFAULT_STRATEGY, true);
    bytes out;
    std::string err;
    // Every cut: none decodes (the check at the end is always missing).
    for (size_t k = 0; k < good.size(); ++k) {
        err.clear();
        EXPECT_FALSE(gunzip(good.data(), k, 1 << 20, out, err)) << "cut at " << k;
        EXPECT_FALSE(err.empty()) << "cut at " << k;
    }
    struct badcase {
        const char* what;
        size_t at;  // the byte changed, counted from the start or from the end
        bool from_end;
        uint8_t xor_mask;
        const char* reason;  // a part of the reason given
    };
    const badcase bad[] = {
        {"magic", 1, false, 0x01, "not gzip"},
        {"method", 2, false, 0x01, "not one this reader knows"},
        {"reserved flag", 3, false, 0x80, "not one this reader knows"},
        {"a data byte", 400, false, 0x10, ""},
        {"CRC", 8, true, 0x01, "check does not match"},
        {"length", 1, true, 0x01, "check does not match"},
    };
    for (const badcase& b : bad) {
        bytes d = good;
        d[b.from_end ? d.size() - b.at : b.at] ^= b.xor_mask;
        err.clear();
        EXPECT_FALSE(gunzip(d.data(), d.size(), 1 << 20, out, err)) << b.what;
        EXPECT_FALSE(err.empty()) << b.what;
        EXPECT_NE(err.find(b.reason), std::string::npos) << b.what << ": " << err;
    }
    // A block of the reserved type 3, right after a plain header.
    const bytes type3 = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(gunzip(type3.data(), type3.size(), 1 << 20, out, err));
    EXPECT_EQ(err, "the compressed data is damaged");
    // A distance before the start of the output: a fixed block whose first
    // code is a match.  Fixed code 257 (length 3) is 0000001, distance code
    // 0 is 00000: bits 1 (last), 10 (fixed), then the codes.
    const bytes far = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0x03, 0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(gunzip(far.data(), far.size(), 1 << 20, out, err));
    EXPECT_EQ(err, "the compressed data is damaged");  // refused before the check at the end
    // Output beyond the limit is refused, not truncated.
    EXPECT_FALSE(gunzip(good.data(), good.size(), in.size() - 1, out, err));
    EXPECT_NE(err.find("larger"), std::string::npos) << err;
    EXPECT_TRUE(gunzip(good.data(), good.size(), in.size(), out, err)) << err;
    // Plain data is not gzip.
    const bytes plain = {'P', 'S', 'F'};
    EXPECT_FALSE(is_gzip(plain.data(), plain.size()));
    EXPECT_FALSE(gunzip(plain.data(), plain.size(), 1 << 20, out, err));
}

// The console font read compressed gives the same glyphs as the same font
// decompressed by zlib and read plain.
TEST(Gunzip, CompressedFontGivesTheGlyphsOfThePlainOne) {
    const char* path = "/usr/share/consolefonts/Lat15-VGA14.psf.gz";
    gzFile f = gzopen(path, "rb");
    ASSERT_NE(f, nullptr) << path;
    std::string plain;
    char chunk[4096];
    for (int n; (n = gzread(f, chunk, sizeof chunk)) > 0;) plain.append(chunk, size_t(n));
    gzclose(f);
    ASSERT_GT(plain.size(), 256u * FONT_H);
    const std::string plain_path = temp_dir("gunzip") + "/font.psf";
    std::FILE* o = std::fopen(plain_path.c_str(), "wb");
    ASSERT_NE(o, nullptr);
    std::fwrite(plain.data(), 1, plain.size(), o);
    std::fclose(o);
    fontglyphs a{}, b{};
    std::string err;
    ASSERT_TRUE(font_load(path, a, err)) << err;
    ASSERT_TRUE(font_load(plain_path.c_str(), b, err)) << err;
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
