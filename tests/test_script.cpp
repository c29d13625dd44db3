// The event script: its items, its errors, screenshots and the state line.
#include <gtest/gtest.h>

#include <cstdio>
#include <png.h>
#include <sys/wait.h>
#include <vector>

#include "platform/script.h"
#include "testutil.h"
#include "ui/g_grx.h"

namespace {

using K = scriptitem;

// Tests the event script at three levels: the parser called directly, the whole editor run as a
// child process, and the event functions called in this process. For the child runs, run_script
// writes the script to a temporary file, starts the editor headless through the shell and hands
// back its exit status and stderr, which the tests compare with log and screenshot files. The last
// test fills the framebuffer itself, lets the script request a screenshot and decodes the PNG to
// compare it pixel by pixel.
TEST(ScriptParse, EveryItemKind) {
    const char* text =
        "# a comment\n"
        "\n"
        "f\n"
        "F\n"
        "Enter\nEsc\nTab\nS-Tab\nSpace\nBackspace\nC-Backspace\nC-Enter\n"
        "Up\nDown\nLeft\nRight\nHome\nEnd\nPgUp\nPgDn\nIns\nDel\n"
        "F1\nF10\nC-Left\nC-Right\nC-Home\nC-End\nC-a\nC-z\n"
        "  text a b \n"
        "key 339\n"
        "click 10 461\n"
        "rclick 639 479\n"
        "move 0 0\n"
        "wait 25\n"
        "shot /tmp/some dir/x.png\n"
        "state\r\n"
        "   \n";
    std::vector<scriptitem> it;
    std::string err;
    ASSERT_EQ(script_parse(text, it, err), 0) << err;
    // A text line becomes one KEY item per character. The spaces before the word are skipped but
    // the trailing one counts, so "  text a b " gives 'a', ' ', 'b', ' '. The last entry is from
    // "key 339", the numeric form of K_DEL.
    const long keys[] = {'f', 'F', K_ENTER, K_ESC, K_TAB, K_SHIFT_TAB, K_SPACE, K_BACKSPACE, K_CTRL_BACKSPACE, K_CTRL_ENTER, K_UP, K_DOWN, K_LEFT, K_RIGHT, K_HOME, K_END,
                         K_PGUP, K_PGDN, K_INS, K_DEL, K_F1, K_F10, K_CTRL_LEFT, K_CTRL_RIGHT, K_CTRL_HOME, K_CTRL_END, K_CTRL_A, K_CTRL_Z,
                         'a', ' ', 'b', ' ', K_DEL};
    size_t i = 0;
    for (long k : keys) {
        ASSERT_LT(i, it.size());
        EXPECT_EQ(it[i].kind, K::KEY) << i;
        EXPECT_EQ(it[i].a, k) << i;
        ++i;
    }
    // Lines are counted from 1 with comments and blank lines included, so the click, the 33rd line
    // of the text, must report 33 although its item index is also 33 only because two skipped
    // lines offset the extra text items.
    struct rest { K::kind_t kind; long a, b; int line; };
    const rest more[] = {{K::CLICK, 10, 461, 33}, {K::RCLICK, 639, 479, 34}, {K::MOVE, 0, 0, 35},
                         {K::WAIT, 25, 0, 36},    {K::SHOT, 0, 0, 37},        {K::STATE, 0, 0, 38}};
    for (const rest& r : more) {
        ASSERT_LT(i, it.size());
        EXPECT_EQ(it[i].kind, r.kind) << i;
        EXPECT_EQ(it[i].a, r.a) << i;
        EXPECT_EQ(it[i].b, r.b) << i;
        EXPECT_EQ(it[i].line, r.line) << i;
        ++i;
    }
    EXPECT_EQ(i, it.size());
    EXPECT_EQ(it[i - 2].file, "/tmp/some dir/x.png");
}

TEST(ScriptParse, BadLinesGiveTheirNumber) {
    struct badcase { const char* text; int line; };
    const badcase bad[] = {
        {"Enter\nEntr\n", 2},
        {"x\nclick 10\n", 2},
        {"click 640 0\n", 1},   // off the screen
        {"move -1 5\n", 1},
        {"click 1 2 3\n", 1},
        {"key 0\n", 1},
        {"key 12x\n", 1},
        {"wait\n", 1},
        {"wait -3\n", 1},
        {"shot\n", 1},
        {"text \n", 1},
        {"text caf\xc3\xa9\n", 1},
        {"# fine\n\nEsc\nstate now\n", 4},
        {"C-1\n", 1},
    };
    for (const badcase& b : bad) {
        std::vector<scriptitem> it;
        std::string err;
        EXPECT_EQ(script_parse(b.text, it, err), b.line) << b.text;
        EXPECT_NE(err.find("line " + std::to_string(b.line)), std::string::npos) << err;
        // One bad line discards the items of the good lines before it, such as the Enter before
        // "Entr".
        EXPECT_TRUE(it.empty());
    }
}

// Runs the editor headless with a script; gives its exit status and stderr.
int run_script(const std::string& script, std::string& err, const std::string& env = "") {
    std::string dir = temp_dir("script");
    std::string sf = dir + "/events", ef = dir + "/err";
    FILE* f = fopen(sf.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    // The extra assignments come after TAMRO_EVENTS because the shell lets the last one win, which
    // is how a caller replaces the script path. They reach timeout as well as the editor, and only
    // this command's stderr goes to the err file.
    std::string cmd = "cd " + dir + " && TAMRO_VIDEO=headless TAMRO_EVENTS=" + sf + " " + env + " timeout 60 " +
                      TAMRO_BINARY + " </dev/null >/dev/null 2>" + ef;
    int st = std::system(cmd.c_str());
    err = read_file(ef);
    // A run stopped by the time limit shows up as timeout's own status 124; -1 means the shell
    // itself did not exit normally.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(ScriptRun, BadScriptStopsBeforeAnythingRuns) {
    std::string err;
    std::string shot = temp_dir("bad") + "/early.png";
    EXPECT_EQ(run_script("shot " + shot + "\nEsc\nnonsense here\n", err), 2);
    EXPECT_NE(err.find("line 3"), std::string::npos) << err;
    EXPECT_EQ(read_file(shot), "");  // the good lines before it did not run
    EXPECT_EQ(run_script("", err, "TAMRO_EVENTS=/nonexistent/events"), 2);
    EXPECT_NE(err.find("/nonexistent/events"), std::string::npos) << err;
    std::string dir = temp_dir("adir");
    EXPECT_EQ(run_script("", err, "TAMRO_EVENTS=" + dir), 2);  // a directory is no script
    EXPECT_NE(err.find(dir), std::string::npos) << err;
}

TEST(ScriptRun, UsedUpScriptEndsTheRunNormally) {
    std::string err, log = temp_dir("log") + "/log";
    EXPECT_EQ(run_script("state\n", err, "TAMRO_LOG=" + log), 0) << err;
    EXPECT_NE(read_file(log).find("ui aw="), std::string::npos) << read_file(log);
    // An unwritable screenshot is a message; the run goes on.
    EXPECT_EQ(run_script("shot /nonexistent/dir/x.png\nstate\n", err, "TAMRO_LOG=" + log), 0);
    EXPECT_NE(err.find("/nonexistent/dir/x.png"), std::string::npos) << err;
}

// A tiny 16-bit mono WAV file.
void write_wav(const std::string& path) {
    std::string b = "RIFF";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { b += char(v); b += char(v >> 8); };
    // The sizes must agree with the data: 100 samples of 2 bytes are 200 bytes, and the RIFF size
    // adds the 36 header bytes that follow it. The byte rate is 8000 * 2 = 16000.
    u32(36 + 200); b += "WAVEfmt "; u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
    b += "data"; u32(200);
    for (int i = 0; i < 100; ++i) u16(uint16_t(i * 100));
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// The editor moves to the directory of the files it loads: names in the
// script still mean the directory it was started in.
TEST(ScriptRun, RelativeNamesFromTheStartDirectory) {
    std::string start = temp_dir("start"), other = temp_dir("other");
    write_wav(other + "/sig.wav");
    FILE* f = fopen((start + "/events").c_str(), "w");
    fputs("wait 2\nshot s.png\n", f);
    fclose(f);
    std::string cmd = "cd " + start + " && TAMRO_VIDEO=headless TAMRO_EVENTS=events timeout 60 " +
                      TAMRO_BINARY + " " + other + "/sig.wav </dev/null >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_NE(read_file(start + "/s.png"), "");
    EXPECT_EQ(read_file(other + "/s.png"), "");
}

// libpng and zlib are loaded at the first screenshot: a run that takes none
// never maps them (what the dynamic loader reports with LD_DEBUG=files).
// The loader's report names libc in every run, so the check sees loads.
TEST(ScriptRun, PngLibraryLoadsOnlyForAScreenshot) {
    struct runcase {
        const char* script;
        bool shot;
    };
    const runcase cases[] = {{"C-c\n", false}, {"state\n", false}, {"wait 2\nshot s.png\n", true}};
    for (const runcase& c : cases) {
        std::string err;
        ASSERT_EQ(run_script(c.script, err, "LD_DEBUG=files"), 0) << c.script << err;
        EXPECT_NE(err.find("file=libc.so.6"), std::string::npos) << c.script << err;
        // Comparing two truth values checks both directions: present with a screenshot, absent
        // without.
        EXPECT_EQ(err.find("libpng") != std::string::npos, c.shot) << c.script << err;
        EXPECT_EQ(err.find("libz.so") != std::string::npos, c.shot) << c.script << err;
    }
}

// Decodes a PNG into palette indices of the VGA colours.
bool decode(const std::string& path, int& w, int& h, std::vector<uint32_t>& rgb) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    // The format has to be set before PNG_IMAGE_SIZE, which computes the buffer size from it:
    // three bytes per pixel here, later packed as 0xRRGGBB.
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return false;
    w = int(img.width);
    h = int(img.height);
    rgb.resize(size_t(w) * h);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint32_t(buf[3 * i]) << 16 | uint32_t(buf[3 * i + 1]) << 8 | buf[3 * i + 2];
    return true;
}

// Supplies Esc if a read goes past the end of the script.
int esc_at_end() { return K_ESC; }

TEST(ScriptShot, ScreenshotIsTheFramebufferAtTheNextWait) {
    fresh_start();
    script_on_end(esc_at_end);
    std::string path = temp_dir("shot") + "/s.png";
    ASSERT_EQ(script_text("shot " + path + "\nx\n"), 0);
    // Cells of 40 by 30 pixels step through the 16 colours, shifted by one from each row of cells
    // to the next, so a displaced or swapped image cannot match. Pixel (45, 30) gets 1 + 1 = 2.
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) gr_fb[y][x] = uint8_t((x / 40 + y / 30) & 15);
    // The poll gives 0 although 'x' is queued, because the pending shot stands before it; getevent
    // then takes the shot and goes on to the key.
    EXPECT_EQ(chkevent(), 0);
    EXPECT_EQ(read_file(path), "");  // a plain poll does not take the shot
    EXPECT_EQ(getevent(), 'x');
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;
    ASSERT_TRUE(decode(path, w, h, rgb));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    const uint32_t vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF,
                              0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) ASSERT_EQ(rgb[size_t(y) * w + x], vga[gr_fb[y][x]]) << x << "," << y;
}

}  // namespace
