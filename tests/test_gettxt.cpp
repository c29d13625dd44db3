// The one-line text editor, its thin variant and the yes/no answer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/script.h"
#include "testutil.h"
#include "ui/g_grx.h"
#include "ui/gettxt.h"

namespace {

// Given to script_on_end, so an edit that reads past its script gets Esc. A case whose ending key
// went unrecognised then fails on its result code, unless Esc is what it expects.
int esc_at_end() { return K_ESC; }

class Gettxt : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_start();
        script_on_end(esc_at_end);
        g_settextclr(msfgc, msbgc);
        // The prompt is 7 characters of 8 pixels, so it ends at x = 56, where the edited text has
        // to begin.
        g_text(0, msgy, " Name: ");
    }
};

TEST_F(Gettxt, EditingKeys) {
    struct editcase { const char* initial; int size; const char* script; int result; const char* text; };
    // The cursor starts behind the initial text, which is why Del changes nothing until Home is
    // pressed. The size counts the terminator: "abcdef" typed into 5 bytes keeps "abcd". In the
    // full-buffer case z is dropped but the cursor goes from 0 to 1, so Backspace removes the "a"
    // and leaves "bcd".
    const editcase cases[] = {
        {"", 80, "1\n2\nEnter", K_ENTER, "12"},
        {"", 80, "a\nb\nEsc", K_ESC, ""},
        {"", 5, "text abcdef\nEnter", K_ENTER, "abcd"},
        {"abcdef", 80, "Home\nRight\nRight\nRight\nC-u\nX\nEnter", K_ENTER, "Xdef"},
        {"abcdef", 80, "Home\nRight\nRight\nRight\nC-k\nX\nEnter", K_ENTER, "abcX"},
        {"abc", 80, "Del\nEnter", K_ENTER, "abc"},
        {"abc", 80, "C-d\nEnter", K_ENTER, "abc"},
        {"abc", 80, "Home\nBackspace\nEnter", K_ENTER, "abc"},
        {"abc", 80, "Home\nDel\nEnter", K_ENTER, "bc"},
        {"abc", 80, "Home\nC-d\nEnter", K_ENTER, "bc"},
        {"abc", 80, "Backspace\nEnter", K_ENTER, "ab"},
        {"abc", 80, "C-Backspace\nEnter", K_ENTER, "ab"},
        {"abc", 80, "Left\nLeft\nX\nEnter", K_ENTER, "aXbc"},
        {"abc", 80, "C-b\nC-b\nX\nEnter", K_ENTER, "aXbc"},
        {"abc", 80, "C-a\nX\nEnter", K_ENTER, "Xabc"},
        {"abc", 80, "Home\nC-e\nX\nEnter", K_ENTER, "abcX"},
        {"abc", 80, "Home\nEnd\nX\nEnter", K_ENTER, "abcX"},
        {"abc", 80, "Home\nC-f\nRight\nX\nEnter", K_ENTER, "abXc"},
        {"abc", 80, "Home\nLeft\nX\nEnter", K_ENTER, "Xabc"},     // Left at 0 stays
        {"abc", 80, "Right\nX\nEnter", K_ENTER, "abcX"},          // Right at the end stays
        {"abc", 80, "C-Enter", K_ENTER, "abc"},
        {"abc", 80, "rclick 5 5", K_ENTER, "abc"},                // right button acts as Enter
        {"abc", 80, "click 5 5", K_LCLICK, "abc"},                // left button: text kept
        {"abc", 80, "F1", K_F1, "abc"},
        {"abc", 80, "Tab", K_TAB, "abc"},
        {"abc", 80, "S-Tab", K_SHIFT_TAB, "abc"},
        {"abc", 80, "Up", K_UP, "abc"},
        {"abc", 80, "Down", K_DOWN, "abc"},
        {"abc", 80, "C-c", K_CTRL_C, "abc"},
        {"abc", 80, "key 200", 200, "abc"},
        // A full buffer drops the character but moves the cursor right.
        {"abcd", 5, "Home\nz\nBackspace\nEnter", K_ENTER, "bcd"},
        {"", 80, "text a b\nEnter", K_ENTER, "a b"},
    };
    for (const editcase& c : cases) {
        ASSERT_EQ(script_text(c.script), 0) << c.script;
        // The Q filler leaves no stray zero bytes behind the initial text, so an edit that
        // lengthens it without writing a new terminator shows up in the comparison.
        std::vector<char> buf(size_t(c.size), 'Q');
        std::strcpy(buf.data(), c.initial);
        // Each edit moves the text position, so every case puts it back behind the prompt.
        txt_x = 56;
        txt_y = msgy;
        EXPECT_EQ(g_getstr(buf.data(), c.size), c.result) << c.initial << " / " << c.script;
        EXPECT_STREQ(buf.data(), c.text) << c.initial << " / " << c.script;
        // The ending key must be the last event taken; a leftover one means that the edit returned
        // too early.
        EXPECT_FALSE(script_pending()) << c.script;
    }
}

TEST_F(Gettxt, NoBufferOrSizeTakesNoEvent) {
    ASSERT_EQ(script_text("x\n"), 0);
    char b[4] = "ab";
    EXPECT_EQ(g_getstr(b, 0), 0);
    EXPECT_EQ(g_getstr(nullptr, 10), 0);
    // g_gettxt normally empties its buffer first, but with size 0 it must not write even that
    // terminator.
    EXPECT_EQ(g_gettxt(b, 0), 0);
    EXPECT_STREQ(b, "ab");
    EXPECT_TRUE(script_pending());
}

TEST_F(Gettxt, TextIsDrawnAfterThePromptWithItsCursor) {
    ASSERT_EQ(script_text("a\nb\nEnter\nEnter\n"), 0);
    char b[80] = "";
    // Drops the counts from SetUp, so that the lines counted below are those of the edit alone.
    g_count_reset();
    EXPECT_EQ(g_getstr(b, 80), K_ENTER);
    // The same pixels as the prompt and the text written in one go.
    std::vector<uint8_t> got(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
    // Redrawing on a cleared screen also proves that each text cursor was erased again, since a
    // leftover line would differ.
    std::memset(gr_fb, 0, sizeof gr_fb);
    g_text(0, msgy, " Name: ab");
    EXPECT_EQ(std::memcmp(got.data(), gr_fb, got.size()), 0);
    EXPECT_EQ(g_count.lines, 3);  // a text cursor at each of the three waits

    // At the last place of the buffer no cursor is drawn.
    char full[3] = "ab";
    // The text drawn above moved the position on to x = 72.
    txt_x = 56;
    g_count_reset();
    EXPECT_EQ(g_getstr(full, 3), K_ENTER);
    EXPECT_EQ(g_count.lines, 0);
}

TEST_F(Gettxt, GettxtStartsEmptyAndEmptiesAfterALeftClick) {
    ASSERT_EQ(script_text("x\nEnter\ny\nclick 1 1\n"), 0);
    char b[20] = "old text";
    EXPECT_EQ(g_gettxt(b, 20), K_ENTER);
    EXPECT_STREQ(b, "x");
    // The same click in g_getstr keeps the text; only g_gettxt discards the typed "y".
    EXPECT_EQ(g_gettxt(b, 20), K_LCLICK);
    EXPECT_STREQ(b, "");
}

TEST_F(Gettxt, YesNo) {
    struct yncase { const char* script; int yes; };
    // A right click means yes here although Enter means no, while g_getstr treats the two alike.
    // Turning right clicks into Enter in code shared by both would break this answer.
    const yncase cases[] = {{"y", 1}, {"Y", 1}, {"rclick 3 3", 1}, {"n", 0},
                            {"Enter", 0}, {"Esc", 0}, {"click 3 3", 0}, {"N", 0}};
    for (const yncase& c : cases) {
        ASSERT_EQ(script_text(c.script), 0);
        EXPECT_EQ(getyes(), c.yes) << c.script;
    }
}

}  // namespace
