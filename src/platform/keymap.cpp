// SDL2 key presses to event codes; see keymap.h.
#include "platform/keymap.h"

#include "platform/keycodes.h"

#include <SDL.h>

#include "platform/keycodes.h"

namespace {

// Scan codes of the PC keyboard for keys without a character, in four
// columns: plain, with Shift, with Ctrl, with Alt (0 = no code).
struct keyrow {
    int32_t sym;
    int plain, shift, ctrl, alt;
};

constexpr keyrow keys[] = {
    {SDLK_F1, 59, 84, 94, 104},   {SDLK_F2, 60, 85, 95, 105},
    {SDLK_F3, 61, 86, 96, 106},   {SDLK_F4, 62, 87, 97, 107},
    {SDLK_F5, 63, 88, 98, 108},   {SDLK_F6, 64, 89, 99, 109},
    {SDLK_F7, 65, 90, 100, 110},  {SDLK_F8, 66, 91, 101, 111},
    {SDLK_F9, 67, 92, 102, 112},  {SDLK_F10, 68, 93, 103, 113},
    {SDLK_F11, 133, 135, 137, 139}, {SDLK_F12, 134, 136, 138, 140},
    {SDLK_HOME, 71, 71, 119, 151}, {SDLK_UP, 72, 72, 141, 152},
    {SDLK_PAGEUP, 73, 73, 132, 153}, {SDLK_LEFT, 75, 75, 115, 155},
    {SDLK_RIGHT, 77, 77, 116, 157}, {SDLK_END, 79, 79, 117, 159},
    {SDLK_DOWN, 80, 80, 145, 160}, {SDLK_PAGEDOWN, 81, 81, 118, 161},
    {SDLK_INSERT, 82, 82, 146, 162}, {SDLK_DELETE, 83, 83, 147, 163},
};

// The keypad's digit keys double as cursor keys: the key each one is when
// it does not type its digit.
struct padrow {
    int32_t sym;
    char digit;
    int32_t nav;  // the grey key it acts as, 0 = none
};

constexpr padrow pad[] = {
    {SDLK_KP_0, '0', SDLK_INSERT}, {SDLK_KP_1, '1', SDLK_END},
    {SDLK_KP_2, '2', SDLK_DOWN},   {SDLK_KP_3, '3', SDLK_PAGEDOWN},
    {SDLK_KP_4, '4', SDLK_LEFT},   {SDLK_KP_5, '5', 0},
    {SDLK_KP_6, '6', SDLK_RIGHT},  {SDLK_KP_7, '7', SDLK_HOME},
    {SDLK_KP_8, '8', SDLK_UP},     {SDLK_KP_9, '9', SDLK_PAGEUP},
    {SDLK_KP_PERIOD, '.', SDLK_DELETE},
};

// Scan codes of the letter keys a..z, for Alt-letter.
constexpr int letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

int grey_key(int32_t sym, bool shift, bool ctrl, bool alt) {
    for (const keyrow& k : keys) {
        if (k.sym != sym) continue;
        int s = alt ? k.alt : ctrl ? k.ctrl : shift ? k.shift : k.plain;
        return s ? K_SCAN + s : 0;
    }
    return -1;  // not a key of the table
}

}  // namespace

int key_code(int32_t sym, uint16_t mod) {
    const bool shift = mod & KMOD_SHIFT;
    const bool ctrl = mod & KMOD_CTRL;
    const bool alt = mod & KMOD_ALT;
    const bool num = mod & KMOD_NUM;
    // AltGr (a layout's third level) types characters such as @ or \:
    // those come as text, not as Alt combinations.
    if ((mod & KMOD_MODE) && sym >= 32 && sym < 127) return 0;

    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return ctrl ? K_CTRL_ENTER : K_ENTER;
    case SDLK_ESCAPE: return K_ESC;
    case SDLK_TAB: return shift ? K_SHIFT_TAB : K_TAB;
    case SDLK_BACKSPACE: return ctrl ? K_CTRL_BACKSPACE : K_BACKSPACE;
    case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_MULTIPLY: return '*';
    case SDLK_KP_MINUS: return '-';
    case SDLK_KP_PLUS: return '+';
    default: break;
    }

    for (const padrow& p : pad) {
        if (p.sym != sym) continue;
        // A PC keypad types its digit when exactly one of NumLock and
        // Shift is on; otherwise it is the cursor key (Shift then unused).
        if (num != shift) return p.digit;
        if (!p.nav) return 0;
        return grey_key(p.nav, false, ctrl, alt);
    }

    int g = grey_key(sym, shift, ctrl, alt);
    if (g >= 0) return g;

    if (sym >= SDLK_a && sym <= SDLK_z) {
        if (alt) return K_SCAN + letter_scan[sym - SDLK_a];
        // Ctrl-Shift-Z is the other usual redo key; the PC keyboard gives it
        // Ctrl-Z's code, so it is delivered as Ctrl-Y.
        if (ctrl && shift && sym == SDLK_z) return K_CTRL_Y;
        if (ctrl) return sym - SDLK_a + 1;
        return 0;
    }
    if (sym >= SDLK_0 && sym <= SDLK_9 && alt && !ctrl)
        return sym == SDLK_0 ? K_ALT_0 : K_ALT_1 + (sym - SDLK_1);
    return 0;
}

int text_code(const char* t) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(t);
    if (!s || !s[0]) return 0;
    if (s[0] < 0x80) return (s[1] == 0 && s[0] >= 32 && s[0] <= 126) ? s[0] : 0;
    // Two-byte UTF-8 sequence of a Latin-1 character.
    if ((s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80 && s[2] == 0) {
        int c = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        return (c >= 160 && c <= 255) ? c : 0;
    }
    return 0;
}

int wheel_code(int dy, uint16_t mod) {
    if (dy == 0) return 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    if (dy > 0) return ctrl ? K_CTRL_WHEEL_UP : K_WHEEL_UP;
    return ctrl ? K_CTRL_WHEEL_DOWN : K_WHEEL_DOWN;
}
