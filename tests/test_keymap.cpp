// SDL key presses to event codes, without a window.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/keymap.h"

namespace {

struct keycase {
    const char* what;
    int32_t sym;
    uint16_t mod;
    int code;
};

constexpr uint16_t NONE = KMOD_NONE, SH = KMOD_LSHIFT, CT = KMOD_LCTRL, AL = KMOD_LALT, RA = KMOD_RALT,
                   NUM = KMOD_NUM;

const keycase cases[] = {
    {"Enter", SDLK_RETURN, NONE, 13},
    {"Ctrl-Enter", SDLK_RETURN, CT, 10},
    {"keypad Enter", SDLK_KP_ENTER, NUM, 13},
    {"Esc", SDLK_ESCAPE, NONE, 27},
    {"Tab", SDLK_TAB, NONE, 9},
    {"Shift-Tab", SDLK_TAB, SH, 271},
    {"Backspace", SDLK_BACKSPACE, NONE, 8},
    {"Ctrl-Backspace", SDLK_BACKSPACE, CT, 127},
    {"F1", SDLK_F1, NONE, 315},
    {"F6", SDLK_F6, NONE, 320},
    {"F10", SDLK_F10, NONE, 324},
    {"Shift-F1", SDLK_F1, SH, 256 + 84},
    {"Home", SDLK_HOME, NONE, 327},
    {"Up", SDLK_UP, NONE, 328},
    {"PgUp", SDLK_PAGEUP, NONE, 329},
    {"Left", SDLK_LEFT, NONE, 331},
    {"Shift-Left (grey)", SDLK_LEFT, SH, 331},
    {"Right", SDLK_RIGHT, NONE, 333},
    {"End", SDLK_END, NONE, 335},
    {"Down", SDLK_DOWN, NONE, 336},
    {"PgDn", SDLK_PAGEDOWN, NONE, 337},
    {"Ins", SDLK_INSERT, NONE, 338},
    {"Del", SDLK_DELETE, NONE, 339},
    {"Ctrl-Left", SDLK_LEFT, CT, 371},
    {"Ctrl-Right", SDLK_RIGHT, CT, 372},
    {"Ctrl-End", SDLK_END, CT, 373},
    {"Ctrl-Home", SDLK_HOME, CT, 375},
    {"Ctrl-A", SDLK_a, CT, 1},
    {"Ctrl-C", SDLK_c, CT, 3},
    {"Ctrl-U", SDLK_u, CT, 21},
    {"Ctrl-A with Shift", SDLK_a, CT | SH, 1},
    {"Ctrl-Z (undo)", SDLK_z, CT, 26},
    {"Ctrl-Y (redo)", SDLK_y, CT, 25},
    {"Ctrl-Shift-Z: redo, as Ctrl-Y", SDLK_z, CT | SH, 25},
    {"Alt-X", SDLK_x, AL, 256 + 45},
    {"Alt-F", SDLK_f, AL, 256 + 33},
    {"Alt-1", SDLK_1, AL, 256 + 120},
    {"plain letter: from text input", SDLK_a, NONE, 0},
    {"shifted letter: from text input", SDLK_a, SH, 0},
    {"digit: from text input", SDLK_5, NONE, 0},
    // The keypad: a digit when exactly one of NumLock and Shift is on.
    {"keypad 4, NumLock off", SDLK_KP_4, NONE, 331},
    {"keypad 4, NumLock on", SDLK_KP_4, NUM, '4'},
    {"keypad Shift-4, NumLock off", SDLK_KP_4, SH, '4'},
    {"keypad Shift-4, NumLock on", SDLK_KP_4, NUM | SH, 331},
    {"keypad Shift-6, NumLock off", SDLK_KP_6, SH, '6'},
    {"keypad Shift-0, NumLock off", SDLK_KP_0, SH, '0'},
    {"keypad 0, NumLock off", SDLK_KP_0, NONE, 338},
    {"keypad 7, NumLock off", SDLK_KP_7, NONE, 327},
    {"keypad 1, NumLock off", SDLK_KP_1, NONE, 335},
    {"keypad 8", SDLK_KP_8, NONE, 328},
    {"keypad 2", SDLK_KP_2, NONE, 336},
    {"keypad 9", SDLK_KP_9, NONE, 329},
    {"keypad 3", SDLK_KP_3, NONE, 337},
    {"keypad . as Del", SDLK_KP_PERIOD, NONE, 339},
    {"keypad . with NumLock", SDLK_KP_PERIOD, NUM, '.'},
    {"keypad Ctrl-4, NumLock off", SDLK_KP_4, CT, 371},
    {"keypad 5, NumLock off: nothing", SDLK_KP_5, NONE, 0},
    {"keypad +", SDLK_KP_PLUS, NONE, '+'},
    {"AltGr-Q (as @ on some layouts): from text input", SDLK_q, KMOD_MODE, 0},
    {"AltGr with Ctrl and Alt as well: still text", SDLK_q, KMOD_MODE | CT | AL, 0},
    {"AltGr does not hide the cursor keys", SDLK_LEFT, KMOD_MODE, 331},
};

TEST(KeyMap, PressesGiveTheirCodes) {
    for (const keycase& c : cases) EXPECT_EQ(key_code(c.sym, c.mod), c.code) << c.what;
}

TEST(KeyMap, TextInputCodes) {
    EXPECT_EQ(text_code("a"), 'a');
    EXPECT_EQ(text_code("A"), 'A');
    EXPECT_EQ(text_code(" "), 32);
    EXPECT_EQ(text_code("~"), 126);
    EXPECT_EQ(text_code("\xc3\xa9"), 0xE9);  // e acute, Latin-1
    EXPECT_EQ(text_code("ab"), 0);           // two characters: not one key
    EXPECT_EQ(text_code("\xe2\x82\xac"), 0); // euro sign: no code
    EXPECT_EQ(text_code("\x7f"), 0);
    EXPECT_EQ(text_code(""), 0);
}

// Each SDL event sequence of one key press and the events it gives.
TEST(KeyMap, OnePressIsOneEvent) {
    struct step {
        bool down;  // key-down (sym, mod) or text input (text)
        int32_t sym;
        uint16_t mod;
        const char* text;
        int code;
        bool flush = false;  // the end of a batch of events instead (flush())
    };
    struct seqcase {
        const char* what;
        std::vector<step> steps;
    };
    const seqcase seqs[] = {
        {"letter: the text gives it", {{true, SDLK_x, NONE, nullptr, 0}, {false, 0, 0, "x", 'x'}}},
        {"Alt-X: the text it also makes is dropped",
         {{true, SDLK_x, AL, nullptr, 256 + 45}, {false, 0, 0, "x", 0}}},
        {"keypad digit: the press gives it, its text is dropped",
         {{true, SDLK_KP_4, NUM, nullptr, '4'}, {false, 0, 0, "4", 0}}},
        {"Alt-X then a letter: the letter still arrives",
         {{true, SDLK_x, AL, nullptr, 256 + 45}, {false, 0, 0, "x", 0},
          {true, SDLK_b, NONE, nullptr, 0}, {false, 0, 0, "b", 'b'}}},
        {"cursor key, then typed text without a press event",
         {{true, SDLK_LEFT, NONE, nullptr, 331}, {true, SDLK_a, SH, nullptr, 0}, {false, 0, 0, "A", 'A'}}},
        // Right Alt is AltGr on many layouts: the text decides.
        {"AltGr-Q typing @: the character", {{true, SDLK_q, RA, nullptr, 0}, {false, 0, 0, "@", '@'}}},
        {"AltGr-7 typing {: the character", {{true, SDLK_7, RA | NUM, nullptr, 0}, {false, 0, 0, "{", '{'}}},
        {"right Alt-X typing x: Alt-X", {{true, SDLK_x, RA, nullptr, 0}, {false, 0, 0, "x", 256 + 45}}},
        {"right Alt-X with Shift typing X: Alt-X",
         {{true, SDLK_x, RA | SH, nullptr, 0}, {false, 0, 0, "X", 256 + 45}}},
        {"AltGr-E typing a character without a code: Alt-E",
         {{true, SDLK_e, RA, nullptr, 0}, {false, 0, 0, "\xe2\x82\xac", 256 + 18}}},
        {"right Alt-X without text: Alt-X at the end of the batch",
         {{true, SDLK_x, RA, nullptr, 0}, {false, 0, 0, nullptr, 256 + 45, true}}},
        {"right Alt-X without text, then a letter",
         {{true, SDLK_x, RA, nullptr, 0}, {false, 0, 0, nullptr, 256 + 45, true},
          {true, SDLK_b, NONE, nullptr, 0}, {false, 0, 0, "b", 'b'}}},
    };
    for (const seqcase& s : seqs) {
        keyfilter f;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const step& st = s.steps[i];
            int got = st.flush ? f.flush() : st.down ? f.down(st.sym, st.mod) : f.text(st.text);
            EXPECT_EQ(got, st.code) << s.what << ", step " << i;
        }
    }
}

}  // namespace
