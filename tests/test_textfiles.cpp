// Text formats: the LST parse rules and its reader, and the exact text of the
// LST, C-source and plot-file writers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "testutil.h"

namespace {

// The messages of a test are read back from the log.
[[maybe_unused]] const bool logging = log_capture("textfiles");

// Every test in this fixture starts from fresh_start, with its own scratch directory and with
// earlier messages already read off the log. Files are written there by put_file or by a writer
// under test, then checked through read_file or by loading them into window aw.
class Text : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        fresh_start();
        // The unary plus turns the captureless lambda into a plain function pointer. It returns
        // Enter as the key once the script has run out. It is set after fresh_start here and again
        // wherever a test repeats fresh_start.
        script_on_end(+[] { return int(K_ENTER); });
        dir = temp_dir("text");
        // The result is dropped on purpose: reading the messages here keeps those of the set-up
        // out of a test's own new_msgs checks.
        new_msgs();
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

// ---------------------------------------------------------------- LST

TEST(ValidData, ParseRules) {
    struct vc {
        const char* line;
        int ok;
        float value;
        int isfloat;
    } cases[] = {
        {"  12\n", 1, 12, 0},
        {"\t-7", 1, -7, 0},
        {"3, -45\n", 1, -45, 0},
        {"3,\t 2.5\n", 1, 2.5f, 1},
        {"+7", 1, 7, 0},
        {".5", 1, 0.5f, 1},
        {"0.0", 1, 0, 0},          // a zero fraction does not make the file float
        {"1.5, 4", 1, 4, 0},        // the dot lies before the number read
        {"4, 1.5", 1, 1.5f, 1},
        {"abc", 0, 0, 0},
        {"; rate=8000", 0, 0, 0},
        {"3, x", 0, 0, 0},          // after the comma the number must start again
        {"", 0, 0, 0},
        {"99999999999", 1, 99999999999.0f, 0},
        {"1e300.", 1, 3.4028235e38f, 1},  // beyond float: clamped, not undefined
        {"1e400.", 1, 0, 0},              // beyond double: infinite, taken as 0
    };
    for (const auto& c : cases) {
        // No row expects -999, so a call that reports success without storing a number fails the
        // comparison below. The flag restarts at 0 for each row because valid_data only ever sets
        // it.
        float v = -999;
        int isf = 0;
        EXPECT_EQ(valid_data(c.line, &v, &isf), c.ok) << c.line;
        // For a rejected line only the return value is fixed; what is left in v and isf stays
        // open.
        if (c.ok) {
            // Compared with float tolerance, since a value such as 99999999999 has no exact float
            // form.
            EXPECT_FLOAT_EQ(v, c.value) << c.line;
            EXPECT_EQ(isf, c.isfloat) << c.line;
        }
    }
    // The flag goes in already set and the line holds an integer. It must stay 1, so that a caller
    // can pass one flag through all lines of a file and learn whether any of them was a float.
    int isf = 1;
    float v;
    valid_data("5", &v, &isf);
    EXPECT_EQ(isf, 1);  // never cleared
}

// Each row is a whole file with the samples and rate it must give. Floats are scaled so that the
// largest magnitude becomes 32767: 0.5 gives 32767 and -0.25 gives -16383.5, cut to -16383.
// Integers keep their low 16 bits instead: 32768 is 0x8000, thus -32768, and -32769 ends in
// 0x7FFF, thus 32767. Files without a rate line end up at 10000. In the long-line row the first
// piece is blank and adds no sample.
TEST_F(Text, LstReaderValuesScaleAndRate) {
    struct lc {
        const char* what;
        std::string text;
        std::vector<int16_t> want;
        int rate;
    } cases[] = {
        {"mixed lines", "  12\n3, -45\n+7\nabc\n; comment\n", {12, -45, 7}, 10000},
        {"float scaled to 32767", "0.5\n-0.25\n", {32767, -16383}, 10000},
        {"zero float is integer", "0.0\n3\n", {0, 3}, 10000},
        {"low 16 bits", "32768\n65537\n-32769\n", {-32768, 1, 32767}, 10000},
        {"beyond 64 bits", "99999999999999999999999\n", {-1}, 10000},
        {"rate line", "; rate=8000\n1\n2\n", {1, 2}, 8000},
        {"rate line beyond 32 bits", "; rate=99999999999\n1\n", {1}, INT32_MAX},
        {"long line is two pieces", std::string(85, ' ') + "5\n", {5}, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per row, so the state is reset here; otherwise the rate or
        // samples of one row could reach the next.
        fresh_start();
        script_on_end(+[] { return int(K_ENTER); });
        std::string p = path("v.lst");
        put_file(p, c.text);
        ASSERT_EQ(guess_file_type(p.c_str()), FT_LST);
        new_msgs();
        loadfile(p.c_str(), 0);
        EXPECT_EQ(samples(aw), c.want);
        EXPECT_EQ(sig[aw].nchan, 1);
        EXPECT_EQ(sig[aw].adrate, c.rate);
        EXPECT_EQ(sig[aw].darate, c.rate);
        EXPECT_EQ(sig[aw].ftype, FT_LST);
        EXPECT_EQ(sig[aw].dtype, DT_S16);  // numbers: never taken for 8-bit data by a writer
        EXPECT_TRUE(has_msg(new_msgs(), " Loading (LST) file " + p + " ... "));
    }
}

TEST_F(Text, LstReaderWithoutDataAndUnopenable) {
    std::string p = path("empty.lst");
    put_file(p, "; nothing here\nabc\n");
    put_signal(aw, {1, 2, 3}, 1, 8000);
    // With the count already 0, the check after the load shows that nothing was added, not that an
    // old count gets cleared.
    sig[aw].nsamp = 0;
    load_into(aw, FT_LST, p.c_str());
    EXPECT_EQ(sig[aw].nsamp, 0);
    EXPECT_TRUE(has_msg(new_msgs(), " No signal in file. "));
    load_into(aw, FT_LST, path("missing.lst").c_str());
    EXPECT_TRUE(has_msg(new_msgs(), " Can't open '" + path("missing.lst") + "'."));
}

TEST_F(Text, LstWriterTextAndReadBack) {
    put_signal(aw, {5, 100, -12, 200, 300, -300}, 2, 8000);
    std::string p = path("w.lst");
    // The range 0 to 3 counts frames and excludes its end: six values in two channels make three
    // frames, one text line each. Every value is padded to seven characters and followed by a
    // space.
    ASSERT_EQ(savefile_lst(sig[aw], aw, p.c_str(), 0, 3), 1);
    EXPECT_EQ(read_file(p), "; rate=8000\n      5     100 \n    -12     200 \n    300    -300 \n");
    // Read back: the first number of each line, at the written rate.
    loadfile(p.c_str(), 0);
    // Only channel 1 comes back. The columns are parted by spaces, and it is a comma that makes
    // the parser move on to a later number, as "3, -45" does in the parse table.
    EXPECT_EQ(samples(aw), (std::vector<int16_t>{5, -12, 300}));
    EXPECT_EQ(sig[aw].adrate, 8000);
}

// ---------------------------------------------------------------- C source

TEST(RootName, Table) {
    // The root runs from behind the last slash or backslash to the first dot after it. So "a.b.c"
    // gives "a", the dot in "dir.x/file" is ignored, and a path ending in a slash gives an empty
    // root.
    struct rc {
        const char* path;
        const char* root;
    } cases[] = {
        {"C:\\data\\vowel.c", "vowel"}, {"data/vowel.c", "vowel"}, {"vowel", "vowel"},
        {"a.b.c", "a"},                 {"dir.x/file", "file"},    {"dir/", ""},
    };
    for (const auto& c : cases) {
        char dst[80];
        rootfn(dst, c.path);
        EXPECT_STREQ(dst, c.root) << c.path;
    }
}

TEST_F(Text, CWriterForms) {
    put_signal(aw, {128, 130, 126}, 1, 8000);
    // Nothing in the put_signal call asks for 8 bits, so the form is asserted first; the unsigned
    // char text expected below depends on it.
    ASSERT_EQ(sig[aw].bits, 8);
    ASSERT_EQ(sig[aw].zero, 128);
    std::string p = path("x.c");
    ASSERT_EQ(savefile_c(sig[aw], aw, p.c_str(), 0, 3), 1);
    EXPECT_EQ(read_file(p), "static unsigned char x[3] = {\n    128, 130, 126\n};\n");

    std::vector<int16_t> v;
    // Eleven values from -15000 to 15000, one more than the ten that fit a row, so the wrap and
    // the short last row are both covered.
    for (int i = 0; i < 11; i++) v.push_back(static_cast<int16_t>(i * 3000 - 15000));
    put_signal(aw, v, 1, 8000);
    p = path("vowel.c");
    ASSERT_EQ(savefile_c(sig[aw], aw, p.c_str(), 0, 11), 1);
    EXPECT_EQ(read_file(p),
              "short vowel[11] = {\n"
              "    -15000,-12000, -9000, -6000, -3000,     0,  3000,  6000,  9000, 12000,\n"
              "     15000\n};\n");
    // Stereo segment: channels interleaved, n counts every value.
    put_signal(aw, {1000, -1000, 5000, -5000, 9000, -9000}, 2, 8000);
    // Frames 1 and 2 are written, which skips the pair 1000, -1000 and leaves 2 frames x 2
    // channels = 4 values. The path is the one used before, so the whole-file comparison also
    // shows that the old text is replaced.
    ASSERT_EQ(savefile_c(sig[aw], aw, p.c_str(), 1, 3), 1);
    EXPECT_EQ(read_file(p), "short vowel[4] = {\n      5000, -5000,  9000, -9000\n};\n");
}

// Characters not allowed in a C name become underscores, and a leading digit or a keyword gets one
// put in front. The root of ".hidden.c" is empty, as it ends at the first dot, and a lone
// underscore stands in for it.
TEST_F(Text, CWriterArrayNameIsAnIdentifier) {
    put_signal(aw, {1000, -1000, 5000}, 1, 8000);
    struct ic {
        const char* file;
        const char* decl;
    } cases[] = {
        {"my-vowel 2.c", "short my_vowel_2[3]"},
        {"1st.c", "short _1st[3]"},
        {"short.c", "short _short[3]"},
        {".hidden.c", "short _[3]"},
    };
    for (const auto& c : cases) {
        std::string p = path(c.file);
        ASSERT_EQ(savefile_c(sig[aw], aw, p.c_str(), 0, 3), 1);
        EXPECT_EQ(read_file(p).substr(0, std::strlen(c.decl)), c.decl) << c.file;
    }
}

// ---------------------------------------------------------------- plot file

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        out.push_back(text.substr(pos, e - pos));
        pos = e + 1;
    }
    return out;
}

TEST_F(Text, PlotWaveformHeaderUnits) {
    // At 10000 Hz the frame count sets the duration and with it the unit: 15000 frames are 1.5 s,
    // 2500 are 250 ms, 100 are 10 ms and 3 are 300 microseconds. xgain turns a frame offset into
    // that unit, as in 2500 x 1000/10000 = 250.
    struct pc {
        long frames;
        const char* unit;
        const char* xfmt;
        const char* xmax;
    } cases[] = {
        {15000, "(sec)", "xfmt=f.2 : xgain=1/10000", "xmin=0 : xmax=1.500"},
        {2500, "(msec)", "xfmt=i : xgain=1000/10000", "xmin=0 : xmax=250.000"},
        {100, "(msec)", "xfmt=f.2 : xgain=1000/10000", "xmin=0 : xmax=10.000"},
        {3, "(^m^sec)", "xfmt=i : xgain=1000000/10000", "xmin=0 : xmax=300.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<int16_t> v;
        // The ten extra frames leave five on each side of the saved segment. Odd frames hold 3000
        // and even ones -3000, so even the 3-frame segment contains both extremes named in the
        // header.
        for (long i = 0; i < c.frames + 10; i++) v.push_back(static_cast<int16_t>(i % 2 ? 3000 : -3000));
        put_signal(aw, v, 1, 10000);
        setname(sig[aw], "speech.wav");
        std::string p = path("w.plt");
        ASSERT_EQ(savefile_plt(sig[aw], aw, p.c_str(), 5, 5 + c.frames), 1);
        auto l = lines(read_file(p));
        // A fatal check, because the fixed indexes below would run past the end of a shorter file.
        ASSERT_GE(l.size(), 17u);
        std::string t = dir + "/w";
        EXPECT_EQ(l[0], "; " + t + " - PLT file created by TAMRO from 'speech.wav'");
        EXPECT_EQ(l[1], ";");
        EXPECT_EQ(l[2], ";    Waveform has " + std::to_string(c.frames) + ", 16-bit, signed values.");
        EXPECT_EQ(l[3], ";    sample rate = 10000.0 Hz");
        EXPECT_EQ(l[4], ";    min = -3000    max = 3000");
        EXPECT_EQ(l[5], ";");
        EXPECT_EQ(l[6], std::string("xlab=") + c.unit);
        EXPECT_EQ(l[7], c.xfmt);
        EXPECT_EQ(l[8], "xper=90 : xint=5.2 : xllc=1 : xlen=8.5 : xans=0");
        EXPECT_EQ(l[9], "yper=90 : yint=2.2 : yllc=3 : ylen=3   : yans=-1");
        EXPECT_EQ(l[10], c.xmax);
        EXPECT_EQ(l[11], "ymin=-3000 : ymax=3000");
        EXPECT_EQ(l[12], "plty=line");
        EXPECT_EQ(l[13], "tlab=" + t);
        EXPECT_EQ(l[14], "data ; for channel 1");
        EXPECT_EQ(l[15], "0 3000");  // frame 5 of the signal
        EXPECT_EQ(l.back(), "plot");
    }
}

// The header counts 3 frames, not 6 values. Each channel gets its own data block closed by plot,
// with offsets restarting at 0, and 8-bit samples are written as stored, centred on 128.
TEST_F(Text, PlotEveryPointBelow1500AndUnsignedText) {
    put_signal(aw, {128, 130, 126, 140, 120, 128}, 2, 8000);
    std::string p = path("u.plt");
    ASSERT_EQ(savefile_plt(sig[aw], aw, p.c_str(), 0, 3), 1);
    std::string text = read_file(p);
    EXPECT_NE(text.find(";    Waveform has 3, 8-bit, unsigned values.\n"), std::string::npos);
    EXPECT_NE(text.find("data ; for channel 1\n0 128\n1 126\n2 120\nplot\n"
                        "data ; for channel 2\n0 130\n1 140\n2 128\nplot\n"),
              std::string::npos);
}

// The thinned points written for values v, recomputed plainly.
std::vector<std::string> thinned(const std::vector<int>& v) {
    // Needs at least 500 values, since a smaller n makes step 0 and the modulo below invalid. For
    // 1500 values step is 3 and half is 1.
    long n = static_cast<long>(v.size()), step = n / 500, half = step / 2;
    std::vector<std::string> out;
    int mn = v[0], mx = v[0];
    long omn = 0, omx = 0;
    for (long x = 0; x < n; x++) {
        // The strict comparisons keep the earliest offset when a value repeats.
        if (v[x] < mn) mn = v[x], omn = x;
        if (v[x] > mx) mx = v[x], omx = x;
        // A group closes at every multiple of step and at the last value, so a short remainder is
        // not lost.
        if (x % step == 0 || x == n - 1) {
            // The extreme that came first is written first, which keeps the direction of the
            // swing. If both lie at one offset, as at x = 0, a single point is written.
            int first = omn < omx ? mn : mx, second = omn < omx ? mx : mn;
            out.push_back(std::to_string(x) + " " + std::to_string(first));
            if (omn != omx) out.push_back(std::to_string(x + half) + " " + std::to_string(second));
            // The next group starts from the current value, so neighbouring groups share one
            // sample and the drawn line has no gap.
            mn = mx = v[x];
            omn = omx = x;
        }
    }
    return out;
}

TEST_F(Text, PlotThinsLongSegments) {
    std::vector<int16_t> v(1500);
    std::vector<int> vi;
    for (int i = 0; i < 1500; i++) {
        // 7919 and 2001 have no common factor, so the 1500 values are all different and jump about
        // between -10000 and 10000. Ties never arise, and every group after the first has two
        // distinct extremes.
        v[i] = static_cast<int16_t>(((i * 7919) % 2001 - 1000) * 10);
        vi.push_back(v[i]);
    }
    put_signal(aw, v, 1, 10000);
    std::string p = path("t.plt");
    ASSERT_EQ(savefile_plt(sig[aw], aw, p.c_str(), 0, 1500), 1);
    auto l = lines(read_file(p));
    auto it = std::find(l.begin(), l.end(), "data ; for channel 1");
    ASSERT_NE(it, l.end());
    // With one channel, the points are everything between the data line and the closing plot line.
    std::vector<std::string> pts(it + 1, l.end() - 1);
    // step 3, half 1: the first point is (0, first value) and points fall at
    // every third offset and the last one.
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(pts[0], "0 " + std::to_string(v[0]));
    EXPECT_EQ(pts, thinned(vi));
    EXPECT_GT(pts.size(), 500u);
    // The count here is 1001: one point at offset 0, then two for each of the 499 later multiples
    // of 3 and two for the last offset, 1499.
    EXPECT_LE(pts.size(), 1002u);
}

TEST_F(Text, PlotSpectrumHeaderAndFrequencies) {
    // A spectrum of 256 bins at 10000 Hz saved whole: 0..5 kHz.
    std::vector<int16_t> v(256);
    for (int i = 0; i < 256; i++) v[i] = static_cast<int16_t>(i * 100);
    put_signal(aw, v, 1, 10000);
    // This makes the writer treat the samples as a spectrum: bins become kHz and values become dB.
    sig[aw].kind = 1;
    std::string p = path("s.plt");
    ASSERT_EQ(savefile_plt(sig[aw], aw, p.c_str(), 0, 256), 1);
    auto l = lines(read_file(p));
    ASSERT_GE(l.size(), 16u);
    EXPECT_EQ(l[2], ";    Spectra ...");
    EXPECT_EQ(l[3], ";    sample rate = 10000.0 Hz");
    EXPECT_EQ(l[4], ";");
    EXPECT_EQ(l[5], "xlab=frequency (kHz)");
    EXPECT_EQ(l[6], "ylab=magnitude (dB)");
    EXPECT_EQ(l[7], "xper=90 : xint=5.2 : xllc=1.5 : xlen=8");
    EXPECT_EQ(l[8], "yper=100 : yint=6.2 : yllc=1.5 : ylen=5.5");
    EXPECT_EQ(l[9], "xmin=0 : xmax=5.000 : ymin=0 : ymax=120 : yhor=y : clip=y");
    EXPECT_EQ(l[10], "plty=line");
    EXPECT_EQ(l[12], "data ; for channel 1");
    EXPECT_EQ(l[13], "    0.000     60.00");
    char want[40];
    // The 256 bins span half the sample rate, 5 kHz, so bin 1 lies at 0.020 kHz. A value of 0
    // stands for 60 dB and 32767 for 120 dB, so 100 gives 60.18.
    std::snprintf(want, sizeof want, "%9.3f %9.2f", 1 * 5.0 / 256, 100 / (32767.0 / 60) + 60);
    EXPECT_EQ(l[14], want);
    // A segment from bin 128: its first point is at 128 bins, not at 0, and
    // the axis reaches the segment's end.
    ASSERT_EQ(savefile_plt(sig[aw], aw, p.c_str(), 128, 256), 1);
    l = lines(read_file(p));
    EXPECT_EQ(l[9], "xmin=0 : xmax=5.000 : ymin=0 : ymax=120 : yhor=y : clip=y");
    // Bin 128 lies at 2.500 kHz and its value 12800 gives 83.44 dB.
    std::snprintf(want, sizeof want, "%9.3f %9.2f", 128 * 5.0 / 256, 12800 / (32767.0 / 60) + 60);
    EXPECT_EQ(l[13], want);
}

// The title loses everything from the first dot of the file name, so "x.y.plt" becomes "x", while
// the dots of "../" belong to the directory and stay.
TEST_F(Text, PlotTitleKeepsTheDirectory) {
    put_signal(aw, {1, 2, 3}, 1, 8000);
    std::filesystem::create_directories(dir + "/a.b");
    std::string text;
    {
        // The block limits the life of this guard to the lines that need the other working
        // directory; text is declared outside because the checks come after it.
        keep_cwd cwd;
        std::filesystem::current_path(dir + "/a.b");
        ASSERT_EQ(savefile_plt(sig[aw], aw, "../x.y.plt", 0, 3), 1);
        text = read_file("../x.y.plt");
    }
    // The quotes are empty because this test gives the signal no name.
    EXPECT_EQ(text.substr(0, text.find('\n')), "; ../x - PLT file created by TAMRO from ''");
    EXPECT_NE(text.find("\ntlab=../x\n"), std::string::npos);
}

// A time or frequency axis cannot be worked out from a rate of 0. The writer still returns 1, but
// no text is written, not even a header.
TEST_F(Text, PlotWithoutRateIsEmpty) {
    put_signal(aw, {1, 2, 3}, 1, 8000);
    sig[aw].adrate = 0;
    std::string p = path("z.plt");
    ASSERT_EQ(savefile_plt(sig[aw], aw, p.c_str(), 0, 3), 1);
    EXPECT_EQ(read_file(p), "");
}

}  // namespace
