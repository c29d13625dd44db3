// Options from the command line and from TAMRO, the help file, the usage
// text and the exit statuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/help.h"
#include "shell/tamro.h"
#include "testutil.h"

namespace {

// Runs read_args on a word list given as one blank-separated string; the
// first word stands for the program name.
void args(const std::vector<std::string>& words) {
    // The words are copied because read_args takes writable char pointers. The pointers in p stay
    // good as long as w isn't changed after the loop that fills p.
    std::vector<std::string> w = {"tamro"};
    w.insert(w.end(), words.begin(), words.end());
    std::vector<char*> p;
    for (auto& s : w) p.push_back(s.data());
    // The count includes the program name, so the two words "-r 8000" arrive as a count of 3.
    read_args(static_cast<int>(p.size()), p.data());
}

// One row holds the words and the values the option globals must have afterwards. The rows are
// filled by position, so a field added or moved here shifts the numbers in the whole table.
struct optcase {
    std::vector<std::string> words;
    int rate, top, grf, mono, nohdr, hsize, nnames;
};

// An expected rate of 10000 marks a row where no usable rate was given, and -1 does the same for
// grf and hsize.
TEST(Options, TableOfWords) {
    const optcase cases[] = {
        {{"-r", "8000"}, 8000, 8000, -1, 0, 0, -1, 0},
        {{"-r", "0"}, 10000, 10000, -1, 0, 0, -1, 0},
        {{"-r", "-5"}, 10000, 10000, -1, 0, 0, -1, 0},
        {{"-r", "abc", "x.wav"}, 10000, 10000, -1, 0, 0, -1, 1},  // value consumed, name kept
        {{"-r", " 12k"}, 12, 12, -1, 0, 0, -1, 0},                  // reading stops at a non-digit
        {{"-r"}, 10000, 10000, -1, 0, 0, -1, 0},                    // last word: nothing
        {{"-g", "VGA"}, 10000, 10000, 3, 0, 0, -1, 0},
        {{"-g", "hgc"}, 10000, 10000, 1, 0, 0, -1, 0},
        {{"-g", "ega2"}, 10000, 10000, -1, 0, 0, -1, 0},
        {{"-g"}, 10000, 10000, -1, 0, 0, -1, 0},
        {{"-mono"}, 10000, 10000, -1, 1, 0, -1, 0},
        {{"-nh"}, 10000, 10000, -1, 0, 1, -1, 0},
        {{"-nx"}, 10000, 10000, -1, 0, 0, -1, 0},
        {{"-h", "512"}, 10000, 10000, -1, 0, 0, 512, 0},
        {{"-h", "0"}, 10000, 10000, -1, 0, 0, -1, 0},
        {{"-p", "sb", "a.wav"}, 10000, 10000, -1, 0, 0, -1, 1},
        {{"a", "b", "c", "d", "e", "f"}, 10000, 10000, -1, 0, 0, -1, 5},
    };
    for (const auto& c : cases) {
        // The options live in globals that outlast a row. Without the reset, the name counted for
        // "-r abc x.wav" would still be counted in the next row.
        tamro_reset();
        args(c.words);
        // The label is the first one or two words, such as "-r abc". The size check keeps one-word
        // rows such as "-nh" from reading past the end.
        std::string what = c.words.empty() ? "" : c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
        EXPECT_EQ(def_rate, c.rate) << what;
        // The top frequency follows the rate in each row, so "-r 8000" must change both.
        EXPECT_EQ(topsamp, c.top) << what;
        EXPECT_EQ(grfcrd, c.grf) << what;
        EXPECT_EQ(monoflg, c.mono) << what;
        EXPECT_EQ(no_header, c.nohdr) << what;
        EXPECT_EQ(head_size, c.hsize) << what;
        // In "-p sb a.wav" the word sb belongs to -p, which leaves one name. Six plain names give
        // 5.
        EXPECT_EQ(nclfn, c.nnames) << what;
    }
}

TEST(Options, NamesKeepTheirOrderAndSixthIsIgnored) {
    tamro_reset();
    args({"-p", "sb", "one", "two", "three", "four", "five", "six"});
    // A wrong count ends the test here, before the entries are compared.
    ASSERT_EQ(nclfn, 5);
    EXPECT_STREQ(clfn[0], "one");
    EXPECT_STREQ(clfn[4], "five");
    // The entry after the fifth name must still be empty, which shows that "six" was not stored
    // uncounted.
    EXPECT_STREQ(clfn[5], "");
}

TEST(Options, OverlongNameIsRefusedNotOverflowed) {
    tamro_reset();
    testing::internal::CaptureStderr();
    args({std::string(300, 'x'), "ok.wav"});
    std::string err = testing::internal::GetCapturedStderr();
    // The refused name takes no entry, so ok.wav lands in the first one.
    EXPECT_EQ(nclfn, 1);
    EXPECT_STREQ(clfn[0], "ok.wav");
    EXPECT_NE(err.find("too long"), std::string::npos);
}

TEST(Options, EnvironmentComesFirstAndIsEchoed) {
    tamro_reset();
    // The leading blanks, the tab and the trailing blank check both the splitting into words and
    // that the echo repeats the value unchanged.
    setenv("TAMRO", "  -m\tA.wav ", 1);
    testing::internal::CaptureStderr();
    chkenv();
    std::string err = testing::internal::GetCapturedStderr();
    // The variable is removed before the checks, since a failed ASSERT leaves the test early and
    // programs started by later tests would inherit it.
    unsetenv("TAMRO");
    // With no reset in between, B.wav is added behind A.wav from the environment.
    args({"B.wav", "-r", "8000"});
    EXPECT_EQ(err, "TAMRO=  -m\tA.wav \n");
    EXPECT_EQ(monoflg, 1);
    ASSERT_EQ(nclfn, 2);
    EXPECT_STREQ(clfn[0], "A.wav");
    EXPECT_STREQ(clfn[1], "B.wav");
    EXPECT_EQ(def_rate, 8000);
}

TEST(Options, CommandLineOverridesEnvironment) {
    tamro_reset();
    setenv("TAMRO", "-r 8000 -g cga", 1);
    testing::internal::CaptureStderr();
    chkenv();
    // The text is dropped, but the call is needed to end the capture before another can start.
    testing::internal::GetCapturedStderr();
    unsetenv("TAMRO");
    args({"-r", "16000", "-g", "vga"});
    EXPECT_EQ(def_rate, 16000);
    EXPECT_EQ(grfcrd, 3);
}

TEST(Options, OverlongEnvironmentIsCutWithANote) {
    tamro_reset();
    std::string v;
    // This makes 40 words, 9 more than the 31 that are kept. The flag checked at the end shows
    // that the kept words still take effect.
    for (int i = 0; i < 40; ++i) v += "-m ";
    setenv("TAMRO", v.c_str(), 1);
    testing::internal::CaptureStderr();
    chkenv();
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("TAMRO");
    EXPECT_NE(err.find("only the first 31 words"), std::string::npos);
    EXPECT_EQ(monoflg, 1);
}

// Both -x and -H end the program with 0, so only the matched text tells them apart: "usage:" shows
// that -x acted before -H was reached.
TEST(OptionsDeath, UnknownOptionPrintsUsageAndEndsWithZero) {
    EXPECT_EXIT(
        {
            tamro_reset();
            args({"a.wav", "-x", "-H"});
        },
        testing::ExitedWithCode(0), "usage:");
}

// The statement runs in a child process, so the variable set there never reaches the other tests.
// The brackets are escaped because the expected text is a regular expression.
TEST(OptionsDeath, UnknownOptionInEnvironmentToo) {
    EXPECT_EXIT(
        {
            tamro_reset();
            setenv("TAMRO", "-q", 1);
            chkenv();
        },
        testing::ExitedWithCode(0), "tamro \\[options\\] file");
}

TEST(HelpFile, MinusHWritesTheFortyOneLinesAndTheAddedKeys) {
    std::string dir = temp_dir("help");
    // The cd makes tamro.hlp land in the test's own directory. The program's status goes to rc.txt
    // because the shell returns that of the final echo, so a failing program still gives 0 from
    // system.
    std::string cmd = "cd " + dir + " && " TAMRO_BINARY " -H 2>err.txt; echo $? > rc.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/rc.txt"), "0\n");
    EXPECT_EQ(read_file(dir + "/err.txt"), " TAMRO help screen written to 'tamro.hlp' \n");
    std::ifstream f(dir + "/tamro.hlp");
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[2], "   usage:");
    EXPECT_EQ(lines[5], "   where 'file' is a sampled data file: WAV, ILS, SND, MAT, ADF, TRN, LST");
    EXPECT_EQ(lines[13], "       -nh     assume no header on input files");
    EXPECT_EQ(lines[14], "       -h N    input files without a header start after N bytes");
    EXPECT_EQ(lines[18], "");
    EXPECT_EQ(lines[20], "   " + std::string(62, '-') + "  ");
    EXPECT_EQ(lines[24], "     [F1]     Help");
    EXPECT_EQ(lines[41], "     [Ctrl]   Cursor moves 50");
    EXPECT_EQ(lines[42], "     [F11] tiers; keys B X [ ] L K N");
    EXPECT_EQ(lines[43], "     Ctrl-Z   Undo  (Ctrl-Y: redo)");
    EXPECT_EQ(lines[44], "     [F7-F10] Spgram, band, formants, F0");
    EXPECT_EQ(lines[45], "     Sound: -p sb/file/null, SET Device");
    EXPECT_EQ(lines[46], "     Longer signals: TAMRO_MAXFRAMES=N");
    EXPECT_EQ(lines[47], "     + -      Zoom in / out");
    EXPECT_EQ(lines[60], "              closes it (press a key)");
}

TEST(HelpFile, UnwritableHelpFileEndsWithOne) {
    std::string dir = temp_dir("helpfail");
    std::filesystem::create_directory(dir + "/tamro.hlp");  // a directory cannot be opened for writing
    std::string cmd = "cd " + dir + " && " TAMRO_BINARY " -H 2>err.txt; echo $? > rc.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/rc.txt"), "1\n");
    EXPECT_EQ(read_file(dir + "/err.txt"), " can't open file 'tamro.hlp' \n");
}

TEST(Usage, UnknownOptionOnTheCommandLineOpensNoScreen) {
    std::string dir = temp_dir("usage");
    // The setting before the program name holds for that one command and leaves the test's own
    // environment alone.
    std::string cmd = "cd " + dir + " && TAMRO_VIDEO=none " TAMRO_BINARY " -z 2>err.txt; echo $? > rc.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(dir + "/rc.txt"), "0\n");
    std::string err = read_file(dir + "/err.txt");
    EXPECT_NE(err.find("       -r N    set default sample rate to N/sec\n"), std::string::npos);
    EXPECT_NE(err.find("       -h N    input files without a header start after N bytes\n"), std::string::npos);
    // The exact count of line ends makes the test fail on any extra line, such as a message about
    // the screen.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 19);
}

}  // namespace
