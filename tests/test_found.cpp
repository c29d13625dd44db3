// Faults found by the fuzz targets and the monkey, each replayed from the
// input that found it (the fuzz inputs also stand in tests/fuzz/corpus).
#include <gtest/gtest.h>

#include <string>

#include "files/formats.h"
#include "files/loadfile.h"
#include "display/window.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "testutil.h"

namespace {

const bool logging = log_capture("found");

int esc() { return K_ESC; }

struct Found : ::testing::Test {
    keep_cwd cwd;
    std::string dir;
    void SetUp() override {
        fresh_start();
        script_on_end(esc);
        dir = temp_dir("found");
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

// fuzz_load (corpus/load/found_plt_rescan.raw): one sample that a save as
// SND had converted to 16 bits, 15104 with zero level 0; the plot writer's
// rescan takes zero level 2048 for it, which the end frame must hold too.
TEST_F(Found, PlotWriterRescanKeepsTheEndFrameAtTheZeroLevel) {
    put_signal(1, 1, 1, 10000, 16, 0, [](long, int) { return 15104; });
    ASSERT_EQ(savefile_plt(sig[aw], aw, path("out.plt").c_str(), 0, 1), 1);
    EXPECT_EQ(sig[1].zero, 2048);
    EXPECT_EQ(sig[1].data[1], sig[1].zero);
    EXPECT_EQ(table_fault(), "");
}

// fuzz_load (corpus/load/found_wav_like_ils.raw): a signal saved as WAV
// whose 41st frame is -32000 and 40th positive has ILS's three words at
// bytes 10, 122 and 124; it must load back as the WAV it is.
TEST_F(Found, WavWithIlsWordsInItsSamplesLoadsAsWav) {
    put_signal(1, 420, 1, 8000, 16, 0, [](long i, int) { return i == 40 ? -32000 : (i == 39 ? 5 : 0); });
    ASSERT_EQ(savefile_wav(sig[aw], aw, path("out.wav").c_str(), 0, 420), 1);
    EXPECT_EQ(guess_file_type(path("out.wav").c_str()), FT_WAV);
    chaw(2);
    loadfile(path("out.wav").c_str(), 0);
    EXPECT_EQ(sig[2].nsamp, 420);
    EXPECT_EQ(sig[2].nchan, 1);
    EXPECT_EQ(sig[2].data[40], -32000);
}

// fuzz_load (corpus/load/found_flac_like_ils.raw): a FLAC written by the
// editor whose compressed bytes held 00 83 (-32000) at byte 124 was taken
// for ILS and refused as " Error reading ILS file header. ".  A container
// known by its key is that container whatever its later bytes hold: here
// an AIFF whose 36th sample puts ILS's three words in place, and a FLAC
// given a padding block that holds them.
TEST_F(Found, ContainersWithIlsWordsInTheirBytesLoadAsThemselves) {
    // 1000 frames of a sine-like ramp, mono, 10 kHz.
    put_signal(1, 1000, 1, 10000, 16, 0, [](long i, int) { return static_cast<int>(i % 200) * 100 - 10000; });
    ASSERT_EQ(savefile_flac(sig[aw], aw, path("plain.flac").c_str(), 0, 1000), 1);
    std::string flac = read_file(path("plain.flac"));
    ASSERT_GT(flac.size(), 42u);
    ASSERT_EQ(flac.compare(0, 4, "fLaC"), 0);
    // After STREAMINFO (bytes 4..41, not the last block): a padding block of
    // 200 bytes, so bytes 46..245 are padding.
    std::string pad(4 + 200, '\0');
    pad[0] = 1;  // PADDING, not the last block
    pad[1] = 0;
    pad[2] = 0;
    pad[3] = static_cast<char>(200);
    std::string ils = flac.substr(0, 42) + pad + flac.substr(42);

    // AIFF: FORM, COMM (1 channel, 100 frames, 16 bits, 10 kHz), SSND; the
    // samples start at byte 54, big-endian.
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const int frames = 100;
    std::string comm = std::string("COMM") + be32(18) + std::string("\0\1", 2) + be32(frames) +
                       std::string("\0\x10", 2) + std::string("\x40\x0c\x9c\x40\0\0\0\0\0\0", 10);
    std::string samples(2 * frames, '\0');
    std::string ssnd = std::string("SSND") + be32(8 + 2 * frames) + be32(0) + be32(0);
    std::string aiff_body = std::string("AIFF") + comm + ssnd + samples;
    std::string aiff = std::string("FORM") + be32(static_cast<uint32_t>(aiff_body.size())) + aiff_body;
    ASSERT_EQ(aiff.size(), 54u + 2 * frames);

    struct item {
        const char* name;
        std::string bytes;
        int type;
        long frames;
    } items[] = {
        {"padded.flac", ils, FT_FLAC, 1000},
        {"ils.aiff", aiff, FT_AIFF, frames},
    };
    // ILS's words: positive at bytes 10 and 122, -32000 at byte 124.
    for (item& it : items) {
        std::string& b = it.bytes;
        b[122] = 1;
        b[123] = 0;
        b[124] = 0;
        b[125] = static_cast<char>(0x83);
        ASSERT_GT(static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11]) << 8, 0) << it.name;
    }
    for (const item& it : items) {
        SCOPED_TRACE(it.name);
        put_file(path(it.name), it.bytes);
        EXPECT_EQ(guess_file_type(path(it.name).c_str()), it.type);
        sigdel(2);
        chaw(2);
        loadfile(path(it.name).c_str(), 0);
        EXPECT_EQ(sig[2].nsamp, it.frames);
        EXPECT_EQ(sig[2].ftype, it.type);
        EXPECT_EQ(table_fault(), "");
    }
    // The FLAC's samples are the saved ones.
    chaw(2);
    loadfile(path("padded.flac").c_str(), 0);
    ASSERT_EQ(sig[2].nsamp, 1000);
    for (long i = 0; i < 1000; i++) ASSERT_EQ(sig[2].data[i], sig[1].data[i]) << "sample " << i;
}

// Found by fuzz_load (corpus/load/found_ils_marks*.ils) and by hand alike:
// an ILS header with the record image and marks but no samples is refused
// and leaves the window as an emptied one, without the header's marks.
TEST_F(Found, RefusedIlsHeaderLeavesNoMarks) {
    std::string h(512, '\0');
    auto put16s = [&](int at, int v) { h[at] = static_cast<char>(v & 255); h[at + 1] = static_cast<char>(v >> 8 & 255); };
    auto put32s = [&](int at, int v) { put16s(at, v & 0xffff); put16s(at + 2, (v >> 16) & 0xffff); };
    put16s(10, 1);
    put16s(122, 8000);
    put16s(124, -32000);
    h.replace(128, 6, std::string("ZELT_\0", 6));
    const int marks[] = {0, 600, 300, 10, 20};
    for (int k = 0; k < 5; k++) put32s(134 + 70 + 4 * k, marks[k]);
    put_file(path("bare.ils"), h);
    loadfile(path("bare.ils").c_str(), 0);
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_EQ(table_fault(), "");
    for (int k = 0; k < 26; k++) EXPECT_EQ(sig[1].mark[k], -1) << "mark " << k;
}

// Monkey seed 908: a right click set [select2] at the end of a 500-frame
// signal; Edit, Delete, "*" then emptied the window, and [select2] was left
// at 500 in a signal of 0 frames.
TEST_F(Found, EmptyingAWindowLeavesNoMarkPastItsEnd) {
    put_signal(1, 500, 1, 10000);
    sig[1].mark[MK_SELECT2] = 500;
    sig[1].mark[MK_CURSOR] = 250;
    ASSERT_EQ(script_text("D\n*\n"), 0);
    editquery();
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_EQ(table_fault(), "");
    EXPECT_EQ(sig[1].mark[MK_SELECT2], -1);
    EXPECT_EQ(sig[1].mark[MK_CURSOR], -1);
}

// Monkey seed 2002458: "." answered at a mark prompt of an emptied window
// whose cursor still stood at frame 9921 set [cursor] there, past the end.
TEST_F(Found, CursorMarkAnswerInAnEmptyWindowSetsNoMark) {
    curspnt = 9921;
    ASSERT_EQ(script_text(".\n"), 0);
    EXPECT_EQ(getmark(0), MK_CURSOR);
    EXPECT_EQ(sig[1].mark[MK_CURSOR], -1);
    EXPECT_EQ(table_fault(), "");
}

// Monkey seed 1165: Window Close of w2, then scroll mode in w1 and Ctrl-Z:
// the undo brought w2's signal back but left it past the shown windows,
// where Window New would have wiped it.
TEST_F(Found, UndoInScrollModeShowsTheWindowItBringsBack) {
    put_signal(1, 5000, 1, 10000);
    put_signal(2, 7, 1, 10000);
    lsw = 2;
    showall();
    chaw(2);
    ASSERT_EQ(script_text("W\nC\n~\nkey 26\nEsc\nEsc\n"), 0);
    wave_edit();
    ASSERT_EQ(lsw, 1);
    ASSERT_EQ(sig[2].nsamp, 0);
    wave_edit();
    EXPECT_EQ(sig[2].nsamp, 7);
    EXPECT_EQ(lsw, 2);
    EXPECT_EQ(table_fault(), "");
}

}  // namespace
