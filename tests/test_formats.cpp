// Sampled-data formats: round trips through every writer and reader, the
// exact bytes of each header, the readers' rules on files made by hand, and
// bad or malicious headers (each gives its message, leaves the window empty
// and ends).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "audio/rap.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "files/savefile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "testutil.h"

namespace {

// The messages of a test are read back from the log.
[[maybe_unused]] const bool logging = log_capture("formats");

// Little-endian and big-endian byte builders.
void le16(std::string& s, int v) {
    // Masking the int keeps the low byte of its two's complement form, so negative values need no
    // special case: -3 is stored as fd ff.
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
// Takes an unsigned value so that the shifts are well defined. Callers cast signed fields first,
// and a negative number keeps its bit pattern: -8 becomes f8 ff ff ff.
void le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; i++) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
// The same four bytes as le32() in the reverse order, the highest byte first.
void be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; i--) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
// Copies the double as the machine holds it, so the result is little-endian only where the host
// is. The byte order is not converted here, unlike in le16() and le32().
void led(std::string& s, double d) {
    char b[8];
    std::memcpy(b, &d, 8);
    s.append(b, 8);
}
// Both bytes pass through uint8_t before they are joined, since a plain char may be negative and
// its sign bits would spill over the other byte. Bytes 00 83 give 0x8300, which reads as -32000.
// The offset is not checked, so tests assert the size of the string first.
int16_t at16(const std::string& s, size_t o) {
    return static_cast<int16_t>(static_cast<uint8_t>(s[o]) | static_cast<uint8_t>(s[o + 1]) << 8);
}
// Collects the bytes in an unsigned value and turns it signed at the end, so that a top byte of
// 0x80 or more does not overflow a signed shift.
int32_t at32(const std::string& s, size_t o) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[o + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

// A loud stereo test signal (so it scans as 16-bit signed).
std::vector<int16_t> ramp(long frames, int nc) {
    // Values are interleaved: frame i of channel j is (i * 997 + j * 12345) % 60000 - 30000, which
    // stays within -30000..29999. Frame 0 of a stereo ramp is -30000, -17655. The channels differ
    // from each other, so swapped or merged channels show up in a comparison.
    std::vector<int16_t> v;
    for (long i = 0; i < frames; i++)
        for (int j = 0; j < nc; j++) v.push_back(static_cast<int16_t>((i * 997 + j * 12345) % 60000 - 30000));
    return v;
}

// A fresh program whose waits for a key are answered by Enter once the
// script (if any) is used up.
void start() {
    // Tests with several cases call this again for each case, so that a signal or setting left by
    // the case before cannot make the next one pass.
    fresh_start();
    // The plus sign turns the lambda into a plain function pointer. With this answer in place, a
    // load that asks a question, such as the one for a token number, gets Enter and goes on
    // instead of waiting for a user.
    script_on_end(+[] { return int(K_ENTER); });
}

// Fixture shared by the tests below. It gives each test a fresh program state and a directory for
// its files, and path() builds the file names within it.
class Formats : public ::testing::Test {
protected:
    std::string dir;
    // The last step throws away the messages logged so far, so that the first new_msgs() of a test
    // returns what the test itself caused.
    void SetUp() override {
        start();
        dir = temp_dir("formats");
        new_msgs();
    }
    // Joins the name to the directory without creating anything. The result is a temporary string,
    // so callers keep it in a variable while they use its c_str() more than once.
    std::string path(const char* name) const { return dir + "/" + name; }
};

using writer = int (*)(sigrec&, int, const char*, long, long);

// ---------------------------------------------------------------- round trips

TEST_F(Formats, RoundTripThroughEveryByteFormat) {
    // One row per format that can be recognised from its own bytes. The type is what
    // guess_file_type() must find and also what the window must record after loading.
    struct rt {
        const char* name;
        writer w;
        int type;
    } cases[] = {
        {"s.ils", savefile_ils, FT_ILS}, {"s.snd", savefile_snd, FT_SND}, {"s.mat", savefile_mat, FT_MAT},
        {"s.wav", savefile_wav, FT_WAV}, {"s.adf", savefile_adf, FT_ADF},
    };
    // One channel, two channels and an odd number above two, so that a reader or writer that mixes
    // up frames and values fails.
    for (int nc : {1, 2, 5}) {
        std::vector<int16_t> v = ramp(1000, nc);
        // Frame 100 starts at value 100 * nc because the channels are interleaved. The end is
        // exclusive, as in the writers: 100 to 900 is 800 frames, or 4000 values with 5 channels.
        std::vector<int16_t> seg(v.begin() + 100 * nc, v.begin() + 900 * nc);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " nc=" + std::to_string(nc));
            start();
            put_signal(aw, v, nc, 16000);
            std::string p = path(c.name);
            // A part from the middle is saved, so a writer that ignores its start or end argument
            // cannot pass.
            ASSERT_EQ(c.w(sig[aw], aw, p.c_str(), 100, 900), 1);
            EXPECT_EQ(guess_file_type(p.c_str()), c.type);
            // Loads into the same window that was just saved. The 1000 frames it held must give
            // way to the 800 of the file.
            loadfile(p.c_str(), 0);
            EXPECT_EQ(sig[aw].nsamp, 800);
            EXPECT_EQ(sig[aw].nchan, nc);
            EXPECT_EQ(sig[aw].adrate, 16000);
            EXPECT_EQ(sig[aw].darate, 16000);
            EXPECT_EQ(sig[aw].ftype, c.type);
            EXPECT_TRUE(samples(aw) == seg);
        }
    }
}

// Without a header neither the channel count nor the rate survives: the stereo values come back as
// one channel at the default rate.
TEST_F(Formats, HeaderlessWritesBareSamplesAndReadsThemAsOneChannel) {
    std::vector<int16_t> v = ramp(300, 2);
    put_signal(aw, v, 2, 8000);
    std::string p = path("x.raw");
    // Frames 10 to 110 are 100 stereo frames, hence 200 values and 400 bytes, starting at value 20
    // of the ramp.
    ASSERT_EQ(savefile_noh(sig[aw], aw, p.c_str(), 10, 110), 1);
    std::string bytes = read_file(p);
    ASSERT_EQ(bytes.size(), 400u);
    for (size_t i = 0; i < 200; i++) EXPECT_EQ(at16(bytes, 2 * i), v[20 + i]);
    // Read back with custom settings: 4 bytes skipped at each end, swapped.
    data_type = DT_S16;
    // These settings are globals that the headerless reader takes in place of a header, so they
    // must be set before the load.
    byte_swap = 1;
    cust_head = 4;
    cust_tail = 4;
    // The type is passed explicitly, since bare samples carry nothing to recognise them by.
    load_into(aw, FT_NOH, p.c_str());
    // Of the 400 bytes, 4 are dropped at the front and 4 at the end: 392 bytes make 196 values of
    // one channel.
    ASSERT_EQ(sig[aw].nsamp, 196);
    EXPECT_EQ(sig[aw].nchan, 1);
    EXPECT_EQ(sig[aw].adrate, def_rate);
    for (int i = 0; i < 196; i++) {
        // The 4 skipped bytes are two values, so the first one read is v[20 + 2]. The unsigned
        // type keeps the right shift from dragging the sign bit into the low byte of the swapped
        // value.
        uint16_t u = static_cast<uint16_t>(v[22 + i]);
        EXPECT_EQ(sig[aw].data[i], static_cast<int16_t>((u >> 8) | (u << 8)));
    }
}

// ---------------------------------------------------------------- ILS

TEST_F(Formats, IlsHeaderHoldsTheRecordImage) {
    // Compares the saved header field by field with the window's record. The record is filled with
    // values that differ from one another, so that a field written at the wrong offset is noticed.
    put_signal(aw, ramp(1000, 2), 2, 16000);
    sigrec& s = sig[aw];
    setname(s, "speech/vowel.ils");
    s.ctime = 123456789;
    // Differs from the sampling rate of 16000 on purpose: the header holds both rates, at bytes
    // 196 and 200.
    s.darate = 15000;
    s.tmag = 7;
    s.kind = 0;
    // The record says WAV although the file is written as ILS. Byte 332 must hold the type from
    // the record, not that of the file being written.
    s.ftype = FT_WAV;
    s.dtype = DT_S16;
    // The first 26 marks are set to -1, the value that stands for no mark, and any others to 0.
    // Two of them then get real positions.
    for (int i = 0; i < NMARK; i++) s.mark[i] = i < 26 ? -1 : 0;
    s.mark[0] = 150;
    s.mark[3] = 950;
    std::string p = path("h.ils");
    ASSERT_EQ(savefile_ils(sig[aw], aw, p.c_str(), 0, 1000), 1);
    std::string h = read_file(p);
    // 1000 stereo frames are 2000 values or 4000 bytes, after a header of one 512-byte block.
    ASSERT_EQ(h.size(), 512u + 4000u);
    // The count is in blocks of 256 values, rounded up: 1999 / 256 is 7, plus 1 gives 8.
    EXPECT_EQ(at16(h, 10), 8);  // (2000 - 1) / 256 + 1
    EXPECT_EQ(at16(h, 114), 0);
    EXPECT_EQ(at16(h, 116), 2);
    EXPECT_EQ(at16(h, 120), 0);
    EXPECT_EQ(at16(h, 122), 16000);
    // The files made by hand below carry this same word, as bytes 00 83 at offset 124.
    EXPECT_EQ(at16(h, 124), -32000);
    // This word differs between the two kinds of ILS file used here: 32149 for sampled data, 11111
    // in token_file().
    EXPECT_EQ(at16(h, 126), 32149);
    // The key that tells the reader that the extra fields after it are present. IlsRateCoding
    // overwrites its first letter to make the reader fall back on the coded rate.
    EXPECT_EQ(h.substr(128, 6), std::string("ZELT_\0", 6));
    // The name field has 40 bytes: 16 for the name and 24 zeros behind it.
    EXPECT_EQ(h.substr(134, 40), std::string("speech/vowel.ils") + std::string(24, '\0'));
    EXPECT_EQ(at16(h, 174), 7);
    EXPECT_EQ(at16(h, 176), s.smin);
    EXPECT_EQ(at16(h, 178), s.smax);
    EXPECT_EQ(h.substr(180, 8), std::string(8, '\0'));
    // Counts values over both channels, not frames: 1000 * 2.
    EXPECT_EQ(at32(h, 188), 2000);
    EXPECT_EQ(at32(h, 192), 123456789);
    EXPECT_EQ(at32(h, 196), 16000);
    EXPECT_EQ(at32(h, 200), 15000);
    // The marks are 32-bit numbers starting at byte 204, so mark n lies at 204 + 4 * n, and mark 3
    // at byte 216.
    EXPECT_EQ(at32(h, 204), 150);
    EXPECT_EQ(at32(h, 204 + 4 * 3), 950);
    EXPECT_EQ(at32(h, 204 + 4 * 4), -1);
    EXPECT_EQ(static_cast<uint8_t>(h[332]), FT_WAV);
    EXPECT_EQ(static_cast<uint8_t>(h[333]), DT_S16);
    EXPECT_EQ(h[336], 0);
    EXPECT_EQ(h[337], 2);
    // Bytes between the fields, at the borders of the header and in its tail must be zero, so that
    // nothing uninitialised reaches the file.
    for (size_t i : {0, 5, 12, 100, 113, 118, 119, 335, 338, 339, 340, 400, 511})
        EXPECT_EQ(h[i], 0) << "byte " << i;
    EXPECT_EQ(at16(h, 512), sig[aw].data[0]);
}

// A mark is stored as it stands in the window, without subtracting the start of the saved part:
// 700 comes back as 700 although the part began at frame 100. The reader then drops marks beyond
// the 800 frames it loaded.
TEST_F(Formats, IlsSegmentReloadsWithRatesKindAndOnlyMarksInside) {
    put_signal(aw, ramp(1000, 2), 2, 16000);
    sigrec& s = sig[aw];
    s.darate = 12000;
    s.ctime = 42;
    s.mark[0] = 700;   // inside the reloaded 800 frames
    s.mark[1] = 950;   // beyond them: must not survive the reload
    std::string p = path("seg.ils");
    ASSERT_EQ(savefile_ils(sig[aw], aw, p.c_str(), 100, 900), 1);
    loadfile(p.c_str(), 0);
    ASSERT_EQ(sig[aw].nsamp, 800);
    EXPECT_EQ(sig[aw].nchan, 2);
    EXPECT_EQ(sig[aw].adrate, 16000);
    EXPECT_EQ(sig[aw].darate, 12000);
    EXPECT_EQ(sig[aw].ctime, 42);
    EXPECT_EQ(sig[aw].mark[0], 700);
    EXPECT_EQ(sig[aw].mark[1], -1);
    EXPECT_TRUE(has_msg(new_msgs(), " Loading (ILS) file " + p + " ... "));
}

// The older header fields hold the rate as r * 10^k, with r in a signed 16-bit word. The test
// checks what the writer stores there and what the reader makes of it.
TEST_F(Formats, IlsRateCoding) {
    // Written rate -> (k, r) in the header; read back from a file whose key
    // is removed, so the coded rate is used.
    struct rc {
        // 44100 does not fit in 16 signed bits, so it becomes 4410 * 10. 44105 loses its last
        // digit and returns as 44100. 400000 needs k = 2, because 40000 is still above 32767.
        int rate, k, r, back;
    } cases[] = {
        {8000, 0, 8000, 8000},   {32000, 0, 32000, 32000}, {44100, 1, 4410, 44100},
        {44105, 1, 4410, 44100}, {400000, 2, 4000, 400000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        start();
        put_signal(aw, ramp(10, 1), 1, c.rate);
        std::string p = path("r.ils");
        ASSERT_EQ(savefile_ils(sig[aw], aw, p.c_str(), 0, 10), 1);
        std::string h = read_file(p);
        EXPECT_EQ(at16(h, 120), c.k);
        EXPECT_EQ(at16(h, 122), c.r);
        // Spoils the key, so that the exact 32-bit rate at byte 196 is not used. With the key
        // intact, 44105 would not show the loss of its last digit.
        h[128] = 'X';
        put_file(p, h);
        loadfile(p.c_str(), 0);
        EXPECT_EQ(sig[aw].adrate, c.back);
        EXPECT_EQ(sig[aw].darate, c.back);
    }
    // Header words from other programs: k outside 1..5 means r itself; a
    // product beyond 32 bits is clamped.
    struct kr {
        // In the last row 32767 * 10^5 is 3276700000, more than the 2147483647 an int32_t can
        // hold, so the reader must stop at INT32_MAX. The rows with k of 0, 7 and -2 all give r
        // itself.
        int r, k;
        int32_t rate;
    } coded[] = {{1, 4, 10000}, {1, 0, 1}, {1, 7, 1}, {1, -2, 1}, {32767, 5, INT32_MAX}};
    for (const auto& c : coded) {
        SCOPED_TRACE(std::to_string(c.r) + "e" + std::to_string(c.k));
        std::string h(512, '\0');
        // Sets the block count to 1. The length is given explicitly here and below because the
        // literal contains zero bytes, which would otherwise end it early.
        h.replace(10, 2, "\x01\x00", 2);
        // Masking both halves of k also writes negative values correctly: -2 becomes fe ff.
        h[120] = static_cast<char>(c.k & 0xff);
        h[121] = static_cast<char>((c.k >> 8) & 0xff);
        h[122] = static_cast<char>(c.r & 0xff);
        h[123] = static_cast<char>(c.r >> 8);
        h.replace(124, 2, "\x00\x83", 2);  // -32000
        // 20 bytes are 10 samples: the channel word at byte 116 is left at 0 and the reader takes
        // that as one channel.
        h += std::string(20, '\x05');
        std::string p = path("k.ils");
        put_file(p, h);
        loadfile(p.c_str(), 0);
        EXPECT_EQ(sig[aw].adrate, c.rate);
        EXPECT_EQ(sig[aw].nsamp, 10);
    }
    // Rate 0 is written as r 0, and such a file is no longer an ILS file.
    start();
    // The writer accepts a rate of 0, but the detection does not take such a header for ILS, so
    // the file cannot be expected to reload as one.
    put_signal(aw, ramp(10, 1), 1, 0);
    std::string p = path("z.ils");
    ASSERT_EQ(savefile_ils(sig[aw], aw, p.c_str(), 0, 10), 1);
    EXPECT_EQ(at16(read_file(p), 122), 0);
    EXPECT_NE(guess_file_type(p.c_str()), FT_ILS);
}

// Fills the window to MAXFRAMES and checks that size fields neither overflow nor make the reader
// cut the signal short.
TEST_F(Formats, LargestSignalsReloadWhole) {
    // ILS: the block count is clamped so that the file stays detectable.
    put_signal(aw, std::vector<int16_t>(static_cast<size_t>(MAXFRAMES) * 8, 1000), 8, 10000);
    std::string p = path("big.ils");
    ASSERT_EQ(savefile_ils(sig[aw], aw, p.c_str(), 0, MAXFRAMES), 1);
    std::string h = read_file(p);
    // The block count is a signed 16-bit word. The true count would be larger, so the writer
    // stores the highest value that is still positive, and the reader must not take it as the
    // length of the signal.
    EXPECT_EQ(at16(h, 10), 32767);
    EXPECT_EQ(guess_file_type(p.c_str()), FT_ILS);
    new_msgs();
    loadfile(p.c_str(), 0);
    EXPECT_EQ(sig[aw].nsamp, MAXFRAMES);
    EXPECT_EQ(sig[aw].nchan, 8);
    // A reader that trusted the clamped count would report a truncation, so the absence of that
    // message matters as much as the frame count.
    for (const auto& m : new_msgs()) EXPECT_EQ(m.find("Truncating"), std::string::npos) << m;

    // The same for SND: its size field counts values, not frames.
    start();
    // Two channels are enough here: a reader that took the count of values for frames would expect
    // twice MAXFRAMES.
    put_signal(aw, std::vector<int16_t>(static_cast<size_t>(MAXFRAMES) * 2, -1000), 2, 10000);
    p = path("big.snd");
    ASSERT_EQ(savefile_snd(sig[aw], aw, p.c_str(), 0, MAXFRAMES), 1);
    new_msgs();
    loadfile(p.c_str(), 0);
    EXPECT_EQ(sig[aw].nsamp, MAXFRAMES);
    EXPECT_EQ(sig[aw].nchan, 2);
    for (const auto& m : new_msgs()) EXPECT_EQ(m.find("Truncating"), std::string::npos) << m;
}

// A token file of 12 tokens of 4000 values; value i of token t is t*100 + i%50.
std::string token_file(int ntok, int step) {
    // Builds the header, the tokens one after another, zeros up to a block border, and a last
    // block of 512 bytes that starts with the token count and the values per token.
    std::string h(512, '\0');
    // A step of zero or less gives no values instead of a negative size for the resize below.
    long values = static_cast<long>(ntok) * (step > 0 ? step : 0);
    // Bytes rounded up to whole blocks. 12 tokens of 4000 values are 96000 bytes, or 187.5 blocks,
    // so the count is 188.
    int blocks = static_cast<int>((values * 2 + 511) / 512);
    h[10] = static_cast<char>(blocks & 0xff);
    h[11] = static_cast<char>(blocks >> 8);
    h[116] = 1;
    h.replace(122, 2, "\x10\x27", 2);  // 10000
    h.replace(124, 2, "\x00\x83", 2);
    // This word marks the file as one of tokens; IlsHeaderHoldsTheRecordImage shows 32149 here for
    // plain sampled data.
    h.replace(126, 2, "\x67\x2b", 2);  // 11111
    for (int t = 1; t <= ntok; t++)
        for (int i = 0; i < step; i++) le16(h, t * 100 + i % 50);
    // One header block plus the data blocks. The padding matters: the token block must begin on
    // the border that the block count in the header points to.
    h.resize(static_cast<size_t>(blocks + 1) * 512, '\0');
    std::string tb;
    le16(tb, ntok);
    le16(tb, step);
    tb.resize(512, '\0');
    return h + tb;
}

// Loads the same file with different answers to the question for a token. Answers outside 1 to 12,
// an overflowing number and an empty line must be refused without leaving a signal or a name.
TEST_F(Formats, TokenFileAnswers) {
    std::string p = path("tok.ils");
    put_file(p, token_file(12, 4000));
    struct ta {
        // A null name or msg marks a value this row does not fix. %s in msg stands for the path,
        // which is filled in at run time. The first sample gives away which token was loaded,
        // since token t starts at t * 100.
        const char* answer;
        long nsamp;
        int first;
        const char* name;
        const char* msg;
    } cases[] = {
        {"3", 4000, 300, "token 3", " Loading token 3 from file: %s ... "},
        {"all", 48000, 100, "12 tokens", " Loading token file %s ... "},
        {"ALL", 48000, 100, "12 tokens", nullptr},
        {"12", 4000, 1200, "token 12", nullptr},
        {"0", 0, 0, nullptr, " Invalid token number."},
        {"13", 0, 0, nullptr, " Invalid token number."},
        {"99999999999999999999", 0, 0, nullptr, " Invalid token number."},
        {"", 0, 0, nullptr, " Invalid token number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        start();
        // The answer is typed and ended by Enter. For the empty answer only the key is sent,
        // because a text line without text would not be a typed answer.
        script_text(*c.answer ? std::string("text ") + c.answer + "\nEnter\n" : std::string("Enter\n"));
        new_msgs();
        loadfile(p.c_str(), 0);
        auto m = new_msgs();
        EXPECT_TRUE(has_msg(m, " Enter token number (1-12) or ALL: "));
        EXPECT_EQ(sig[aw].nsamp, c.nsamp);
        if (c.nsamp) {
            EXPECT_EQ(sig[aw].data[0], c.first);
            // The last value of a token is t * 100 + 49, as 3999 % 50 is 49. Token 3 ends in 349.
            // With all tokens loaded the last one is 1 + 11 = 12, so the expected value is 1249.
            EXPECT_EQ(sig[aw].data[c.nsamp - 1], (c.first / 100 + (c.nsamp > 4000 ? 11 : 0)) * 100 + 3999 % 50);
            EXPECT_STREQ(sig[aw].name, c.name);
        } else {
            EXPECT_STREQ(sig[aw].name, "") << "a refused file leaves no name on the empty window";
        }
        if (c.msg) {
            char want[300];
            // Messages without %s ignore the extra argument, so one call serves both kinds.
            std::snprintf(want, sizeof want, c.msg, p.c_str());
            EXPECT_TRUE(has_msg(m, want));
        }
    }
    // One token loads without a question; a broken token block is refused.
    put_file(p, token_file(1, 300));
    // With a single token there is nothing to choose. The brackets in the name set this case apart
    // from a token picked by number, which is named without them.
    loadfile(p.c_str(), 0);
    EXPECT_EQ(sig[aw].nsamp, 300);
    EXPECT_STREQ(sig[aw].name, "[token 1]");
    // Negative and zero sizes would give a negative length or no end if used in a calculation, so
    // the reader must reject them before it does so.
    for (auto [ntok, step] : {std::pair{-4, 100}, std::pair{3, 0}, std::pair{3, -7}}) {
        // token_file() cannot build a file with such sizes, so a valid one is made first and its
        // token block overwritten.
        put_file(p, token_file(ntok > 0 ? ntok : 1, step > 0 ? step : 1));
        std::string b = read_file(p);
        // The token block is the last 512 bytes. Its first two 16-bit words are the count and the
        // step.
        size_t tb = b.size() - 512;
        b[tb] = static_cast<char>(ntok & 0xff);
        b[tb + 1] = static_cast<char>((ntok >> 8) & 0xff);
        b[tb + 2] = static_cast<char>(step & 0xff);
        b[tb + 3] = static_cast<char>((step >> 8) & 0xff);
        put_file(p, b);
        new_msgs();
        loadfile(p.c_str(), 0);
        EXPECT_EQ(sig[aw].nsamp, 0);
        EXPECT_TRUE(has_msg(new_msgs(), " Bad token block in ILS file. ")) << ntok << " " << step;
    }
}

// ---------------------------------------------------------------- TRN

TEST_F(Formats, TrnHeaderGivesRatesTimeAndUnsignedBytes) {
    // Both keys introduce the same layout: count, sampling rate, output rate and time as 32-bit
    // words from byte 4 on, then samples from byte 128.
    for (const char* key : {"TRN", "VMF"}) {
        std::string h(key, 3);
        h += '\0';
        le32(h, 5);
        le32(h, 8000);
        le32(h, 7000);
        le32(h, 99999);
        h.resize(128, '\0');
        h += std::string("\x80\x90\x70\xff\x00\x11", 6);  // one byte more than promised
        std::string p = path("t.trn");
        put_file(p, h);
        loadfile(p.c_str(), 0);
        // The header promises 5 samples, so the sixth byte, 0x11, must be left out although it is
        // there.
        ASSERT_EQ(sig[aw].nsamp, 5) << key;
        EXPECT_EQ(sig[aw].adrate, 8000);
        EXPECT_EQ(sig[aw].darate, 7000);
        EXPECT_EQ(sig[aw].ctime, 99999);
        // The bytes are kept as unsigned levels: 0x80 stays 128 and is neither centred on zero nor
        // scaled. The extremes further down therefore are 255 and 0.
        EXPECT_EQ(sig[aw].data[0], 128);
        EXPECT_EQ(sig[aw].data[3], 255);
        EXPECT_EQ(sig[aw].smax, 255);
        EXPECT_EQ(sig[aw].smin, 0);
        EXPECT_EQ(sig[aw].dtype, DT_U8);
    }
}

// ---------------------------------------------------------------- SND

TEST_F(Formats, SndWriterConvertsWhatItWritesNotTheWindow) {
    // Unsigned 8-bit data is written as signed 16-bit (its level); every
    // other signal is written unchanged, also when the resolution guess
    // takes it for unsigned 12-bit or 8-bit data (a quiet 16-bit recording
    // with an offset).  The window keeps its samples and format.
    struct sc {
        const char* what;
        // bits and zero are what the scan of the window must find; wzero and factor describe the
        // output, (v - wzero) * factor. Rows 1 and 3 are DT_U8 with 12 bits, and row 4 has 8 bits
        // with DT_S16. Just row 2, which has both marks of 8-bit data, is converted: 28 becomes
        // (28 - 128) * 256 = -25600.
        int centre, swing, bits, zero, dtype, wzero, factor;
    } cases[] = {
        {"classed 12-bit unsigned", 2048, 750, 12, 2048, DT_U8, 0, 1},
        {"8-bit unsigned", 128, 100, 8, 128, DT_U8, 128, 256},
        {"quiet 16-bit signed", 0, 1800, 12, 0, DT_U8, 0, 1},
        {"16-bit with an offset, classed 8-bit unsigned", 192, 100, 8, 128, DT_S16, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::vector<int16_t> v;
        // The swing is around the centre: for 2048 and 750 the values lie within 1298..2797. The
        // step of 37 spreads them over the range instead of writing one slow slope.
        for (int i = 0; i < 200; i++) v.push_back(static_cast<int16_t>(c.centre + (i * 37) % (2 * c.swing) - c.swing));
        // Another window than the default one, so that the name W3 in the header shows that the
        // writer uses the window number it is given.
        aw = 3;
        put_signal(3, v, 1, 11025);
        // Set after put_signal(), since the test needs a data type that does not follow from the
        // samples. The scan results are asserted next, because the expected output depends on
        // them.
        sig[3].dtype = static_cast<uint8_t>(c.dtype);
        ASSERT_EQ(sig[3].bits, c.bits);
        ASSERT_EQ(sig[3].zero, c.zero);
        std::string p = path("c.snd");
        ASSERT_EQ(savefile_snd(sig[aw], aw, p.c_str(), 0, 200), 1);
        // Converting must happen on the way to the file. If the writer converted the window in
        // place, the bits, the zero level or the samples would have changed here.
        EXPECT_EQ(sig[3].bits, c.bits);
        EXPECT_EQ(sig[3].zero, c.zero);
        EXPECT_TRUE(samples(3) == v);
        std::string h = read_file(p);
        std::string want = ".snd";
        // In order: data offset 28, data size 400 bytes, encoding 3 for 16-bit linear, the rate
        // and the channel count, all big-endian.
        be32(want, 28);
        be32(want, 400);
        be32(want, 3);
        be32(want, 11025);
        be32(want, 1);
        want += std::string("W3\0\0", 4);
        EXPECT_EQ(h.substr(0, 28), want);
        ASSERT_EQ(h.size(), 428u);
        for (int i = 0; i < 200; i++) {
            // The samples are big-endian as well, so the first byte is the high one.
            int16_t got = static_cast<int16_t>(static_cast<uint8_t>(h[28 + 2 * i]) << 8 | static_cast<uint8_t>(h[29 + 2 * i]));
            ASSERT_EQ(got, (v[i] - c.wzero) * c.factor) << i;
        }
    }
}

std::string snd_header(bool big, int32_t off, uint32_t size, int32_t enc, int32_t rate, int32_t nc) {
    std::string h;
    // One choice of byte order for the whole header. The magic number passes through it too:
    // 0x2e736e64 spells .snd in one order and dns. in the other, which is how a reader can tell
    // them apart.
    auto w = [&](uint32_t x) { big ? be32(h, x) : le32(h, x); };
    w(0x2e736e64);
    w(static_cast<uint32_t>(off));
    w(size);
    w(static_cast<uint32_t>(enc));
    w(static_cast<uint32_t>(rate));
    w(static_cast<uint32_t>(nc));
    // Four zero bytes for the text field bring the header to 28 bytes, the smallest offset used
    // for the data.
    h += std::string(4, '\0');
    return h;
}

TEST_F(Formats, SndBothByteOrdersAndEncodings) {
    // Big-endian stereo 16-bit: swapped, (data size) / 4 frames.
    std::string b = snd_header(true, 28, 40, 3, 22050, 2);
    // Ten stereo frames holding 0, 300 ... 5700. From 256 up both bytes carry information, so a
    // missing swap would change the values.
    for (int i = 0; i < 20; i++) {
        b += static_cast<char>((i * 300) >> 8);
        b += static_cast<char>((i * 300) & 0xff);
    }
    std::string p = path("be.snd");
    put_file(p, b);
    loadfile(p.c_str(), 0);
    ASSERT_EQ(sig[aw].nsamp, 10);
    EXPECT_EQ(sig[aw].nchan, 2);
    EXPECT_EQ(sig[aw].adrate, 22050);
    EXPECT_EQ(sig[aw].swap, 1);
    EXPECT_EQ(sig[aw].data[19], 19 * 300);
    // Little-endian ("dns."), signed 8-bit (at the level of 16-bit
    // samples, as other readers give it), a data offset past the header
    // and a size field of all ones ("unknown"): the samples end at the end
    // of the file without a truncation message.
    std::string l = snd_header(false, 32, 0xffffffffu, 2, 8000, 1) + "abcd" + std::string("\x01\xff\x80\x7f", 4);
    p = path("le.snd");
    put_file(p, l);
    new_msgs();
    loadfile(p.c_str(), 0);
    // The offset of 32 skips the 28 header bytes and the text abcd. What remains is four 8-bit
    // samples.
    ASSERT_EQ(sig[aw].nsamp, 4);
    EXPECT_EQ(sig[aw].swap, 0);
    // Signed bytes times 256: 0x01 gives 256, 0xff is -1 and gives -256, 0x80 is -128 and gives
    // -32768, 0x7f gives 32512.
    EXPECT_EQ(samples(aw), (std::vector<int16_t>{256, -256, -32768, 32512}));
    for (const auto& m : new_msgs()) EXPECT_EQ(m.find("Truncating"), std::string::npos);
    // mu-law
    std::string u = snd_header(true, 28, 3, 1, 8000, 1) + std::string("\xff\x00\x7f", 3);
    p = path("u.snd");
    put_file(p, u);
    loadfile(p.c_str(), 0);
    // mu-law has two codes for zero, 0xff and 0x7f, and both must decode to 0. Code 0x00 is the
    // largest negative level.
    EXPECT_EQ(samples(aw), (std::vector<int16_t>{0, -32124, 0}));
}

// ---------------------------------------------------------------- MAT

// One level-4 matrix, little-endian, with the values given as bytes.
std::string mat(int type, int32_t rows, int32_t cols, int32_t imagf, const std::string& name, const std::string& vals,
                int32_t namlen = -1) {
    // The type number encodes the layout: 0 is double, 10 single, 20 int32 and 30 int16, with 1000
    // added for big-endian files. Values are stored column by column. imagf of 1 announces a
    // second, imaginary part of the same size.
    std::string s;
    le32(s, static_cast<uint32_t>(type));
    le32(s, static_cast<uint32_t>(rows));
    le32(s, static_cast<uint32_t>(cols));
    le32(s, static_cast<uint32_t>(imagf));
    // The length counts the closing zero byte, so the name x has length 2. A namlen of zero or
    // more replaces it, which lets a test claim a length that does not match the name.
    le32(s, static_cast<uint32_t>(namlen < 0 ? static_cast<int32_t>(name.size()) + 1 : namlen));
    s += name;
    s += '\0';
    return s + vals;
}
std::string dbl(double d) {
    std::string s;
    led(s, d);
    return s;
}
// Each float is copied into an integer of the same size, so that le32() can write its bit pattern.
std::string f32s(std::initializer_list<float> v) {
    std::string s;
    for (float x : v) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        le32(s, u);
    }
    return s;
}
// n consecutive values starting at base, so the first sample of a case also identifies the matrix
// it came from.
std::string i16s(int n, int base) {
    std::string s;
    for (int i = 0; i < n; i++) le16(s, base + i);
    return s;
}

// A file may hold several matrices. The reader must pick out the rate, pass over those that are no
// signal and find the right place to go on after each.
TEST_F(Formats, MatReaderFindsRateAndSignal) {
    struct mc {
        const char* what;
        std::string bytes;
        long nsamp;
        // The fmax row expects 8000 from 4000.7: the fraction is dropped before doubling,
        // otherwise the result would be 8001. In the float row the peak of 0.5 is scaled to 32767.
        // The complex row holds 1 x 2 x 2 values, so skipping just the real part would end in the
        // middle of the matrix.
        int nc, rate, first;
    } cases[] = {
        {"rate then x", mat(0, 1, 1, 0, "rate", dbl(8000)) + mat(30, 1, 5000, 0, "x", i16s(5000, 0)), 5000, 1, 8000, 0},
        {"fmax", mat(0, 1, 1, 0, "fmax", dbl(4000.7)) + mat(30, 1, 5000, 0, "x", i16s(5000, 0)), 5000, 1, 8000, 0},
        {"no rate", mat(30, 5000, 1, 0, "x", i16s(5000, 7)), 5000, 1, 10000, 7},
        {"3x1 skipped", mat(30, 3, 1, 0, "c", i16s(3, 90)) + mat(30, 1, 4, 0, "sig", i16s(4, 40)), 4, 1, 10000, 40},
        // y: int32 values 65536, 0x30002, 0x50004 beyond 16 bits: their top halves
        {"complex skipped twice", mat(30, 1, 2, 1, "z", i16s(4, 90)) + mat(20, 1, 3, 0, "y", i16s(6, 0)), 3, 1, 10000, 1},
        {"2 rows are channels", mat(30, 2, 4, 0, "st", i16s(8, 1)), 4, 2, 10000, 1},
        {"8 rows are channels", mat(30, 8, 3, 0, "m", i16s(24, 1)), 3, 8, 10000, 1},
        {"float", mat(10, 1, 2, 0, "f", std::string("\x00\x00\x00\x3f\x00\x00\x80\xbe", 8)), 2, 1, 10000, 32767},
        // A rate that is not finite is 0, which the window replaces by def_rate.
        {"infinite rate", mat(0, 1, 1, 0, "rate", dbl(INFINITY)) + mat(30, 1, 2, 0, "x", i16s(2, 0)), 2, 1, 10000, 0},
        {"name of 90 characters", mat(30, 1, 3, 0, std::string(90, 'n'), i16s(3, 4)), 3, 1, 10000, 4},
        {"huge rate", mat(0, 1, 1, 0, "rate", dbl(1e30)) + mat(30, 1, 2, 0, "x", i16s(2, 0)), 2, 1, INT32_MAX, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::string p = path("m.mat");
        put_file(p, c.bytes);
        new_msgs();
        // Names the type instead of relying on detection, so that the reader alone is tested.
        load_into(aw, FT_MAT, p.c_str());
        ASSERT_EQ(sig[aw].nsamp, c.nsamp);
        EXPECT_EQ(sig[aw].nchan, c.nc);
        EXPECT_EQ(sig[aw].adrate, c.rate);
        EXPECT_EQ(sig[aw].data[0], c.first);
    }
    // The loading message names the matrix.
    std::string p = path("x.mat");
    put_file(p, cases[0].bytes);
    // Without this check a failure to recognise the file would look like a missing message.
    ASSERT_EQ(guess_file_type(p.c_str()), FT_MAT);
    new_msgs();
    loadfile(p.c_str(), 0);
    EXPECT_TRUE(has_msg(new_msgs(), " Loading x from file " + p + " ... "));
}

TEST_F(Formats, MatBigEndianFileIsSwapped) {
    std::string s;
    // Type 1030 is 1000 for big-endian plus 30 for int16. Then come 1 row, 3 columns, no imaginary
    // part and a name of 2 bytes with its zero.
    for (uint32_t w : {1030u, 1u, 3u, 0u, 2u}) be32(s, w);
    s += std::string("v\0", 2);
    s += std::string("\x01\x02\xff\xfe\x00\x05", 6);
    std::string p = path("be.mat");
    put_file(p, s);
    load_into(aw, FT_MAT, p.c_str());
    ASSERT_EQ(sig[aw].nsamp, 3);
    // The samples must be swapped as well as the header: ff fe is -2, whereas unswapped it would
    // be -257.
    EXPECT_EQ(samples(aw), (std::vector<int16_t>{0x0102, -2, 5}));
}

TEST_F(Formats, MatBadHeadersAreRefusedAndEnd) {
    // All cases share one message, because the reader gives up on the first matrix header it
    // cannot use, and also when it reaches the end without a signal.
    const char* bad = " Error reading MAT file header. ";
    struct bc {
        // The row with 0x7fffffff rows and columns of complex doubles asks for about 2^66 bytes.
        // If the product wrapped around, the skip could land at a plausible place and the matrix y
        // behind it would load. The type of -1 reads the same in either byte order, so swapping
        // cannot turn it into a valid one.
        const char* what;
        std::string bytes;
    } cases[] = {
        {"rows -3 in 24 bytes", mat(0, -3, 1, 0, "ab", "")},
        {"cols negative", mat(30, 1, -5, 0, "x", i16s(4, 0))},
        {"precision 6", mat(60, 1, 4, 0, "x", i16s(8, 0))},
        {"negative type after swap", std::string("\xff\xff\xff\xff", 4) + mat(30, 1, 4, 0, "x", i16s(4, 0)).substr(4)},
        {"namlen 0", mat(30, 1, 4, 0, "x", i16s(4, 0), 0)},
        {"namlen past the end", mat(30, 1, 4, 0, "x", i16s(4, 0), 1 << 30)},
        {"byte count beyond 64 bits", mat(0, 0x7fffffff, 0x7fffffff, 1, "x", i16s(4, 0)) + mat(30, 1, 4, 0, "y", i16s(4, 0))},
        {"skip past the end", mat(30, 1, 1, 0, "a", i16s(1, 0)).substr(0, 22)},
        {"only a rate", mat(0, 1, 1, 0, "rate", dbl(8000))},
        {"header short", std::string("\x1e\x00\x00\x00\x01", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::string p = path("bad.mat");
        // Besides the message, returning at all is part of the check: a negative or wrapped size
        // must not send the reader back to a header it has read.
        put_file(p, c.bytes);
        new_msgs();
        load_into(aw, FT_MAT, p.c_str());
        EXPECT_EQ(sig[aw].nsamp, 0);
        EXPECT_TRUE(has_msg(new_msgs(), bad));
    }
}

// What numeric environments save: doubles, variables in name order, one
// column per channel, big-endian machines.
TEST_F(Formats, MatFromNumericEnvironments) {
    auto dbls = [](std::initializer_list<double> v) {
        std::string s;
        for (double d : v) led(s, d);
        return s;
    };
    // Column 0 is 7, 107 ... 907 and column 1 the same values negated, so the pairs expected after
    // loading show that both columns were interleaved correctly.
    std::string col2;  // 10 x 2 doubles, column by column
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 10; i++) led(col2, (j ? -1 : 1) * (i * 100 + 7));
    std::string be;  // big-endian: 1 x 3 doubles, then the rate
    // Appends to be, so the order of the calls below is the order of the bytes in the file.
    auto bedbl = [&](double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 7; i >= 0; i--) be += static_cast<char>((u >> (8 * i)) & 0xff);
    };
    // Type 1000 is a big-endian double. This header is followed by the name, the three values, and
    // then a second matrix with the rate.
    for (uint32_t w : {1000u, 1u, 3u, 0u, 2u}) be32(be, w);
    be += std::string("x\0", 2);
    for (double d : {11111.0, -5.0, 0.0}) bedbl(d);
    for (uint32_t w : {1000u, 1u, 1u, 0u, 5u}) be32(be, w);
    be += std::string("rate\0", 5);
    bedbl(22050);
    struct mc {
        const char* what;
        std::string bytes;
        // Whole numbers within 16 bits stay as they are; one fraction or one value beyond the
        // range scales the whole signal to a peak of 32767. So 50.5 beside 100 becomes 0.505 *
        // 32767, rounded to 16547.
        std::vector<int16_t> want;
        // The 10 x 2 matrix cut to 13 doubles has all 10 values of the first column but 3 of the
        // second, so 3 complete frames remain. A rate behind the signal counts, unless one came
        // before it.
        int nc, rate;
    } cases[] = {
        {"whole doubles unchanged", mat(0, 1, 4, 0, "x", dbls({11111, -32768, 32767, 0})), {11111, -32768, 32767, 0}, 1, 10000},
        {"whole singles unchanged", mat(10, 1, 3, 0, "x", f32s({-7, 300, 2})), {-7, 300, 2}, 1, 10000},
        {"a fraction: scaled to the peak", mat(0, 1, 2, 0, "x", dbls({100, 50.5})), {32767, 16547}, 1, 10000},
        {"beyond 16 bits: scaled to the peak", mat(0, 1, 2, 0, "x", dbls({65534, -32767})), {32767, -16383}, 1, 10000},
        {"rate after the signal", mat(0, 1, 3, 0, "x", dbls({1, 2, 3})) + mat(0, 1, 1, 0, "rate", dbls({16000})),
         {1, 2, 3}, 1, 16000},
        {"fmax after the signal", mat(0, 1, 3, 0, "x", dbls({1, 2, 3})) + mat(0, 1, 1, 0, "fmax", dbls({4000})),
         {1, 2, 3}, 1, 8000},
        {"a rate before wins", mat(0, 1, 1, 0, "rate", dbls({8000})) + mat(0, 1, 3, 0, "x", dbls({1, 2, 3})) +
             mat(0, 1, 1, 0, "rate", dbls({16000})),
         {1, 2, 3}, 1, 8000},
        {"broken matrix after the signal", mat(0, 1, 3, 0, "x", dbls({1, 2, 3})) + "\x01\x02", {1, 2, 3}, 1, 10000},
        {"10 x 2: two channels", mat(0, 10, 2, 0, "y", col2),
         {7, -7, 107, -107, 207, -207, 307, -307, 407, -407, 507, -507, 607, -607, 707, -707, 807, -807, 907, -907}, 2,
         10000},
        {"10 x 2 cut short: the frames of both", mat(0, 10, 2, 0, "y", col2.substr(0, 8 * 13)), {7, -7, 107, -107, 207, -207},
         2, 10000},
        {"big-endian doubles and rate", be, {11111, -5, 0}, 1, 22050},
        {"only a 1 x 1 signal", mat(0, 1, 1, 0, "rate", dbls({8000})) + mat(30, 1, 1, 0, "W1", i16s(1, 42)), {42}, 1, 8000},
        {"a 2 x 1 signal after a 1 x 1", mat(30, 1, 1, 0, "a", i16s(1, 5)) + mat(30, 2, 1, 0, "b", i16s(2, 9)), {5}, 1, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::string p = path("m.mat");
        // These files go through detection too, as a user would load them, so the first matrix
        // must be recognisable without a rate in front.
        put_file(p, c.bytes);
        ASSERT_EQ(guess_file_type(p.c_str()), FT_MAT);
        loadfile(p.c_str(), 0);
        EXPECT_EQ(sig[aw].nchan, c.nc);
        EXPECT_EQ(sig[aw].adrate, c.rate);
        EXPECT_EQ(samples(aw), c.want);
    }
}

// A signal of one frame saved as MAT loads back.
TEST_F(Formats, MatOneFrameRoundTrip) {
    // One frame of nc channels is an nc x 1 matrix. MatReaderFindsRateAndSignal expects a 3 x 1
    // matrix to be skipped when a signal follows, so this test makes sure that it is still loaded
    // when nothing else is there.
    for (int nc : {1, 2, 7}) {
        SCOPED_TRACE(nc);
        start();
        aw = 1;
        std::vector<int16_t> v = ramp(1, nc);
        put_signal(1, v, nc, 12000);
        std::string p = path("one.mat");
        ASSERT_EQ(savefile_mat(sig[aw], aw, p.c_str(), 0, 1), 1);
        loadfile(p.c_str(), 0);
        EXPECT_EQ(sig[1].nsamp, 1);
        EXPECT_EQ(sig[1].nchan, nc);
        EXPECT_EQ(sig[1].adrate, 12000);
        EXPECT_EQ(samples(1), v);
    }
}

TEST_F(Formats, MatWriterBytes) {
    aw = 1;
    put_signal(1, {1, -2, 3, -4, 5, -6}, 2, 8000);
    std::string p = path("w.mat");
    ASSERT_EQ(savefile_mat(sig[aw], aw, p.c_str(), 0, 3), 1);
    // Channels are rows and frames are columns. As the format stores column by column, the
    // interleaved samples can be written in the order they have in the window.
    std::string want = mat(0, 1, 1, 0, "rate", dbl(8000)) + mat(30, 2, 3, 0, "W1", "");
    // 20 + 5 + 8 bytes for the rate matrix, then 20 + 3 for the header and name of W1.
    ASSERT_EQ(want.size(), 56u);
    std::string vals;
    for (int v : {1, -2, 3, -4, 5, -6}) le16(vals, v);
    EXPECT_EQ(read_file(p), want + vals);
    // A signal of 8 channels reads back as 8 channels (8 rows).
    put_signal(1, ramp(10, 8), 8, 8000);
    ASSERT_EQ(savefile_mat(sig[aw], aw, p.c_str(), 0, 10), 1);
    loadfile(p.c_str(), 0);
    EXPECT_EQ(sig[1].nsamp, 10);
    EXPECT_EQ(sig[1].nchan, 8);
    EXPECT_EQ(sig[1].adrate, 8000);
    EXPECT_EQ(samples(1), ramp(10, 8));
}

// ---------------------------------------------------------------- WAV

// A WAV header: fmt chunk of fmtsize bytes, then extra chunks, then data.
std::string wav(int nc, int rate, int bits, uint32_t fmtsize, const std::string& between, const std::string& data) {
    std::string s = "RIFF";
    // The RIFF size is left at 0. Files with this header still have to load, so the reader may not
    // depend on the field.
    le32(s, 0);
    s += "WAVEfmt ";
    le32(s, fmtsize);
    std::string f;
    le16(f, 1);
    le16(f, nc);
    le32(f, static_cast<uint32_t>(rate));
    // Bytes per second, followed by bytes per frame. For 16-bit stereo at 16000 these are 64000
    // and 4.
    le32(f, static_cast<uint32_t>(rate * nc * bits / 8));
    le16(f, nc * bits / 8);
    le16(f, bits);
    // The size field keeps the value given by the caller, but outside 16 to 64 just the 16 real
    // bytes are written. That builds a header whose size does not match its content without
    // allocating the claimed amount.
    f.resize(fmtsize < 16 || fmtsize > 64 ? 16 : fmtsize, '\0');  // a huge size is a lie
    s += f + between + "data";
    le32(s, static_cast<uint32_t>(data.size()));
    return s + data;
}

TEST_F(Formats, WavReaderChunks) {
    // The values -3 to 2, 12 bytes in all: six mono or three stereo frames.
    std::string d16 = i16s(6, -3);
    std::string fact = "fact";
    le32(fact, 4);
    fact += "abcd";
    std::string list = "LIST";
    le32(list, 4);
    list += "INFO";
    struct wc {
        const char* what;
        std::string bytes;
        long nsamp;
        int nc, first;
        int dtype;
    } cases[] = {
        {"16-bit stereo", wav(2, 16000, 16, 16, "", d16), 3, 2, -3, DT_S16},
        {"fmt of 18 bytes", wav(1, 16000, 16, 18, "", d16), 6, 1, -3, DT_S16},
        {"fact chunks", wav(1, 16000, 16, 16, fact + fact, d16), 6, 1, -3, DT_S16},
        {"8-bit", wav(1, 8000, 8, 16, "", "\x80\x81\x7f"), 3, 1, 128, DT_U8},
        {"24-bit keeps the high bytes", wav(1, 8000, 24, 16, "", std::string("\x56\x34\x12\x00\x00\x80", 6)), 2, 1,
         0x1234, DT_S24},
        {"channels 0 read as 1", wav(0, 8000, 16, 16, "", d16), 6, 1, -3, DT_S16},
        {"data size beyond the file", wav(1, 8000, 16, 16, "", d16).substr(0, 44 + 8), 4, 1, -3, DT_S16},
        {"LIST chunk between fmt and data", wav(1, 8000, 16, 16, list, d16), 6, 1, -3, DT_S16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::string p = path("r.wav");
        std::string bytes = c.bytes;
        // With a 16-byte fmt chunk and nothing between, the data size lies at byte 40. It is
        // raised to 4096 while 8 data bytes remain in the file, so 4 samples must load.
        if (!std::strcmp(c.what, "data size beyond the file")) bytes.replace(40, 4, "\x00\x10\x00\x00", 4);
        put_file(p, bytes);
        new_msgs();
        loadfile(p.c_str(), 0);
        auto m = new_msgs();
        ASSERT_EQ(sig[aw].nsamp, c.nsamp);
        EXPECT_EQ(sig[aw].nchan, c.nc);
        EXPECT_EQ(sig[aw].data[0], c.first);
        // 8-bit data keeps its unsigned levels, so 0x80 loads as 128. The type records the sample
        // width in the file, even where the window keeps 16 bits of 24.
        EXPECT_EQ(sig[aw].dtype, c.dtype);
        EXPECT_TRUE(has_msg(m, " Loading file " + p + " ... "));
    }
}

// A RIFF (or RIFX) file of the chunks given, each padded to an even size.
std::string chunk(const std::string& id, const std::string& body, bool big = false) {
    // The size field counts the body without the pad byte. A body of 17 bytes takes 18 in the file
    // but is announced as 17.
    std::string s = id;
    big ? be32(s, static_cast<uint32_t>(body.size())) : le32(s, static_cast<uint32_t>(body.size()));
    s += body;
    if (body.size() % 2) s += '\0';
    return s;
}
// The size defaults to 0, as in wav(), and a test can pass 0xffffffff for a length that was not
// known when the file was written.
std::string riff(const std::string& chunks, bool big = false, uint32_t size = 0) {
    std::string s = big ? "RIFX" : "RIFF";
    big ? be32(s, size) : le32(s, size);
    return s + "WAVE" + chunks;
}
// A fmt chunk body; sub >= 0 makes it extensible with that sub-format.
std::string fmt(int tag, int nc, int rate, int bits, int align, int sub = -1, bool big = false) {
    std::string f;
    // Writes in the byte order of the file, as the fmt chunk of a RIFX file is big-endian
    // throughout.
    auto w16 = [&](int v) {
        if (big) {
            f += static_cast<char>((v >> 8) & 0xff);
            f += static_cast<char>(v & 0xff);
        } else le16(f, v);
    };
    auto w32 = [&](uint32_t v) { big ? be32(f, v) : le32(f, v); };
    // Tag 0xFFFE says that the real encoding stands in the extension, so the tag argument is
    // ignored when sub is given.
    w16(sub >= 0 ? 0xFFFE : tag);
    w16(nc);
    w32(static_cast<uint32_t>(rate));
    w32(static_cast<uint32_t>(rate * align));
    w16(align);
    w16(bits);
    if (sub >= 0) {
        // 22 bytes follow this word: the valid bits, the channel mask of 0, and a 16-byte
        // identifier made of the sub-format and 14 fixed bytes.
        w16(22);
        w16(bits);
        w32(0);
        w16(sub);
        f += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    }
    return f;
}

TEST_F(Formats, WavChunksInAnyOrderAndEveryEncoding) {
    std::string d16 = i16s(6, -3);
    std::string f16 = chunk("fmt ", fmt(1, 1, 8000, 16, 2));
    // The inner entry has 5 text bytes without padding, which makes the LIST body 17 bytes long. A
    // reader that steps over the chunk by its outer size is not affected by that.
    std::string list = chunk("LIST", "INFOICMT" + std::string("\x05\0\0\0", 4) + "hello");  // odd inner size
    std::string junk = chunk("JUNK", std::string(28, '\0'));
    std::string bext = chunk("bext", std::string(603, 'b'));  // odd: padded
    std::string peak = chunk("PEAK", std::string(24, '\x01'));
    std::string cue = chunk("cue ", std::string(4, '\0'));
    // Built by hand because chunk() would add the pad byte. The reader has to notice that the next
    // chunk starts directly at the odd position.
    std::string unpadded = "odd ";
    le32(unpadded, 3);
    unpadded += "xyz";  // no pad byte: the next chunk follows at once
    std::string s32;
    // The expression with -1 at the end is the smallest int32_t, written so that the literal
    // itself does not overflow. 0x0000ffff must load as 0: the low half is cut off, not rounded.
    for (int32_t v : {0x12345678, -0x7fffffff - 1, 0x0000ffff, -1}) le32(s32, static_cast<uint32_t>(v));
    std::string s20;  // 20-bit samples, left-justified in 3 bytes
    for (int v : {0x12345, -0x80000, 0x7ffff}) {
        // Shifting by 4 puts the 20 bits at the top of the 3 bytes: 0x12345 becomes 0x123450, and
        // its upper 16 bits are 0x1234. The cast comes first because the shift of a negative
        // number is better done on unsigned bits.
        uint32_t u = static_cast<uint32_t>(v) << 4;
        s20 += static_cast<char>(u & 0xff);
        s20 += static_cast<char>((u >> 8) & 0xff);
        s20 += static_cast<char>((u >> 16) & 0xff);
    }
    std::string s12 = i16s(0, 0);  // 12-bit samples, left-justified in 2 bytes
    // The shift already places the 12 bits at the top of the word, so the reader takes the 16-bit
    // word as it is: 100 loads as 1600 and 2047 as 32752.
    for (int v : {100, -2048, 2047}) le16(s12, v << 4);
    std::string be16;
    for (int v : {300, -2, 0x1234}) {
        be16 += static_cast<char>((v >> 8) & 0xff);
        be16 += static_cast<char>(v & 0xff);
    }
    struct wc {
        const char* what;
        std::string bytes;
        // Float samples are multiplied by 32767 and rounded: 0.5 gives 16383.5 and so 16384, 0.001
        // gives 33, and -1 gives -32767 rather than -32768.
        std::vector<int16_t> want;
        int nc;
    } cases[] = {
        {"LIST, JUNK before fmt", riff(list + junk + f16 + chunk("data", d16)), {-3, -2, -1, 0, 1, 2}, 1},
        {"data before fmt", riff(chunk("data", d16) + f16), {-3, -2, -1, 0, 1, 2}, 1},
        {"bext, PEAK, cue between", riff(bext + f16 + peak + cue + chunk("data", d16)), {-3, -2, -1, 0, 1, 2}, 1},
        {"odd chunk without its pad byte", riff(f16 + unpadded + chunk("data", d16)), {-3, -2, -1, 0, 1, 2}, 1},
        {"RIFF and data sizes unknown", riff(f16 + "data\xff\xff\xff\xff" + d16, false, 0xffffffffu),
         {-3, -2, -1, 0, 1, 2}, 1},
        {"data size 0: to the end", riff(f16 + "data" + std::string(4, '\0') + d16), {-3, -2, -1, 0, 1, 2}, 1},
        {"32-bit PCM: the high half", riff(chunk("fmt ", fmt(1, 2, 8000, 32, 8)) + chunk("data", s32)),
         {0x1234, -32768, 0, -1}, 2},
        {"20 bits in 3 bytes", riff(chunk("fmt ", fmt(1, 1, 8000, 20, 3)) + chunk("data", s20)),
         {0x1234, -32768, 32767}, 1},
        {"12 bits in 2 bytes", riff(chunk("fmt ", fmt(1, 1, 8000, 12, 2)) + chunk("data", s12)),
         {1600, -32768, 32752}, 1},
        {"extensible 24-bit", riff(chunk("fmt ", fmt(0, 1, 8000, 24, 3, 1)) + chunk("data", std::string("\x56\x34\x12\x00\x00\x80", 6))),
         {0x1234, -32768}, 1},
        {"mu-law", riff(chunk("fmt ", fmt(7, 1, 8000, 8, 1)) + chunk("data", std::string("\xff\x00\x7f\x80", 4))),
         {0, -32124, 0, 32124}, 1},
        {"A-law", riff(chunk("fmt ", fmt(6, 1, 8000, 8, 1)) + chunk("data", std::string("\xd5\x55\xaa\x2a", 4))),
         {8, -8, 32256, -32256}, 1},
        {"float with PEAK: +-1 is full scale", riff(chunk("fmt ", fmt(3, 1, 8000, 32, 4)) + peak + chunk("data", f32s({0.5f, -1.0f, 0.25f, 1.0f, 0.0f}))),
         {16384, -32767, 8192, 32767, 0}, 1},
        {"extensible float", riff(chunk("fmt ", fmt(0, 1, 8000, 32, 4, 3)) + chunk("data", f32s({-0.5f, 0.001f}))),
         {-16384, 33}, 1},
        {"RIFX 16-bit", riff(chunk("fmt ", fmt(1, 1, 8000, 16, 2, -1, true), true) + chunk("data", be16, true), true),
         {300, -2, 0x1234}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::string p = path("r.wav");
        put_file(p, c.bytes);
        ASSERT_EQ(guess_file_type(p.c_str()), FT_WAV);
        new_msgs();
        loadfile(p.c_str(), 0);
        EXPECT_TRUE(has_msg(new_msgs(), " Loading file " + p + " ... "));
        EXPECT_EQ(sig[aw].adrate, 8000);
        EXPECT_EQ(sig[aw].nchan, c.nc);
        EXPECT_EQ(samples(aw), c.want);
    }
}

TEST_F(Formats, WavFloatBeyondFullScaleIsClampedAndCounted) {
    std::string p = path("f.wav");
    std::string d;
    // Three values lie beyond full scale: 1.5, -2 and 1e30. The -1.0 is exactly at the limit and
    // must not be counted.
    for (double v : {1.5, -2.0, 0.5, 1e30, -1.0}) led(d, v);
    put_file(p, riff(chunk("fmt ", fmt(3, 1, 8000, 64, 8)) + chunk("data", d)));
    new_msgs();
    loadfile(p.c_str(), 0);
    EXPECT_EQ(samples(aw), (std::vector<int16_t>{32767, -32767, 16384, 32767, -32767}));
    EXPECT_TRUE(has_msg(new_msgs(), " 3 float samples beyond full scale were clamped. "));
}

TEST_F(Formats, WavWithoutFmtOrDataOrWithAnUnknownEncodingSaysSo) {
    std::string d16 = i16s(6, -3);
    std::string f16 = chunk("fmt ", fmt(1, 1, 8000, 16, 2));
    std::string huge = "LIST";
    // The size reaches far past the end of the file. The samples behind this chunk cannot be found
    // by stepping over it, so the result must be a missing data chunk.
    le32(huge, 0x7ffffff0);
    struct bc {
        const char* what;
        std::string bytes;
        // Each cause has its own message, with the offending tag or bit count in it, so the rows
        // also check that the values were read from the right place in the fmt chunk.
        const char* msg;
    } cases[] = {
        {"no fmt", riff(chunk("LIST", "INFO") + chunk("data", d16)), " WAV file has no fmt chunk. "},
        {"no data", riff(f16 + chunk("LIST", "INFO")), " WAV file has no data chunk. "},
        {"chunk larger than the file", riff(f16 + huge + d16), " WAV file has no data chunk. "},
        {"ADPCM", riff(chunk("fmt ", fmt(2, 1, 8000, 4, 256)) + chunk("data", d16)), " WAV format tag 2 is not supported. "},
        {"float of 16 bits", riff(chunk("fmt ", fmt(3, 1, 8000, 16, 2)) + chunk("data", d16)),
         " WAV float samples of 16 bits are not supported. "},
        {"PCM of 40 bits", riff(chunk("fmt ", fmt(1, 1, 8000, 40, 5)) + chunk("data", d16)),
         " WAV samples of 40 bits are not supported. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::string p = path("b.wav");
        put_file(p, c.bytes);
        new_msgs();
        loadfile(p.c_str(), 0);
        EXPECT_EQ(sig[aw].nsamp, 0);
        EXPECT_TRUE(has_msg(new_msgs(), c.msg));
    }
}

TEST_F(Formats, WavBadSizesAreRefusedAndEnd) {
    std::string d16 = i16s(6, -3);
    std::string fact = "fact";
    // As an unsigned number this is 0xfffffff8. Added as a signed step it would cancel the 8 bytes
    // of the chunk header just read and bring the reader back to the same chunk forever.
    le32(fact, static_cast<uint32_t>(-8));
    struct bc {
        const char* what;
        std::string bytes;
        const char* msg;
    } cases[] = {
        {"fact size -8", wav(1, 8000, 16, 16, fact, d16), " WAV fact chunk runs past the end of the file. "},
        {"fmt size 8", wav(1, 8000, 16, 8, "", d16), " WAV fmt chunk is shorter than 16 bytes. "},
        {"fmt size past the end", wav(1, 8000, 16, 0x7ffffff0, "", d16), " Error reading WAV file header. "},
        {"three bytes", "RIF", " Error reading WAV file header. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::string p = path("b.wav");
        put_file(p, c.bytes);
        new_msgs();
        // The type is forced, as a file of three bytes cannot be recognised as WAV and would not
        // reach this reader by detection.
        load_into(aw, FT_WAV, p.c_str());
        EXPECT_EQ(sig[aw].nsamp, 0);
        EXPECT_TRUE(has_msg(new_msgs(), c.msg));
    }
}

TEST_F(Formats, WavWriterBytesPerSample) {
    // Three frames of unsigned 8-bit mono: D 3, RIFF size 40, 48 bytes with
    // the pad byte.
    put_signal(aw, {128, 130, 126}, 1, 8000);
    // The writer's choice of one byte per sample rests on these results of the scan, so they are
    // asserted before the file is compared.
    ASSERT_EQ(sig[aw].bits, 8);
    ASSERT_EQ(sig[aw].zero, 128);
    std::string p = path("e.wav");
    ASSERT_EQ(savefile_wav(sig[aw], aw, p.c_str(), 0, 3), 1);
    std::string want = "RIFF";
    // The RIFF size counts the 48 bytes of the file less the first 8, pad byte included, while the
    // data size further down stays at the 3 real samples.
    le32(want, 40);
    want += "WAVEfmt ";
    le32(want, 16);
    le16(want, 1);
    le16(want, 1);
    le32(want, 8000);
    le32(want, 8000);
    le16(want, 1);
    le16(want, 8);
    want += "data";
    le32(want, 3);
    want += std::string("\x80\x82\x7e\x00", 4);
    EXPECT_EQ(read_file(p), want);

    // Stereo 16-bit.
    put_signal(aw, ramp(5, 2), 2, 44100);
    // Frames 1 to 4 are three frames of 4 bytes each, so the data size is 12 and the RIFF size 36
    // more.
    ASSERT_EQ(savefile_wav(sig[aw], aw, p.c_str(), 1, 4), 1);
    std::string h = read_file(p);
    ASSERT_EQ(h.size(), 44u + 12u);
    EXPECT_EQ(at32(h, 4), 12 + 36);
    EXPECT_EQ(at16(h, 22), 2);
    EXPECT_EQ(at32(h, 24), 44100);
    EXPECT_EQ(at32(h, 28), 44100 * 4);
    EXPECT_EQ(at16(h, 32), 4);
    EXPECT_EQ(at16(h, 34), 16);
    EXPECT_EQ(at32(h, 40), 12);
    // The saved part starts at frame 1, which is value 2 in a stereo window.
    EXPECT_EQ(at16(h, 44), sig[aw].data[2]);

    // An 8-bit WAV converted to 16 bits since loading keeps its 16 bits.
    std::string p8 = path("u8.wav");
    put_file(p8, wav(1, 8000, 8, 16, "", "\x80\x90\x70\xff"));
    loadfile(p8.c_str(), 0);
    ASSERT_EQ(sig[aw].dtype, DT_U8);
    // The window came from an 8-bit file, but its samples now need 16 bits. A writer that went by
    // the type recorded at loading would cut them down to one byte.
    ASSERT_EQ(sigcon(aw, 16, 0, 0), 1);
    std::vector<int16_t> conv = samples(aw);
    ASSERT_EQ(savefile_wav(sig[aw], aw, p.c_str(), 0, 4), 1);
    EXPECT_EQ(at16(read_file(p), 34), 16);
    loadfile(p.c_str(), 0);
    EXPECT_EQ(samples(aw), conv);
    // Makes sure that the comparison before it was not between two silent signals.
    EXPECT_NE(conv[1], 0);
}

// ---------------------------------------------------------------- ADF

TEST_F(Formats, AdfHeaderAndRateRounding) {
    put_signal(aw, ramp(7, 3), 3, 22050);
    std::string p = path("a.adf");
    ASSERT_EQ(savefile_adf(sig[aw], aw, p.c_str(), 2, 7), 1);
    std::string h = read_file(p);
    // Frames 2 to 7 are 5 frames of 3 channels, 30 bytes after the 512-byte header.
    ASSERT_EQ(h.size(), 512u + 30u);
    EXPECT_EQ(h.substr(0, 8), std::string("CSRE40\0\0", 8));
    // Counts frames, not values, unlike the size fields of ILS and SND.
    EXPECT_EQ(at32(h, 8), 5);
    EXPECT_EQ(at16(h, 16), 3);
    EXPECT_EQ(at16(h, 18), 16);
    float khz;
    // Offset 22 is not a multiple of 4, so the float is copied out rather than read through a
    // pointer.
    std::memcpy(&khz, h.data() + 22, 4);
    EXPECT_FLOAT_EQ(khz, 22.05f);
    EXPECT_EQ(h.substr(26, 512 - 26), std::string(512 - 26, '\0'));
    EXPECT_EQ(h.substr(12, 4), std::string(4, '\0'));
    // 22.05 kHz as a float is slightly below 22.05: rounding, not
    // truncation, gives 22050.  Rates that are not finite read as 0, which
    // the window replaces by def_rate.
    struct rr {
        float khz;
        // 0.0111 kHz is 11.1 Hz and rounds to 11. 3e9 kHz is far beyond 32 bits and must stop at
        // INT32_MAX, since converting such a float to an int directly is undefined.
        int rate;
    } rates[] = {{22.05f, 22050}, {8.0f, 8000}, {0.0111f, 11}, {NAN, def_rate}, {INFINITY, def_rate}, {3e9f, INT32_MAX}};
    for (const auto& r : rates) {
        // Changes just the rate in the header saved above, so the frame and channel counts must
        // come out the same for every row.
        std::memcpy(h.data() + 22, &r.khz, 4);
        put_file(p, h);
        loadfile(p.c_str(), 0);
        EXPECT_EQ(sig[aw].adrate, r.rate) << r.khz;
        EXPECT_EQ(sig[aw].nsamp, 5);
        EXPECT_EQ(sig[aw].nchan, 3);
    }
}

// ---------------------------------------------------------------- failures

TEST_F(Formats, ShortHeadersGiveTheirMessage) {
    struct sc {
        int type;
        // Most lengths are one byte below the part the reader needs: 512 for ILS and ADF, 128 for
        // TRN, 24 for SND and 20 for MAT.
        size_t len;
        const char* msg;
    } cases[] = {
        {FT_ILS, 511, " Error reading ILS file header. "},
        {FT_TRN, 127, " Error reading TRN file header. "},
        {FT_SND, 23, " Error reading SND file header. "},
        {FT_WAV, 3, " Error reading WAV file header. "},
        {FT_MAT, 19, " Error reading MAT file header. "},
        {FT_ADF, 511, " Error reading ADF file header. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        start();
        std::string p = path("short");
        // The filler is no valid header either. The expected message is the one about reading, so
        // the length has to be checked before the content.
        put_file(p, std::string(c.len, '\x01'));
        new_msgs();
        load_into(aw, c.type, p.c_str());
        EXPECT_TRUE(has_msg(new_msgs(), c.msg));
    }
}

TEST_F(Formats, SndBadHeadersAreRefused) {
    struct bc {
        // The first row replaces the magic number by abcd, which is 1633837924 as a big-endian
        // number. A negative offset must be refused like one that is too large, instead of moving
        // the reader in front of the file.
        std::string bytes;
        const char* msg;
    } cases[] = {
        {"abcd" + snd_header(true, 28, 4, 3, 8000, 1).substr(4) + "xxxx", "SND magic number wrong: 1633837924!=779316836"},
        {snd_header(true, 28, 4, 9, 8000, 1) + "xxxx", " SND encoding 9 is not supported. "},
        {snd_header(true, 28, 4, -1, 8000, 1) + "xxxx", " SND encoding -1 is not supported. "},
        {snd_header(true, 4000, 4, 3, 8000, 1) + "xxxx", " SND data offset lies beyond the end of the file. "},
        {snd_header(true, -28, 4, 3, 8000, 1) + "xxxx", " SND data offset lies beyond the end of the file. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        start();
        std::string p = path("bad.snd");
        put_file(p, c.bytes);
        new_msgs();
        load_into(aw, FT_SND, p.c_str());
        EXPECT_EQ(sig[aw].nsamp, 0);
        EXPECT_TRUE(has_msg(new_msgs(), c.msg));
    }
}

// Pairs a writer with a short name that serves as file extension and in failure messages.
struct named_writer {
    const char* name;
    writer w;
};
// Includes the writers that have no recognisable header or produce text. The two tests below
// demand the same behaviour of them on failure.
const named_writer all_writers[] = {
    {"ils", savefile_ils}, {"snd", savefile_snd}, {"mat", savefile_mat}, {"wav", savefile_wav},
    {"adf", savefile_adf}, {"noh", savefile_noh}, {"lst", savefile_lst}, {"c", savefile_c},
    {"plt", savefile_plt},
};

TEST_F(Formats, WriterThatCannotCreateItsFileSavesNothing) {
    put_signal(aw, ramp(50, 1), 1, 8000);
    for (const auto& w : all_writers) {
        // The directories in this path do not exist and the writer must not create them, so
        // opening the file fails whatever rights the user has.
        std::string p = dir + "/no/such/dir/x." + w.name;
        new_msgs();
        EXPECT_EQ(w.w(sig[aw], aw, p.c_str(), 0, 50), 0) << w.name;
        EXPECT_FALSE(std::filesystem::exists(p));
        EXPECT_TRUE(has_msg(new_msgs(), " can't open file '" + p + "' ")) << w.name;
    }
}

TEST_F(Formats, WriterThatFailsMidwayKeepsTheOldFile) {
    // 20000 samples are 40000 bytes in a 16-bit format, well above the limit of 4096 set below, so
    // the failure comes after part of the output has been produced. SIGXFSZ has to be ignored,
    // because by default it ends the process; ignored, it lets the write return an error.
    put_signal(aw, ramp(20000, 1), 1, 8000);
    ::signal(SIGXFSZ, SIG_IGN);
    for (const auto& w : all_writers) {
        SCOPED_TRACE(w.name);
        // The log must stay below the limit too: start it afresh.
        log_truncate();
        std::string p = path("keep");
        put_file(p, "old contents");
        rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        // Lowers the soft limit and leaves the hard one alone, so that an unprivileged process can
        // raise it again afterwards.
        rlimit lim = old;
        lim.rlim_cur = 4096;  // the new file cannot grow past 4 KB
        setrlimit(RLIMIT_FSIZE, &lim);
        // The result is kept and checked after the limit is restored. The limit applies to the
        // whole process, so output from a failed check could otherwise run into it too.
        int r = w.w(sig[aw], aw, p.c_str(), 0, 20000);
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(read_file(p), "old contents");
        EXPECT_TRUE(has_msg(new_msgs(), " Error writing file '" + p + "'. "));
        EXPECT_EQ(std::filesystem::directory_iterator(dir)->path().filename(), "keep");  // nothing left beside
    }
}

// Valid files of every format with random header bytes changed: every load
// ends, and what it keeps fits its buffer (run under the sanitizers in CI).
TEST_F(Formats, MutatedHeadersLoadSafely) {
    struct src {
        const char* name;
        writer w;
        size_t header;
    } srcs[] = {
        {"m.ils", savefile_ils, 512}, {"m.snd", savefile_snd, 28}, {"m.mat", savefile_mat, 56},
        {"m.wav", savefile_wav, 44},  {"m.adf", savefile_adf, 512},
    };
    // The order matters: the five written files take indexes 0 to 4 and the token file gets index
    // 5, which the loop below treats differently.
    std::vector<std::string> files;
    put_signal(aw, ramp(300, 2), 2, 8000);
    for (const auto& s : srcs) {
        ASSERT_EQ(s.w(sig[aw], aw, path(s.name).c_str(), 0, 300), 1);
        files.push_back(read_file(path(s.name)));
    }
    // 3 tokens of 200 values fill 3 data blocks, so the token block starts at byte 2048, far
    // behind the area changed in the other files.
    files.push_back(token_file(3, 200));
    files.push_back(mat(0, 1, 1, 0, "rate", dbl(8000)) + mat(30, 3, 1, 0, "c", i16s(3, 90)) +
                    mat(30, 2, 4, 0, "st", i16s(8, 1)));
    std::string tr = "TRN";
    tr.resize(128, '\0');
    // The low byte of the sample count: 50 promised samples, with 60 bytes present.
    tr[4] = 50;
    files.push_back(tr + std::string(60, '\x33'));
    // The chunk walk, the float, 32-bit and A-law conversions, RIFX, and
    // column-per-channel MAT doubles with the rate after them.
    std::string floats;
    // 40 doubles from -1.2 to 1.53, so that the float reader also meets values beyond full scale
    // on both sides. The same 320 bytes serve as raw data for the other encodings.
    for (int i = 0; i < 40; i++) led(floats, i * 0.07 - 1.2);
    files.push_back(riff(chunk("LIST", "INFOabc") + chunk("fmt ", fmt(3, 2, 8000, 64, 16)) + chunk("PEAK", "pk") +
                         chunk("data", floats)));
    files.push_back(riff(chunk("fmt ", fmt(1, 2, 8000, 32, 8, -1, true), true) + chunk("data", floats, true), true));
    files.push_back(riff(chunk("fmt ", fmt(6, 1, 8000, 8, 1)) + chunk("data", floats)));
    files.push_back(mat(0, 10, 2, 0, "y", floats.substr(0, 160)) + mat(0, 1, 1, 0, "rate", dbl(8000)));
    // A fixed seed makes each run produce the same files, so a failure can be repeated.
    uint32_t seed = 12345;
    // A linear congruential generator that wraps at 32 bits. The low bits of such a sequence
    // repeat after short periods, so they are dropped before the result is used with a modulus.
    auto rnd = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    std::string p = path("mut");
    for (size_t f = 0; f < files.size(); f++) {
        for (int round = 0; round < 150; round++) {
            std::string b = files[f];
            // Changes are confined to the first 600 bytes, where the headers lie. In the token
            // file the block of interest is at the end, so there the whole file is open to
            // changes.
            size_t head = f == 5 ? b.size() : std::min<size_t>(b.size(), 600);  // token block too
            int changes = 1 + static_cast<int>(rnd() % 6);
            for (int k = 0; k < changes; k++) {
                size_t at = rnd() % head;
                uint32_t r = rnd();
                // About a third of the changes write 0xff and another third 0x80, which turn
                // counts and sizes negative or very large. The rest take an arbitrary byte.
                b[at] = static_cast<char>(r % 3 == 0 ? 0xff : (r % 3 == 1 ? 0x80 : r >> 4));
            }
            // One file in four is also cut to a random shorter length, possibly to nothing, so
            // that headers and data end early.
            if (rnd() % 4 == 0) b.resize(rnd() % b.size());
            put_file(p, b);
            // Starting afresh matters here in particular: a refused file must leave the window
            // empty, and what the previous round loaded would hide that.
            start();
            loadfile(p.c_str(), 0);
            const sigrec& s = sig[aw];
            ASSERT_GE(s.nsamp, 0);
            ASSERT_LE(s.nsamp, MAXFRAMES);
            if (s.nsamp > 0) {
                // The buffer must have room for one frame more than the signal has. With 300
                // stereo frames that is 602 values, not 600.
                ASSERT_LE(static_cast<size_t>(s.nsamp + 1) * sig_nc(s), s.datalen);
            }
            // A mark is -1 when unset, otherwise a position up to and including the end of the
            // signal. Marks taken from a damaged ILS header must have been brought into this
            // range.
            for (int m = 0; m < NMARK; m++) ASSERT_TRUE(s.mark[m] >= -1 && s.mark[m] <= s.nsamp) << m;
        }
    }
}

}  // namespace
