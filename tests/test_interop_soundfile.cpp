// Files exchanged with the common sound library through python3-soundfile
// (Debian's, run by /usr/bin/python3): extensible 24-bit, float with a PEAK
// chunk, 32-bit PCM, mu-law and A-law, LIST metadata before the data,
// big-endian RIFX; and the library's reading of Tamro's WAV and SND files.
// Each direction is one Python run.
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

[[maybe_unused]] const bool logging = log_capture("interop_soundfile");

class Soundfile : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        fresh_start();
        script_on_end(+[] { return int(K_ENTER); });
        dir = temp_dir("soundfile");
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void python(const std::string& code) {
        std::ofstream(path("run.py")) << "import sys, numpy as np, soundfile as sf\nd = sys.argv[1]\n" << code;
        RUN("/usr/bin/python3 '" + path("run.py") + "' '" + dir + "'");
    }
};

TEST_F(Soundfile, TamroReadsTheLibrarysWav) {
    // Each file is written by the library; name.txt holds the channels, the
    // rate and the 16-bit values Tamro must keep, worked out from the
    // library's own reading of the file: the top 16 bits of integer PCM,
    // round(v * 32767) of floats (clamped at +-1), the library's 16-bit
    // expansion of mu-law and A-law.
    python(
        "t = np.arange(3000)\n"
        "x = np.stack([0.6 * np.sin(t / 7), 0.3 * np.sin(t / 23 + 1)], axis=1)\n"
        "loud = x[:, 0].copy(); loud[100] = 1.25; loud[200] = -3.0\n"
        "cases = [('x24', x, 48000, dict(subtype='PCM_24', format='WAVEX')),\n"
        "         ('peak', loud, 16000, dict(subtype='FLOAT')),\n"
        "         ('dbl', x, 16000, dict(subtype='DOUBLE')),\n"
        "         ('p32', x, 44100, dict(subtype='PCM_32')),\n"
        "         ('ulaw', x, 8000, dict(subtype='ULAW')),\n"
        "         ('alaw', x[:, 1], 8000, dict(subtype='ALAW')),\n"
        "         ('rifx', x, 22050, dict(subtype='PCM_16', endian='BIG')),\n"
        "         ('rifx24', x, 22050, dict(subtype='PCM_24', endian='BIG'))]\n"
        "for name, data, rate, kw in cases:\n"
        "    sf.write(d + '/' + name + '.wav', data, rate, **kw)\n"
        "with sf.SoundFile(d + '/list.wav', 'w', 11025, 2, 'PCM_16', format='WAV') as f:\n"
        "    f.title = 'take one'; f.comment = 'field recording'; f.write(x)\n"
        "for name in [c[0] for c in cases] + ['list']:\n"
        "    p = d + '/' + name + '.wav'\n"
        "    info = sf.info(p)\n"
        "    if info.subtype in ('FLOAT', 'DOUBLE'):\n"
        "        v = sf.read(p, dtype='float64', always_2d=True)[0]\n"
        "        want = np.sign(v) * np.floor(np.minimum(np.abs(v), 1.0) * 32767 + 0.5)\n"
        "    elif info.subtype in ('ULAW', 'ALAW'):\n"
        "        want = sf.read(p, dtype='int16', always_2d=True)[0]\n"
        "    else:\n"
        "        want = sf.read(p, dtype='int32', always_2d=True)[0] >> 16\n"
        "    with open(p + '.txt', 'w') as o:\n"
        "        o.write('%d %d\\n' % (info.channels, info.samplerate))\n"
        "        o.write('\\n'.join('%d' % w for w in want.flatten()))\n");
    struct sc {
        const char* name;
        const char* chunk;  // a chunk the library put in the file (to prove the case)
    } cases[] = {
        {"x24.wav", "fmt "}, {"peak.wav", "PEAK"}, {"dbl.wav", "PEAK"}, {"p32.wav", "fmt "}, {"ulaw.wav", "fact"},
        {"alaw.wav", "fact"}, {"rifx.wav", "RIFX"},   {"rifx24.wav", "RIFX"}, {"list.wav", "LIST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = read_file(path(c.name));
        size_t at = bytes.find(c.chunk);
        ASSERT_NE(at, std::string::npos);
        if (std::string(c.chunk) == "PEAK" || std::string(c.chunk) == "LIST") {
            ASSERT_LT(at, bytes.find("data"));
        }
        std::vector<double> v = numbers(path(std::string(c.name) + ".txt"));
        ASSERT_GT(v.size(), 2u);
        new_msgs();
        loadfile(path(c.name).c_str(), 0);
        EXPECT_EQ(sig[aw].nchan, v[0]);
        EXPECT_EQ(sig[aw].adrate, v[1]);
        EXPECT_TRUE(samples(aw) == std::vector<int16_t>(v.begin() + 2, v.end()));
        if (std::string(c.name) == "peak.wav") {
            EXPECT_TRUE(has_msg(new_msgs(), " 2 float samples beyond full scale were clamped. "));
        }
    }
}

TEST_F(Soundfile, TheLibraryReadsTamrosWavAndSnd) {
    std::vector<int16_t> st, u8;
    for (int i = 0; i < 2000; i++) {
        st.push_back(static_cast<int16_t>((i * 1543) % 64000 - 32000));
        st.push_back(static_cast<int16_t>((i * 99) % 3000 - 1500));
    }
    for (int i = 0; i < 999; i++) u8.push_back(static_cast<int16_t>(128 + (i * 7) % 200 - 100));
    put_signal(aw, st, 2, 16000);
    ASSERT_EQ(savefile_wav(sig[aw], aw, path("st.wav").c_str(), 0, 2000), 1);
    ASSERT_EQ(savefile_snd(sig[aw], aw, path("st.snd").c_str(), 0, 2000), 1);
    put_signal(aw, u8, 1, 8000);
    ASSERT_EQ(savefile_wav(sig[aw], aw, path("u8.wav").c_str(), 0, 999), 1);
    python(
        "for name in ['st.wav', 'st.snd', 'u8.wav']:\n"
        "    v, rate = sf.read(d + '/' + name, dtype='int16', always_2d=True)\n"
        "    with open(d + '/' + name + '.txt', 'w') as o:\n"
        "        o.write('%d %d %d\\n' % (rate, v.shape[1], v.shape[0]))\n"
        "        o.write('\\n'.join('%d' % w for w in v.flatten()))\n");
    std::vector<int16_t> u8seen;  // the library gives unsigned bytes as (byte - 128) * 256
    for (int16_t x : u8) u8seen.push_back(static_cast<int16_t>((x - 128) * 256));
    struct rc {
        const char* name;
        int rate, nc;
        std::vector<int16_t> want;
    } cases[] = {{"st.wav", 16000, 2, st}, {"st.snd", 16000, 2, st}, {"u8.wav", 8000, 1, u8seen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> v = numbers(path(std::string(c.name) + ".txt"));
        ASSERT_EQ(v.size(), 3 + c.want.size());
        EXPECT_EQ(v[0], c.rate);
        EXPECT_EQ(v[1], c.nc);
        EXPECT_EQ(v[2], static_cast<double>(c.want.size() / c.nc));
        EXPECT_TRUE(std::vector<int16_t>(v.begin() + 3, v.end()) == c.want);
    }
}

}  // namespace
