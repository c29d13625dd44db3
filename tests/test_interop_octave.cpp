// Files exchanged with GNU Octave (octave-cli from Debian): its level-4 MAT
// files of row, column and N x 2 matrices with the rate stored before or
// after them, its audiowrite WAV files, and Octave's load and audioread of
// what Tamro writes.  Each direction is one Octave run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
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

[[maybe_unused]] const bool logging = log_capture("interop_octave");

class Octave : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        fresh_start();
        script_on_end(+[] { return int(K_ENTER); });
        dir = temp_dir("octave");
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Runs the Octave program with d set to the test directory.
    void octave(const std::string& code) {
        std::ofstream(path("run.m")) << "d = '" << dir << "';\n" << code;
        RUN("octave-cli --no-gui --norc --quiet '" + path("run.m") + "'");
    }
};

TEST_F(Octave, TamroReadsOctavesMatAndWav) {
    // x: whole numbers peaking at 11111 (what a vector of samples becomes in
    // Octave); st: N x 2, one column per channel; f: fractions.  Octave
    // writes the variables in the order named.  The expected values are
    // written beside each file as text, channels interleaved.
    octave(
        "x = round(11111 * sin((0:1999) / 7));\n"
        "st = [x.' round(-x.' / 3)];\n"
        "xc = x.';\n"
        "f = 0.3 * sin((0:999) / 5);\n"
        "rate = 16000;\n"
        "save('-v4', [d '/row_before.mat'], 'rate', 'x');\n"
        "save('-v4', [d '/row_after.mat'], 'x', 'rate');\n"
        "save('-v4', [d '/col_after.mat'], 'xc', 'rate');\n"
        "save('-v4', [d '/st_before.mat'], 'rate', 'st');\n"
        "save('-v4', [d '/st_after.mat'], 'st', 'rate');\n"
        "save('-v4', [d '/frac.mat'], 'rate', 'f');\n"
        "w = fopen([d '/x.txt'], 'w'); fprintf(w, '%d\\n', x); fclose(w);\n"
        "w = fopen([d '/st.txt'], 'w'); fprintf(w, '%d\\n', st.'); fclose(w);\n"
        "w = fopen([d '/f.txt'], 'w'); fprintf(w, '%.17g\\n', f); fclose(w);\n"
        "audiowrite([d '/aw16.wav'], st / 32768, 22050);\n"
        "audiowrite([d '/aw24.wav'], f.', 22050, 'BitsPerSample', 24);\n"
        "audiowrite([d '/aw8.wav'], f.', 8000, 'BitsPerSample', 8);\n"
        "for n = {'aw16', 'aw24', 'aw8'}\n"
        "  y = audioread([d '/' n{1} '.wav']);\n"
        "  w = fopen([d '/' n{1} '.txt'], 'w'); fprintf(w, '%.17g\\n', y.'); fclose(w);\n"
        "end\n");
    std::vector<double> f = numbers(path("f.txt"));
    ASSERT_EQ(f.size(), 1000u);
    double peak = 0;
    for (double v : f) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> fscaled;
    for (double v : f) fscaled.push_back(static_cast<int16_t>(std::trunc(v * (32767 / peak))));
    auto ints = [](const std::vector<double>& v) { return std::vector<int16_t>(v.begin(), v.end()); };
    // Audio read from WAV as full-scale fractions: 16-bit values v * 32768,
    // wider ones their top 16 bits, 8-bit unsigned bytes v * 128 + 128.
    auto pcm = [](const std::vector<double>& v, bool u8) {
        std::vector<int16_t> r;
        for (double x : v) r.push_back(static_cast<int16_t>(u8 ? std::lround(x * 128 + 128) : std::floor(x * 32768)));
        return r;
    };
    struct oc {
        const char* name;
        std::vector<int16_t> want;
        int nc, rate;
    } cases[] = {
        {"row_before.mat", ints(numbers(path("x.txt"))), 1, 16000},
        {"row_after.mat", ints(numbers(path("x.txt"))), 1, 16000},
        {"col_after.mat", ints(numbers(path("x.txt"))), 1, 16000},
        {"st_before.mat", ints(numbers(path("st.txt"))), 2, 16000},
        {"st_after.mat", ints(numbers(path("st.txt"))), 2, 16000},
        {"frac.mat", fscaled, 1, 16000},
        {"aw16.wav", pcm(numbers(path("aw16.txt")), false), 2, 22050},
        {"aw24.wav", pcm(numbers(path("aw24.txt")), false), 1, 22050},
        {"aw8.wav", pcm(numbers(path("aw8.txt")), true), 1, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.want.empty());
        loadfile(path(c.name).c_str(), 0);
        EXPECT_EQ(sig[aw].nchan, c.nc);
        EXPECT_EQ(sig[aw].adrate, c.rate);
        EXPECT_TRUE(samples(aw) == c.want);
    }
    // The whole numbers come in unchanged, not scaled to full scale.
    loadfile(path("row_after.mat").c_str(), 0);
    EXPECT_EQ(sig[aw].smax, 11111);
}

TEST_F(Octave, OctaveReadsTamrosMatAndWav) {
    std::vector<int16_t> st, mono;
    for (int i = 0; i < 1500; i++) {
        st.push_back(static_cast<int16_t>((i * 1543) % 64000 - 32000));
        st.push_back(static_cast<int16_t>((i * 777) % 3000 - 1500));
    }
    for (int i = 0; i < 801; i++) mono.push_back(static_cast<int16_t>(128 + (i * 7) % 200 - 100));
    aw = 1;
    put_signal(1, st, 2, 16000);
    ASSERT_EQ(savefile_mat(sig[aw], aw, path("t2.mat").c_str(), 0, 1500), 1);
    ASSERT_EQ(savefile_wav(sig[aw], aw, path("t2.wav").c_str(), 0, 1500), 1);
    put_signal(1, mono, 1, 8000);  // unsigned 8-bit: a WAV of bytes
    ASSERT_EQ(savefile_mat(sig[aw], aw, path("t1.mat").c_str(), 0, 801), 1);
    ASSERT_EQ(savefile_wav(sig[aw], aw, path("t1.wav").c_str(), 0, 801), 1);
    octave(
        "for n = {'t1', 't2'}\n"
        "  m = load([d '/' n{1} '.mat']);\n"
        "  w = fopen([d '/' n{1} '.mat.txt'], 'w');\n"
        "  fprintf(w, '%d %d %d\\n', m.rate, rows(m.W1), columns(m.W1)); fprintf(w, '%d\\n', m.W1); fclose(w);\n"
        "  [y, fs] = audioread([d '/' n{1} '.wav'], 'native');\n"
        "  w = fopen([d '/' n{1} '.wav.txt'], 'w');\n"
        "  fprintf(w, '%d %d %d\\n', fs, rows(y), columns(y)); fprintf(w, '%d\\n', y.'); fclose(w);\n"
        "end\n");
    struct rc {
        const char* name;
        std::vector<int16_t> want;
        double rate, rows, cols;
    } cases[] = {
        {"t2.mat.txt", st, 16000, 2, 1500},  // channels are rows
        {"t1.mat.txt", mono, 8000, 1, 801},
        {"t2.wav.txt", st, 16000, 1500, 2},  // audioread: one column per channel
        {"t1.wav.txt", mono, 8000, 801, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> v = numbers(path(c.name));
        ASSERT_EQ(v.size(), 3 + c.want.size());
        EXPECT_EQ(v[0], c.rate);
        EXPECT_EQ(v[1], c.rows);
        EXPECT_EQ(v[2], c.cols);
        // (audioread's 'native' 8-bit data is the unsigned bytes.)
        std::vector<int16_t> got(v.begin() + 3, v.end());
        EXPECT_TRUE(got == c.want);
    }
}

}  // namespace
