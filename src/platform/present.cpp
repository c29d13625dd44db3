// SDL2 window and headless presenter; see present.h.
//
// The window shows the palette framebuffer through a 32-bit copy that is
// blitted, scaled by a whole factor, onto the window surface: no renderer,
// so it works on any X server (Xvfb included) without OpenGL.
#include "platform/present.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>

#include <dlfcn.h>

#include "platform/keymap.h"
#include "platform/pngout.h"
#include "platform/sdl_api.h"
#include "ui/g_grx.h"

namespace {

bool opened = false, headless = false;
int select_mode = -1;
SDL_Window* window = nullptr;
SDL_Surface* rgb = nullptr;  // 640 x 480 XRGB8888 copy of gr_fb
uint32_t last_show = 0;
// Input not yet taken, oldest first, without a bound: every key typed and
// every button press and release is kept, in the order it came.  An item
// is a key (key != 0) or the buttons and pointer just after a button
// changed.  A wheel notch is a key that carries the pointer's place (at).
struct inputitem {
    int key;
    bool left, right;
    int x, y;
    bool at = false;
};
std::deque<inputitem> queue;
keyfilter filter;            // one key press, one event
bool fed_mouse = false;      // a test has given mouse states
int mx = 0, my = 0;          // pointer on the 640 x 480 screen, as it is now
bool held[2] = {};           // buttons as they are now
inputitem shown{0, false, false, 0, 0};  // the mouse as last read by present_mouse
// A quit request: QUIT_ASK from the window (its close, the window system's
// quit), which the editor may still answer by staying; QUIT_FORCE from a
// signal or a window that is gone, which nobody can answer.
volatile std::sig_atomic_t quit_flag = 0;

void on_term(int) { quit_flag = QUIT_FORCE; }

void ask_quit() {
    if (quit_flag != QUIT_FORCE) quit_flag = QUIT_ASK;
}

void push_key(int c) {
    if (c) queue.push_back({c, false, false, 0, 0});
}

void push_buttons() { queue.push_back({0, held[0], held[1], mx, my}); }

// A key given with the pointer's place (a wheel notch): the mouse reads that
// place while it waits at the head of the queue.
void push_at(int c) {
    if (c) queue.push_back({c, held[0], held[1], mx, my, true});
}

// X errors end the run through its own exit path: a window destroyed by
// another client (the window manager's close is SDL_QUIT) would otherwise
// end the process from inside Xlib with status 1 and no banner.  Xlib is
// the one SDL loaded; nothing is done when SDL runs on another driver.
using xerrorhandler = int (*)(void*, void*);
bool x_failed = false;  // the X server refused a request: the window is gone
int on_xerror(void*, void*) {
    x_failed = true;
    quit_flag = QUIT_FORCE;
    return 0;
}
void catch_x_errors() {
    const char* drv = sdl.SDL_GetCurrentVideoDriver();
    if (!drv || std::strcmp(drv, "x11") != 0) return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return;
    auto set = reinterpret_cast<xerrorhandler (*)(xerrorhandler)>(dlsym(x11, "XSetErrorHandler"));
    if (set) set(on_xerror);
    dlclose(x11);  // only drops the reference taken here
}

void map_pointer(int wx, int wy) {
    if (!window) return;
    int ww, wh;
    sdl.SDL_GetWindowSize(window, &ww, &wh);
    window_to_screen(wx, wy, ww, wh, &mx, &my);
}

void pump() {
    if (!window) return;
    SDL_Event ev;
    while (sdl.SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT: ask_quit(); break;
        case SDL_KEYDOWN:
            push_key(filter.flush());
            push_key(filter.down(ev.key.keysym.sym, ev.key.keysym.mod));
            break;
        case SDL_TEXTINPUT: push_key(filter.text(ev.text.text)); break;
        case SDL_MOUSEMOTION: map_pointer(ev.motion.x, ev.motion.y); break;
        case SDL_MOUSEWHEEL: {
            int dy = ev.wheel.y;
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
            // One event per notch; a fling of many notches at once is cut
            // to ten, so a view is never thrown further than a whole width.
            const int code = wheel_code(dy, uint16_t(sdl.SDL_GetModState()));
            for (int i = 0; i < std::min(std::abs(dy), 10); ++i) push_at(code);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            map_pointer(ev.button.x, ev.button.y);
            int b = ev.button.button == SDL_BUTTON_LEFT ? 0 : ev.button.button == SDL_BUTTON_RIGHT ? 1 : -1;
            if (b < 0) break;
            held[b] = ev.type == SDL_MOUSEBUTTONDOWN;
            push_buttons();
            break;
        }
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                present_show(true);
            break;
        default: break;
        }
    }
    // A press's text comes in the same batch as the press itself.
    push_key(filter.flush());
}

}  // namespace

screenplace fit_screen(int ww, int wh) {
    int s = std::min(ww / FB_W, wh / FB_H);
    if (s < 1) s = 1;
    return {(ww - FB_W * s) / 2, (wh - FB_H * s) / 2, s};
}

void window_to_screen(int wx, int wy, int ww, int wh, int* x, int* y) {
    screenplace p = fit_screen(ww, wh);
    // Floor division, so the pixels left of the picture are not column 0.
    auto fdiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    int sx = fdiv(wx - p.x, p.scale), sy = fdiv(wy - p.y, p.scale);
    *x = std::clamp(sx, 0, FB_W - 1);
    *y = std::clamp(sy, 0, FB_H - 1);
}

void present_pump() { pump(); }

void present_select(int mode) { select_mode = mode; }
bool present_is_open() { return opened; }
bool present_headless() { return headless; }
bool present_quitting() { return quit_flag != 0; }
int present_quit_kind() { return quit_flag; }
void present_quit_dismiss() {
    if (quit_flag == QUIT_ASK) quit_flag = 0;
}

bool present_open(std::string& err) {
    if (opened) return true;
    if (select_mode >= 0) {
        headless = select_mode == 1;
    } else {
        const char* v = std::getenv("TAMRO_VIDEO");
        headless = v && std::strcmp(v, "headless") == 0;
    }
    if (!headless) {
        if (!sdl_load(err)) return false;
        // The program takes SIGTERM itself (below), the same in both modes.
        sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window surface is plain shared memory: no OpenGL (a software
        // GL on a bare X server costs threads and time at every update).
        sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
            err = sdl.SDL_GetError();
            return false;
        }
        // Without a display SDL falls back to drivers that show nothing: the
        // run would then wait for keys nobody can type.  Those count only
        // when SDL_VIDEODRIVER names them.
        const char* drv = sdl.SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (drv && (!asked || !*asked) &&
            (std::strcmp(drv, "offscreen") == 0 || std::strcmp(drv, "dummy") == 0)) {
            err = std::string("no display found (only SDL's \"") + drv + "\" driver, which shows nothing)";
            sdl.SDL_Quit();
            return false;
        }
        window = sdl.SDL_CreateWindow("Tamro", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, FB_W,
                                  FB_H, SDL_WINDOW_RESIZABLE);
        rgb = window ? sdl.SDL_CreateRGBSurfaceWithFormat(0, FB_W, FB_H, 32, SDL_PIXELFORMAT_XRGB8888)
                     : nullptr;
        if (!rgb) {
            err = sdl.SDL_GetError();
            if (window) sdl.SDL_DestroyWindow(window);
            window = nullptr;
            sdl.SDL_Quit();
            return false;
        }
        sdl.SDL_SetWindowMinimumSize(window, FB_W, FB_H);
        catch_x_errors();
        sdl.SDL_StartTextInput();
    }
    // Termination, hang-up (the terminal closed) and quit end the run through
    // its exit path, after the command under way has finished or stopped.
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigemptyset(&sa.sa_mask);
    for (int signo : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(signo, &sa, nullptr);
    opened = true;
    return true;
}

void present_show(bool force) {
    if (!window) return;
    uint32_t now = sdl.SDL_GetTicks();
    if (!force && now - last_show < 16) return;
    last_show = now;
    SDL_Surface* ws = sdl.SDL_GetWindowSurface(window);
    if (!ws) return;
    uint32_t pal[256];  // the whole palette, as g_rgb gives it for the scheme
    for (int i = 0; i < 256; ++i) pal[i] = g_rgb(i);
    sdl.SDL_LockSurface(rgb);
    for (int y = 0; y < FB_H; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rgb->pixels) + y * rgb->pitch);
        for (int x = 0; x < FB_W; ++x) row[x] = pal[gr_fb[y][x]];
    }
    sdl.SDL_UnlockSurface(rgb);
    screenplace p = fit_screen(ws->w, ws->h);
    SDL_Rect r{p.x, p.y, FB_W * p.scale, FB_H * p.scale};
    sdl.SDL_FillRect(ws, nullptr, sdl.SDL_MapRGB(ws->format, 0, 0, 0));
    sdl.SDL_UpperBlitScaled(rgb, nullptr, ws, &r);
    sdl.SDL_UpdateWindowSurface(window);
}

void present_idle() {
    if (window) sdl.SDL_Delay(5);
}

void present_close() {
    if (window && x_failed) {
        // Destroying what the server no longer has would only raise more
        // errors, after SDL has given Xlib its fatal handler back: the
        // process is ending, so the window is left to the server.
        window = nullptr;
        rgb = nullptr;
    }
    if (window) {
        sdl.SDL_FreeSurface(rgb);
        rgb = nullptr;
        sdl.SDL_DestroyWindow(window);
        window = nullptr;
        sdl.SDL_Quit();
    }
    opened = false;
}

int present_key() {
    if (quit_flag) return K_CTRL_C;
    pump();
    if (queue.empty() || !queue.front().key) return 0;
    int c = queue.front().key;
    queue.pop_front();
    return c;
}

void present_skip_mouse() {
    while (!queue.empty() && !queue.front().key) queue.pop_front();
}

void present_mouse(int* left, int* right, int* x, int* y) {
    pump();
    if (!queue.empty() && !queue.front().key) {
        shown = queue.front();  // the next change of the buttons, in order
        queue.pop_front();
    } else if (!queue.empty() && queue.front().at) {
        shown.x = queue.front().x;  // where the pointer was at the wheel's notch
        shown.y = queue.front().y;
    } else if (queue.empty()) {
        shown = {0, held[0], held[1], mx, my};
    }
    *left = shown.left;
    *right = shown.right;
    *x = shown.x;
    *y = shown.y;
}

void present_pointer(int on) {
    // The system pointer stays visible over the window; the framebuffer
    // never holds a pointer image, so nothing is drawn or hidden here.
    (void)on;
}

void present_feed_key(int code) { push_key(code); }

void present_feed_at(int code, int x, int y) {
    fed_mouse = true;
    mx = x;
    my = y;
    push_at(code);
}

void present_feed_quit(int kind) {
    if (kind == QUIT_FORCE) quit_flag = QUIT_FORCE;
    else ask_quit();
}

void present_feed_mouse(int left, int right, int x, int y) {
    fed_mouse = true;
    mx = x;
    my = y;
    if (held[0] != bool(left) || held[1] != bool(right)) {
        held[0] = left;
        held[1] = right;
        push_buttons();
    }
}

bool present_has_mouse() { return window || fed_mouse; }

void present_reset_input() {
    queue.clear();
    filter = keyfilter{};
    fed_mouse = false;
    quit_flag = 0;
    held[0] = held[1] = false;
    shown = {0, false, false, 0, 0};
    mx = my = 0;
}
