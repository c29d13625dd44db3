// Files exchanged with Praat (Debian's praat, run as praat --run): Praat
// reads Tamro's WAV and SND files with the same rate, channels and samples,
// and the WAV files Praat saves from them load back into Tamro unchanged.
// One Praat run does every file.
#include <gtest/gtest.h>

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

[[maybe_unused]] const bool logging = log_capture("interop_praat");

using writer = int (*)(sigrec&, int, const char*, long, long);

TEST(Praat, ReadsTamrosWavAndSndAndSavesWavThatTamroReads) {
    fresh_start();
    script_on_end(+[] { return int(K_ENTER); });
    std::string dir = temp_dir("praat");
    auto path = [&](const std::string& n) { return dir + "/" + n; };
    // Praat holds samples as fractions of full scale (value / 32768 for
    // 16-bit data, (byte - 128) / 128 for unsigned 8-bit), so each case
    // gives the 16-bit values Praat sees and saves.
    struct pc {
        const char* name;
        writer w;
        int nc, rate;
        int centre, swing;  // of the test signal
        int zero, factor;   // what Praat sees: (value - zero) * factor
    } cases[] = {
        {"st16.wav", savefile_wav, 2, 16000, 0, 32000, 0, 1},
        {"u8.wav", savefile_wav, 1, 8000, 128, 100, 128, 256},
        {"mono.snd", savefile_snd, 1, 11025, 0, 30000, 0, 1},
        {"st.snd", savefile_snd, 2, 22050, 0, 32000, 0, 1},
        {"quiet.snd", savefile_snd, 1, 8000, 0, 1800, 0, 1},        // classed 12-bit, written unchanged
        // classed 12-bit unsigned by the guess only: written unchanged
        {"u12.snd", savefile_snd, 1, 8000, 2048, 1500, 0, 1},
    };
    std::string script;
    std::vector<std::vector<int16_t>> sent;
    for (const auto& c : cases) {
        std::vector<int16_t> v;
        for (int i = 0; i < 1200; i++)
            for (int j = 0; j < c.nc; j++)
                v.push_back(static_cast<int16_t>(c.centre + (i * 1543 + j * 777) % (2 * c.swing) - c.swing));
        put_signal(aw, v, c.nc, c.rate);
        ASSERT_EQ(sig[aw].zero, c.centre == 2048 ? 2048 : c.zero) << c.name;
        ASSERT_EQ(c.w(sig[aw], aw, path(c.name).c_str(), 0, 1200), 1) << c.name;
        ASSERT_TRUE(samples(aw) == v) << c.name;  // the window keeps its samples
        std::vector<int16_t> seen;
        for (int16_t x : v) seen.push_back(static_cast<int16_t>((x - c.zero) * c.factor));
        sent.push_back(seen);
        std::string p = path(c.name);
        script += "s = Read from file: \"" + p + "\"\n"
                  "n = Get number of samples\n"
                  "c = Get number of channels\n"
                  "r = Get sampling frequency\n"
                  "t$ = string$(n) + \" \" + string$(c) + \" \" + string$(r) + newline$\n"
                  "for i to n\n"
                  "  for j to c\n"
                  "    t$ = t$ + string$(round(object[s, j, i] * 32768)) + newline$\n"
                  "  endfor\n"
                  "endfor\n"
                  "writeFile: \"" + p + ".txt\", t$\n"
                  "Save as WAV file: \"" + p + ".praat.wav\"\n"
                  "removeObject: s\n";
    }
    std::ofstream(path("run.praat")) << script;
    RUN("praat --run '" + path("run.praat") + "'");
    for (size_t k = 0; k < std::size(cases); k++) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.name);
        std::vector<double> v = numbers(path(std::string(c.name) + ".txt"));
        ASSERT_EQ(v.size(), 3 + sent[k].size());
        EXPECT_EQ(v[0], 1200);
        EXPECT_EQ(v[1], c.nc);
        EXPECT_EQ(v[2], c.rate);
        EXPECT_TRUE(std::vector<int16_t>(v.begin() + 3, v.end()) == sent[k]);
        std::string back = path(std::string(c.name) + ".praat.wav");
        loadfile(back.c_str(), 0);
        EXPECT_EQ(sig[aw].nchan, c.nc);
        EXPECT_EQ(sig[aw].adrate, c.rate);
        EXPECT_TRUE(samples(aw) == sent[k]);
    }
}

}  // namespace
