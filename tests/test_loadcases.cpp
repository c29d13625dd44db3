// Small files made by hand that show how the readers treat what a header
// promises and what the file holds: files that end early say where, a
// column-major matrix cut short keeps its whole frames, and WAV samples
// whose width is not a whole number of bytes take their container from the
// block align.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "sound_files.h"
#include "testutil.h"

namespace {

[[maybe_unused]] const bool logging = log_capture("loadcases");

using LoadCases = FileTest;

std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A level-4 MAT matrix of 16-bit values, little-endian.
std::string mat16(int32_t rows, int32_t cols, const std::string& name, const std::vector<int16_t>& v) {
    std::string s = le32(30) + le32(static_cast<uint32_t>(rows)) + le32(static_cast<uint32_t>(cols)) + le32(0) +
                    le32(static_cast<uint32_t>(name.size() + 1)) + name + std::string(1, '\0');
    for (int16_t x : v) s += le16(x);
    return s;
}
// A WAV file of the given fmt fields and data bytes.
std::string wavfile(int nc, int bits, int align, uint32_t dsize, const std::string& data) {
    return "RIFF" + le32(static_cast<uint32_t>(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(nc) +
           le32(8000) + le32(8000u * align) + le16(align) + le16(bits) + "data" + le32(dsize) + data;
}

TEST_F(LoadCases, FilesShorterThanTheirHeaderSaySo) {
    std::string d16;
    for (int i = 0; i < 10; i++) d16 += le16(100 * i);
    std::string adf = std::string("CSRE40\0\0", 8) + le32(20) + std::string(4, '\0') + le16(1) + le16(16) + le16(0);
    float khz = 8.0f;
    uint32_t u;
    std::memcpy(&u, &khz, 4);
    adf += le32(u);
    adf += std::string(512 - adf.size(), '\0');
    struct sc {
        const char* what;
        std::string bytes;
        long nsamp;
        const char* msg;  // nullptr: no such message
    } cases[] = {
        {"WAV data size of 20 frames, 10 present", wavfile(1, 16, 2, 40, d16), 10, " File ends after 10 of 20 frames. "},
        {"AU data size of 20 frames, 10 present", ".snd" + be32(24) + be32(40) + be32(3) + be32(8000) + be32(1) + d16,
         10, " File ends after 10 of 20 frames. "},
        {"ADF of 20 frames, 10 present", adf + d16, 10, " File ends after 10 of 20 frames. "},
        {"WAV streamed (size all ones)", wavfile(1, 16, 2, 0xFFFFFFFFu, d16), 10, nullptr},
        {"AU of unknown size", ".snd" + be32(24) + be32(0xFFFFFFFFu) + be32(3) + be32(8000) + be32(1) + d16, 10, nullptr},
        {"WAV whole", wavfile(1, 16, 2, 20, d16), 10, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = path("short.bin");
        const std::vector<std::string> m = load_fresh(p, c.bytes);
        EXPECT_EQ(sig[aw].nsamp, c.nsamp);
        bool said = false;
        for (const auto& s : m) said |= s.find(" File ends after ") == 0;
        if (c.msg) {
            EXPECT_TRUE(has_msg(m, c.msg));
        } else {
            EXPECT_FALSE(said);
        }
    }
}

// An N x 3 matrix (channels as columns, one channel after the other) cut
// inside its third column keeps the frames all three channels hold; cut
// inside the second it holds none, and says so.
TEST_F(LoadCases, MatCutInsideColumnsKeepsWholeFrames) {
    std::vector<int16_t> cols;  // 10 frames: channel j of frame i is 100 j + i
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 10; i++) cols.push_back(static_cast<int16_t>(100 * j + i));
    std::string whole = mat16(10, 3, "x", cols);
    const size_t values = whole.size() - 60;  // where the values start
    struct cc {
        const char* what;
        size_t keep;  // values kept
        long nsamp;
    } cases[] = {{"cut after 26 values", 26, 6}, {"cut after 15 values", 15, 0}, {"whole", 30, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = path("cut.mat");
        const std::vector<std::string> m = load_fresh(p, whole.substr(0, values + 2 * c.keep));
        EXPECT_EQ(sig[aw].nsamp, c.nsamp);
        if (c.nsamp > 0) {
            EXPECT_EQ(sig[aw].nchan, 3);
            std::vector<int16_t> want;
            for (long i = 0; i < c.nsamp; i++)
                for (int j = 0; j < 3; j++) want.push_back(static_cast<int16_t>(100 * j + i));
            EXPECT_TRUE(samples(aw) == want);
        }
        if (c.nsamp < 10) {
            EXPECT_TRUE(has_msg(m, " File ends after " + std::to_string(c.nsamp) + " of 10 frames. "));
        }
    }
}

// Widths that are not whole bytes stand left-justified in the container
// that block align / channels gives: 12 bits in 3 bytes, 20 bits in 4.
TEST_F(LoadCases, WavContainerWidthFromBlockAlign) {
    struct wc {
        const char* what;
        int bits, width;
    } cases[] = {{"12 bits in 3 bytes", 12, 3}, {"20 bits in 4 bytes", 20, 4}, {"12 bits in 2 bytes", 12, 2}};
    const std::vector<int> top = {0x1230, -0x4560, 0x7ff0, -0x8000, 0x0010};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_start_enter();
        std::string data;
        for (int t : top) {
            // The 16 high bits of the container hold t; below them the
            // sample's remaining bits (set to show they are dropped), then
            // the zero padding.
            uint32_t v = static_cast<uint32_t>(t) << (8 * c.width - 16);
            if (c.width > 2) v |= 0x80u << (8 * c.width - 24);
            for (int b = 0; b < c.width; b++) data += static_cast<char>(v >> (8 * b));
        }
        std::string p = path("odd.wav");
        put_file(p, wavfile(1, c.bits, c.width, static_cast<uint32_t>(data.size()), data));
        loadfile(p.c_str(), 0);
        std::vector<int16_t> want(top.begin(), top.end());
        EXPECT_TRUE(samples(aw) == want);
    }
}

}  // namespace
