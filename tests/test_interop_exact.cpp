// Files other tools write load exactly as those tools read them, and what
// Tamro saves reads back unchanged, in Tamro and in the tools.  The files
// come from sox, python3-soundfile, scipy and Octave (Debian's, through
// /usr/bin/python3); scipy's own test files are read where they show a
// case.  A missing tool fails the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "interop.h"
#include "sound_files.h"
#include "testutil.h"

namespace {

[[maybe_unused]] const bool logging = log_capture("interop_exact");

const std::string scipy_wav = "/usr/lib/python3/dist-packages/scipy/io/tests/data/";
const std::string scipy_mat = "/usr/lib/python3/dist-packages/scipy/io/matlab/tests/data/";

class Exact : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        start();
        dir = temp_dir("exact");
    }
    // A fresh program whose waits are answered with Enter.
    static void start() {
        fresh_start();
        script_on_end(+[] { return int(K_ENTER); });
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void python(const std::string& code) {
        std::ofstream(path("run.py")) << "import sys, numpy as np, soundfile as sf\n"
                                         "import scipy.io as sio, scipy.io.wavfile as wf\n"
                                         "d = sys.argv[1]\n"
                                         "def put(name, rate, v):\n"
                                         "    v = np.asarray(v)\n"
                                         "    if v.ndim == 1: v = v[:, None]\n"
                                         "    with open(d + '/' + name + '.txt', 'w') as o:\n"
                                         "        o.write('%d %d\\n' % (v.shape[1], rate))\n"
                                         "        o.write('\\n'.join('%d' % w for w in v.flatten()))\n"
                                      << code;
        RUN("/usr/bin/python3 '" + path("run.py") + "' '" + dir + "'");
    }
    // name.txt written by put(): channels, rate, then the interleaved values.
    struct want {
        int nc = 0, rate = 0;
        std::vector<int16_t> v;
    };
    want wanted(const std::string& name) {
        std::vector<double> n = numbers(path(name + ".txt"));
        want w;
        if (n.size() < 2) return w;
        w.nc = static_cast<int>(n[0]);
        w.rate = static_cast<int>(n[1]);
        for (size_t i = 2; i < n.size(); i++) w.v.push_back(static_cast<int16_t>(n[i]));
        return w;
    }
};

// A save never changes a sample value: each source, loaded, is saved in
// every type that holds samples, loaded back by Tamro, and read by
// soundfile, scipy, sox and ffmpeg; everything must be the samples in
// memory, at the level of the source (unsigned 8-bit data as other tools
// read unsigned 8-bit data).
TEST_F(Exact, EverySaveReadsBackAsTheSamplesInMemory) {
    // The quiet recording with an offset that the resolution guess calls
    // 8-bit unsigned.
    RUN("sox -D -n -r 16000 -e signed -b 16 '" + path("q.wav") + "' synth 0.25 noise vol 0.0025 dcshift 0.0061");
    python(
        "rng = np.random.default_rng(5)\n"
        "n = 3000\n"
        "t = np.arange(n)\n"
        "sf.write(d + '/dc.wav', (2048 + 700 * np.sin(t / 9)).astype(np.int16), 11025, subtype='PCM_16')\n"
        "sf.write(d + '/byte.wav', (160 + 90 * np.sin(t / 5)).astype(np.int16), 8000, subtype='PCM_16')\n"
        "sf.write(d + '/st.wav', np.stack([0.9 * np.sin(t / 7), 0.4 * np.sin(t / 3)], 1), 22050, subtype='PCM_16')\n"
        "sf.write(d + '/u8.wav', 0.7 * np.sin(t / 11), 8000, subtype='PCM_U8')\n"
        "sf.write(d + '/s8.au', 0.7 * np.sin(t / 11), 8000, subtype='PCM_S8')\n"
        "sf.write(d + '/p24.wav', np.stack([0.5 * np.sin(t / 13)] * 3, 1), 48000, subtype='PCM_24')\n"
        "sf.write(d + '/f.au', 0.8 * np.sin(t / 4), 16000, subtype='FLOAT')\n");
    struct src {
        const char* name;
        bool u8;  // unsigned 8-bit data in memory
    } sources[] = {{"q.wav", false},  {"dc.wav", false}, {"byte.wav", false}, {"st.wav", false},
                   {"u8.wav", true},  {"s8.au", false},  {"p24.wav", false},  {"f.au", false}};
    struct out {
        const char* ext;
        int (*w)(sigrec&, int, const char*, long, long);
        bool level;  // unsigned 8-bit data is brought to 16-bit signed
    } outs[] = {{"ils", savefile_ils, false}, {"snd", savefile_snd, true}, {"raw", savefile_noh, false},
                {"mat", savefile_mat, false}, {"wav", savefile_wav, false}, {"adf", savefile_adf, false},
                {"lst", savefile_lst, false}, {"flac", savefile_flac, true}};
    std::string readers;
    std::vector<std::vector<int16_t>> mem;
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        loadfile(path(s.name).c_str(), 0);
        ASSERT_GT(sig[aw].nsamp, 0);
        std::vector<int16_t> m = samples(aw);
        mem.push_back(m);
        const int nc = sig[aw].nchan;
        const long n = sig[aw].nsamp;
        if (std::string(s.name) == "q.wav") {
            // The case as it was met: a 16-bit file the guess calls 8-bit.
            ASSERT_EQ(sig[aw].bits, 8);
            ASSERT_EQ(sig[aw].zero, 128);
        }
        for (const auto& o : outs) {
            SCOPED_TRACE(o.ext);
            std::string p = path(std::string(s.name) + "." + o.ext);
            int row = aw;
            ASSERT_EQ(o.w(sig[aw], aw, p.c_str(), 0, n), 1);
            std::vector<int16_t> level = m;
            if (s.u8 && o.level)
                for (int16_t& x : level) x = static_cast<int16_t>((x - 128) * 256);
            // Tamro reads it back (headerless: one channel of every value;
            // LST: the first channel).
            std::vector<int16_t> keep = m;
            loadfile(p.c_str(), 0);
            std::vector<int16_t> back = samples(row);
            std::vector<int16_t> expect = level;
            if (std::string(o.ext) == "lst") {
                expect.clear();
                for (long i = 0; i < n; i++) expect.push_back(level[i * nc]);
            }
            EXPECT_TRUE(back == expect) << "Tamro's reading differs";
            // Back to the source for the next type.
            loadfile(path(s.name).c_str(), 0);
            ASSERT_TRUE(samples(aw) == keep);
        }
        std::string b = path(s.name);
        readers += "v, r = sf.read('" + b + ".wav', dtype='int16', always_2d=True); put('" + s.name + ".wav.sf', r, v)\n";
        readers += "v, r = sf.read('" + b + ".snd', dtype='int16', always_2d=True); put('" + s.name + ".snd.sf', r, v)\n";
        readers += "v, r = sf.read('" + b + ".flac', dtype='int16', always_2d=True); put('" + s.name + ".flac.sf', r, v)\n";
        readers += "r, v = wf.read('" + b + ".wav'); put('" + s.name + ".wav.scipy', r, v)\n";
        readers += "m = sio.loadmat('" + b + ".mat'); put('" + s.name + ".mat.scipy', int(m['rate'][0, 0]), m['W" +
                   std::to_string(aw) + "'].T)\n";
    }
    python(readers);
    // Octave (its own readers of WAV and level-4 MAT) and Praat (WAV, SND,
    // FLAC), each in one run: Octave writes the values as numbers, Praat
    // saves what it read as 16-bit WAV.
    std::string oct, praat;
    for (const auto& s : sources) {
        std::string b = path(s.name);
        oct += "y = audioread('" + b + ".wav', 'native'); if isa(y, 'uint8'), y = (double(y) - 128) * 256; "
               "else, y = double(y); end; f = fopen('" + b + ".wav.oct', 'w'); fprintf(f, '%d\\n', y'); fclose(f);\n";
        oct += "m = load('" + b + ".mat'); k = fieldnames(m); x = m.(k{find(strncmp(k, 'W', 1))}); f = fopen('" + b +
               ".mat.oct', 'w'); fprintf(f, '%d\\n', x); fclose(f);\n";
        for (const char* ext : {"wav", "snd", "flac"}) {
            std::string p = b + "." + ext;
            // Praat's 16-bit WAV of what it read is its reading.
            praat += "s = Read from file: \"" + p + "\"\nSave as WAV file: \"" + p + ".praat.wav\"\nremoveObject: s\n";
        }
    }
    std::ofstream(path("read.m")) << oct;
    std::ofstream(path("read.praat")) << praat;
    RUN("octave --no-gui -q '" + path("read.m") + "'");
    RUN("praat --run '" + path("read.praat") + "'");
    for (size_t k = 0; k < std::size(sources); k++) {
        const auto& s = sources[k];
        SCOPED_TRACE(s.name);
        const std::vector<int16_t>& m = mem[k];
        std::vector<int16_t> level = m;  // what 16-bit readers of the 8-bit WAV see
        if (s.u8)
            for (int16_t& x : level) x = static_cast<int16_t>((x - 128) * 256);
        struct chk {
            std::string file;
            const std::vector<int16_t>* want;
        } checks[] = {
            {std::string(s.name) + ".wav.sf", &level},   {std::string(s.name) + ".snd.sf", &level},
            {std::string(s.name) + ".flac.sf", &level},
            {std::string(s.name) + ".wav.scipy", &m},    // scipy gives 8-bit data as its bytes
            {std::string(s.name) + ".mat.scipy", &m},
        };
        for (const auto& c : checks) {
            SCOPED_TRACE(c.file);
            want w = wanted(c.file);
            EXPECT_TRUE(w.v == *c.want);
        }
        // Octave and Praat give plain lists of the interleaved values.
        struct plain {
            std::string file;
            const std::vector<int16_t>* want;
        } lists[] = {
            {std::string(s.name) + ".wav.oct", &level},   {std::string(s.name) + ".mat.oct", &m},
            {std::string(s.name) + ".wav.praat", &level}, {std::string(s.name) + ".snd.praat", &level},
            {std::string(s.name) + ".flac.praat", &level},
        };
        for (const auto& c : lists) {
            SCOPED_TRACE(c.file);
            std::vector<int16_t> got;
            if (c.file.find(".praat") != std::string::npos) {
                std::string w = read_file(path(c.file + ".wav"));
                size_t at = w.find("data");
                ASSERT_NE(at, std::string::npos);
                got = raw16(w, at + 8);
            } else {
                std::vector<double> n = numbers(path(c.file));
                got.assign(n.begin(), n.end());
            }
            EXPECT_TRUE(got == *c.want);
        }
        // sox and ffmpeg decode Tamro's WAV, SND and FLAC to 16-bit raw data.
        for (const char* ext : {"wav", "snd", "flac"}) {
            std::string in = path(std::string(s.name) + "." + ext);
            RUN("sox '" + in + "' -t raw -e signed -b 16 -L '" + in + ".sox.raw'");
            RUN("ffmpeg -nostdin -v error -y -i '" + in + "' -f s16le -c:a pcm_s16le '" + in + ".ff.raw'");
            EXPECT_TRUE(raw16(read_file(in + ".sox.raw")) == level) << ext << " by sox";
            EXPECT_TRUE(raw16(read_file(in + ".ff.raw")) == level) << ext << " by ffmpeg";
        }
    }
}

// AU encodings other tools write: each loads as the library reads it (the
// top 16 bits of integers, +-1.0 full scale for floats), and the tiny files
// load too.
TEST_F(Exact, AuEncodingsLoadAsOtherToolsReadThem) {
    python(
        "t = np.arange(2500)\n"
        "x = np.stack([0.6 * np.sin(t / 7), 0.3 * np.sin(t / 23 + 1)], axis=1)\n"
        "peak = 0.864 * np.sin(t / 5)\n"
        "loud = peak.copy(); loud[10] = 1.5; loud[20] = -2.0\n"
        "cases = [('p32', x, 'PCM_32'), ('s8', x, 'PCM_S8'), ('f32', peak, 'FLOAT'), ('f64', x, 'DOUBLE'),\n"
        "         ('loud', loud, 'FLOAT'), ('p16', x, 'PCM_16'), ('p24', x, 'PCM_24')]\n"
        "for name, data, sub in cases:\n"
        "    p = d + '/' + name + '.au'\n"
        "    sf.write(p, data, 16000, subtype=sub)\n"
        "    if sub in ('FLOAT', 'DOUBLE'):\n"
        "        v = sf.read(p, dtype='float64', always_2d=True)[0]\n"
        "        w = np.sign(v) * np.floor(np.minimum(np.abs(v), 1.0) * 32767 + 0.5)\n"
        "    else:\n"
        "        w = sf.read(p, dtype='int32', always_2d=True)[0] >> 16\n"
        "    put(name + '.au', 16000, w)\n");
    RUN("ffmpeg -nostdin -v error -y -i '" + path("p32.au") + "' -c:a pcm_s32be '" + path("ff32.au") + "'");
    RUN("sndfile-convert -pcm32 '" + path("p16.au") + "' '" + path("sc32.au") + "'");
    for (const char* name : {"p32", "s8", "f32", "f64", "loud", "p16", "p24", "ff32", "sc32"}) {
        SCOPED_TRACE(name);
        std::string n = name;
        want w = wanted(n == "ff32" ? "p32.au" : n == "sc32" ? "p16.au" : n + ".au");
        new_msgs();
        loadfile(path(n + ".au").c_str(), 0);
        EXPECT_EQ(sig[aw].ftype, FT_SND);
        EXPECT_EQ(sig[aw].nchan, w.nc);
        EXPECT_EQ(sig[aw].adrate, w.rate);
        EXPECT_TRUE(samples(aw) == w.v);
        if (n == "loud") {
            EXPECT_TRUE(has_msg(new_msgs(), " 2 float samples beyond full scale were clamped. "));
        }
    }
    // A file peaking at 0.864 is not brought to full scale.
    loadfile(path("f32.au").c_str(), 0);
    EXPECT_EQ(sig[aw].smax, 28311);  // round(0.864 * 32767), the library's float32 of it
}

std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string au(uint32_t size, uint32_t enc, uint32_t nc, const std::string& data) {
    return ".snd" + be32(24) + be32(size) + be32(enc) + be32(8000) + be32(nc) + data;
}

TEST_F(Exact, TinyAuFilesLoad) {
    struct tc {
        const char* what;
        std::string bytes;
        std::vector<int16_t> want;
        const char* msg;
    } cases[] = {
        {"one 16-bit frame in 26 bytes", au(2, 3, 1, std::string("\x12\x34", 2)), {0x1234}, nullptr},
        {"three mu-law frames in 27 bytes", au(3, 1, 1, std::string("\xff\x00\x7f", 3)), {0, -32124, 0}, nullptr},
        {"no frames", au(0, 3, 1, ""), {}, " No signal."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        std::string p = path("tiny.au");
        put_file(p, c.bytes);
        ASSERT_EQ(guess_file_type(p.c_str()), FT_SND);
        new_msgs();
        loadfile(p.c_str(), 0);
        std::vector<std::string> m = new_msgs();
        EXPECT_TRUE(samples(aw) == c.want);
        EXPECT_FALSE(has_msg(m, " Error reading SND file header. "));
        if (c.msg) {
            EXPECT_TRUE(has_msg(m, c.msg));
        }
    }
}

// More than 8 channels: the first 8, de-interleaved correctly, and a word
// on how many the file had; for WAV, extensible WAV and AU.
TEST_F(Exact, WideFilesKeepTheirFirstEightChannels) {
    python(
        "for nc, n, kind, sub, ext in [(9, 800, 'WAV', 'PCM_16', 'wav'), (64, 100, 'WAV', 'PCM_16', 'wav'),\n"
        "                              (12, 300, 'WAVEX', 'PCM_24', 'wav'), (9, 500, 'AU', 'PCM_16', 'au'),\n"
        "                              (10, 200, 'WAV', 'FLOAT', 'wav')]:\n"
        "    x = np.array([[((i * 37 + j * 1001) % 1800 - 900) / 1000.0 for j in range(nc)] for i in range(n)])\n"
        "    name = 'w%d.%s' % (nc, ext)\n"
        "    sf.write(d + '/' + name, x * 0.9, 16000, subtype=sub, format=kind)\n"
        "    if sub == 'FLOAT':\n"
        "        v = sf.read(d + '/' + name, dtype='float64', always_2d=True)[0]\n"
        "        w = np.sign(v) * np.floor(np.minimum(np.abs(v), 1.0) * 32767 + 0.5)\n"
        "    else:\n"
        "        w = sf.read(d + '/' + name, dtype='int32', always_2d=True)[0] >> 16\n"
        "    put(name, 16000, w[:, :8])\n"
        "    with open(d + '/' + name + '.n', 'w') as o: o.write('%d %d' % (nc, n))\n");
    for (const char* name : {"w9.wav", "w64.wav", "w12.wav", "w9.au", "w10.wav"}) {
        SCOPED_TRACE(name);
        std::vector<double> shape = numbers(path(std::string(name) + ".n"));
        ASSERT_EQ(shape.size(), 2u);
        want w = wanted(name);
        new_msgs();
        loadfile(path(name).c_str(), 0);
        EXPECT_EQ(sig[aw].nchan, 8);
        EXPECT_EQ(sig[aw].nsamp, static_cast<long>(shape[1]));
        EXPECT_TRUE(samples(aw) == w.v);
        EXPECT_TRUE(has_msg(new_msgs(), " Loaded channels 1-8 of " + std::to_string(static_cast<int>(shape[0])) + ". "));
    }
}

// Level-4 MAT files of numeric environments: every precision, channels as
// rows (8 x N) or as columns (N x 3), several variables, big-endian
// files; shapes that are no signal are refused by their shape.
TEST_F(Exact, MatFilesOfNumericEnvironments) {
    python(
        "t = np.arange(600)\n"
        "x8 = np.array([(t * (j + 3) * 37) % 20000 - 10000 for j in range(8)])\n"
        "cases = [('d8', x8.astype(np.float64)), ('s8', x8.astype(np.float32)), ('i32', x8.astype(np.int32)),\n"
        "         ('i16', x8.astype(np.int16)), ('u16', (x8[:2] + 10000).astype(np.uint16)),\n"
        "         ('u8', ((x8[:1] + 10000) // 80).astype(np.uint8)), ('n3', x8[:3].T.astype(np.int16)),\n"
        "         ('big32', (x8[:1] * 65536).astype(np.int32)), ('bigu16', (x8[:1] + 30000).astype(np.uint16))]\n"
        "for name, v in cases:\n"
        "    sio.savemat(d + '/' + name + '.mat', {'rate': np.array([[12000.0]]), 'sig': v}, format='4')\n"
        "    m = sio.loadmat(d + '/' + name + '.mat')['sig']\n"
        "    if m.shape[0] > 8: m = m.T\n"
        "    m = m.astype(np.int64)\n"
        "    if name == 'big32': m = m >> 16\n"
        "    if name == 'bigu16': m = m - 32768\n"
        "    put(name + '.mat', 12000, m.T)\n"
        "sio.savemat(d + '/square.mat', {'a': np.arange(2500.0).reshape(50, 50)}, format='4')\n"
        "m = sio.loadmat('" + scipy_mat + "testmatrix_4.2c_SOL2.mat')\n"
        "k = [k for k in m if not k.startswith('__')][0]\n"
        "put('testmatrix', 10000, m[k].T)\n"
        "m = sio.loadmat('" + scipy_mat + "testmulti_4.2c_SOL2.mat')\n"
        "put('testmulti', 10000, m['theta'].T if 'theta' in m else [[0]])\n"
        "print(sorted((k, m[k].shape) for k in m if not k.startswith('__')))\n");
    RUN("octave --no-gui -q --eval \"x = reshape(mod((0:2399) * 7, 3000) - 1500, 8, 300); "
        "save('-v4', '" + path("oct.mat") + "', 'x'); "
        "f = fopen('" + path("oct.mat.txt") + "', 'w'); fprintf(f, '8 10000\\n'); fprintf(f, '%d\\n', x); fclose(f);\"");
    for (const char* name : {"d8", "s8", "i32", "i16", "u16", "u8", "n3", "big32", "bigu16", "oct"}) {
        SCOPED_TRACE(name);
        want w = wanted(std::string(name) + ".mat");
        std::string p = path(std::string(name) + ".mat");
        ASSERT_EQ(guess_file_type(p.c_str()), FT_MAT);
        new_msgs();
        loadfile(p.c_str(), 0);
        EXPECT_EQ(sig[aw].nchan, w.nc);
        EXPECT_EQ(sig[aw].adrate, w.rate);
        EXPECT_TRUE(samples(aw) == w.v);
    }
    // scipy's own files of a big-endian machine: a 3 x 5 matrix; a 3 x 5
    // matrix then a 1 x 9 vector (the first is read, and the load says so).
    for (const char* name : {"testmatrix", "testmulti"}) {
        SCOPED_TRACE(name);
        // (copied: the load takes names of at most 79 characters)
        std::string p = path(std::string(name) + ".mat");
        put_file(p, read_file(scipy_mat + name + "_4.2c_SOL2.mat"));
        ASSERT_EQ(guess_file_type(p.c_str()), FT_MAT);
        new_msgs();
        loadfile(p.c_str(), 0);
        std::vector<std::string> m = new_msgs();
        EXPECT_EQ(sig[aw].nchan, 3);
        EXPECT_EQ(sig[aw].nsamp, 5);
        if (std::string(name) == "testmatrix") {
            want w = wanted(name);
            EXPECT_TRUE(samples(aw) == w.v);
        } else {
            bool said = false;
            for (const auto& s : m) said |= s.find(" Loaded variable ") == 0 && s.find("the first of 2 in the file") != std::string::npos;
            EXPECT_TRUE(said);
        }
    }
    // A 50 x 50 matrix is no signal of at most 8 channels: refused by its
    // shape, the window as a refused load leaves it.
    new_msgs();
    loadfile(path("square.mat").c_str(), 0);
    EXPECT_EQ(sig[aw].nsamp, 0);
    EXPECT_TRUE(has_msg(new_msgs(), " MAT variable a is 50 x 50: not a signal of 1 to 8 channels. "));
    // Tamro's own save of 8 channels reads back, in Tamro and in scipy.
    std::vector<int16_t> v = ramp(700, 8);
    put_signal(aw, v, 8, 16000);
    ASSERT_EQ(savefile_mat(sig[aw], aw, path("own8.mat").c_str(), 0, 700), 1);
    loadfile(path("own8.mat").c_str(), 0);
    EXPECT_EQ(sig[aw].nchan, 8);
    EXPECT_TRUE(samples(aw) == v);
    python("m = sio.loadmat(d + '/own8.mat'); k = [k for k in m if k.startswith('W')][0]; put('own8', 16000, m[k].T)\n");
    EXPECT_TRUE(wanted("own8").v == v);
}

// RIFX with the extensible format: the sub-format is big-endian too.
TEST_F(Exact, RifxExtensibleReadsAsScipyReadsIt) {
    std::string f = path("be-1ch-4bytes.wav");  // short enough a name to load
    put_file(f, read_file(scipy_wav + "test-44100Hz-be-1ch-4bytes.wav"));
    python("r, v = wf.read('" + f + "'); put('rifx', r, (v.astype(np.int64) >> 16) if v.dtype.kind == 'i' else v)\n");
    want w = wanted("rifx");
    ASSERT_GT(w.v.size(), 100u);
    new_msgs();
    loadfile(f.c_str(), 0);
    EXPECT_EQ(sig[aw].nchan, 1);
    EXPECT_EQ(sig[aw].adrate, 44100);
    EXPECT_TRUE(samples(aw) == w.v);
}

}  // namespace
