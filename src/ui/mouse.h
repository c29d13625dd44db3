// Menus, the toolbar and the mouse actions in the signal windows.
#pragma once
#include <array>

// The toolbar's buttons, left to right: zoom in, zoom out, pan left, pan
// right, replay, scroll mode; in scroll mode page back, page forward,
// replay, leave scroll mode.  reset_mouse() puts the operations back.
using toolfn = void (*)();
constexpr int NT = 6, NT_SM = 4;
extern std::array<toolfn, NT> tool;
extern std::array<toolfn, NT_SM> tool_sm;

int menu(const char* title, const char* const* items);
void toolbar();
void chk_toolbar(int x, int y);
void chk_toolbar_sm(int x, int y);
int inwind(int x, int y, int w);
int mouse_aw();
void mouse_left();
void mouse_right();
// The left button pressed (K_LPRESS) in the command loop: follows the drag
// until the release.  Over the active window's waveform a drag of a few
// pixels or more selects the frames between press and release (sel_set);
// a shorter one is a click (mouse_left).  Esc gives the drag up.
void mouse_press();
// A notch of the wheel (its event code): pans the active view, or with
// Ctrl zooms it around the frame under the pointer.
void mouse_wheel(int code);
void mouse_init();
void reset_mouse();
