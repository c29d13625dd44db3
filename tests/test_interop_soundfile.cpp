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

class Soundfile : public FileTest {
protected:
    void python(const std::string& code) { python_in(dir, code); }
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

// Every sample type the editor's own readers convert, loaded on every path
// of the conversion kernels (simd_off: the widest, plain, SSE2, AVX2), gives
// what the library reads from the same file where the rule is the same:
// its 16-bit expansion of mu-law and A-law (every code, in every vector
// lane and in the tails), the top 16 bits of integer PCM, and for floats
// sign(v) * floor(min(|v|, 1) * 32767 + 0.5) of the values it reads, NaN as
// 0.  Unsigned 8-bit samples keep their byte (0 ... 255), a rule of the
// editor's own.  The values include the ends of each scale, mu-law 0x00,
// 0x7f, 0x80 and 0xff, A-law 0x55 and 0xd5, floats beyond +-1, infinities,
// NaN, -0.0, denormals and the floats next to every 97th rounding midpoint.
TEST_F(Soundfile, EveryConvertedTypeLoadsAsTheLibraryReadsItOnEveryPath) {
    python(
        "import struct\n"
        "rng = np.random.default_rng(5)\n"
        "codes = np.array([(i * 37 + 11) % 256 for i in range(256)] * 3 + list(range(37)), dtype=np.uint8)\n"
        "def au(name, enc, body):\n"
        "    open(d + '/' + name, 'wb').write(b'.snd' + struct.pack('>5I', 24, len(body), enc, 8000, 1) + body)\n"
        "def wav(name, tag, bits, body):\n"
        "    fmt = struct.pack('<HHIIHH', tag, 1, 8000, 8000 * bits // 8, bits // 8, bits)\n"
        "    open(d + '/' + name, 'wb').write(b'RIFF' + struct.pack('<I', 20 + len(fmt) + len(body)) + b'WAVEfmt ' +\n"
        "        struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(body)) + body)\n"
        "au('ulaw.au', 1, codes.tobytes()); au('alaw.au', 27, codes.tobytes())\n"
        "wav('ulaw.wav', 7, 8, codes.tobytes()); wav('alaw.wav', 6, 8, codes.tobytes())\n"
        "wav('u8.wav', 1, 8, codes.tobytes())\n"
        "i16 = np.concatenate([[-32768, 32767, 0, -1, 1, 255, 256, -256], rng.integers(-32768, 32768, 3000)])\n"
        "au('p16.au', 3, i16.astype('>i2').tobytes())\n"
        "i32 = np.concatenate([[-2**31, 2**31 - 1, 0, -1, 65535, 65536, -65536],\n"
        "                      rng.integers(-2**31, 2**31, 3000)]).astype(np.int32)\n"
        "sf.write(d + '/p24.wav', i32, 8000, subtype='PCM_24')\n"
        "sf.write(d + '/p32.wav', i32, 8000, subtype='PCM_32')\n"
        "edge = [1.0, -1.0, np.nextafter(np.float32(1), np.float32(2)), np.nextafter(np.float32(-1), np.float32(-2)),\n"
        "        np.inf, -np.inf, np.nan, -0.0, 0.0, 1e-45, -1e-45, 1e-40, 3e38, -3e38, 0.5, -0.5, 1.5, -2.0]\n"
        "mids = []\n"
        "for k in range(0, 32767, 97):\n"
        "    m = np.float32((k + 0.5) / 32767)\n"
        "    for x in (np.nextafter(m, np.float32(0)), m, np.nextafter(m, np.float32(2))):\n"
        "        mids += [x, -x]\n"
        "f = np.concatenate([edge, rng.uniform(-1.2, 1.2, 3000), mids, edge[:5]])\n"
        "sf.write(d + '/f32.wav', f.astype(np.float32), 8000, subtype='FLOAT')\n"
        "sf.write(d + '/f32.au', f.astype(np.float32), 8000, subtype='FLOAT', format='AU')\n"
        "sf.write(d + '/f64.wav', np.concatenate([f, [(k + 0.5) / 32767 for k in range(0, 32767, 89)]]), 8000,\n"
        "         subtype='DOUBLE')\n"
        "for name in ['ulaw.au', 'alaw.au', 'ulaw.wav', 'alaw.wav', 'u8.wav', 'p16.au', 'p24.wav', 'p32.wav',\n"
        "             'f32.wav', 'f32.au', 'f64.wav']:\n"
        "    p = d + '/' + name\n"
        "    sub = sf.info(p).subtype\n"
        "    if sub in ('FLOAT', 'DOUBLE'):\n"
        "        v = sf.read(p, dtype='float64')[0]\n"
        "        want = np.where(np.isnan(v), 0, np.sign(v) * np.floor(np.minimum(np.abs(v), 1.0) * 32767 + 0.5))\n"
        "    elif sub in ('ULAW', 'ALAW'):\n"
        "        want = sf.read(p, dtype='int16')[0]\n"
        "    elif sub == 'PCM_U8':\n"
        "        want = codes\n"
        "    else:\n"
        "        want = sf.read(p, dtype='int32')[0] >> 16\n"
        "    np.savetxt(p + '.txt', want, fmt='%d')\n");
    const char* names[] = {"ulaw.au", "alaw.au", "ulaw.wav", "alaw.wav", "u8.wav", "p16.au",
                           "p24.wav", "p32.wav", "f32.wav", "f32.au",   "f64.wav"};
    for (int level : {0, 1, 2, 3})
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + " simd_off " + std::to_string(level));
            std::vector<double> v = numbers(path(std::string(name) + ".txt"));
            ASSERT_GT(v.size(), 700u);
            simd_off = level;
            loadfile(path(name).c_str(), 0);
            simd_off = 0;
            ASSERT_EQ(sig[aw].nsamp, static_cast<long>(v.size()));
            const std::vector<int16_t> got = samples(aw);
            for (size_t i = 0; i < v.size(); i++) ASSERT_EQ(got[i], v[i]) << "at " << i;
        }
}

}  // namespace
