// The editor's event codes, in one place.
//
// An event is an int: 1..255 a character (Ctrl-letter 1..26, Enter 13,
// Esc 27, Latin-1 text), 256 + the PC keyboard's scan code for a key without
// a character, and 512 upwards for the mouse.  Every table, comparison and
// test names the code it means; the event-script reader takes its key names
// from key_names below, so a key added here is known to scripts too.
#pragma once
#include <string_view>

enum keycode : int {
    K_NONE = 0,
    K_CTRL_A = 1,
    K_CTRL_B = 2,
    K_CTRL_C = 3,
    K_CTRL_D = 4,
    K_CTRL_E = 5,
    K_CTRL_F = 6,
    K_BACKSPACE = 8,
    K_TAB = 9,
    K_CTRL_ENTER = 10,
    K_CTRL_K = 11,
    K_CTRL_L = 12,
    K_ENTER = 13,
    K_CTRL_U = 21,
    K_CTRL_Y = 25,
    K_CTRL_Z = 26,
    K_ESC = 27,
    K_SPACE = 32,
    K_CTRL_BACKSPACE = 127,

    K_SCAN = 256,  // 256 + scan code: keys without a character
    K_SHIFT_TAB = K_SCAN + 15,
    K_F1 = K_SCAN + 59,
    K_F2 = K_SCAN + 60,
    K_F3 = K_SCAN + 61,
    K_F4 = K_SCAN + 62,
    K_F5 = K_SCAN + 63,
    K_F6 = K_SCAN + 64,
    K_F7 = K_SCAN + 65,
    K_F8 = K_SCAN + 66,
    K_F9 = K_SCAN + 67,
    K_F10 = K_SCAN + 68,
    K_HOME = K_SCAN + 71,
    K_UP = K_SCAN + 72,
    K_PGUP = K_SCAN + 73,
    K_LEFT = K_SCAN + 75,
    K_RIGHT = K_SCAN + 77,
    K_END = K_SCAN + 79,
    K_DOWN = K_SCAN + 80,
    K_PGDN = K_SCAN + 81,
    K_INS = K_SCAN + 82,
    K_DEL = K_SCAN + 83,
    K_SHIFT_F1 = K_SCAN + 84,
    K_CTRL_F1 = K_SCAN + 94,
    K_ALT_F1 = K_SCAN + 104,
    K_CTRL_LEFT = K_SCAN + 115,
    K_CTRL_RIGHT = K_SCAN + 116,
    K_CTRL_END = K_SCAN + 117,
    K_CTRL_PGDN = K_SCAN + 118,
    K_CTRL_HOME = K_SCAN + 119,
    K_ALT_1 = K_SCAN + 120,
    K_ALT_0 = K_SCAN + 129,
    K_CTRL_PGUP = K_SCAN + 132,
    K_F11 = K_SCAN + 133,
    K_F12 = K_SCAN + 134,
    K_CTRL_UP = K_SCAN + 141,
    K_CTRL_DOWN = K_SCAN + 145,
    K_CTRL_INS = K_SCAN + 146,
    K_CTRL_DEL = K_SCAN + 147,

    // The mouse: the pointer's position comes with the event (g_grx).
    K_MOUSE_MOVE = 512,
    K_LCLICK = 513,          // left button released
    K_RCLICK = 514,          // right button released
    K_LPRESS = 515,          // left button pressed
    K_WHEEL_UP = 516,        // wheel away from the user
    K_WHEEL_DOWN = 517,      // wheel towards the user
    K_CTRL_WHEEL_UP = 518,   // the same with Ctrl held
    K_CTRL_WHEEL_DOWN = 519,
    K_EVENT_LIMIT = 1024     // every code is below this
};

// Ctrl with a letter: the letter's place in the alphabet.
constexpr int k_ctrl(char letter) {
    return (letter >= 'a' && letter <= 'z') ? letter - 'a' + 1
         : (letter >= 'A' && letter <= 'Z') ? letter - 'A' + 1 : 0;
}

// The names of keys in event scripts (TAMRO_EVENTS) and in the tests.
// A single character stands for itself and "C-x" for Ctrl-x; these are the
// keys that need a name.
struct keyname {
    std::string_view name;
    int code;
};
inline constexpr keyname key_names[] = {
    {"Enter", K_ENTER},     {"Esc", K_ESC},         {"Tab", K_TAB},
    {"S-Tab", K_SHIFT_TAB}, {"Space", K_SPACE},     {"Backspace", K_BACKSPACE},
    {"C-Backspace", K_CTRL_BACKSPACE},              {"C-Enter", K_CTRL_ENTER},
    {"Up", K_UP},           {"Down", K_DOWN},       {"Left", K_LEFT},
    {"Right", K_RIGHT},     {"Home", K_HOME},       {"End", K_END},
    {"PgUp", K_PGUP},       {"PgDn", K_PGDN},       {"Ins", K_INS},
    {"Del", K_DEL},         {"F1", K_F1},           {"F2", K_F2},
    {"F3", K_F3},           {"F4", K_F4},           {"F5", K_F5},
    {"F6", K_F6},           {"F7", K_F7},           {"F8", K_F8},
    {"F9", K_F9},           {"F10", K_F10},         {"F11", K_F11},
    {"F12", K_F12},         {"C-Left", K_CTRL_LEFT}, {"C-Right", K_CTRL_RIGHT},
    {"C-Home", K_CTRL_HOME}, {"C-End", K_CTRL_END}, {"C-Up", K_CTRL_UP},
    {"C-Down", K_CTRL_DOWN}, {"C-PgUp", K_CTRL_PGUP}, {"C-PgDn", K_CTRL_PGDN},
    {"WheelUp", K_WHEEL_UP}, {"WheelDown", K_WHEEL_DOWN},
    {"C-WheelUp", K_CTRL_WHEEL_UP}, {"C-WheelDown", K_CTRL_WHEEL_DOWN},
};

// The code of a key name of the table, or 0.
constexpr int key_by_name(std::string_view name) {
    for (const keyname& k : key_names)
        if (k.name == name) return k.code;
    return 0;
}
// The name of a code of the table, or an empty view.
constexpr std::string_view name_of_key(int code) {
    for (const keyname& k : key_names)
        if (k.code == code) return k.name;
    return {};
}
