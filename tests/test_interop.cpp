// Files exchanged with sox and scipy: what they write (WAV of every width,
// mu-law and A-law WAV and AU, big-endian RIFX, annotated AU, float and
// 32-bit WAV, level-4 MAT) is read correctly, WAV files made by hand with
// chunks in unusual orders read as sox reads them, and what Tamro writes they
// read with the same rate, channels and samples.  Needs Debian's sox and
// /usr/bin/python3 with numpy and scipy (the python3 first on PATH may be
// another interpreter), and espeak-ng for a streamed WAV.  Octave, Praat and
// python3-soundfile have their own test_interop_*.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "interop.h"
#include "testutil.h"

namespace {

const bool logging = log_capture("interop");

const char* python = "/usr/bin/python3";

// A failing command is recorded with EXPECT, so the test goes on and the caller still gets the
// output, error text included.
std::string out_of(const std::string& cmd) {
    int st;
    std::string o = sh(cmd, &st);
    EXPECT_EQ(st, 0) << cmd << "\n" << o;
    return o;
}

// The flag picks the one number that sox prints: -s the samples per channel, -r the rate, -c the
// channels. Text that is not a number turns into 0 in atol, so a failed call also shows up as a
// mismatch in the caller's comparison.
long soxi(const std::string& flag, const std::string& path) {
    return std::atol(out_of("sox --i " + flag + " '" + path + "'").c_str());
}

// Values of a raw file of w-byte little-endian samples, each turned into
// the 16-bit sample Tamro keeps for it.
std::vector<int16_t> raw_values(const std::string& path, int w) {
    std::string b = read_file(path);
    std::vector<int16_t> v;
    // Goes through uint8_t because plain char may be signed: a byte such as 0xF0 would otherwise
    // widen to a negative number and set all the high bits when it is combined with its neighbour.
    auto u = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(b[i])); };
    // Steps one whole sample at a time and drops a tail shorter than w bytes. At w = 3 the bytes
    // 56 34 12 (hex) give 0x1234: the lowest byte is cut off, not rounded in.
    for (size_t i = 0; i + w <= b.size(); i += w) {
        // 8-bit samples are not widened to the 16-bit scale: they stay 0 to 255 with silence at
        // 128, which is the form Tamro holds them in.
        if (w == 1) v.push_back(static_cast<int16_t>(u(i)));                           // unsigned 8-bit
        else if (w == 2) v.push_back(static_cast<int16_t>(u(i) | u(i + 1) << 8));      // 16-bit
        else if (w == 3) v.push_back(static_cast<int16_t>(u(i + 1) | u(i + 2) << 8));  // 24-bit: high bytes
    }
    return v;
}

// Gives each test the start-up steps of SetUp and a directory to work in. The tests then talk to
// the editor through its globals: loadfile fills sig[aw], and the checks read it from there.
class Interop : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        fresh_start();
        // The unary plus turns the captureless lambda into a plain function pointer; whenever it
        // is called it answers with the Enter key.
        script_on_end(+[] { return int(K_ENTER); });
        dir = temp_dir("interop");
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // A synthesised signal; the rate stands before -n and before the
    // output so that sox does not resample.
    void synth(const std::string& name, const std::string& fmt, int rate, int nc, const std::string& gen) {
        // fmt and gen go into the command unquoted, so that one string can hold several options or
        // effects: "sine 440 sine 1234" makes one tone for each channel, and "vol 0.9" may follow.
        // Text with spaces inside them needs its own quotes, as the --comment case has.
        std::string r = std::to_string(rate), c = std::to_string(nc);
        RUN("sox -r " + r + " -c " + c + " -n -r " + r + " -c " + c + " " + fmt + " '" + path(name) + "' synth " + gen);
    }
};

// Each file is decoded twice, by sox into raw samples and by Tamro into sig[aw], and the two must
// be identical. The reference comes from the finished file rather than from the generator, so
// rounding or companding loss from writing it is on both sides and needs no tolerance.
TEST_F(Interop, ReadsWavAndAuFromSox) {
    struct sc {
        const char* name;
        const char* fmt;
        int rate, nc;
        const char* gen;
        // For mu-law and A-law files this asks sox for 16-bit linear values, so the expansion is
        // compared too, not the code bytes.
        const char* rawfmt;  // sox output for the reference values
        int w;               // bytes per reference value
        // The type guess_file_type must find before the file is loaded; the .au files count as
        // FT_SND.
        int type;
    } cases[] = {
        {"u8.wav", "-b 8 -e unsigned", 8000, 1, "0.2 sine 300", "-b 8 -e unsigned", 1, FT_WAV},
        {"s16.wav", "-b 16 -e signed", 16000, 1, "0.3 sine 440 vol 0.9", "-b 16 -e signed -L", 2, FT_WAV},
        {"s16st.wav", "-b 16 -e signed", 22050, 2, "0.25 sine 440 sine 1234", "-b 16 -e signed -L", 2, FT_WAV},
        {"u8st.wav", "-b 8 -e unsigned", 11025, 2, "0.1 sine 200 square 90", "-b 8 -e unsigned", 1, FT_WAV},
        {"s24.wav", "-b 24 -e signed", 48000, 1, "0.1 sine 1000", "-b 24 -e signed -L", 3, FT_WAV},
        {"s24st.wav", "-b 24 -e signed", 44100, 2, "0.1 sine 1000 sine 50", "-b 24 -e signed -L", 3, FT_WAV},
        {"s16.au", "-b 16 -e signed", 8000, 1, "0.3 sine 440", "-b 16 -e signed -L", 2, FT_SND},
        {"s16st.au", "-b 16 -e signed", 8000, 2, "0.3 sine 440 sine 300", "-b 16 -e signed -L", 2, FT_SND},
        {"ulaw.au", "-e mu-law", 8000, 1, "0.3 sine 440", "-b 16 -e signed -L", 2, FT_SND},
        {"alaw.au", "-e a-law", 8000, 2, "0.3 sine 440 sine 3000", "-b 16 -e signed -L", 2, FT_SND},
        {"comment.au", "-b 16 -e signed --comment 'field recording, take 2'", 16000, 1, "0.2 sine 440",
         "-b 16 -e signed -L", 2, FT_SND},
        {"ulaw.wav", "-e mu-law", 8000, 1, "0.3 sine 440 vol 0.99", "-b 16 -e signed -L", 2, FT_WAV},
        {"alaw.wav", "-e a-law", 8000, 2, "0.3 sine 440 sine 3000", "-b 16 -e signed -L", 2, FT_WAV},
        {"s16rifx.wav", "-b 16 -e signed -B", 16000, 2, "0.2 sine 440 sine 1234", "-b 16 -e signed -L", 2, FT_WAV},
        {"s24rifx.wav", "-b 24 -e signed -B", 16000, 1, "0.2 sine 440", "-b 24 -e signed -L", 3, FT_WAV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synth(c.name, c.fmt, c.rate, c.nc, c.gen);
        std::string ref = path(std::string(c.name) + ".raw");
        RUN("sox '" + path(c.name) + "' -t raw " + c.rawfmt + " '" + ref + "'");
        ASSERT_EQ(guess_file_type(path(c.name).c_str()), c.type);
        loadfile(path(c.name).c_str(), 0);
        EXPECT_EQ(sig[aw].adrate, c.rate);
        EXPECT_EQ(sig[aw].nchan, c.nc);
        // nsamp counts samples per channel, not values: s16st.au has 0.3 s at 8000 Hz, so 2400
        // here and 4800 values in the comparison below.
        EXPECT_EQ(sig[aw].nsamp, soxi("-s", path(c.name)));
        std::vector<int16_t> want = raw_values(ref, c.w);
        // Checked apart from the contents because a failed vector comparison only says false,
        // while this prints both lengths.
        EXPECT_EQ(static_cast<long>(want.size()), static_cast<long>(sig[aw].nsamp) * c.nc);
        EXPECT_TRUE(samples(aw) == want);
    }
}

// Float WAV files from sox are read with +-1.0 as full scale (the level
// every other program plays them at), and 32-bit integer samples keep their
// high 16 bits.
TEST_F(Interop, ReadsFloatAndPcm32WavFromSox) {
    synth("s32.wav", "-b 32 -e signed", 16000, 2, "0.1 sine 700 sine 90 vol 0.7");
    RUN("sox '" + path("s32.wav") + "' -t raw -b 32 -e signed -L '" + path("s32.raw") + "'");
    std::string b32 = read_file(path("s32.raw"));
    loadfile(path("s32.wav").c_str(), 0);
    ASSERT_EQ(sig[aw].nchan, 2);
    // Frames times two channels times four bytes. It must hold before the loop, which indexes
    // sig[aw].data by the size of the reference file.
    ASSERT_EQ(static_cast<size_t>(sig[aw].nsamp) * 2 * 4, b32.size());
    for (size_t i = 0; i < b32.size() / 4; ++i) {
        int32_t x;
        // The bytes are copied because the string's buffer may not be aligned for an int32_t. The
        // file was written with -L, so this relies on a little-endian machine.
        std::memcpy(&x, b32.data() + 4 * i, 4);
        // The shift cuts off the low half without rounding: 0x1234ABCD must be read as 0x1234, not
        // 0x1235.
        ASSERT_EQ(sig[aw].data[i], static_cast<int16_t>(x >> 16)) << i;
    }
    for (int width : {32, 64}) {
        SCOPED_TRACE(width);
        std::string name = "f" + std::to_string(width) + ".wav";
        synth(name, "-e floating-point -b " + std::to_string(width), 16000, 2, "0.05 sine 500 sine 77 vol 0.4");
        std::string ref = path(name + ".f64");
        // Both widths are turned into 64-bit doubles, so one comparison serves for 32-bit and
        // 64-bit files.
        RUN("sox '" + path(name) + "' -t raw -e floating-point -b 64 -L '" + ref + "'");
        std::string b = read_file(ref);
        std::vector<double> x(b.size() / 8);
        std::memcpy(x.data(), b.data(), x.size() * 8);
        // The peak has to be near 0.4 for the case to mean anything: it tells a fixed full scale
        // of 1.0, which gives about 13107 there, from scaling to the loudest sample, which would
        // give 32767.
        double peak = 0;
        for (double v : x) peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 0.3);
        ASSERT_LT(peak, 0.5);
        loadfile(path(name).c_str(), 0);
        ASSERT_EQ(sig[aw].nchan, 2);
        ASSERT_EQ(sig[aw].nsamp, soxi("-s", path(name)));
        ASSERT_EQ(static_cast<size_t>(sig[aw].nsamp) * 2, x.size());
        // Float WAV samples are rounded to the nearest integer, unlike the doubles of a MAT file,
        // which are scaled to their peak and truncated.
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(sig[aw].data[i], std::lround(x[i] * 32767.0)) << i;
    }
}

// espeak-ng writing to a pipe cannot go back to fill in the sizes: its RIFF
// and data sizes are placeholders far beyond the file, and the samples run
// to the end of the file.
TEST_F(Interop, ReadsStreamedWavFromEspeak) {
    std::string p = path("spoken.wav");
    RUN("espeak-ng --stdout 'a streamed recording' > '" + p + "'");
    std::string b = read_file(p);
    // The plain WAV header takes 44 bytes, and the size of the data chunk stands in bytes 40 to
    // 43, which are read next, lowest byte first.
    ASSERT_GT(b.size(), 44u);
    uint32_t d = 0;
    for (int i = 0; i < 4; i++) d |= static_cast<uint32_t>(static_cast<uint8_t>(b[40 + i])) << (8 * i);
    ASSERT_GT(d, b.size());  // the placeholder this case is about
    RUN("sox '" + p + "' -t raw -b 16 -e signed -L '" + p + ".raw'");
    std::vector<int16_t> want = raw_values(p + ".raw", 2);
    // Without this, an empty recording read as empty by both programs would pass.
    ASSERT_GT(want.size(), 1000u);
    loadfile(p.c_str(), 0);
    EXPECT_EQ(sig[aw].adrate, 22050);
    EXPECT_EQ(sig[aw].nchan, 1);
    EXPECT_TRUE(samples(aw) == want);
}

// Every one of the 256 mu-law and A-law codes expands as sox expands it.
TEST_F(Interop, LawExpansionsMatchSoxForEveryCode) {
    // Byte i of the file is code i, so value i of sox's output is the expansion of that code and
    // can be compared by index.
    std::string codes;
    for (int i = 0; i < 256; i++) codes += static_cast<char>(i);
    struct lc {
        const char* type;  // sox's name of the raw encoding
        int (*expand)(int);
    } cases[] = {{"ul", ulaw2linear}, {"al", alaw2linear}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::string in = path(std::string("codes.") + c.type), out = in + ".raw";
        put_file(in, codes);
        RUN("sox -t " + std::string(c.type) + " -r 8000 -c 1 '" + in + "' -t raw -b 16 -e signed -L '" + out + "'");
        std::vector<int16_t> want = raw_values(out, 2);
        ASSERT_EQ(want.size(), 256u);
        for (int i = 0; i < 256; i++) EXPECT_EQ(c.expand(i), want[i]) << "code " << i;
    }
}

// Little-endian fields and RIFF chunks (padded to an even size) for WAV
// files made by hand.
std::string le(uint32_t v, int n) {
    // Takes the lowest n bytes, low byte first: le(16000, 4) is 80 3E 00 00 in hex. A negative
    // sample cast to uint32_t keeps its two's complement form in the low two bytes, so -30000
    // comes out as D0 8A.
    std::string s;
    for (int i = 0; i < n; i++) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}
// The size field counts the body alone, without the pad byte. A body of 601 bytes says 601 but
// takes up 610: 8 for id and size, 601, and 1 for padding. A reader that forgets the pad looks for
// the next chunk one byte too early.
std::string chunk(const std::string& id, const std::string& body) {
    return id + le(static_cast<uint32_t>(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// WAV files made by hand with the chunks in orders that recorders and
// editors use: Tamro and sox read the same values from each.
TEST_F(Interop, HandmadeWavChunkOrdersReadAsSoxReadsThem) {
    // 500 values between -30000 and 29999, which make 250 stereo frames.
    std::string samples16;
    for (int i = 0; i < 500; i++) samples16 += le(static_cast<uint32_t>(static_cast<int16_t>((i * 1543) % 60000 - 30000)), 2);
    // The fields in order: format 1 (PCM), 2 channels, 16000 frames a second, 64000 bytes a
    // second, 4 bytes a frame, 16 bits a sample. The byte rate and frame size must agree with the
    // others: 2 channels of 2 bytes are 4, times 16000 is 64000.
    std::string fmt = chunk("fmt ", le(1, 2) + le(2, 2) + le(16000, 4) + le(64000, 4) + le(4, 2) + le(16, 2));
    // The same format in the 18-byte form, which ends with the length of an extension, here 0. A
    // reader has to go by the chunk's size and not assume 16 bytes.
    std::string fmt18 = chunk("fmt ", le(1, 2) + le(2, 2) + le(16000, 4) + le(64000, 4) + le(4, 2) + le(16, 2) + le(0, 2));
    std::string list = chunk("LIST", "INFO" + chunk("INAM", "take 7") + chunk("ICMT", "a remark of odd size"));
    std::string junk = chunk("JUNK", std::string(28, '\0'));
    std::string bext = chunk("bext", std::string(601, ' '));  // odd size: a pad byte follows
    std::string cue = chunk("cue ", le(1, 4) + std::string(24, '\0'));
    std::string data = chunk("data", samples16);
    struct hc {
        const char* name;
        std::string chunks;
    } cases[] = {
        {"list_first.wav", list + fmt + data},
        {"junk_bext.wav", junk + bext + fmt18 + data},
        {"list_between.wav", fmt + list + cue + data},
        {"cue_after.wav", fmt + data + cue + list},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path(c.name);
        // The RIFF size covers "WAVE" (4 bytes) and the chunks, but not the 8 bytes of "RIFF" and
        // the size itself.
        put_file(p, "RIFF" + le(static_cast<uint32_t>(4 + c.chunks.size()), 4) + "WAVE" + c.chunks);
        RUN("sox '" + p + "' -t raw -b 16 -e signed -L '" + p + ".raw'");
        std::vector<int16_t> want = raw_values(p + ".raw", 2);
        // Exactly the values put in: chunks after the data, as in cue_after.wav, must not be taken
        // for samples.
        ASSERT_EQ(want.size(), 500u);
        loadfile(p.c_str(), 0);
        EXPECT_EQ(sig[aw].nchan, 2);
        EXPECT_EQ(sig[aw].adrate, 16000);
        EXPECT_EQ(soxi("-r", p), 16000);
        EXPECT_TRUE(samples(aw) == want);
    }
}

TEST_F(Interop, ReadsHeaderlessRawFromSoxWithCustomLoad) {
    synth("le.raw", "-t raw -b 16 -e signed -L", 8000, 1, "0.2 sine 440");
    // The big-endian file is made from the little-endian one, so both hold the same samples and
    // one reference does for both.
    RUN("sox -t raw -r 8000 -c 1 -b 16 -e signed -L '" + path("le.raw") + "' -t raw -b 16 -e signed -B '" +
        path("be.raw") + "'");
    std::vector<int16_t> want = raw_values(path("le.raw"), 2);
    ASSERT_EQ(want.size(), 1600u);
    // With no header to tell them, the sample type, byte order and the head and tail settings are
    // given in globals, which must be set before loadfile is called.
    data_type = DT_S16;
    for (auto [name, swap] : {std::pair{"le.raw", 0}, std::pair{"be.raw", 1}}) {
        SCOPED_TRACE(name);
        byte_swap = swap;
        cust_head = 0;
        cust_tail = 0;
        // The second argument is 1 here and 0 for the files that carry a header.
        loadfile(path(name).c_str(), 1);
        EXPECT_EQ(file_type, FT_NOH);
        EXPECT_TRUE(samples(aw) == want);
    }
}

// A Python program run by Debian's interpreter.
void python_run(const std::string& dir, const std::string& code, const std::string& args) {
    std::string py = dir + "/p.py";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the script before the interpreter is started on it.
    std::ofstream(py) << code;
    RUN(std::string(python) + " '" + py + "' " + args);
}

TEST_F(Interop, ReadsMatFromScipy) {
    python_run(dir,
               "import sys, numpy as np, scipy.io as sio\n"
               "d = sys.argv[1]\n"
               "x = (np.arange(5000) * 37 % 20000 - 10000).astype(np.int16)\n"
               "sio.savemat(d + '/rate.mat', {'rate': np.array([[8000.0]]), 'x': x}, format='4')\n"
               "sio.savemat(d + '/fmax.mat', {'fmax': np.array([[4000.0]]), 'x': x}, format='4')\n"
               "st = np.vstack([x[:100], -x[:100]])\n"
               "sio.savemat(d + '/st.mat', {'rate': 16000.0, 'st': st}, format='4')\n"
               "f = np.sin(np.arange(300) / 10.0) * 0.5\n"
               "sio.savemat(d + '/f.mat', {'rate': 12000.0, 'f': f}, format='4')\n"
               "np.savetxt(d + '/f.txt', f, fmt='%.17g')\n",
               "'" + dir + "'");
    std::vector<int16_t> x;
    // Repeats the formula of the Python program. The products are never negative, so the remainder
    // is the same in both languages, and the largest, 4999 * 37 = 184963, is far inside the range
    // of int.
    for (int i = 0; i < 5000; i++) x.push_back(static_cast<int16_t>(i * 37 % 20000 - 10000));
    // The two files differ only in how they give the rate: directly as 8000, or as fmax, the
    // highest frequency 4000, which is half of it. Both must load at 8000.
    for (const char* name : {"rate.mat", "fmax.mat"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(guess_file_type(path(name).c_str()), FT_MAT);
        loadfile(path(name).c_str(), 0);
        EXPECT_EQ(sig[aw].adrate, 8000);
        EXPECT_EQ(sig[aw].nchan, 1);
        EXPECT_TRUE(samples(aw) == x);
    }
    // The matrix has 2 rows and 100 columns: a row is a channel and a column a frame. The second
    // row is the first one negated, so swapped or mixed-up channels would show.
    loadfile(path("st.mat").c_str(), 0);
    ASSERT_EQ(sig[aw].nsamp, 100);
    EXPECT_EQ(sig[aw].nchan, 2);
    EXPECT_EQ(sig[aw].adrate, 16000);
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(sig[aw].data[2 * i], x[i]);
        EXPECT_EQ(sig[aw].data[2 * i + 1], -x[i]);
    }
    // Doubles scaled so that the peak is 32767.
    loadfile(path("f.mat").c_str(), 0);
    ASSERT_EQ(sig[aw].nsamp, 300);
    EXPECT_EQ(sig[aw].adrate, 12000);
    // The text file has 17 significant digits, enough to give back each double exactly, so the
    // expected samples are worked out from the very values in the MAT file.
    std::ifstream ft(path("f.txt"));
    std::vector<double> f;
    double d, peak = 0;
    while (ft >> d) {
        f.push_back(d);
        peak = std::max(peak, std::fabs(d));
    }
    ASSERT_EQ(f.size(), 300u);
    // Truncation is towards zero: with a peak of 0.5, a value of 0.25 scales to 16383.5 and must
    // become 16383.
    for (int i = 0; i < 300; i++) EXPECT_EQ(sig[aw].data[i], static_cast<int16_t>(std::trunc(f[i] * (32767 / peak)))) << i;
}

// Interleaved values from -32000 to 31999. The channels are offset by 7777, so stereo starts with
// -32000, -24223 and an exchange of channels cannot go unnoticed.
std::vector<int16_t> test_signal(long frames, int nc) {
    std::vector<int16_t> v;
    for (long i = 0; i < frames; i++)
        for (int j = 0; j < nc; j++) v.push_back(static_cast<int16_t>((i * 1543 + j * 7777) % 64000 - 32000));
    return v;
}

TEST_F(Interop, SoxReadsTamrosWavAndSnd) {
    using writer = int (*)(sigrec&, int, const char*, long, long);
    struct tc {
        const char* name;
        writer w;
        int nc, rate;
        bool u8;
    } cases[] = {
        {"t16.wav", savefile_wav, 1, 16000, false}, {"t16st.wav", savefile_wav, 2, 44100, false},
        {"t8.wav", savefile_wav, 1, 8000, true},    {"t8odd.wav", savefile_wav, 1, 8000, true},
        {"t.snd", savefile_snd, 1, 8000, false},    {"tst.au", savefile_snd, 2, 22050, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> v;
        if (c.u8)
            for (int i = 0; i < 2001; i++) v.push_back(static_cast<int16_t>(128 + (i * 7) % 200 - 100));
        else
            v = test_signal(3000, c.nc);
        put_signal(aw, v, c.nc, c.rate);
        // put_signal is given no sample width, so this makes sure that the values from 28 to 227
        // were taken as 8-bit with zero at 128, and the wider test signal was not.
        ASSERT_EQ(c.u8, sig[aw].bits == 8 && sig[aw].zero == 128);
        // The range is in frames, with b not included. Of 2001 8-bit samples, t8.wav saves 10 to
        // 2000, which is 1990 bytes, and t8odd.wav 10 to 2001, which is 1991: an odd data size,
        // where RIFF wants a pad byte that must not be counted as a sample.
        long a = 10, b = static_cast<long>(v.size()) / c.nc - (std::strstr(c.name, "odd") ? 0 : 1);
        std::string p = path(c.name);
        ASSERT_EQ(c.w(sig[aw], aw, p.c_str(), a, b), 1);
        EXPECT_EQ(soxi("-r", p), c.rate);
        EXPECT_EQ(soxi("-c", p), c.nc);
        EXPECT_EQ(soxi("-s", p), b - a);
        std::string ref = p + ".raw";
        if (c.u8) {
            RUN("sox '" + p + "' -t raw -b 8 -e unsigned '" + ref + "'");
            // The 8-bit cases are all mono, so frame numbers serve as indexes; the 16-bit branch
            // has to multiply them by the channel count.
            std::vector<int16_t> want(v.begin() + a, v.begin() + b);
            EXPECT_TRUE(raw_values(ref, 1) == want);
        } else {
            RUN("sox '" + p + "' -t raw -b 16 -e signed -L '" + ref + "'");
            std::vector<int16_t> want(v.begin() + a * c.nc, v.begin() + b * c.nc);
            EXPECT_TRUE(raw_values(ref, 2) == want);
        }
    }
}

TEST_F(Interop, ScipyReadsTamrosMatAndWav) {
    // The matrix in the MAT file is named after the window number, so the Python program looks for
    // W2.
    aw = 2;
    std::vector<int16_t> v = test_signal(1000, 2);
    put_signal(2, v, 2, 16000);
    ASSERT_EQ(savefile_mat(sig[aw], aw, path("t.mat").c_str(), 100, 600), 1);
    ASSERT_EQ(savefile_wav(sig[aw], aw, path("t.wav").c_str(), 100, 600), 1);
    python_run(dir,
               "import sys, numpy as np, scipy.io as sio\n"
               "from scipy.io import wavfile\n"
               "d = sys.argv[1]\n"
               "m = sio.loadmat(d + '/t.mat')\n"
               "with open(d + '/mat.txt', 'w') as o:\n"
               "    o.write('%r %d %d\\n' % (float(m['rate'][0][0]), m['W2'].shape[0], m['W2'].shape[1]))\n"
               "    for v in m['W2'].T.flatten(): o.write('%d\\n' % v)\n"
               "r, w = wavfile.read(d + '/t.wav')\n"
               "with open(d + '/wav.txt', 'w') as o:\n"
               "    o.write('%d %d %d %s\\n' % (r, w.shape[0], w.shape[1], w.dtype))\n"
               "    for v in w.flatten(): o.write('%d\\n' % v)\n",
               "'" + dir + "'");
    // Frames 100 to 600 of a stereo signal are values 200 to 1200. The Python program transposes
    // the 2 by 500 matrix before it flattens it, so that its values come out frame by frame like
    // these.
    std::vector<int16_t> want(v.begin() + 200, v.begin() + 1200);
    std::ifstream m(path("mat.txt"));
    // Read as text because the program writes it with %r, which gives a float as 16000.0.
    std::string rate;
    int rows = 0, cols = 0;
    m >> rate >> rows >> cols;
    EXPECT_EQ(rate, "16000.0");
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 500);
    std::vector<int16_t> got;
    int x;
    while (m >> x) got.push_back(static_cast<int16_t>(x));
    EXPECT_TRUE(got == want);

    std::ifstream w(path("wav.txt"));
    int r = 0, frames = 0, nc = 0;
    std::string dtype;
    w >> r >> frames >> nc >> dtype;
    EXPECT_EQ(r, 16000);
    EXPECT_EQ(frames, 500);
    EXPECT_EQ(nc, 2);
    EXPECT_EQ(dtype, "int16");
    // The list is used again for the WAV file; without this the MAT values would still stand in
    // front.
    got.clear();
    while (w >> x) got.push_back(static_cast<int16_t>(x));
    EXPECT_TRUE(got == want);
}

}  // namespace
