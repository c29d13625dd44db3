// SDL2 window and headless presenter; see present.h.
//
// The window shows the palette framebuffer through a 32-bit copy that is
// blitted, scaled by a whole factor, onto the window surface: no renderer,
// so it works on any X server (Xvfb included) without OpenGL.
#include "platform/present.h"

#include <SDL.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/keymap.h"
#include "platform/pngout.h"
#include "ui/g_grx.h"

namespace {

bool opened = false, headless = false;
int select_mode = -1;
SDL_Window* window = nullptr;
SDL_Surface* rgb = nullptr;  // 640 x 480 XRGB8888 copy of gr_fb
uint32_t last_show = 0;
std::deque<int> keys;        // typed keys not yet taken, oldest first
constexpr size_t MAX_KEYS = 64;
keyfilter filter;            // one key press, one event
bool fed_mouse = false;      // a test has given mouse states
int mx = 0, my = 0;          // pointer on the 640 x 480 screen
bool held[2] = {}, latch[2] = {};
volatile std::sig_atomic_t quit_flag = 0;

void on_term(int) { quit_flag = 1; }

void push_key(int c) {
    if (c && keys.size() < MAX_KEYS) keys.push_back(c);
}

void map_pointer(int wx, int wy) {
    if (!window) return;
    int ww, wh;
    SDL_GetWindowSize(window, &ww, &wh);
    window_to_screen(wx, wy, ww, wh, &mx, &my);
}

void pump() {
    if (!window) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT: quit_flag = 1; break;
        case SDL_KEYDOWN:
            push_key(filter.flush());
            push_key(filter.down(ev.key.keysym.sym, ev.key.keysym.mod));
            break;
        case SDL_TEXTINPUT: push_key(filter.text(ev.text.text)); break;
        case SDL_MOUSEMOTION: map_pointer(ev.motion.x, ev.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            map_pointer(ev.button.x, ev.button.y);
            int b = ev.button.button == SDL_BUTTON_LEFT ? 0 : ev.button.button == SDL_BUTTON_RIGHT ? 1 : -1;
            if (b < 0) break;
            held[b] = ev.type == SDL_MOUSEBUTTONDOWN;
            if (held[b]) latch[b] = true;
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
bool present_quitting() { return quit_flag; }

bool present_open(std::string& err) {
    if (opened) return true;
    if (select_mode >= 0) {
        headless = select_mode == 1;
    } else {
        const char* v = std::getenv("TAMRO_VIDEO");
        headless = v && std::strcmp(v, "headless") == 0;
    }
    if (!headless) {
        // The program takes SIGTERM itself (below), the same in both modes.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The window surface is plain shared memory: no OpenGL (a software
        // GL on a bare X server costs threads and time at every update).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            err = SDL_GetError();
            return false;
        }
        // Without a display SDL falls back to drivers that show nothing: the
        // run would then wait for keys nobody can type.  Those count only
        // when SDL_VIDEODRIVER names them.
        const char* drv = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (drv && (!asked || !*asked) &&
            (std::strcmp(drv, "offscreen") == 0 || std::strcmp(drv, "dummy") == 0)) {
            err = std::string("no display found (only SDL's \"") + drv + "\" driver, which shows nothing)";
            SDL_Quit();
            return false;
        }
        window = SDL_CreateWindow("Tamro", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, FB_W,
                                  FB_H, SDL_WINDOW_RESIZABLE);
        rgb = window ? SDL_CreateRGBSurfaceWithFormat(0, FB_W, FB_H, 32, SDL_PIXELFORMAT_XRGB8888)
                     : nullptr;
        if (!rgb) {
            err = SDL_GetError();
            if (window) SDL_DestroyWindow(window);
            window = nullptr;
            SDL_Quit();
            return false;
        }
        SDL_SetWindowMinimumSize(window, FB_W, FB_H);
        SDL_StartTextInput();
    }
    std::signal(SIGTERM, on_term);
    opened = true;
    return true;
}

void present_show(bool force) {
    if (!window) return;
    uint32_t now = SDL_GetTicks();
    if (!force && now - last_show < 16) return;
    last_show = now;
    SDL_Surface* ws = SDL_GetWindowSurface(window);
    if (!ws) return;
    static uint32_t pal[256];  // the whole palette, as g_rgb gives it
    if (!pal[255]) for (int i = 0; i < 256; ++i) pal[i] = g_rgb(i);
    SDL_LockSurface(rgb);
    for (int y = 0; y < FB_H; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rgb->pixels) + y * rgb->pitch);
        for (int x = 0; x < FB_W; ++x) row[x] = pal[gr_fb[y][x]];
    }
    SDL_UnlockSurface(rgb);
    screenplace p = fit_screen(ws->w, ws->h);
    SDL_Rect r{p.x, p.y, FB_W * p.scale, FB_H * p.scale};
    SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0));
    SDL_BlitScaled(rgb, nullptr, ws, &r);
    SDL_UpdateWindowSurface(window);
}

void present_close() {
    if (window) {
        SDL_FreeSurface(rgb);
        rgb = nullptr;
        SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Quit();
    }
    opened = false;
}

int present_key() {
    if (quit_flag) return 3;
    pump();
    if (keys.empty()) return 0;
    int c = keys.front();
    keys.pop_front();
    return c;
}

void present_mouse(int* left, int* right, int* x, int* y) {
    pump();
    *left = held[0] || latch[0];
    *right = held[1] || latch[1];
    latch[0] = latch[1] = false;
    *x = mx;
    *y = my;
}

void present_pointer(int on) {
    // The system pointer stays visible over the window; the framebuffer
    // never holds a pointer image, so nothing is drawn or hidden here.
    (void)on;
}

void present_feed_key(int code) { push_key(code); }

void present_feed_mouse(int left, int right, int x, int y) {
    fed_mouse = true;
    held[0] = left;
    held[1] = right;
    if (left) latch[0] = true;
    if (right) latch[1] = true;
    mx = x;
    my = y;
}

bool present_has_mouse() { return window || fed_mouse; }

void present_reset_input() {
    keys.clear();
    filter = keyfilter{};
    fed_mouse = false;
    quit_flag = 0;
    held[0] = held[1] = latch[0] = latch[1] = false;
    mx = my = 0;
}
