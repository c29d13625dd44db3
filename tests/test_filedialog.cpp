// The file-name dialog, the FILE menu, custom load, save-as, the signal
// information message and the path routines, driven by scripted events.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "display/window.h"
#include "files/file.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "testutil.h"
#include "ui/g_grx.h"

namespace fs = std::filesystem;

namespace {

// The messages of a test are read back from the log.
[[maybe_unused]] const bool logging = log_capture("filedialog");

// Run once the script is used up (then Esc is delivered).
std::function<void()> at_end;
int end_calls = 0;

void touch(const std::string& p, const std::string& text = "x") { std::ofstream(p) << text; }

// Box geometry of the dialog once the list is shown (20 lines).
int bx1() { return (scrszx - 66 * ch_wd) / 2; }
int by1() { return (scrszy - 20 * ln_sp) / 2; }
// A pointer position on list entry k.
int entry_x(int k) { return bx1() + (13 * (k / 16) + 3) * ch_wd + 4; }
int entry_y(int k) { return by1() + (4 + k % 16) * ln_sp - 4; }

struct DialogTest : ::testing::Test {
    keep_cwd cwd;
    std::string dir;
    void SetUp() override {
        fresh_start();
        siginfmsg = 1;
        aw = 1;
        at_end = nullptr;
        end_calls = 0;
        script_on_end([] {
            if (end_calls++ == 0 && at_end) at_end();
            return int(K_ESC);
        });
        dir = temp_dir("dialog");
        fs::current_path(dir);
        new_msgs();
    }
    void TearDown() override { script_on_end(nullptr); }
    // The dialog with the script text; the name it returns.
    std::string ask(const std::string& script, const std::string& start = "", int maxlen = 80) {
        EXPECT_EQ(script_text(script), 0);
        std::vector<char> name(static_cast<size_t>(maxlen), 0);
        std::snprintf(name.data(), name.size(), "%s", start.c_str());
        get_file_name("Enter name of file: ", name.data(), maxlen);
        return name.data();
    }
    void numbered(int n) {
        for (int i = 0; i < n; i++) {
            char b[16];
            std::snprintf(b, sizeof b, "f%03d.dat", i);
            touch(b);
        }
    }
};

std::string keys(const char* key, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += std::string(key) + "\n";
    return s;
}

}  // namespace

TEST_F(DialogTest, TypedNamesAndCancel) {
    struct row {
        const char *start, *script, *want;
    } rows[] = {
        {"", "text speech.wav\nEnter\n", "speech.wav"},
        {"", "text   padded.wav   \nEnter\n", "padded.wav"},
        {"", "text    \nEnter\n", ""},                      // only spaces
        {"old.wav", "Enter\n", "old.wav"},                   // the name offered
        {"[clip]", "Enter\n", ""},                           // a made name is not offered
        {"old.wav", "text typed\nEsc\n", ""},                // Esc cancels whatever was typed
    };
    for (const row& r : rows) EXPECT_EQ(ask(r.script, r.start), r.want) << r.script;
}

TEST_F(DialogTest, BoxIsCentredAndTheScreenRestored) {
    // A short name, and one of 79 characters whose entry line runs past the
    // box's right edge: either way closing the box leaves the screen as it was.
    const std::string names[] = {"x", std::string(79, 'n')};
    for (const std::string& typed : names) {
        std::vector<uint8_t> before(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
        int x1 = (scrszx - 66 * ch_wd) / 2, y1 = (scrszy - 4 * ln_sp) / 2;
        int framed = -1, outside = -1;
        at_end = [&] {
            framed = gr_fb[y1 + 1][x1 + 1];
            outside = gr_fb[y1 + 1][x1 - 1];
        };
        end_calls = 0;
        EXPECT_EQ(ask("text " + typed + "\n"), "");
        EXPECT_EQ(framed, hsfgc) << typed;
        EXPECT_EQ(outside, before[static_cast<size_t>(y1 + 1) * FB_W + x1 - 1]) << typed;
        std::vector<uint8_t> after(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
        EXPECT_TRUE(before == after) << typed;
    }
}

TEST_F(DialogTest, NoRoomToSaveTheScreen) {
    // The one saved region is taken: the dialog says so and returns the
    // name unchanged.
    int h = g_savscr(0, 0, 10, 10);
    ASSERT_EQ(h, 0);
    EXPECT_EQ(ask("text typed\nEnter\n", "kept.wav"), "kept.wav");
    EXPECT_TRUE(has_msg(new_msgs(), "Problem opening filename box 1."));
    g_rstscr(h, 0, 0);
}

TEST_F(DialogTest, PatternListsFilesOnly) {
    touch("b.wav");
    touch("a.wav");
    touch("notes.txt");
    fs::create_directory("dir.wav");
    // Pattern, Enter (list), Tab into the list, Down, Enter: the second name.
    EXPECT_EQ(ask("text *.wav\nEnter\nTab\nDown\nEnter\n"), "b.wav");
    // The directory is not listed: one more Down leaves the list.
    EXPECT_EQ(ask("text *.wav\nEnter\nTab\nDown\nDown\ntext x\n"), "");
    // No match: the list stays empty and the name stays editable.
    EXPECT_EQ(ask("text *.none\nEnter\n" + keys("Backspace", 6) + "text z.wav\nEnter\n"), "z.wav");
}

TEST_F(DialogTest, FullPageOfEightyHasNoMarker) {
    numbered(80);
    // Tab, Right x4 (entry 64), Down x15: entry 79 is a name.
    EXPECT_EQ(ask("text *.dat\nTab\n" + keys("Right", 4) + keys("Down", 15) + "Enter\n"), "f079.dat");
}

TEST_F(DialogTest, HundredFilesScrollByOneColumn) {
    numbered(100);
    // Entry 79 marks more names: reaching it scrolls one column forward,
    // the highlight staying on the same name (now entry 63, page 16).
    std::string to79 = "text *.dat\nTab\n" + keys("Right", 4) + keys("Down", 15);
    EXPECT_EQ(ask(to79 + "Enter\n"), "f079.dat");
    // After the scroll entry 0 is the marker and entry 1 the 18th match.
    EXPECT_EQ(ask(to79 + keys("Left", 3) + keys("Up", 14) + "Enter\n"), "f017.dat");
    // Going before entry 1 there scrolls back to the first page.
    EXPECT_EQ(ask(to79 + keys("Left", 4) + "Enter\n"), "f015.dat");
}

TEST_F(DialogTest, MouseClicksInEveryColumn) {
    numbered(80);
    for (int k : {0, 21, 70, 79}) {
        char want[16];
        std::snprintf(want, sizeof want, "f%03d.dat", k);
        std::string s = "text *.dat\nEnter\nclick " + std::to_string(entry_x(k)) + " " + std::to_string(entry_y(k)) +
                        "\nrclick 1 1\n";
        EXPECT_EQ(ask(s), want) << k;
    }
}

TEST_F(DialogTest, AllFiveColumnsAreDrawnInsideTheBox) {
    numbered(80);
    std::vector<uint8_t> before(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
    int x2 = bx1() + 66 * ch_wd - 1;
    bool outside_same = true;
    int col5_text = 0, hilite_bg = -1;
    at_end = [&] {
        for (int y = 0; y < FB_H; y++)
            for (int x = x2 + 1; x < FB_W; x++)
                if (gr_fb[y][x] != before[static_cast<size_t>(y) * FB_W + x]) outside_same = false;
        // Entry 64 (first of the fifth column): text pixels in its cells.
        int ex = bx1() + (13 * 4 + 1) * ch_wd, ey = by1() + 4 * ln_sp;
        for (int y = ey - 12; y < ey; y++)
            for (int x = ex; x < ex + 12 * ch_wd; x++) col5_text += gr_fb[y][x] == hsfgc;
        // Entry 17 is the highlighted one: drawn on hsfgc.
        hilite_bg = gr_fb[by1() + 5 * ln_sp - 12][bx1() + (13 + 1) * ch_wd];
    };
    // List, Tab into it, Right and Down: entry 17 highlighted when the script ends.
    EXPECT_EQ(ask("text *.dat\nEnter\nTab\nRight\nDown\n"), "");
    EXPECT_TRUE(outside_same);
    EXPECT_GT(col5_text, 0);
    EXPECT_EQ(hilite_bg, hsfgc);
}

TEST_F(DialogTest, TypingADirectoryEntersIt) {
    fs::create_directory("sub");
    touch("sub/in.wav");
    EXPECT_EQ(ask("text sub\nEnter\ntext in.wav\nEnter\n"), "in.wav");
    EXPECT_EQ(fs::current_path().filename(), "sub");
    // A pattern with a directory part lists that directory; the entry
    // replaces the part after the slash.
    fs::current_path(dir);
    EXPECT_EQ(ask("text sub/*.wav\nEnter\nTab\nEnter\n"), "sub/in.wav");
    EXPECT_EQ(fs::current_path().string(), fs::path(dir).string());
}

TEST_F(DialogTest, ChosenNameThatWouldNotFitKeepsThePattern) {
    touch("a_rather_long_file_name.dat");
    // A 20-byte name: the entry cannot replace the pattern; the pattern is
    // kept and can still be edited.
    EXPECT_EQ(ask("text *.dat\nEnter\nTab\nEnter\n" + keys("Backspace", 5) + "text short\nEnter\n", "", 20), "short");
}

TEST_F(DialogTest, PathRoutines) {
    fs::create_directory("data");
    struct row {
        const char *path, *rest, *cwd_child;
    } rows[] = {
        {"data/x.ils", "x.ils", "data"},
        {"x.ils", "x.ils", ""},
        {"/x.ils", "/x.ils", ""},
    };
    for (const row& r : rows) {
        fs::current_path(dir);
        char dst[41];
        cdcpfn(dst, r.path);
        EXPECT_STREQ(dst, r.rest) << r.path;
        EXPECT_TRUE(fs::equivalent(fs::current_path(), fs::path(dir) / r.cwd_child)) << r.path;
    }
    char dst[41];
    std::string longname(60, 'n');
    cdcpfn(dst, longname.c_str());
    EXPECT_EQ(std::string(dst), longname.substr(0, 40));
    char t[16] = "name   ";
    trim(t);
    EXPECT_STREQ(t, "name");
    fs::current_path(dir);
    EXPECT_EQ(change_dir("data"), 0);
    EXPECT_NE(change_dir("nowhere"), 0);
}

TEST_F(DialogTest, CustomLoadAnswers) {
    struct row {
        const char* script;
        int head, tail, type, swap;
        bool all_used;
    } rows[] = {
        {"text 512\nEnter\ntext 0\nEnter\n2\ny\n", 512, 0, DT_S16, 1, true},
        {"Enter\nEnter\n1\n2\ny\n", 512, 0, DT_ULAW, 0, false},  // no swap question after 1 byte
        {"text 16\nEnter\ntext 4\nEnter\n4\ny\nn\n", 16, 4, DT_F32, 0, true},
        {"Enter\nEnter\n4\nn\ny\n", 16, 4, DT_S32, 1, true},
        {"Enter\nEnter\n8\nn\n", 16, 4, DT_F64, 0, true},
        {"Enter\nEnter\n1\n0\n", 16, 4, DT_U8, 0, true},
        {"Enter\nEnter\nx\n", 16, 4, DT_S16, 0, true},  // any other answer: 16-bit, no question
    };
    for (const row& r : rows) {
        ASSERT_EQ(script_text(r.script), 0);
        custom_load();
        EXPECT_EQ(cust_head, r.head) << r.script;
        EXPECT_EQ(cust_tail, r.tail) << r.script;
        EXPECT_EQ(data_type, r.type) << r.script;
        EXPECT_EQ(byte_swap, r.swap) << r.script;
        EXPECT_EQ(!script_pending(), r.all_used) << r.script;
    }
    auto m = new_msgs();
    EXPECT_TRUE(has_msg(m, " Bytes per sample [2]:  1  2  4  8 "));
    EXPECT_TRUE(has_msg(m, " File Header size [512 bytes] ?  "));
}

TEST_F(DialogTest, CustomLoadReadsBigEndianAfterAHeader) {
    std::string b(512, 'h');
    for (int v : {0x0102, -2, 300}) {
        b += static_cast<char>((v >> 8) & 0xff);
        b += static_cast<char>(v & 0xff);
    }
    touch("be.raw", b);
    ASSERT_EQ(script_text("C\ntext 512\nEnter\ntext 0\nEnter\n2\ny\ntext be.raw\nEnter\n"), 0);
    filequery();
    const sigrec& s = sig[aw];
    ASSERT_EQ(s.nsamp, 3);
    EXPECT_EQ(s.data[0], 0x0102);
    EXPECT_EQ(s.data[1], -2);
    EXPECT_EQ(s.data[2], 300);
    EXPECT_EQ(s.ftype, FT_NOH);
    EXPECT_EQ(file_type, FT_NOH);
}

TEST_F(DialogTest, SaveAsChoosesTheType) {
    struct row {
        const char* key;
        int type;
    } rows[] = {{"a", FT_ADF}, {"c", FT_C}, {"i", FT_ILS}, {"l", FT_LST}, {"p", FT_PLT},
                {"s", FT_SND}, {"m", FT_MAT}, {"w", FT_WAV}, {"n", FT_NOH}, {"z", FT_NOH}};
    for (const row& r : rows) {
        ASSERT_EQ(script_text(std::string(r.key) + "\n"), 0);
        save_as();
        EXPECT_EQ(file_type, r.type) << r.key;
    }
}

TEST_F(DialogTest, SignalInformation) {
    sigrec& s = sig[2];
    s.nsamp = 0;
    s.nchan = 2;
    ASSERT_EQ(sigsize(2, 10, 2), 1);
    s.nsamp = 10;
    s.ftype = FT_WAV;
    s.adrate = 22050;
    s.bits = 8;
    s.zero = 128;
    siginfmsg = 0;
    sigmsg(2);
    EXPECT_TRUE(new_msgs().empty());
    siginfmsg = 1;
    sigmsg(2);
    EXPECT_TRUE(has_msg(new_msgs(), " (WAV) 10 samples (2 chan.) at 22050 Hz, ADC = 8 bits (unsigned) "));
    s.nsamp = 0;
    sigmsg(2);
    EXPECT_TRUE(has_msg(new_msgs(), "No signal."));
}

TEST_F(DialogTest, LoadIntoAFullScreenAsksFirst) {
    touch("one.raw", std::string("\x01\x00\x02\x00", 4));
    loadfile("one.raw", 0);
    ASSERT_EQ(sig[aw].nsamp, 2);
    ASSERT_EQ(lsw, 5);
    ASSERT_EQ(script_text("L\nn\n"), 0);
    filequery();
    EXPECT_EQ(sig[aw].nsamp, 2);
    EXPECT_TRUE(has_msg(new_msgs(), " DELETE current contents of window? (y/N) "));
}

TEST_F(DialogTest, LoadWithRoomOpensANewWindowAndCancelClosesIt) {
    touch("one.raw", std::string("\x01\x00\x02\x00", 4));
    fsw = 1;
    lsw = 2;
    nsw = 2;
    aw = 2;
    loadfile("one.raw", 0);
    ASSERT_EQ(sig[2].nsamp, 2);
    // Load: a new window 3 opens for the file; the dialog is cancelled.
    ASSERT_EQ(script_text("L\nEsc\n"), 0);
    int ft_before = file_type;
    filequery();
    EXPECT_EQ(aw, 2);
    EXPECT_EQ(lsw, 2);
    EXPECT_EQ(file_type, ft_before);
    // Load again, naming the file: it goes to the new window.
    ASSERT_EQ(script_text("L\ntext one.raw\nEnter\n"), 0);
    filequery();
    EXPECT_EQ(lsw, 3);
    EXPECT_EQ(aw, 3);
    EXPECT_EQ(sig[3].nsamp, 2);
    EXPECT_EQ(sig[2].nsamp, 2);
}

TEST_F(DialogTest, ExitAsksFirst) {
    ASSERT_EQ(script_text("X\nn\n"), 0);
    filequery();
    EXPECT_TRUE(has_msg(new_msgs(), " Are you sure you want to EXIT? (y/N) "));
    EXPECT_EXIT(
        {
            script_text("X\ny\n");
            filequery();
            std::exit(3);  // not reached when eXit leaves
        },
        ::testing::ExitedWithCode(0), "");
}
