// The window presenter: where the screen sits in a window, and the SDL
// event path (keys, text, mouse, quit) through a real SDL window on SDL's
// dummy video driver, which needs no display.
#include "platform/sdl_api.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/present.h"
#include "testutil.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

TEST(ScreenPlace, WholeScaleCentred) {
    struct placecase { int ww, wh, x, y, scale; };
    const placecase cases[] = {
        {640, 480, 0, 0, 1},    {1400, 1000, 60, 20, 2}, {1279, 959, 319, 239, 1},
        {2000, 900, 680, 210, 1}, {1920, 1440, 0, 0, 3}, {600, 400, -20, -40, 1},
    };
    for (const placecase& c : cases) {
        screenplace p = fit_screen(c.ww, c.wh);
        EXPECT_EQ(p.x, c.x) << c.ww << "x" << c.wh;
        EXPECT_EQ(p.y, c.y) << c.ww << "x" << c.wh;
        EXPECT_EQ(p.scale, c.scale) << c.ww << "x" << c.wh;
    }
}

TEST(ScreenPlace, PointerMapsBackToTheScreen) {
    struct mapcase { int wx, wy, ww, wh, x, y; };
    const mapcase cases[] = {
        {60, 20, 1400, 1000, 0, 0},      {61, 21, 1400, 1000, 0, 0},
        {62, 22, 1400, 1000, 1, 1},      {220, 934, 1400, 1000, 80, 457},
        {1339, 979, 1400, 1000, 639, 479}, {1399, 999, 1400, 1000, 639, 479},
        {10, 5, 1400, 1000, 0, 0},       {500, 300, 640, 480, 500, 300},
        {0, 0, 600, 400, 20, 40},
    };
    for (const mapcase& c : cases) {
        int x, y;
        window_to_screen(c.wx, c.wy, c.ww, c.wh, &x, &y);
        EXPECT_EQ(x, c.x) << c.wx << "," << c.wy << " in " << c.ww << "x" << c.wh;
        EXPECT_EQ(y, c.y) << c.wx << "," << c.wy << " in " << c.ww << "x" << c.wh;
    }
}

void push_key(SDL_Keycode sym, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    sdl.SDL_PushEvent(&e);
}

void push_text(const char* t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
    sdl.SDL_PushEvent(&e);
}

void push_button(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    sdl.SDL_PushEvent(&e);
}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("TAMRO_VIDEO");
        tamro_reset();
        present_select(0);
        ASSERT_EQ(g_init(), 0);
        ASSERT_TRUE(present_is_open());
        ASSERT_FALSE(present_headless());
        mouse_init();
    }
};

TEST_F(Window, SdlEventsBecomeEventCodes) {
    push_key(SDLK_x, KMOD_LALT);  // Alt-X, and the text it also makes
    push_text("x");
    push_key(SDLK_a, KMOD_NONE);  // a letter comes as text
    push_text("a");
    push_key(SDLK_KP_4, KMOD_NUM);
    push_text("4");
    push_key(SDLK_KP_4, KMOD_NONE);
    push_key(SDLK_F1, KMOD_NONE);
    push_key(SDLK_q, KMOD_RALT);  // AltGr-Q where it types @
    push_text("@");
    push_key(SDLK_x, KMOD_RALT);  // right Alt-X
    push_text("x");
    EXPECT_EQ(getevent(), K_SCAN + 45);  // Alt-X
    EXPECT_EQ(getevent(), 'a');
    EXPECT_EQ(getevent(), '4');
    EXPECT_EQ(getevent(), K_LEFT);
    EXPECT_EQ(getevent(), K_F1);
    EXPECT_EQ(getevent(), '@');
    EXPECT_EQ(getevent(), K_SCAN + 45);  // Alt-X
    EXPECT_EQ(chkevent(), 0);  // nothing doubled

    push_button(true, 100, 200);
    push_button(false, 100, 200);  // a click between two polls is still seen
    EXPECT_EQ(getevent(), K_LCLICK);
    int x, y;
    get_mouse_location(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);

    // Re-opening keeps the window: the screen is cleared and redrawn.
    gr_fb[0][0] = 5;
    ASSERT_EQ(g_init(), 0);
    EXPECT_EQ(gr_fb[0][0], 0);
    EXPECT_TRUE(present_is_open());

    // A script runs first; keys typed meanwhile come after it, from the
    // keyboard (a windowed run goes on with it when the script is used up).
    ASSERT_EQ(script_text("q\n"), 0);
    push_key(SDLK_ESCAPE, KMOD_NONE);
    EXPECT_EQ(getevent(), 'q');
    EXPECT_EQ(getevent(), K_ESC);

    SDL_Event q{};
    q.type = SDL_QUIT;  // the window's close button
    sdl.SDL_PushEvent(&q);
    EXPECT_EQ(getevent(), K_CTRL_C);
    EXPECT_EQ(getevent(), K_CTRL_C);
    g_close();
    EXPECT_FALSE(present_is_open());
}

// A burst of 500 keys and clicks typed faster than the program reads them
// arrives whole and in order: clicks between the keys are where they were.
TEST_F(Window, BurstsOfKeysAndClicksAreKeptInOrder) {
    std::vector<int> want;
    for (int i = 0; i < 500; ++i) {
        push_key(SDLK_RIGHT, KMOD_NONE);
        want.push_back(K_RIGHT);
        if (i % 100 == 50) {
            push_button(true, 10 + i, 20);
            push_button(false, 10 + i, 20);
            want.push_back(K_LCLICK);
        }
    }
    push_key(SDLK_F1, KMOD_NONE);
    want.push_back(K_F1);
    std::vector<int> got;
    // Polls, each giving at most one event (a press alone gives none).
    for (int poll = 0; poll < 10000 && got.size() < want.size(); ++poll)
        if (chkevent()) got.push_back(getevent());
    EXPECT_EQ(got, want);
    EXPECT_EQ(chkevent(), 0);
    // A press and a release between two polls: the click comes at the place
    // of the release, and a key typed after it comes after it.
    present_feed_mouse(1, 0, 77, 88);
    present_feed_mouse(0, 0, 300, 400);
    present_feed_key('q');
    EXPECT_EQ(getevent(), K_LCLICK);
    int x, y;
    get_mouse_location(&x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 400);
    EXPECT_EQ(getevent(), 'q');
}

// Opening a window is what loads SDL.
TEST_F(Window, SdlIsLoadedWithTheWindow) {
    EXPECT_TRUE(sdl_loaded());
    EXPECT_NE(read_file("/proc/self/maps").find("libSDL2"), std::string::npos);
}

}  // namespace
