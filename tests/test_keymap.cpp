// SDL key presses to event codes, without a window.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/keycodes.h"
#include "platform/keymap.h"

namespace {

// Checks how SDL key symbols, modifier bits and typed text become the editor's event codes, where
// 0 means that no event results. One table of presses serves two tests: the first runs it through
// key_code, the second makes sure that the names usable in scripts are covered by it, so a new key
// name needs a row here too. Text goes through text_code, and the last test feeds mixed sequences
// to keyfilter, which joins both sources so that one press gives one event.
struct keycase {
    const char* what;
    int32_t sym;
    uint16_t mod;
    int code;
};

// Shift, Ctrl and Alt stand for the left-hand keys, and right Alt is kept apart because it may act
// as AltGr. These must be compile-time constants: CT | SH has type int, and only a constant that
// fits may be narrowed to uint16_t inside the braces of the table.
constexpr uint16_t NONE = KMOD_NONE, SH = KMOD_LSHIFT, CT = KMOD_LCTRL, AL = KMOD_LALT, RA = KMOD_RALT,
                   NUM = KMOD_NUM;

// Ctrl wins over Shift, so Ctrl-Shift-A is still Ctrl-A, with Ctrl-Shift-Z as the exception. Shift
// changes Tab and F1 but not the cursor keys. Alt with a letter gives K_SCAN plus a scan code, so
// Alt-X is 256 + 45 = 301. A row with code 0 is either a key that does nothing or one whose
// character arrives as text input.
const keycase cases[] = {
    {"Enter", SDLK_RETURN, NONE, K_ENTER},
    {"Ctrl-Enter", SDLK_RETURN, CT, K_CTRL_ENTER},
    {"keypad Enter", SDLK_KP_ENTER, NUM, K_ENTER},
    {"Esc", SDLK_ESCAPE, NONE, K_ESC},
    {"Tab", SDLK_TAB, NONE, K_TAB},
    {"Shift-Tab", SDLK_TAB, SH, K_SHIFT_TAB},
    {"Backspace", SDLK_BACKSPACE, NONE, K_BACKSPACE},
    {"Ctrl-Backspace", SDLK_BACKSPACE, CT, K_CTRL_BACKSPACE},
    {"F1", SDLK_F1, NONE, K_F1},
    {"F6", SDLK_F6, NONE, K_F6},
    {"F10", SDLK_F10, NONE, K_F10},
    {"F2", SDLK_F2, NONE, K_F2},
    {"F3", SDLK_F3, NONE, K_F3},
    {"F4", SDLK_F4, NONE, K_F4},
    {"F5", SDLK_F5, NONE, K_F5},
    {"F7", SDLK_F7, NONE, K_F7},
    {"F8", SDLK_F8, NONE, K_F8},
    {"F9", SDLK_F9, NONE, K_F9},
    {"F11", SDLK_F11, NONE, K_F11},
    {"F12", SDLK_F12, NONE, K_F12},
    {"Ctrl-F1", SDLK_F1, CT, K_CTRL_F1},
    {"Alt-F1", SDLK_F1, AL, K_ALT_F1},
    {"Shift-F1", SDLK_F1, SH, K_SHIFT_F1},
    {"Home", SDLK_HOME, NONE, K_HOME},
    {"Up", SDLK_UP, NONE, K_UP},
    {"PgUp", SDLK_PAGEUP, NONE, K_PGUP},
    {"Left", SDLK_LEFT, NONE, K_LEFT},
    {"Shift-Left (grey)", SDLK_LEFT, SH, K_LEFT},
    {"Right", SDLK_RIGHT, NONE, K_RIGHT},
    {"End", SDLK_END, NONE, K_END},
    {"Down", SDLK_DOWN, NONE, K_DOWN},
    {"PgDn", SDLK_PAGEDOWN, NONE, K_PGDN},
    {"Ins", SDLK_INSERT, NONE, K_INS},
    {"Del", SDLK_DELETE, NONE, K_DEL},
    {"Ctrl-Left", SDLK_LEFT, CT, K_CTRL_LEFT},
    {"Ctrl-Right", SDLK_RIGHT, CT, K_CTRL_RIGHT},
    {"Ctrl-End", SDLK_END, CT, K_CTRL_END},
    {"Ctrl-Home", SDLK_HOME, CT, K_CTRL_HOME},
    {"Ctrl-Up", SDLK_UP, CT, K_CTRL_UP},
    {"Ctrl-Down", SDLK_DOWN, CT, K_CTRL_DOWN},
    {"Ctrl-PgUp", SDLK_PAGEUP, CT, K_CTRL_PGUP},
    {"Ctrl-PgDn", SDLK_PAGEDOWN, CT, K_CTRL_PGDN},
    {"Ctrl-Ins", SDLK_INSERT, CT, K_CTRL_INS},
    {"Ctrl-Del", SDLK_DELETE, CT, K_CTRL_DEL},
    {"Ctrl-A", SDLK_a, CT, K_CTRL_A},
    {"Ctrl-C", SDLK_c, CT, K_CTRL_C},
    {"Ctrl-U", SDLK_u, CT, K_CTRL_U},
    {"Ctrl-A with Shift", SDLK_a, CT | SH, K_CTRL_A},
    {"Ctrl-Z (undo)", SDLK_z, CT, K_CTRL_Z},
    {"Ctrl-Y (redo)", SDLK_y, CT, K_CTRL_Y},
    {"Ctrl-Shift-Z: redo, as Ctrl-Y", SDLK_z, CT | SH, K_CTRL_Y},
    {"Alt-X", SDLK_x, AL, K_SCAN + 45},
    {"Alt-F", SDLK_f, AL, K_SCAN + 33},
    {"Alt-1", SDLK_1, AL, K_ALT_1},
    {"Alt-0", SDLK_0, AL, K_ALT_0},
    {"plain letter: from text input", SDLK_a, NONE, 0},
    {"shifted letter: from text input", SDLK_a, SH, 0},
    {"digit: from text input", SDLK_5, NONE, 0},
    // The keypad: a digit when exactly one of NumLock and Shift is on.
    {"keypad 4, NumLock off", SDLK_KP_4, NONE, K_LEFT},
    {"keypad 4, NumLock on", SDLK_KP_4, NUM, '4'},
    {"keypad Shift-4, NumLock off", SDLK_KP_4, SH, '4'},
    {"keypad Shift-4, NumLock on", SDLK_KP_4, NUM | SH, K_LEFT},
    {"keypad Shift-6, NumLock off", SDLK_KP_6, SH, '6'},
    {"keypad Shift-0, NumLock off", SDLK_KP_0, SH, '0'},
    {"keypad 0, NumLock off", SDLK_KP_0, NONE, K_INS},
    {"keypad 7, NumLock off", SDLK_KP_7, NONE, K_HOME},
    {"keypad 1, NumLock off", SDLK_KP_1, NONE, K_END},
    {"keypad 8", SDLK_KP_8, NONE, K_UP},
    {"keypad 2", SDLK_KP_2, NONE, K_DOWN},
    {"keypad 9", SDLK_KP_9, NONE, K_PGUP},
    {"keypad 3", SDLK_KP_3, NONE, K_PGDN},
    {"keypad . as Del", SDLK_KP_PERIOD, NONE, K_DEL},
    {"keypad . with NumLock", SDLK_KP_PERIOD, NUM, '.'},
    {"keypad Ctrl-4, NumLock off", SDLK_KP_4, CT, K_CTRL_LEFT},
    {"keypad 5, NumLock off: nothing", SDLK_KP_5, NONE, 0},
    {"keypad +", SDLK_KP_PLUS, NONE, '+'},
    {"AltGr-Q (as @ on some layouts): from text input", SDLK_q, KMOD_MODE, 0},
    {"AltGr with Ctrl and Alt as well: still text", SDLK_q, KMOD_MODE | CT | AL, 0},
    {"AltGr does not hide the cursor keys", SDLK_LEFT, KMOD_MODE, K_LEFT},
};

TEST(KeyMap, PressesGiveTheirCodes) {
    for (const keycase& c : cases) EXPECT_EQ(key_code(c.sym, c.mod), c.code) << c.what;
}

// Every key an event script can name is a key of the keyboard: some press
// of the table above gives its code (Space comes as typed text).
TEST(KeyMap, EveryScriptKeyNameIsAPress) {
    // The match is by code alone; the label of a row plays no part.
    for (const keyname& k : key_names) {
        if (k.code >= K_MOUSE_MOVE) continue;  // the wheel and buttons are not keys
        bool pressed = false;
        for (const keycase& c : cases) pressed = pressed || c.code == k.code;
        // Replaces the result of the search, because the space bar has no row in the table.
        if (k.code == K_SPACE) pressed = text_code(" ") == K_SPACE;
        EXPECT_TRUE(pressed) << k.name << " (" << k.code << ") is given by no press of the table";
    }
}

TEST(KeyMap, TextInputCodes) {
    EXPECT_EQ(text_code("a"), 'a');
    EXPECT_EQ(text_code("A"), 'A');
    EXPECT_EQ(text_code(" "), 32);
    EXPECT_EQ(text_code("~"), 126);
    // The two UTF-8 bytes decode to one character: 3 * 64 + 41 = 233, which is 0xE9 and still fits
    // in one byte. The euro sign below decodes to 0x20AC, beyond that range, and gives 0.
    EXPECT_EQ(text_code("\xc3\xa9"), 0xE9);  // e acute, Latin-1
    EXPECT_EQ(text_code("ab"), 0);           // two characters: not one key
    EXPECT_EQ(text_code("\xe2\x82\xac"), 0); // euro sign: no code
    EXPECT_EQ(text_code("\x7f"), 0);
    EXPECT_EQ(text_code(""), 0);
}

// Each SDL event sequence of one key press and the events it gives.
TEST(KeyMap, OnePressIsOneEvent) {
    // One call on the filter and the code it must return. flush is tested before down, so a flush
    // row may leave down at false and text at null.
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
    // Two rules meet here. A press that already gave an event causes the text that follows it to
    // be dropped, but a later press ends that, or the letter after a cursor key would be lost.
    // With right Alt the press gives 0 and waits: text that is another character wins, as @ from
    // the Q key, while the key's own letter, a character without a code, or no text before flush()
    // gives the Alt code.
    const seqcase seqs[] = {
        {"letter: the text gives it", {{true, SDLK_x, NONE, nullptr, 0}, {false, 0, 0, "x", 'x'}}},
        {"Alt-X: the text it also makes is dropped",
         {{true, SDLK_x, AL, nullptr, K_SCAN + 45}, {false, 0, 0, "x", 0}}},
        {"keypad digit: the press gives it, its text is dropped",
         {{true, SDLK_KP_4, NUM, nullptr, '4'}, {false, 0, 0, "4", 0}}},
        {"Alt-X then a letter: the letter still arrives",
         {{true, SDLK_x, AL, nullptr, K_SCAN + 45}, {false, 0, 0, "x", 0},
          {true, SDLK_b, NONE, nullptr, 0}, {false, 0, 0, "b", 'b'}}},
        {"cursor key, then typed text without a press event",
         {{true, SDLK_LEFT, NONE, nullptr, K_LEFT}, {true, SDLK_a, SH, nullptr, 0}, {false, 0, 0, "A", 'A'}}},
        // Right Alt is AltGr on many layouts: the text decides.
        {"AltGr-Q typing @: the character", {{true, SDLK_q, RA, nullptr, 0}, {false, 0, 0, "@", '@'}}},
        {"AltGr-7 typing {: the character", {{true, SDLK_7, RA | NUM, nullptr, 0}, {false, 0, 0, "{", '{'}}},
        {"right Alt-X typing x: Alt-X", {{true, SDLK_x, RA, nullptr, 0}, {false, 0, 0, "x", K_SCAN + 45}}},
        {"right Alt-X with Shift typing X: Alt-X",
         {{true, SDLK_x, RA | SH, nullptr, 0}, {false, 0, 0, "X", K_SCAN + 45}}},
        {"AltGr-E typing a character without a code: Alt-E",
         {{true, SDLK_e, RA, nullptr, 0}, {false, 0, 0, "\xe2\x82\xac", K_SCAN + 18}}},
        {"right Alt-X without text: Alt-X at the end of the batch",
         {{true, SDLK_x, RA, nullptr, 0}, {false, 0, 0, nullptr, K_SCAN + 45, true}}},
        {"right Alt-X without text, then a letter",
         {{true, SDLK_x, RA, nullptr, 0}, {false, 0, 0, nullptr, K_SCAN + 45, true},
          {true, SDLK_b, NONE, nullptr, 0}, {false, 0, 0, "b", 'b'}}},
    };
    for (const seqcase& s : seqs) {
        // The filter remembers the last press between calls, so each sequence gets a new one while
        // its steps share it.
        keyfilter f;
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const step& st = s.steps[i];
            // The null texts in the table never reach text(), as those rows are presses or
            // flushes.
            int got = st.flush ? f.flush() : st.down ? f.down(st.sym, st.mod) : f.text(st.text);
            EXPECT_EQ(got, st.code) << s.what << ", step " << i;
        }
    }
}

}  // namespace
