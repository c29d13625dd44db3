// The message and status lines, typed answers, the command loop's key map,
// the help screen and information box, start-up file checking and the exit
// path, driven in-process through the scripted input layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/window.h"
#include "platform/script.h"
#include "shell/help.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "testutil.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

const bool logging = log_capture("shell");

int esc_at_end() { return K_ESC; }

void start(const std::string& script = "") {
    fresh_start();
    script_on_end(esc_at_end);
    ASSERT_EQ(script_text(script), 0) << script;
}

// Window `row` holds n silent frames at 10 kHz, shown whole.
void put_silence(int row, int n) { fill(row, n, 1, std::vector<int16_t>(n)); }

// True when every pixel of the rectangle has colour c.
bool all_colour(int x1, int y1, int x2, int y2, int c) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (gr_fb[y][x] != c) return false;
    return true;
}

TEST(MessageLine, UnchangedTextIsNotRedrawnAndAChangeLeavesNoRest) {
    start();
    putmsg(" a rather long message ");
    g_count_reset();
    putmsg(" a rather long message ");
    EXPECT_EQ(g_count.texts + g_count.bars, 0);
    putmsg(" hi");
    EXPECT_STREQ(lstmsg, " hi");
    // Everything right of the new text is background again.
    EXPECT_TRUE(all_colour(3 * 8, msgy - 12, 639, msgy + 1, msbgc));
    EXPECT_FALSE(all_colour(8, msgy - 12, 23, msgy + 1, msbgc));
    clrmsg();
    EXPECT_STREQ(lstmsg, "");
    EXPECT_TRUE(all_colour(0, msgy - 12, 639, msgy + 4, msbgc));
}

TEST(MessageLine, OverlongTextsAreStoredAndComparedWithinTheBuffers) {
    start();
    std::string longtext = " Overwrite existing file '" + std::string(150, 'n') + "' (y/N) ? ";
    putmsg(longtext.c_str());
    EXPECT_EQ(std::strlen(lstmsg), sizeof lstmsg - 1);
    g_count_reset();
    putmsg(longtext.c_str());
    EXPECT_EQ(g_count.texts, 0);
    std::string sts(200, '7');
    putsts(sts.c_str());
    EXPECT_EQ(std::strlen(lststs), sizeof lststs - 1);
    g_count_reset();
    putsts(sts.c_str());
    EXPECT_EQ(g_count.texts, 0);
}

TEST(StatusLine, OneChangedDigitRewritesOneCell) {
    start();
    putsts(" Cursor at  0.0200/1.0000 s");
    g_count_reset();
    putsts(" Cursor at  0.0201/1.0000 s");
    EXPECT_EQ(g_count.texts, 1);
    g_count_reset();
    putsts(" Cursor at  0.0201/1.0000 s");
    EXPECT_EQ(g_count.texts, 0);
    clrsts();
    EXPECT_STREQ(lststs, "");
}

TEST(Response, EndingKeys) {
    struct rcase {
        const char* script;
        const char* answer;
    } cases[] = {
        {"1\n2\nEnter\n", "12"},
        {"text abc\nEsc\n", ""},
        {"text abc\nclick 100 100\n", ""},
        {"text abc\nrclick 100 100\n", "abc"},
    };
    for (const auto& c : cases) {
        start(c.script);
        char answer[80] = "old";
        get_response(" Number: ", answer, sizeof answer);
        EXPECT_STREQ(answer, c.answer) << c.script;
        EXPECT_STREQ(lstmsg, "") << c.script;
        EXPECT_FALSE(script_pending()) << c.script;
    }
}

TEST(Response, PromptMayShareTheAnswerBuffer) {
    start("7\nEnter\n");
    char buf[80] = " Value: ";
    get_response(buf, buf, sizeof buf);
    EXPECT_STREQ(buf, "7");
}

TEST(Waits, MessageWithWaitConsumesItsKeyAndWaitforkeyDoesNot) {
    start("x\nq\n");
    putmsgwk(" Done. ");
    EXPECT_EQ(lastevent(), 0);
    EXPECT_STREQ(lstmsg, "");
    EXPECT_EQ(waitforkey(), 'q');
    EXPECT_EQ(getevent(), 'q');
}

// While a message waits, the toolbar's place says that the next key only
// closes it; the toolbar is back afterwards.
TEST(Waits, WaitingMessageShowsItsCueWhereTheToolbarIs) {
    start("x\n");
    toolbar();
    const int x0 = scrszx - 13 * ch_wd, top = stsy - ch_ht;
    std::vector<uint8_t> bar;
    for (int y = top; y < top + ch_ht; ++y)
        for (int x = x0; x < scrszx; ++x) bar.push_back(gr_fb[y][x]);
    log_truncate();
    putmsgwk(" RMS = 1.0 ");
    std::vector<std::string> sts;
    std::istringstream log(read_file(std::getenv("TAMRO_LOG")));
    for (std::string l; std::getline(log, l);)
        if (l.rfind("sts ", 0) == 0) sts.push_back(l.substr(4));
    EXPECT_EQ(sts, std::vector<std::string>{"press a key"});
    std::vector<uint8_t> after;
    for (int y = top; y < top + ch_ht; ++y)
        for (int x = x0; x < scrszx; ++x) after.push_back(gr_fb[y][x]);
    EXPECT_TRUE(after == bar) << "the toolbar is drawn again";
}

TEST(CommandLoop, CursorStepsFollowTheViewWidth) {
    struct scase {
        int n;
        const char* key;
        int from, to;
    } cases[] = {
        {1000, "Right", 500, 501},  {1000, "6", 500, 510},      {1000, "C-Right", 500, 550},
        {1000, "Left", 0, 0},       {1000, "4", 500, 490},      {1000, "Esc", 500, 500},
        {100000, "C-Right", 0, 7800}, {100000, "C-Left", 50000, 42200},
        {1000, "Home", 500, 0},     {1000, "End", 500, 1000},
    };
    for (const auto& c : cases) {
        start(c.key);
        put_silence(1, c.n);
        chaw(1);
        goto_samp(c.from);
        ASSERT_EQ(curspnt, c.from);
        wave_edit();
        EXPECT_EQ(curspnt, c.to) << c.n << " " << c.key;
        EXPECT_EQ(thru, 0);
    }
}

TEST(CommandLoop, WindowKeysCycleThroughTheShownWindows) {
    struct wcase {
        int from;
        const char* key;
        int to;
    } cases[] = {{3, "Tab", 1}, {1, "S-Tab", 3}, {1, "Up", 1}, {3, "Down", 3}, {2, "Up", 1}, {2, "Down", 3}};
    for (const auto& c : cases) {
        start(c.key);
        lsw = 3;
        makescrn();
        ASSERT_EQ(nsw, 3);
        chaw(c.from);
        wave_edit();
        EXPECT_EQ(aw, c.to) << c.from << " " << c.key;
    }
}

TEST(CommandLoop, CtrlCEndsTheLoopAndCtrlLRedraws) {
    start("C-l\nC-c\n");
    putmsg(" something");
    wave_edit();
    // The redraw forgot the texts, so the next menu writes its line again.
    EXPECT_EQ(thru, 0);
    wave_edit();
    EXPECT_EQ(thru, 1);
    EXPECT_NE(std::strstr(lstmsg, " Tamro: "), nullptr);
}

TEST(CommandLoop, LowerCaseLettersWorkAsTheirCapitals) {
    start("h\nx\n");
    std::vector<uint8_t> before(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
    wave_edit();  // "h" opens the help box, "x" closes it
    EXPECT_FALSE(script_pending());
    EXPECT_EQ(lastevent(), 0);
    // The box is gone and every pixel under it is back (the menu line was
    // drawn by the cycle itself, so compare the window area only).
    for (int y = 64; y <= 415; ++y)
        for (int x = 160; x <= 479; ++x) ASSERT_EQ(gr_fb[y][x], before[y * FB_W + x]) << x << "," << y;
}

// The commands this version does not have say so and wait for the key that
// acknowledges it; the key after that is the next command.
TEST(HelpBox, GeometryAndTextRows) {
    start("Enter\n");
    ASSERT_EQ(ib_open(40 * ch_wd, 22 * ln_sp), 0);
    EXPECT_EQ(ibx1, 160);
    EXPECT_EQ(iby1, 64);
    EXPECT_EQ(ibx2, 479);
    EXPECT_EQ(iby2, 415);
    EXPECT_EQ(gr_fb[64][160], hsbgc);   // outermost ring: background
    EXPECT_EQ(gr_fb[65][300], hsfgc);   // frame one pixel in
    EXPECT_EQ(gr_fb[200][161], hsfgc);
    EXPECT_EQ(gr_fb[200][162], hsbgc);
    // A text leaves the pixels between its letters alone.
    ib_text(8, 14, "|");
    EXPECT_EQ(gr_fb[64 + 14][160 + 8], hsbgc);
    ib_close();
}

// The help screen: its 21 standard lines, then the keys added since, in a
// box that stays above the message line; the closing key is consumed.
TEST(HelpBox, HelpScreenListsTheAddedKeysAboveTheMessageLine) {
    start("x\n");
    log_truncate();
    showhelp();
    const std::vector<std::string> box = logged_as("box");
    ASSERT_EQ(box.size(), 39u);
    EXPECT_EQ(box[11], " [Esc]    Exit mode or program");
    EXPECT_EQ(box[19], " [Ctrl]   Cursor moves 50");
    EXPECT_EQ(box[21], " Ctrl-Z   Undo  (Ctrl-Y: redo)");
    EXPECT_EQ(box[20], " [F11] tiers; keys B X [ ] L K N");
    EXPECT_EQ(box[22], " [F7-F10] Spgram, band, formants, F0");
    EXPECT_EQ(box[24], " Longer signals: TAMRO_MAXFRAMES=N");
    // The keys a new user looks for and found missing, and what Esc does.
    for (const char* k : {" + -      Zoom in / out", " PgUp/PgDn  Pan left / right",
                          " Home/End Cursor to view start/end", " G        Go to a letter mark",
                          " Space    Clear the message line", " [Esc]    Leaves scroll mode and",
                          " Ctrl-C   Quit the program", " Wheel    Pan; Ctrl + wheel: zoom",
                          " Drag     Select; = answers From/To"})
        EXPECT_NE(std::find(box.begin(), box.end(), k), box.end()) << k;
    EXPECT_LT(iby2, msgy - ch_ht) << "the box must not cover the message line";
    for (const std::string& l : box) EXPECT_LE(l.size(), 38u) << l;
    EXPECT_FALSE(script_pending());
}

TEST(HelpBox, SecondBoxIsRefusedWithItsMessage) {
    start("x\n");
    ASSERT_EQ(ib_open(100, 100), 0);
    EXPECT_LT(ib_open(50, 50), 0);
    EXPECT_FALSE(script_pending());  // the refusal waited for a key
    ib_close();
    EXPECT_EQ(ib_open(50, 50), 0);
    ib_close();
}

class StartupFiles : public testing::Test {
protected:
    keep_cwd cwd;
    std::string dir;
    void SetUp() override {
        start();
        dir = temp_dir("startup");
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    void names(const std::vector<std::string>& n) {
        nclfn = 0;
        for (const auto& s : n) std::strcpy(clfn[nclfn++], s.c_str());
    }
};

TEST_F(StartupFiles, MissingAndEmptyFilesAreDroppedInOrder) {
    write("a.raw", std::string(200, '\1'));
    write("empty.raw", "");
    write("b.raw", std::string(100, '\2'));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    names({"a.raw", "missing.wav", "empty.raw", "b.raw"});
    testing::internal::CaptureStderr();
    verify_cl_files();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "can't open missing.wav\ncan't open empty.raw\nPress any key to continue\n");
    ASSERT_EQ(nclfn, 2);
    EXPECT_STREQ(clfn[0], "a.raw");
    EXPECT_STREQ(clfn[1], "b.raw");
    EXPECT_STREQ(clfn[2], "");
}

// Every start-up name is read from the directory the editor started in,
// whatever directory the names before it entered: "d1/a d2/b" once loaded
// d1/b into window 2 when that existed, and "../a ../b" run in a
// subdirectory refused ../b.  Afterwards the editor is in the directory of
// the last file loaded.  A name longer than the 40-character title loads.
TEST_F(StartupFiles, EachNameIsReadFromTheStartDirectory) {
    const std::string longname = "a_recording_with_a_name_of_more_than_forty_characters.raw";
    for (const char* d : {"d1", "d2", "run", "run/deep"}) std::filesystem::create_directories(dir + "/" + d);
    // Sizes tell the files apart: 2 bytes a sample, no header.
    write(longname, std::string(400, '\0'));
    write("a.raw", std::string(60, '\0'));
    write("b.raw", std::string(80, '\0'));
    write("d1/a.raw", std::string(100, '\0'));
    write("d1/b.raw", std::string(120, '\0'));
    write("d2/b.raw", std::string(140, '\0'));
    write("run/short.raw", std::string(20, '\0'));
    write("run/deep/c.raw", std::string(160, '\0'));
    struct { const char* what; const char* from; std::vector<std::string> names; std::vector<int> frames;
             const char* ends_in; } cases[] = {
        {"two directories", "", {"d1/a.raw", "d2/b.raw"}, {50, 70}, "d2"},
        {"a bare name after one in a directory", "", {"d1/a.raw", "b.raw"}, {50, 40}, ""},
        {"the parent twice", "run", {"../a.raw", "../b.raw"}, {30, 40}, ""},
        {"a long name, then one here", "run", {"../" + longname, "short.raw"}, {200, 10}, "run"},
        {"down, up and down again", "run", {"deep/c.raw", "../d1/b.raw", "deep/../short.raw"}, {80, 60, 10}, "run"},
    };
    for (const auto& c : cases) {
        start();
        ASSERT_EQ(chdir((dir + "/" + c.from).c_str()), 0);
        no_header = 1;
        names(c.names);
        testing::internal::CaptureStderr();
        verify_cl_files();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        ASSERT_EQ(nclfn, static_cast<int>(c.names.size())) << c.what;
        load_cl_files();
        for (size_t i = 0; i < c.frames.size(); i++)
            EXPECT_EQ(sig[1 + i].nsamp, c.frames[i]) << c.what << ": " << c.names[i];
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir + "/" + c.ends_in)) << c.what;
        EXPECT_EQ(lsw, static_cast<int>(c.names.size())) << c.what;
        EXPECT_EQ(aw, 1) << c.what;
        EXPECT_EQ(siginfmsg, 1) << c.what;
        if (c.names[0].size() > 40) {
            EXPECT_EQ(std::string(sig[1].name, 40), c.names[0].substr(3, 40)) << c.what;
        }
    }
    // A directory part that cannot be entered names no file, even when the
    // start directory holds one of the bare name.
    start();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    names({"nodir/a.raw", "b.raw"});
    testing::internal::CaptureStderr();
    verify_cl_files();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open nodir/a.raw\nPress any key to continue\n");
    ASSERT_EQ(nclfn, 1);
    EXPECT_STREQ(clfn[0], "b.raw");
}

// Files that pass the start-up check but that their readers refuse (a
// 4-bit ADPCM WAV, an ILS header with no samples) leave their windows shown
// and empty, and the window table agrees with what is shown, alone and
// between good files; the window keys then stay among the shown windows.
TEST_F(StartupFiles, RefusedFilesKeepTheWindowTableInAgreement) {
    std::string adpcm = "RIFF" + std::string("\x3c\x02\0\0", 4) + "WAVEfmt " + std::string("\x14\0\0\0", 4);
    adpcm += std::string("\x11\0\x01\0\x40\x1f\0\0\xa0\x0f\0\0\0\x01\x04\0\x02\0\xf9\x01", 20);
    adpcm += "data" + std::string("\0\x02\0\0", 4) + std::string(512, '\0');
    write("adpcm.wav", adpcm);
    std::string ils(512, '\0');
    ils[10] = 1;
    ils[122] = 1;
    ils[124] = '\x00';
    ils[125] = '\x83';   // -32000
    write("bare.ils", ils);
    write("good.raw", std::string(400, '\1'));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::vector<std::vector<std::string>> runs = {
        {"adpcm.wav"}, {"bare.ils"}, {"adpcm.wav", "bare.ils"},
        {"bare.ils", "good.raw", "adpcm.wav"}, {"good.raw", "adpcm.wav"},
    };
    for (const auto& run : runs) {
        start();
        names(run);
        verify_cl_files();
        ASSERT_EQ(nclfn, static_cast<int>(run.size()));
        load_cl_files();
        std::string what = run[0] + " ... (" + std::to_string(run.size()) + ")";
        EXPECT_EQ(table_fault(), "") << what;
        EXPECT_EQ(lsw, static_cast<int>(run.size())) << what;
        EXPECT_EQ(nsw, static_cast<int>(run.size())) << what;
        EXPECT_EQ(aw, 1) << what;
        for (int k = 0; k < 6; k++) {
            script_push(K_TAB);
            wave_edit();
            EXPECT_EQ(table_fault(), "") << what << " after " << k + 1 << " Tab";
        }
    }
}

TEST(Exit, StatusesAndBanner) {
    EXPECT_EXIT(leave(0), testing::ExitedWithCode(0),
                "\nTamro 1.0, an editor for sampled speech and audio signals\n.*\n.*\n$");
    EXPECT_EXIT(leave(9), testing::ExitedWithCode(9), "Tamro 1.0");
    EXPECT_EXIT(killpgm(2), testing::ExitedWithCode(9), "\nTamro 1.0, an editor");
}

}  // namespace
