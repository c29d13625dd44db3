// How the framebuffer reaches a person, and where real keys and mouse come
// from: an SDL2 window (the default) or nothing at all (TAMRO_VIDEO=headless).
// Only the graphics layer (ui/g_grx.cpp) calls these.
#pragma once
#include <string>

// Opens the presenter once; later calls do nothing and return true.
// The window is resizable; the 640 x 480 screen is scaled by the largest
// whole factor that fits, centred, aspect kept.  False with a reason in err
// when no window can be opened.  Also turns SIGTERM into a quit request.
bool present_open(std::string& err);
bool present_is_open();
// True when the run has no window (chosen at the first present_open).
bool present_headless();
// Headless chosen by the program instead of the environment: 1 forces
// headless, 0 forces a window, -1 (the default) reads TAMRO_VIDEO.
void present_select(int mode);
// Shows the framebuffer in the window.  Unless force, at most once every
// 16 ms, so polling loops cost little.
void present_show(bool force);
void present_close();
// Sleeps a few milliseconds: a wait for a person must not spin.
void present_idle();

// Where the screen sits in a window of ww x wh pixels: the largest whole
// scale (at least 1) that fits, centred.
struct screenplace {
    int x, y, scale;
};
screenplace fit_screen(int ww, int wh);
// A window pixel as a screen pixel (clamped onto the screen).
void window_to_screen(int wx, int wy, int ww, int wh, int* x, int* y);

// Real input, read only after present_open.  present_key takes the next
// key code typed (0 if none); after a quit request (window closed, SIGTERM)
// it gives 3 (Ctrl-C) at every call, so the program leaves by its own exit
// path.  present_mouse gives the buttons (1 = down, or pressed since the
// last call, so a quick click between two polls is still seen) and the
// pointer position on the 640 x 480 screen.
int present_key();
void present_mouse(int* left, int* right, int* x, int* y);
// Keys and button changes wait in one queue in the order they came, none
// dropped; present_key gives 0 while a button change is next (the mouse is
// read first, as the PC's poll does).  present_skip_mouse drops the button
// changes at the head of the queue, for polls that do not read the mouse.
void present_skip_mouse();
void present_pointer(int on);
// Reads the window's pending events (keys typed are queued), so the window
// stays responsive while the script drives the program.
void present_pump();
// True once a quit has been requested.
bool present_quitting();
// What kind of quit request is pending: 0 none, QUIT_ASK (the window was
// closed: the editor may ask and stay), QUIT_FORCE (SIGTERM, SIGHUP, SIGQUIT,
// the window destroyed: the run ends).
enum : int { QUIT_ASK = 1, QUIT_FORCE = 2 };
int present_quit_kind();
// Forgets a QUIT_ASK request (the user chose to stay); a forced one stays.
void present_quit_dismiss();
// True when present_mouse reads a real (or test-fed) mouse.
bool present_has_mouse();
// Test input without a window: a key as if typed, and the mouse's buttons
// and position (a change of the buttons is queued like a real one).
void present_feed_key(int code);
// A wheel notch (its event code) with the pointer at (x, y).
void present_feed_at(int code, int x, int y);
void present_feed_mouse(int left, int right, int x, int y);
// A quit request as the window (QUIT_ASK) or a termination signal
// (QUIT_FORCE) makes it.
void present_feed_quit(int kind);
// Drops queued keys, button latches and a quit request (test reset).
void present_reset_input();
