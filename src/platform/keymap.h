// Keys from SDL2 as the editor's event codes: characters as their codes,
// keys without a character as 256 + the PC keyboard's scan code.
//
// A key press goes through key_code(); a key that types a character it does
// not map (letters, digits, punctuation without Ctrl or Alt) returns 0 and
// its character arrives through the text-input event instead (text_code),
// so the keyboard layout and Shift/CapsLock are honoured.  A press that did
// give a code swallows the text input it causes (Alt-X, keypad digits), so
// one key is never two events.
#pragma once
#include <cstdint>

#include <SDL_keycode.h>

#include "platform/keycodes.h"

// sym is an SDL_Keycode, mod the SDL_Keymod state at the press.
// Returns the event code, or 0 when the key gives no code of its own.
int key_code(int32_t sym, uint16_t mod);
// The event code of a text-input string: its character when it is a single
// printable character of code 32..126 or 160..255 (Latin-1), else 0.
int text_code(const char* utf8);
// The event code of one notch of the mouse wheel: dy > 0 away from the
// user, dy < 0 towards; with Ctrl held the Ctrl codes (zoom).  0 for dy 0.
int wheel_code(int dy, uint16_t mod);

// One key press gives at most one event: the press's own code, or else the
// text it types.  Feed SDL's key-down and text-input events in order; each
// returns the event code to deliver (0 = none).
//
// A letter or digit pressed with the right Alt key alone is either Alt-X or,
// where the layout makes that key AltGr, a character of its third level
// ("@" for AltGr-Q on a German keyboard): SDL reports both as right Alt.  Such
// a press waits for its text: a character other than the key's own gives that
// character, else the press is Alt-X.  flush() gives a waiting press whose
// text never came; call it before each key-down and after each batch of
// events.
struct keyfilter {
    bool eat_text = false;  // the last press gave its own code
    int held = 0;           // Alt code of a right-Alt press waiting for its text
    int held_char = 0;      // that key's own character (lower case)
    int down(int32_t sym, uint16_t mod) {
        int c = key_code(sym, mod);
        eat_text = c != 0;
        const bool own = (sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9);
        if (c >= K_SCAN && own && (mod & KMOD_RALT) && !(mod & KMOD_LALT)) {
            held = c;
            held_char = int(sym);
            return 0;
        }
        return c;
    }
    int text(const char* utf8) {
        if (held) {
            int c = held, t = text_code(utf8);
            held = 0;
            eat_text = false;
            bool same = t == held_char || (held_char >= 'a' && t == held_char - 'a' + 'A');
            return t && !same ? t : c;
        }
        if (eat_text) {
            eat_text = false;
            return 0;
        }
        return text_code(utf8);
    }
    int flush() {
        int c = held;
        held = 0;
        return c;
    }
};
