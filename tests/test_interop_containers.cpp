// Containers that Tamro reads through libsndfile, written by the tools of
// the field (sndfile-convert, ffmpeg, sox, flac, Octave, Praat), load as
// python3-soundfile decodes them: integer samples by their top 16 bits,
// floats with +-1.0 as full scale; lossy codecs with the same frames, rate
// and channels and a correlation above 0.999.  FLAC saves read back exactly
// in Tamro, soundfile, ffmpeg and sox, and pass flac -t.  A file libsndfile
// refuses is named with its reason and the window keeps its signal.  A
// missing tool fails the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/file.h"
#include "files/loadfile.h"
#include "files/savefile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/report.h"
#include "interop.h"
#include "sound_files.h"
#include "testutil.h"

namespace {

// The tests check loads and saves by letting two independent decoders meet on the same file. Shell
// tools or soundfile write a file into the test's directory, a Python run writes its own decoding
// as name.txt, and loadfile brings the file into window aw, where sig[aw] and samples(aw) are
// compared with that text. The save tests go the other way, from put_signal through savefile_flac
// to the outside readers. Messages are checked by draining new_msgs() just before a load and
// reading it just after. Window aw is shared state, so anything to be checked about its old signal
// must be checked before the next load.
[[maybe_unused]] const bool logging = log_capture("interop_containers");

class Containers : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        fresh_start();
        // The unary plus turns the captureless lambda into a plain function pointer. Waits that
        // come after the scripted input are answered with Enter, so a prompt cannot hang the run.
        script_on_end(+[] { return int(K_ENTER); });
        dir = temp_dir("containers");
    }
    // Nothing is escaped here: callers wrap the result in single quotes for the shell, so neither
    // the directory nor a name may contain one.
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Each call overwrites run.py and starts a new interpreter, so no Python name survives from
    // one call to the next; code such as decode has to be passed again with the script that uses
    // it.
    void python(const std::string& code) {
        // The stream is a temporary that is destroyed at the semicolon, which flushes and closes
        // the script before the interpreter opens it.
        std::ofstream(path("run.py")) << "import sys, numpy as np, soundfile as sf\nd = sys.argv[1]\n" << code;
        RUN("/usr/bin/python3 '" + path("run.py") + "' '" + dir + "'");
    }
};

// soundfile's decoding of each file after Tamro's rule: name.txt holds the
// channels, the rate, whether the codec is lossy, and the values.
const char* decode =
    "def decode(name):\n"
    "    p = d + '/' + name\n"
    "    info = sf.info(p)\n"
    "    lossy = info.subtype in ('VORBIS', 'OPUS', 'MPEG_LAYER_I', 'MPEG_LAYER_II', 'MPEG_LAYER_III')\n"
    "    if info.subtype in ('FLOAT', 'DOUBLE') or lossy:\n"
    "        v = sf.read(p, dtype='float64', always_2d=True)[0]\n"
    "        w = np.sign(v) * np.floor(np.minimum(np.abs(v), 1.0) * 32767 + 0.5)\n"
    "    else:\n"
    "        w = sf.read(p, dtype='int32', always_2d=True)[0] >> 16\n"
    "    w = w[:, :8]\n"
    "    with open(p + '.txt', 'w') as o:\n"
    "        o.write('%d %d %d %d\\n' % (info.channels, info.samplerate, lossy, w.shape[0]))\n"
    "        o.write('\\n'.join('%d' % x for x in w.flatten()))\n";

// The name must be unique in the table, since the decoded text is stored under it as name.txt.
// Besides {in} and {out}, cmd may hold the placeholders that the test itself replaces before it
// calls fill.
struct made {
    const char* name;  // file in the test directory
    int type;          // the file type Tamro must detect
    std::string cmd;   // shell command that writes it ({in}: the source WAV, {out}: the file)
};

// Turns "sox {in} {out}" into "sox '/dir/src.wav' '/dir/sox.w64'". Each pass searches from the
// start again, so a path that contained a placeholder would keep the loop running for ever.
std::string fill(std::string cmd, const std::string& in, const std::string& out) {
    for (size_t at; (at = cmd.find("{in}")) != std::string::npos;) cmd.replace(at, 4, "'" + in + "'");
    for (size_t at; (at = cmd.find("{out}")) != std::string::npos;) cmd.replace(at, 5, "'" + out + "'");
    return cmd;
}

TEST_F(Containers, EveryContainerLoadsAsSoundfileDecodesIt) {
    // Half a second of stereo at 16 kHz, with different tones in the two channels so that a swap
    // shows. wide.wav has ten channels scaled by 1/12 to 10/12, which makes each one
    // distinguishable and stays below full scale.
    python(
        "t = np.arange(8000)\n"
        "x = np.stack([0.5 * np.sin(2 * np.pi * 440 * t / 16000) + 0.02 * np.sin(t / 3),\n"
        "              0.3 * np.sin(2 * np.pi * 1234 * t / 16000 + 1)], axis=1)\n"
        "sf.write(d + '/src.wav', x, 16000, subtype='PCM_16')\n"
        "sf.write(d + '/src24.wav', x, 16000, subtype='PCM_24')\n"
        "sf.write(d + '/mono.wav', x[:, 0], 16000, subtype='PCM_16')\n"
        "sf.write(d + '/wide.wav', np.stack([x[:, 0] * (k + 1) / 12 for k in range(10)], 1), 16000, subtype='PCM_16')\n");
    // Input options end with {in}, so what a table row appends applies to the output file.
    const std::string sc = "sndfile-convert ", ff = "ffmpeg -nostdin -v error -y -i {in} ";
    const made files[] = {
        {"sc.aif", FT_AIFF, sc + "{in} {out}"},
        {"sc24.aif", FT_AIFF, sc + "-pcm24 {in} {out}"},
        {"scf.aif", FT_AIFF, sc + "-float32 {in} {out}"},
        {"sc8.aif", FT_AIFF, sc + "-pcms8 {in} {out}"},
        {"sc.flac", FT_FLAC, sc + "{in} {out}"},
        {"sc24.flac", FT_FLAC, sc + "-pcm24 {in} {out}"},
        {"sc.caf", FT_CAF, sc + "{in} {out}"},
        {"scd.caf", FT_CAF, sc + "-float64 {in} {out}"},
        {"alac.caf", FT_CAF, sc + "-alac16 {in} {out}"},
        {"sc.w64", FT_W64, sc + "{in} {out}"},
        {"sc.rf64", FT_RF64, sc + "{in} {out}"},
        {"sc.nist", FT_NIST, sc + "{in} {out}"},
        {"vorbis.ogg", FT_OGG, sc + "-vorbis {in} {out}"},
        {"sc.opus", FT_OGG, sc + "-opus {in} {out}"},
        {"sc.mp3", FT_MP3, sc + "{in} {out}"},
        {"sc.voc", FT_VOC, sc + "{in} {out}"},
        {"sc.sf", FT_IRCAM, sc + "{in} {out}"},
        {"sc.paf", FT_PAF, sc + "{in} {out}"},
        {"sc.svx", FT_SVX, sc + "{in_mono} {out}"},
        {"sc.avr", FT_AVR, sc + "{in} {out}"},
        {"sc.mat5", FT_MAT5, sc + "{in} {out}"},
        {"sc.pvf", FT_PVF, sc + "{in} {out}"},
        {"sc.xi", FT_XI, sc + "{in_mono} {out}"},
        {"sc.wve", FT_WVE, sc + "{in_mono8} {out}"},
        {"sc.htk", FT_HTK, sc + "{in_mono} {out}"},
        {"sc.sds", FT_SDS, sc + "{in_mono} {out}"},
        {"sc.mat4", FT_MAT, sc + "{in} {out}"},
        {"wide.caf", FT_CAF, sc + "{in_wide} {out}"},
        {"ff.aiff", FT_AIFF, ff + "{out}"},
        {"ff.flac", FT_FLAC, ff + "{out}"},
        {"ff.caf", FT_CAF, ff + "{out}"},
        {"ff.w64", FT_W64, ff + "{out}"},
        {"ff.rf64.wav", FT_RF64, ff + "-rf64 always {out}"},
        {"ff.ogg", FT_OGG, ff + "-c:a libvorbis {out}"},
        {"ff.opus", FT_OGG, ff + "-c:a libopus -b:a 128k {out}"},
        {"ff.mp3", FT_MP3, ff + "-b:a 320k {out}"},
        {"ffs24.aiff", FT_AIFF, "ffmpeg -nostdin -v error -y -i {in24} -c:a pcm_s24be {out}"},
        {"sox.aiff", FT_AIFF, "sox {in} {out}"},
        {"sox.aifc", FT_AIFF, "sox {in} -t aifc {out}"},
        {"sox.flac", FT_FLAC, "sox {in} {out}"},
        {"sox.w64", FT_W64, "sox {in} {out}"},
        {"sox.sph", FT_NIST, "sox {in} -t sph {out}"},
        {"sox.ogg", FT_OGG, "sox {in} {out}"},
        {"sox.voc", FT_VOC, "sox {in} {out}"},
        {"sox.caf", FT_CAF, "sox {in} -t caf {out}"},
        {"flac.flac", FT_FLAC, "flac -s -f -o {out} {in}"},
        {"oct.flac", FT_FLAC, "octave --no-gui -q --eval \"[y, r] = audioread('{in_raw}'); audiowrite('{out_raw}', y, r);\""},
        {"oct.ogg", FT_OGG, "octave --no-gui -q --eval \"[y, r] = audioread('{in_raw}'); audiowrite('{out_raw}', y, r);\""},
        {"praat.aiff", FT_AIFF, "praat --run {script_aiff}"},
        {"praat.flac", FT_FLAC, "praat --run {script_flac}"},
        {"praat.nist", FT_NIST, "praat --run {script_nist}"},
    };
    // Praat writes through scripts of its own.
    for (const char* kind : {"aiff", "flac", "nist"}) {
        // Praat's command spells the type in capitals: kind "aiff" gives "Save as AIFF file:",
        // while the file name keeps the lower-case kind.
        std::string what = std::string(kind) == "aiff" ? "AIFF" : std::string(kind) == "flac" ? "FLAC" : "NIST";
        std::ofstream(path(std::string("p_") + kind + ".praat"))
            << "s = Read from file: \"" << path("src.wav") << "\"\nSave as " << what << " file: \""
            << path(std::string("praat.") + kind) << "\"\n";
    }
    std::string names;
    for (const auto& f : files) {
        std::string cmd = f.cmd;
        // Unlike fill, this inserts the value as given, so the caller decides on the quotes. The
        // closing brace is part of the key, so {in_mono} does not match inside {in_mono8} and the
        // order of the calls is free.
        auto put = [&](const std::string& key, const std::string& val) {
            for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), val);
        };
        put("{in_mono8}", "'" + path("mono8.wav") + "'");
        put("{in_mono}", "'" + path("mono.wav") + "'");
        put("{in_wide}", "'" + path("wide.wav") + "'");
        put("{in24}", "'" + path("src24.wav") + "'");
        // The Octave rows already put these names in single quotes inside a double-quoted shell
        // argument; quotes added here would end the Octave string early.
        put("{in_raw}", path("src.wav"));
        put("{out_raw}", path(f.name));
        for (const char* kind : {"aiff", "flac", "nist"})
            put(std::string("{script_") + kind + "}", "'" + path(std::string("p_") + kind + ".praat") + "'");
        // Only this row reads mono8.wav, an 8 kHz A-law copy of the mono source, so it is made
        // just before the row's command runs.
        if (std::string(f.name) == "sc.wve") RUN("sox '" + path("mono.wav") + "' -r 8000 -e a-law '" + path("mono8.wav") + "'");
        RUN(fill(cmd, path("src.wav"), path(f.name)));
        names += std::string(names.empty() ? "" : ", ") + "'" + f.name + "'";
    }
    // One interpreter decodes the whole list. A float of 0.5 becomes floor(0.5 * 32767 + 0.5) =
    // 16384 and -0.5 becomes -16384, as the sign is taken off before rounding.
    python(std::string(decode) + "for n in [" + names + "]: decode(n)\n");
    // The check for the line that names the container, further down, depends on this.
    siginfmsg = 1;  // the signal information after each load
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::vector<double> w = numbers(path(std::string(f.name) + ".txt"));
        // Four header numbers come before the values, so this guards both the header reads and the
        // w.begin() + 4 below.
        ASSERT_GT(w.size(), 4u);
        // The channel count is the file's own, 10 for wide.caf, although the values that follow
        // were already cut to the first 8 channels.
        const int nc = static_cast<int>(w[0]), rate = static_cast<int>(w[1]);
        const bool lossy = w[2] != 0;
        const long frames = static_cast<long>(w[3]);
        std::vector<int16_t> want(w.begin() + 4, w.end());
        std::string p = path(f.name);
        EXPECT_EQ(guess_file_type(p.c_str()), f.type);
        // Called for its effect: it drops earlier messages so that m holds only those of this
        // load.
        new_msgs();
        loadfile(p.c_str(), 0);
        std::vector<std::string> m = new_msgs();
        EXPECT_EQ(sig[aw].ftype, f.type);
        EXPECT_EQ(sig[aw].nchan, std::min(nc, 8));
        EXPECT_EQ(sig[aw].adrate, rate);
        // nsamp counts frames, not values: 8000 here means 16000 interleaved values in stereo.
        EXPECT_EQ(sig[aw].nsamp, frames);
        std::vector<int16_t> got = samples(aw);
        if (!lossy) {
            EXPECT_TRUE(got == want) << "samples differ";
        } else {
            ASSERT_EQ(got.size(), want.size());
            // The means are not subtracted. Shifted frames or swapped channels lower the quotient;
            // a constant gain does not. If either side were silent, 0/0 would give NaN and the
            // comparison would fail.
            double sxy = 0, sxx = 0, syy = 0;
            for (size_t i = 0; i < got.size(); i++) {
                sxy += double(got[i]) * want[i];
                sxx += double(got[i]) * got[i];
                syy += double(want[i]) * want[i];
            }
            EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.999);
        }
        if (ft_sflib(f.type)) {
            char head[160];
            std::snprintf(head, sizeof head, " (%s) %ld samples (%d chan.) at %d Hz", ft(f.type), frames,
                          std::min(nc, 8), rate);
            bool named = false;
            // rfind with position 0 tests only the start of the message, so any text may follow
            // the rate.
            for (const auto& s : m) named |= s.rfind(head, 0) == 0;
            EXPECT_TRUE(named) << "no signal information naming the container";
            EXPECT_TRUE(has_msg(m, " Loading (" + std::string(ft(f.type)) + ") file " + p + " ... "));
        }
        // Only wide.caf gets here, and its message must say "1-8 of 10".
        if (nc > 8) {
            EXPECT_TRUE(has_msg(m, " Loaded channels 1-8 of " + std::to_string(nc) + ". "));
        }
    }
}

// FLAC saves: 1 to 8 channels at the signal's rate, read back exactly by
// Tamro, soundfile, ffmpeg and sox, and flac -t passes; unsigned 8-bit data
// at its 16-bit level.
TEST_F(Containers, FlacSavesReadBackExactly) {
    struct fc {
        int nc, rate;
        bool u8;
    } cases[] = {{1, 16000, false}, {2, 44100, false}, {8, 8000, false}, {1, 11025, true}};
    std::string names;
    std::vector<std::vector<int16_t>> level;
    for (const auto& c : cases) {
        // The u8 suffix keeps the two mono cases in separate files, s1.flac and s1u8.flac.
        std::string name = "s" + std::to_string(c.nc) + (c.u8 ? "u8" : "") + ".flac";
        std::vector<int16_t> v = ramp(3001, c.nc);
        // The values run from 28 to 227, inside the unsigned 8-bit range and around its midpoint
        // 128.
        if (c.u8)
            for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<int16_t>(128 + (i * 7) % 200 - 100);
        put_signal(aw, v, c.nc, c.rate);
        sig[aw].dtype = c.u8 ? DT_U8 : DT_S16;
        ASSERT_EQ(savefile_flac(sig[aw], aw, path(name).c_str(), 0, 3001), 1);
        // This has to come before the loadfile below, which replaces the window's signal.
        EXPECT_TRUE(samples(aw) == v);  // the window keeps its samples
        std::vector<int16_t> l = v;
        // Midpoint 128 becomes 0, the lowest value 28 becomes -100 * 256 = -25600 and the highest
        // 227 becomes 99 * 256 = 25344, so nothing overflows 16 bits.
        if (c.u8)
            for (int16_t& x : l) x = static_cast<int16_t>((x - 128) * 256);
        level.push_back(l);
        loadfile(path(name).c_str(), 0);
        EXPECT_EQ(sig[aw].ftype, FT_FLAC);
        EXPECT_EQ(sig[aw].nchan, c.nc);
        EXPECT_EQ(sig[aw].adrate, c.rate);
        EXPECT_TRUE(samples(aw) == l) << name << " in Tamro";
        RUN("flac -s -t '" + path(name) + "'");
        std::string in = path(name);
        // Both tools write headerless little-endian 16-bit data, the form in which raw16 can
        // compare them with l directly.
        RUN("sox '" + in + "' -t raw -e signed -b 16 -L '" + in + ".sox.raw'");
        RUN("ffmpeg -nostdin -v error -y -i '" + in + "' -f s16le -c:a pcm_s16le '" + in + ".ff.raw'");
        EXPECT_TRUE(raw16(read_file(in + ".sox.raw")) == l) << name << " by sox";
        EXPECT_TRUE(raw16(read_file(in + ".ff.raw")) == l) << name << " by ffmpeg";
        names += std::string(names.empty() ? "" : ", ") + "'" + name + "'";
    }
    python("for n in [" + names + "]:\n"
           "    v, r = sf.read(d + '/' + n, dtype='int16', always_2d=True)\n"
           "    assert sf.info(d + '/' + n).subtype == 'PCM_16'\n"
           "    with open(d + '/' + n + '.txt', 'w') as o:\n"
           "        o.write('%d %d\\n' % (v.shape[1], r)); o.write('\\n'.join('%d' % x for x in v.flatten()))\n");
    // The text written here has two header numbers, not four, so the values start at w.begin() +
    // 2. level[k] belongs to cases[k] because the first loop pushed in the same order.
    for (size_t k = 0; k < std::size(cases); k++) {
        std::string name = "s" + std::to_string(cases[k].nc) + (cases[k].u8 ? "u8" : "") + ".flac";
        SCOPED_TRACE(name);
        std::vector<double> w = numbers(path(name + ".txt"));
        ASSERT_GT(w.size(), 2u);
        EXPECT_EQ(w[0], cases[k].nc);
        EXPECT_EQ(w[1], cases[k].rate);
        EXPECT_TRUE(std::vector<int16_t>(w.begin() + 2, w.end()) == level[k]) << "by soundfile";
    }
}

// The save-as menu offers FLAC on F; the default name takes its extension,
// and Reload of a FLAC file reads it again.
TEST_F(Containers, FlacSaveTypeNameAndReload) {
    keep_cwd here;
    // From here on the bare names talk.wav and talk.flac resolve inside the test's directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::vector<int16_t> v = ramp(2000, 2);
    put_file("talk.wav", wav(v, 2, 16000));
    loadfile("talk.wav", 0);
    ASSERT_EQ(sig[aw].nsamp, 2000);
    // The answer is queued first because save_as() reads it while it runs.
    script_text("F\n");
    save_as();
    EXPECT_EQ(file_type, FT_FLAC);
    // The buffer is passed without its size, so it must be large enough for any name produced
    // here.
    char name[80];
    save_default_name(name);
    EXPECT_STREQ(name, "talk.flac");
    ASSERT_EQ(save_named(name, 0, 2000), 1);
    loadfile("talk.flac", 0);
    EXPECT_EQ(sig[aw].ftype, FT_FLAC);
    save_default_name(name);
    EXPECT_STREQ(name, "talk.flac");
    sig[aw].data[0] = 1234;  // changed in memory; Reload reads the file again
    reloadfile();
    EXPECT_EQ(sig[aw].ftype, FT_FLAC);
    EXPECT_TRUE(samples(aw) == v);
}

// Esc during a long load through libsndfile stops it, and the window gets
// back what it held.
TEST_F(Containers, StoppedLoadKeepsTheWindow) {
    std::vector<int16_t> big = ramp(300000);
    put_signal(aw, big, 1, 16000);
    ASSERT_EQ(savefile_flac(sig[aw], aw, path("long.flac").c_str(), 0, 300000), 1);
    // The held signal differs from the long file in length, channels and rate, so any part left
    // over from the stopped load would show.
    std::vector<int16_t> v = ramp(500, 2);
    put_signal(aw, v, 2, 8000);
    // A progress callback that returns true asks for the stop, standing in for the Esc key.
    set_progress(+[](std::string_view, double) { return true; }, nullptr);
    loadfile(path("long.flac").c_str(), 0);
    // Without this the second load of long.flac would be stopped as well.
    set_progress(nullptr, nullptr);
    EXPECT_EQ(sig[aw].nchan, 2);
    EXPECT_EQ(sig[aw].adrate, 8000);
    EXPECT_TRUE(samples(aw) == v);
    // Not stopped, it loads whole.
    loadfile(path("long.flac").c_str(), 0);
    // Shows that the file itself is readable, so the first load ended because of the callback.
    EXPECT_TRUE(samples(aw) == big);
}

// A container libsndfile cannot read: its reason, and the window keeps
// what it had.
TEST_F(Containers, RefusedFilesKeepTheWindow) {
    std::vector<int16_t> v = ramp(500, 2);
    put_signal(aw, v, 2, 16000);
    // cut.flac announces a 34-byte (0x22) stream header but holds only 10 bytes of it; bad.aif is
    // a FORM of 4 bytes, just the type, with no chunks. Strings with zero bytes need the explicit
    // length, or they would end at the first zero.
    struct rc {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut.flac", std::string("fLaC\0\0\0\x22", 8) + std::string(10, '\x01')},
        {"bad.aif", "FORM" + std::string("\0\0\0\x04", 4) + "AIFF"},
        {"bad.ogg", "OggS" + std::string(40, '\x07')},
        {"flac.oga", ""},  // made below
    };
    // FLAC in Ogg as ffmpeg writes it, which libsndfile does not read.
    RUN("sox -n -r 8000 '" + path("tone.wav") + "' synth 0.1 sine 300");
    RUN("ffmpeg -nostdin -v error -y -i '" + path("tone.wav") + "' -c:a flac -f ogg '" + path("flac.oga") + "'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path(c.name);
        // An entry without bytes names a file that is already on disk, which must not be
        // overwritten.
        if (!c.bytes.empty()) put_file(p, c.bytes);
        new_msgs();
        loadfile(p.c_str(), 0);
        std::vector<std::string> m = new_msgs();
        bool named = false;
        // Only the text up to the colon is fixed; the reason after it differs from file to file.
        for (const auto& s : m) named |= s.rfind(" Can't read '" + p + "': ", 0) == 0;
        // The test for empty comes first because back() on an empty vector is undefined.
        EXPECT_TRUE(named) << (m.empty() ? std::string("no message") : m.back());
        // The signal was put in the window once, before the loop, so it must survive all the
        // refused loads in a row.
        EXPECT_TRUE(samples(aw) == v);
        EXPECT_EQ(sig[aw].nchan, 2);
    }
}

}  // namespace
