// Loading: detection by content, the common sample reader with its eight
// data types, the frame limit, the resolution guess and the load command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "display/window.h"
#include "files/file.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "files/savefile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "testutil.h"

namespace {

using bytes = std::vector<unsigned char>;

// The messages of a test are read back from the log.
[[maybe_unused]] const bool logging = log_capture("loadfile");

// Set anew by SetUp for each test. File names, missing ones included, are built under it.
std::string dir;

// A failed getcwd gives an empty string, which no comparison with a real directory can match.
std::string fs_cwd() {
    char d[4096];
    return getcwd(d, sizeof d) ? d : "";
}

// Opening the stream truncates an existing file, so a loop can write one name again and again and
// no longer earlier content is left behind the new bytes.
void write_bytes(const std::string& path, const bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Common ground for the loading tests: window 1 is active, a fresh directory is ready, and the
// messages logged during set-up are already consumed. The helpers write raw bytes to a file, run
// the sample reader on it and hand back the active window's samples for comparison.
struct LoadTest : ::testing::Test {
    void SetUp() override {
        fresh_start();
        siginfmsg = 1;
        aw = 1;
        // Every wait for a key after the script is used up gets Esc.
        script_on_end([] { return int(K_ESC); });
        dir = temp_dir("load");
        // The result is dropped on purpose: reading the messages here means the next new_msgs() in
        // a test returns what that test caused.
        new_msgs();
    }
    // The handler is global to the script code, so it is taken out again rather than left behind
    // for whatever runs next.
    void TearDown() override { script_on_end(nullptr); }
    std::string file(const std::string& name, const bytes& b) {
        std::string p = dir + "/" + name;
        write_bytes(p, b);
        return p;
    }
    // read_data on a file holding b.
    void read(const bytes& b, int type, long frames, int nc, int swap, long offset = 0) {
        // The same name is rewritten by each call. The load works on its own record L.j, and the
        // window sig[aw] is examined after L.place(), so tests must not look at it earlier.
        std::string p = file("data.raw", b);
        test_load L;
        int fd = rbopen(L.j, p.c_str());
        ASSERT_GE(fd, 0);
        read_data(L.j, fd, type, offset, frames, nc, swap, " Loading file ... ");
        L.place();
    }
    // Values come out interleaved, frame by frame: 3 frames of 2 channels give 6 numbers. An empty
    // window gives an empty vector. The product is formed in long because nsamp alone can already
    // be in the millions.
    std::vector<int> samples() {
        std::vector<int> v;
        const sigrec& s = sig[aw];
        for (long i = 0; i < static_cast<long>(s.nsamp) * sig_nc(s); i++) v.push_back(s.data[i]);
        return v;
    }
};

// Low byte first whatever the host's order. The casts keep the low 8 bits, so -2 becomes 0xfe,
// 0xff.
bytes le16(std::initializer_list<int> v) {
    bytes b;
    for (int x : v) {
        b.push_back(static_cast<unsigned char>(x));
        b.push_back(static_cast<unsigned char>(x >> 8));
    }
    return b;
}
// The floats are copied in the host's own byte order and reversed when big is set, so the names
// little and big hold on a little-endian host, which the swap values in the tests also assume.
bytes f32(std::initializer_list<float> v, bool big = false) {
    bytes b;
    for (float x : v) {
        unsigned char c[4];
        std::memcpy(c, &x, 4);
        if (big) std::reverse(c, c + 4);
        b.insert(b.end(), c, c + 4);
    }
    return b;
}
bytes f64(std::initializer_list<double> v) {
    bytes b;
    for (double x : v) {
        unsigned char c[8];
        std::memcpy(c, &x, 8);
        b.insert(b.end(), c, c + 8);
    }
    return b;
}

// All zeros, so a test sets just the fields that matter to it. The setters below do not check
// bounds: n must cover the last byte written, which for set32 is at + 3.
bytes header(size_t n) { return bytes(n, 0); }
void set16(bytes& b, size_t at, int v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
// The shift is done on the unsigned value, so a negative number such as -10 is stored as its two's
// complement bytes without sign extension getting in the way.
void set32(bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}
// Copies exactly n bytes. With n = 4, "RIFF" is stored without its terminator while "TRN" brings
// its zero byte along.
void setstr(bytes& b, size_t at, const char* s, size_t n) { std::memcpy(b.data() + at, s, n); }

}  // namespace

// Starts from one minimal header per format and then spoils a single field at a time, so a wrong
// answer points at the check that failed. Random-looking content is avoided: whatever is not set
// stays zero.
TEST_F(LoadTest, DetectsEachTypeByContentInOrder) {
    bytes ils = header(600);
    set16(ils, 124, -32000);
    set16(ils, 10, 1);
    set16(ils, 122, 10000);
    bytes ils_r0 = ils;  // rate mantissa 0: no longer ILS
    set16(ils_r0, 122, 0);
    bytes wav = header(44);
    setstr(wav, 0, "RIFF", 4);
    setstr(wav, 8, "WAVE", 4);
    bytes adf = header(512);
    setstr(adf, 0, "CSRE40", 6);
    bytes trn = header(128), vmf = header(128);
    setstr(trn, 0, "TRN", 4);
    setstr(vmf, 0, "VMF", 4);
    bytes snd = header(32), dns = header(32);
    setstr(snd, 0, ".snd", 4);
    setstr(dns, 0, "dns.", 4);
    // The 20-byte matrix header, the 5-byte name and one 8-byte double need 33 bytes, so 40 hold
    // the whole matrix.
    bytes mat = header(40);  // 1 x 1 "rate", little-endian doubles
    set32(mat, 0, 0);
    set32(mat, 4, 1);
    set32(mat, 8, 1);
    set32(mat, 16, 5);
    setstr(mat, 20, "rate", 5);  // the name, with its zero byte
    bytes mat23 = mat;  // first matrix 2 x 3
    set32(mat23, 4, 2);
    set32(mat23, 8, 3);
    bytes mat_neg = mat;  // a negative type word fails the digit tests
    set32(mat_neg, 0, -10);
    bytes text(1024, '7');
    bytes text_zero = text;
    text_zero[500] = 0;
    bytes text_high = text;
    // Index 1023 is the last byte examined, which tests the upper edge of the window; the zero at
    // index 2000 of text_long lies beyond it and must not matter.
    text_high[1023] = 200;
    bytes text_long(3000, '5');  // only the first 1024 bytes are examined
    text_long[2000] = 0;

    struct row {
        const char* what;
        bytes b;
        int type;
    } rows[] = {
        {"ils", ils, FT_ILS},        {"ils rate 0", ils_r0, FT_NOH}, {"wav", wav, FT_WAV},
        {"adf", adf, FT_ADF},        {"trn", trn, FT_TRN},           {"vmf", vmf, FT_TRN},
        {"snd", snd, FT_SND},        {"dns", dns, FT_SND},           {"mat", mat, FT_MAT},
        {"mat 2x3", mat23, FT_MAT},  {"mat negative", mat_neg, FT_NOH}, {"text", text, FT_LST},
        {"zero byte", text_zero, FT_NOH}, {"high byte", text_high, FT_NOH}, {"long text", text_long, FT_LST},
    };
    // Each row goes into the same f.bin, so the extension cannot help and the content has to
    // decide.
    for (const row& r : rows) {
        std::string p = file("f.bin", r.b);
        EXPECT_EQ(guess_file_type(p.c_str()), r.type) << r.what;
    }
    // An empty file is reported like one that cannot be opened, with -1, and not as headerless
    // data.
    std::string empty = file("empty", {});
    EXPECT_EQ(guess_file_type(empty.c_str()), -1);
    EXPECT_EQ(guess_file_type((dir + "/missing").c_str()), -1);
}

TEST_F(LoadTest, ShortFileIsJudgedOnlyOnTheBytesRead) {
    // Fill the scratch buffer with an ILS header first; a short text file
    // read afterwards must not be judged on what is left of it.
    bytes ils = header(1024);
    set16(ils, 124, -32000);
    set16(ils, 10, 1);
    set16(ils, 122, 10000);
    // This byte lies far past the 3 bytes of the text file read next. A high byte rules out text,
    // so a check that ran on into the old buffer would not answer FT_LST.
    ils[300] = 0xff;
    std::string p = file("ils", ils);
    ASSERT_EQ(guess_file_type(p.c_str()), FT_ILS);
    std::string t = file("short.lst", {'1', '2', '\n'});
    EXPECT_EQ(guess_file_type(t.c_str()), FT_LST);
    // One byte is enough to be judged: a zero cannot be text, and the file is too short for a
    // header, which leaves headerless.
    std::string z = file("one", {0});
    EXPECT_EQ(guess_file_type(z.c_str()), FT_NOH);
}

TEST_F(LoadTest, HeaderOptionsForceHeaderless) {
    bytes wav = header(44);
    setstr(wav, 0, "RIFF", 4);
    setstr(wav, 8, "WAVE", 4);
    std::string p = file("x.wav", wav);
    // A head_size of 0 or more overrides a perfectly good WAV header and is passed on through
    // cust_head as the number of bytes to skip.
    head_size = 512;
    EXPECT_EQ(guess_file_type(p.c_str()), FT_NOH);
    EXPECT_EQ(cust_head, 512);
    // Back to -1, meaning not given, so that no_header is tested alone. That option must leave
    // cust_head as the user set it, hence the recognisable 7.
    head_size = -1;
    no_header = 1;
    cust_head = 7;
    EXPECT_EQ(guess_file_type(p.c_str()), FT_NOH);
    EXPECT_EQ(cust_head, 7);
    // With both options off the same file is detected again, which shows that the earlier answers
    // came from the options and not from the file.
    no_header = 0;
    EXPECT_EQ(guess_file_type(p.c_str()), FT_WAV);
}

TEST_F(LoadTest, ReadDataConvertsEveryDataType) {
    struct row {
        const char* what;
        bytes b;
        int type, swap;
        std::vector<int> want;
    } rows[] = {
        {"unsigned 8", {0, 128, 255}, DT_U8, 0, {0, 128, 255}},
        {"signed 8", {0, 127, 128, 255}, DT_S8, 0, {0, 127, -128, -1}},
        {"mu-law", {0x00, 0x80, 0xff, 0x7f, 0x70, 0x0f}, DT_ULAW, 0, {-32124, 32124, 0, 0, -120, -16764}},
        {"16 little", le16({1, -2, 32767, -32768}), DT_S16, 0, {1, -2, 32767, -32768}},
        {"16 big", {0x12, 0x34, 0xff, 0xfe}, DT_S16, 1, {0x1234, -2}},
        {"24 keeps high bytes", {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}, DT_S24, 0, {0x1234, -32768}},
        {"24 swapped", {0x12, 0x34, 0x56}, DT_S24, 1, {0x1234}},
        {"32 keeps low bytes", {0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0x00, 0x00}, DT_S32, 0, {0x5678, -1}},
        {"32 swapped", {0x12, 0x34, 0x56, 0x78}, DT_S32, 1, {0x5678}},
        {"float peak 0.5", f32({0.5f, -0.25f, 0.1f}), DT_F32, 0, {32767, -16383, 6553}},
        {"float big-endian", f32({-1.0f, 0.5f}, true), DT_F32, 1, {-32767, 16383}},
        {"float all zero", f32({0, 0}), DT_F32, 0, {0, 0}},
        {"float NaN and inf count as 0", f32({NAN, 0.25f, INFINITY, -0.125f}), DT_F32, 0, {0, 32767, 0, -16383}},
        {"double", f64({2.0, -1.0}), DT_F64, 0, {32767, -16383}},
    };
    for (const row& r : rows) {
        // The frame count follows from the bytes given: 6 bytes of 24-bit data at 3 bytes per
        // value are 2 mono frames.
        long n = static_cast<long>(r.b.size()) / bps[r.type];
        read(r.b, r.type, n, 1, r.swap);
        EXPECT_EQ(samples(), r.want) << r.what;
        EXPECT_EQ(sig[aw].dtype, r.type) << r.what;
        EXPECT_EQ(sig[aw].swap, r.swap) << r.what;
    }
}

TEST_F(LoadTest, ScaleInUsesOnlyTheValuesRead) {
    // The peak is taken over the first `total` values only: the 4.0 after
    // them does not change the scale.
    bytes b = f32({0.5f, 0.25f, 4.0f});
    std::string p = file("f.raw", b);
    // Opened directly because scale_in needs just a descriptor and no load record; the test closes
    // it itself.
    int fd = ::open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Two values have the peak 0.5, and 32767 / 0.5 is 65534. Taking in the third raises the peak
    // to 4.0 and lowers the factor to 8191.75.
    EXPECT_DOUBLE_EQ(scale_in(fd, DT_F32, 0, 2, 0, 2), 65534.0);
    EXPECT_DOUBLE_EQ(scale_in(fd, DT_F32, 0, 3, 0, 3), 32767.0 / 4.0);
    ::close(fd);
}

TEST_F(LoadTest, ReadDataRecordAndShortFile) {
    // 7 values of 2 channels from offset 4, 100 frames promised: 3 frames.
    bytes b = {9, 9, 9, 9};
    bytes d = le16({1, 2, 3, 4, 5, 6, 7});
    b.insert(b.end(), d.begin(), d.end());
    // The reader takes the type from this global; it must show up both in the record and as (SND)
    // in the message.
    file_type = FT_SND;
    // The 14 bytes after the offset hold 7 values, that is 3 whole frames; the odd seventh value
    // is dropped.
    read(b, DT_S16, 100, 2, 0, 4);
    const sigrec& s = sig[aw];
    EXPECT_EQ(s.nsamp, 3);
    EXPECT_EQ(s.nchan, 2);
    EXPECT_EQ(s.ftype, FT_SND);
    EXPECT_EQ(samples(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The end frame holds the zero level; the view is the whole signal.
    EXPECT_EQ(s.data[6], s.zero);
    // Indexes 6 and 7 are the two channels of frame 3, one past the last, so the buffer must have
    // room for nsamp + 1 frames.
    EXPECT_EQ(s.data[7], s.zero);
    EXPECT_EQ(win[aw].vstart, 0);
    EXPECT_EQ(win[aw].vend, 3);
    auto m = new_msgs();
    EXPECT_TRUE(has_msg(m, " Loading file ... "));
    // No header supplies a resolution here, so the 8 signed bits are guessed from the samples,
    // which run from 1 to 6.
    EXPECT_TRUE(has_msg(m, " (SND) 3 samples (2 chan.) at 10000 Hz, ADC = 8 bits (signed) "));
}

TEST_F(LoadTest, ChannelCountIsClamped) {
    read(le16({1, 2, 3, 4}), DT_S16, 4, 0, 0);
    EXPECT_EQ(sig[aw].nchan, 1);
    EXPECT_EQ(sig[aw].nsamp, 4);
    bytes many = le16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // 16 values make 2 frames of 8 channels but just one whole frame of 12, so nsamp also shows
    // that the count is clamped before the frames are worked out.
    read(many, DT_S16, 2, 12, 0);
    EXPECT_EQ(sig[aw].nchan, 8);
    EXPECT_EQ(sig[aw].nsamp, 2);
}

TEST_F(LoadTest, NoFramesAndBadTypeLeaveTheWindowEmpty) {
    read(le16({1, 2}), DT_S16, 0, 1, 0);
    EXPECT_EQ(sig[aw].nsamp, 0);
    EXPECT_TRUE(has_msg(new_msgs(), " No signal."));
    // Type 9 is not one of the known data types. It must be refused before it is used to look up a
    // sample width.
    read(le16({1, 2}), 9, 2, 1, 0);
    EXPECT_EQ(sig[aw].nsamp, 0);
    EXPECT_TRUE(has_msg(new_msgs(), " Unknown sample data type 9. "));
    // A negative offset reads nothing rather than seeking anywhere.
    read(le16({1, 2}), DT_S16, 2, 1, 0, -8);
    EXPECT_EQ(sig[aw].nsamp, 0);
}

TEST_F(LoadTest, TooManyFramesAreTruncated) {
    // At the default limit, and at a raised one that the file still exceeds
    // (the limit the run was started with is put back after).
    const int started = maxframes;
    for (int limit : {MAXFRAMES, 1500000}) {
        maxframes = limit;
        const long n = 2000000;
        bytes b(static_cast<size_t>(n) * 2);
        // The ramp repeats every 1000 values, so the last kept sample tells where the cut fell:
        // 575 for a limit of 1048576, 999 for 1500000.
        for (long i = 0; i < n; i++) set16(b, static_cast<size_t>(i) * 2, static_cast<int>(i % 1000));
        read(b, DT_S16, n, 1, 0);
        EXPECT_EQ(sig[aw].nsamp, limit);
        EXPECT_EQ(sig[aw].data[limit - 1], (limit - 1) % 1000);
        EXPECT_TRUE(has_msg(new_msgs(), " Truncating signal from 2000000 to " + std::to_string(limit) + " samples."));
    }
    maxframes = started;
}

TEST_F(LoadTest, MarksBeyondTheLoadedSignalAreDropped) {
    std::string p = file("m.raw", le16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    test_load L;
    int fd = rbopen(L.j, p.c_str());
    ASSERT_GE(fd, 0);
    // As a header reader would: marks taken from the file, some far away.
    L.j.s.mark[0] = 4;
    L.j.s.mark[1] = 10;
    L.j.s.mark[2] = 5000;
    L.j.s.mark[MK_SELECT] = 11;
    L.j.s.mark[MK_CURSOR] = -7;
    // The signal has 10 frames. A mark at 10 stands on the end frame and is kept; 11 and 5000 lie
    // beyond it and -7 before the start, so these become -1, meaning unset.
    read_data(L.j, fd, DT_S16, 0, 10, 1, 0, "");
    L.place();
    EXPECT_EQ(sig[aw].mark[0], 4);
    EXPECT_EQ(sig[aw].mark[1], 10);
    EXPECT_EQ(sig[aw].mark[2], -1);
    EXPECT_EQ(sig[aw].mark[MK_SELECT], -1);
    EXPECT_EQ(sig[aw].mark[MK_CURSOR], -1);
}

TEST_F(LoadTest, RbopenResetsTheRecordEvenWhenTheFileIsMissing) {
    // Differs from the 123 planted in the record below, so the check can tell a reset from a
    // leftover value.
    def_rate = 8000;
    test_load L;
    L.j.s.adrate = 123;
    L.j.s.kind = 1;
    std::string missing = dir + "/nothing.wav";
    EXPECT_LT(rbopen(L.j, missing.c_str()), 0);
    EXPECT_EQ(L.j.s.adrate, 8000);
    EXPECT_EQ(L.j.s.darate, 8000);
    EXPECT_EQ(L.j.s.kind, 0);
    // The title field holds 40 characters; a longer path is cut there, while the error message
    // still shows it in full.
    EXPECT_EQ(std::string(L.j.s.name), missing.substr(0, 40));
    EXPECT_TRUE(has_msg(new_msgs(), " Can't open '" + missing + "'."));
}

// The guess rests on the range and the mean over all channels together. Values 0 to 4095 span 4095
// and fit 12 bits unsigned, with zero at 2048; -2048 to 2048 spans 4096, one too many, and becomes
// 16 bits.
TEST_F(LoadTest, ScanSignalGuessesResolution) {
    struct row {
        const char* what;
        std::vector<int> v;
        int nc, bits, zero;
    } rows[] = {
        {"unsigned 8 around 128", {100, 128, 160, 128}, 1, 8, 128},
        {"all zero", {0, 0, 0}, 1, 8, 0},
        {"range 4096, max 2048", {-2048, 2048, 0, 0}, 1, 16, 0},
        {"12-bit unsigned", {2048, 0, 4095, 2048}, 1, 12, 2048},
        {"quiet signed, wide", {-1000, 1000}, 1, 12, 0},
        {"quiet signed, narrow", {-100, 100}, 1, 8, 0},
        {"loud", {-20000, 20000}, 1, 16, 0},
        {"channels together", {0, 255, 128, 128}, 2, 8, 128},
    };
    for (const row& r : rows) {
        sigrec& s = sig[2];
        s.nsamp = 0;
        s.nchan = static_cast<int8_t>(r.nc);
        long n = static_cast<long>(r.v.size()) / r.nc;
        ASSERT_EQ(sigsize(2, n, r.nc), 1);
        // The length is set after sigsize has reported success, so the record does not claim
        // samples that the buffer has no room for.
        s.nsamp = static_cast<int32_t>(n);
        for (size_t i = 0; i < r.v.size(); i++) s.data[i] = static_cast<int16_t>(r.v[i]);
        scan_signal(2);
        EXPECT_EQ(s.bits, r.bits) << r.what;
        EXPECT_EQ(s.zero, r.zero) << r.what;
        int mn = *std::min_element(r.v.begin(), r.v.end()), mx = *std::max_element(r.v.begin(), r.v.end());
        EXPECT_EQ(s.smin, mn) << r.what;
        EXPECT_EQ(s.smax, mx) << r.what;
    }
}

TEST_F(LoadTest, ScanSignalSumDoesNotOverflow) {
    // 8 x 1048576 values of 32767: the mean is 32767 (range 0), which is
    // classed 12-bit with zero 2048; a 32-bit sum would wrap negative and
    // make it 16-bit.
    sigrec& s = sig[2];
    s.nsamp = 0;
    s.nchan = 8;
    ASSERT_EQ(sigsize(2, MAXFRAMES, 8), 1);
    s.nsamp = MAXFRAMES;
    // The sum is 8388608 x 32767, about 2.7e11. Wrapped to 32 bits it would be -8388608 and the
    // mean -1.
    std::fill(s.data.get(), s.data.get() + 8L * MAXFRAMES, int16_t{32767});
    scan_signal(2);
    EXPECT_EQ(s.bits, 12);
    EXPECT_EQ(s.zero, 2048);
}

TEST_F(LoadTest, ByteOrderHelpers) {
    EXPECT_EQ(exchange(0x11223344), 0x44332211);
    // snd_key holds the four characters with the first in the highest byte; exchanging gives the
    // value a little-endian read of the file produces.
    EXPECT_EQ(exchange(snd_key), 0x646e732e);  // ".snd" read little-endian
    unsigned char w[4] = {1, 2, 3, 4};
    wswapb(w, 2);
    EXPECT_EQ(std::memcmp(w, "\x02\x01\x04\x03", 4), 0);
    // This works on the result of the swap before it: 2 1 4 3 reversed as one 4-byte unit is 3 4 1
    // 2. The second argument counts units, not bytes.
    lswapb(w, 1);
    EXPECT_EQ(std::memcmp(w, "\x03\x04\x01\x02", 4), 0);
    unsigned char d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    dswapb(d, 1);
    EXPECT_EQ(std::memcmp(d, "\x08\x07\x06\x05\x04\x03\x02\x01", 8), 0);
    unsigned char h[24];
    for (int i = 0; i < 24; i++) h[i] = static_cast<unsigned char>(i);
    // The AU header is six 4-byte words, each reversed in place: byte 0 receives 3, and byte 23
    // receives 20 from the start of the last word.
    exch_snd_hdr(h);
    EXPECT_EQ(h[0], 3);
    EXPECT_EQ(h[23], 20);
    unsigned char f[4];
    put32(f, -2);
    EXPECT_EQ(get32(f), -2);
    // 0x8001 is above the signed range, so reading it back must extend the sign: 32769 - 65536 =
    // -32767.
    put16(f, 0x8001);
    EXPECT_EQ(get16(f), -32767);
}

TEST_F(LoadTest, UlawIsOddSymmetricAndBounded) {
    for (int b = 0; b < 256; b++) {
        // Bit 0x80 carries the sign, so flipping it must negate the value. The pair 0x7f and 0xff
        // passes too, as both decode to 0.
        EXPECT_EQ(ulaw2linear(b), -ulaw2linear(b ^ 0x80)) << b;
        EXPECT_LE(std::abs(ulaw2linear(b)), 32124) << b;
    }
    // Within one sign, a larger byte is a smaller magnitude.
    for (int b = 0; b < 127; b++) EXPECT_GT(std::abs(ulaw2linear(b)), std::abs(ulaw2linear(b + 1))) << b;
}

TEST_F(LoadTest, FileTypeTable) {
    EXPECT_STREQ(ft(FT_WAV), "WAV");
    EXPECT_STREQ(ex(FT_WAV), ".wav");
    EXPECT_STREQ(ex(FT_NOH), ".");
    EXPECT_STREQ(ft(-1), "?");
    EXPECT_STREQ(ex(FT_COUNT), "");
    // -1 and FT_COUNT sit just outside the table on either side, so the lookups have to check
    // their index before using it.
    for (int t : {int(FT_TRN), int(FT_TOK), -1, int(FT_COUNT)}) EXPECT_FALSE(ft_writable(t)) << t;
    for (int t : {FT_ILS, FT_C, FT_LST, FT_PLT, FT_SND, FT_NOH, FT_MAT, FT_WAV, FT_ADF}) EXPECT_TRUE(ft_writable(t)) << t;
    EXPECT_EQ(ft_write(FT_TRN, sig[aw], aw, "x", 0, 1), -1);
}

// The load command, dispatching to the real readers.

namespace {
// Builds a canonical 44-byte PCM header followed by the samples, low byte first. The RIFF size
// counts everything after its own field, 36 + 2 per value: 6 values give 48. Two channels at 8000
// Hz give a block align of 4 and 32000 bytes per second. The values must make whole frames of nc
// channels.
bytes wav16(const std::vector<int>& v, int nc, int rate) {
    bytes b = header(44);
    setstr(b, 0, "RIFF", 4);
    set32(b, 4, static_cast<int32_t>(36 + 2 * v.size()));
    setstr(b, 8, "WAVE", 4);
    setstr(b, 12, "fmt ", 4);
    set32(b, 16, 16);
    set16(b, 20, 1);
    set16(b, 22, nc);
    set32(b, 24, rate);
    set32(b, 28, rate * nc * 2);
    set16(b, 32, 2 * nc);
    set16(b, 34, 16);
    setstr(b, 36, "data", 4);
    set32(b, 40, static_cast<int32_t>(2 * v.size()));
    for (int x : v) {
        b.push_back(static_cast<unsigned char>(x));
        b.push_back(static_cast<unsigned char>(x >> 8));
    }
    return b;
}
}  // namespace

TEST_F(LoadTest, LoadfileDetectsAndDispatches) {
    std::string p = file("two.wav", wav16({10, -10, 20, -20, 30, -30}, 2, 8000));
    loadfile(p.c_str(), 0);
    EXPECT_EQ(file_type, FT_WAV);
    EXPECT_EQ(sig[aw].ftype, FT_WAV);
    EXPECT_EQ(sig[aw].nsamp, 3);
    EXPECT_EQ(sig[aw].nchan, 2);
    EXPECT_EQ(sig[aw].adrate, 8000);
    EXPECT_EQ(samples(), (std::vector<int>{10, -10, 20, -20, 30, -30}));
}

TEST_F(LoadTest, CustomLoadReadsAWavFileAsHeaderless) {
    std::string p = file("c.wav", wav16({1, 2, 3}, 1, 8000));
    cust_head = 0;
    cust_tail = 0;
    data_type = DT_S16;
    // loadfile with a name and custom set: what the dialog path reaches.
    loadfile(p.c_str(), 1);
    EXPECT_EQ(file_type, FT_NOH);
    // With nothing skipped at either end, 50 bytes of 16-bit data are 25 samples.
    EXPECT_EQ(sig[aw].nsamp, (44 + 6) / 2);  // the 44 header bytes are samples too
    // The first sample is the start of "RIFF" read low byte first, 0x4952; the shift binds tighter
    // than the or.
    EXPECT_EQ(sig[aw].data[0], 'R' | 'I' << 8);
}

TEST_F(LoadTest, LoadfileOfAMissingFile) {
    std::string missing = dir + "/gone.wav";
    // A valid type is planted first so that the change to -1 is visible.
    file_type = FT_WAV;
    loadfile(missing.c_str(), 0);
    EXPECT_EQ(file_type, -1);  // detection was reached with an unreadable file
    EXPECT_TRUE(has_msg(new_msgs(), " Can't open '" + missing + "'."));

    // With a signal in the window the name is checked first: the window and
    // the save type stay as they were.
    std::string p = file("ok.wav", wav16({5, 6}, 1, 8000));
    loadfile(p.c_str(), 0);
    ASSERT_EQ(sig[aw].nsamp, 2);
    loadfile(missing.c_str(), 0);
    EXPECT_EQ(sig[aw].nsamp, 2);
    EXPECT_EQ(file_type, FT_WAV);
    EXPECT_TRUE(has_msg(new_msgs(), " Can't open '" + missing + "'."));
}

TEST_F(LoadTest, ReloadReplacesTheWindowContents) {
    std::string a = file("a.wav", wav16({1, 2, 3, 4}, 1, 8000));
    std::string b = file("b.wav", wav16({7, 8}, 1, 16000));
    loadfile(a.c_str(), 0);
    ASSERT_EQ(sig[aw].nsamp, 4);
    // Loads over an occupied window. The shorter file must set the length to 2, with nothing of
    // the earlier 4 samples or their rate surviving.
    loadfile(b.c_str(), 0);
    EXPECT_EQ(sig[aw].nsamp, 2);
    EXPECT_EQ(sig[aw].adrate, 16000);
    EXPECT_EQ(samples(), (std::vector<int>{7, 8}));
    EXPECT_EQ(std::string(sig[aw].name), b.substr(0, 40));
}

TEST_F(LoadTest, AFifoIsRefusedAtOnce) {
    // A FIFO with no writer: detection, the load command and the headerless
    // path (-nh) all refuse it without waiting in open().
    std::string p = dir + "/pipe.wav";
    ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
    alarm(30);  // a regression would block for good: end the test instead
    EXPECT_EQ(guess_file_type(p.c_str()), -1);
    loadfile(p.c_str(), 0);
    no_header = 1;
    loadfile(p.c_str(), 0);
    // Cleared before the checks, since the option is global and would turn later loads headerless.
    no_header = 0;
    alarm(0);
    auto m = new_msgs();
    // Two messages for three attempts: each loadfile reports the refusal, while detection alone
    // just returns -1.
    EXPECT_EQ(std::count(m.begin(), m.end(), " Can't load '" + p + "': it is not a regular file. "), 2);
    EXPECT_EQ(sig[aw].nsamp, 0);
}

TEST_F(LoadTest, ARefusedHeaderLeavesAnEmptiedWindow) {
    // A bare ILS header with marks in its record image: no samples follow.
    bytes b = header(512);
    set16(b, 124, -32000);
    set16(b, 10, 1);
    set16(b, 122, 100);
    setstr(b, 128, "ZELT_", 6);
    const int marks[] = {0, 600, 300, 10, 20};
    // The marks begin at 204 and the 32 of them end at byte 331, inside the 512-byte header. Five
    // hold plausible positions that would show if they reached the window; the rest are unset.
    for (int k = 0; k < 32; k++) set32(b, 134 + 70 + 4 * static_cast<size_t>(k), k < 5 ? marks[k] : -1);
    std::string p = file("bare.ils", b);
    std::string w = file("ok.wav", wav16({1, 2, 3, 4, 5}, 1, 8000));
    loadfile(w.c_str(), 0);  // something in the window before
    ASSERT_EQ(sig[aw].nsamp, 5);
    loadfile(p.c_str(), 0);
    const sigrec& s = sig[aw];
    EXPECT_EQ(s.nsamp, 0);
    // The letter marks must all be unset, whether they came from the refused header or from the
    // signal loaded before. Home and end are positions of the view and go to 0 on an empty signal.
    for (int k = 0; k < 26; k++) EXPECT_EQ(s.mark[k], -1) << k;
    EXPECT_EQ(s.mark[MK_HOME], 0);
    EXPECT_EQ(s.mark[MK_END], 0);
    EXPECT_EQ(win[aw].vstart, 0);
    EXPECT_EQ(win[aw].vend, 0);
    EXPECT_TRUE(has_msg(new_msgs(), " No signal."));
}

TEST_F(LoadTest, ReloadAndSaveUseTheDirectoryOfTheLoad) {
    keep_cwd cwd;
    std::string a = dir + "/a", b = dir + "/b";
    // The name is 64 characters with its extension, so a reload that went by the 40-character
    // title could not find the file.
    std::string longname(60, 'n');
    longname += ".wav";  // longer than the 40 characters of a title
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    write_bytes(a + "/x.wav", wav16({1, 2, 3}, 1, 8000));
    write_bytes(a + "/" + longname, wav16({4, 5}, 1, 8000));
    write_bytes(b + "/x.wav", wav16({9, 9, 9, 9}, 1, 8000));  // same bare name elsewhere
    ASSERT_EQ(chdir(a.c_str()), 0);
    for (int w : {1, 2}) {
        chaw(w);
        loadfile(w == 1 ? "x.wav" : longname.c_str(), 0);
        ASSERT_GT(sig[w].nsamp, 0);
    }
    EXPECT_EQ(std::string(sig[2].name), longname.substr(0, 40));
    // From here a relative lookup would go wrong in a telling way: x.wav would give four nines,
    // and the long name does not exist in b.
    ASSERT_EQ(chdir(b.c_str()), 0);  // the dialog moved on meanwhile

    struct row {
        int w;
        std::vector<int> want;
    } rows[] = {{1, {1, 2, 3}}, {2, {4, 5}}};
    for (const row& r : rows) {
        chaw(r.w);
        // The key is queued before the dialog is called, because filequery reads its answer from
        // the script.
        script_text("R\n");
        filequery();
        EXPECT_EQ(samples(), r.want) << r.w;
        EXPECT_EQ(std::string(sig[r.w].name), (r.w == 1 ? std::string("x.wav") : longname).substr(0, 40));
        EXPECT_EQ(fs_cwd(), b) << "Reload leaves the working directory as it was";
    }
    new_msgs();
    // Save offers the file in its own directory, and b's x.wav stays.
    chaw(1);
    file_type = FT_WAV;
    // Enter accepts the name offered, and y agrees to write over the existing file.
    script_text("Enter\ny\n");
    savefile(0, 2);
    EXPECT_TRUE(has_msg(new_msgs(), " Saved file '" + a + "/x.wav'."));
    // Two of the three frames are saved, so the file shrinks from 50 to 48 bytes, which proves it
    // was rewritten; b's file keeps its four samples, 52 bytes.
    EXPECT_EQ(read_file(a + "/x.wav").size(), 44u + 4u);
    EXPECT_EQ(read_file(b + "/x.wav").size(), 44u + 8u);
}

TEST_F(LoadTest, StartUpRefusesBareNamesOfEightyCharacters) {
    keep_cwd cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // With the extension these are 79 and 80 characters, one on each side of the limit.
    std::string n79(75, 'k'), n80(76, 'k');
    n79 += ".wav";
    n80 += ".wav";
    write_bytes(n79, wav16({1, 2}, 1, 8000));
    write_bytes(n80, wav16({1, 2}, 1, 8000));
    std::snprintf(clfn[0], sizeof clfn[0], "%s", n80.c_str());
    std::snprintf(clfn[1], sizeof clfn[1], "%s/%s", dir.c_str(), n79.c_str());  // a directory part does not count
    nclfn = 2;
    // The start-up check complains on stderr and not in the message log, so the output is captured
    // around the call.
    testing::internal::CaptureStderr();
    verify_cl_files();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("can't open " + n80 + "\n"), std::string::npos) << err;
    // The refused name is taken out of the list, so the second entry moves up and is the one
    // loaded into window 1.
    ASSERT_EQ(nclfn, 1);
    fsw = 1;
    load_cl_files();
    EXPECT_EQ(sig[1].nsamp, 2);
    // The name kept for reloading is the whole 79 characters without its directory, unlike the
    // title, which stops at 40.
    EXPECT_EQ(std::string(load_name(1)), n79);
    // A longer name given to the load is refused, not cut to 79 characters
    // (which here would name the other file).
    std::string longer = n79 + "x";
    chaw(2);
    loadfile(longer.c_str(), 0);
    EXPECT_EQ(sig[2].nsamp, 0);
    auto m = new_msgs();  // the message line holds only the start of so long a text
    // rfind with position 0 matches at the start alone, so this is a prefix test that does not
    // depend on where the line was cut.
    EXPECT_TRUE(std::any_of(m.begin(), m.end(), [](const std::string& t) { return t.rfind(" Can't open 'kkk", 0) == 0; }));
}
