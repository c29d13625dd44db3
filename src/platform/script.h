// Scripted input: TAMRO_EVENTS=FILE drives the editor as a person at the
// keyboard would.  One item a line; blank lines and lines starting with '#'
// are skipped:
//   a single character      that key (case kept)
//   Enter Esc Tab S-Tab Space Backspace C-Backspace C-Enter Up Down Left
//   Right Home End PgUp PgDn Ins Del F1..F12 C-Left C-Right C-Home C-End
//   C-Up C-Down C-PgUp C-PgDn WheelUp WheelDown C-WheelUp C-WheelDown
//   C-a..C-z                the named key
//   text STRING             each character of STRING (blanks kept)
//   key N                   the raw event code N (1..1023, platform/keycodes.h)
//   click X Y / rclick X Y  left / right button released at pixel (X, Y)
//   move X Y                the pointer moved to (X, Y) (an event only while
//                           movement reporting is on)
//   press X Y               left button pressed at (X, Y) (an event only where
//                           a drag may start; its release is `click X Y`)
//   wheel up X Y / wheel down X Y      one notch of the wheel at (X, Y)
//   C-wheel up X Y / C-wheel down X Y  the same with Ctrl held
//   wait N                  N polls pass with no event
//   shot FILE               the screen as a 640 x 480 PNG file
//   state                   log_state(): the tables into the log
//
// A script event is handed over when the program waits for input
// (getevent), so menus and prompts draw first; a plain poll (chkevent)
// takes one only right after a `wait` line, or once 10000 plain polls have
// passed with it ready, so no polling loop is stuck.  `shot` and `state` run
// at the next wait (or after the same 10000 plain polls).
//
// Relative names (TAMRO_EVENTS itself, screenshot files) are taken from the
// directory the program started in.
// The file is read lazily at the first poll (or by script_init); the whole
// file is checked before anything runs: an unreadable line is reported on
// standard error with its number and the run ends with status 2.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct scriptitem {
    enum kind_t { KEY, CLICK, RCLICK, MOVE, AT, WAIT, SHOT, STATE } kind;
    long a = 0, b = 0;  // key code, or X and Y, or the wait count
    std::string file;   // for SHOT
    int line = 0;       // line number in the script
    int code = 0;       // for AT: the event given at X, Y (press, wheel)
};

// Parses script text.  Returns 0 and the items, or the number of the first
// line that cannot be read (with the reason in err).
int script_parse(std::string_view text, std::vector<scriptitem>& items, std::string& err);

// Reads TAMRO_EVENTS once, if set (exits with status 2 on a bad script).
void script_init();
// Replaces the script by text (tests).  0 on success, else the bad line's
// number (the script is then left empty).
int script_text(std::string_view text, std::string* err = nullptr);
// Appends one event: a key code, or a mouse event (K_LCLICK, K_RCLICK,
// K_MOUSE_MOVE, K_LPRESS, a wheel code) at (x, y).
void script_push(int code, int x = 0, int y = 0);
// Items not yet used.
bool script_pending();
// True when a script (file or text) was given in this run.
bool script_given();

// What happens when the program waits for input, the script is used up and
// there is no keyboard (headless run, or the screen not yet open): the
// handler returns an event to deliver, or does not return (the default
// handler ends the run through leave(0)).  nullptr restores the default.
using script_end_fn = int (*)();
void script_on_end(script_end_fn fn);
int script_end();

// One poll of the script.  Returns the event code to deliver (>0), with the
// pointer position in x, y for mouse events (has_pos set); 0 when nothing is
// due at this poll; -1 when no items are left.
int script_poll(bool waiting, int* x, int* y, bool* has_pos);

// Forgets the script, the hook and all counters (test reset).
void script_reset();
