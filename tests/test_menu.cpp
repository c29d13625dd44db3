// Menus (hot keys, pick zones, the 80-column cut, type-ahead), the toolbar
// and the mouse actions in the signal windows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/window.h"
#include "platform/present.h"
#include "platform/script.h"
#include "test_display.h"
#include "testutil.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

const char* const mainmenu[] = {"File", "Edit", "Modify", "Trans", "Calc", "Input",
                                "Play", "View", "Window", "Set",  "Help", ""};

int esc_at_end() { return K_ESC; }

class Menu : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_start();
        script_on_end(esc_at_end);
    }
};

// Each case: the script answering the menu and the code it returns.
TEST_F(Menu, HotKeysAndPickZones) {
    // " Tamro: " is 8 columns: "File" lies in columns 9..12, pixels 72..104.
    struct menucase { const char* script; int code; };
    const menucase cases[] = {
        {"f", 'F'},
        {"F", 'F'},
        {"w", 'W'},
        {"click 72 461", 'F'},
        {"click 104 453", 'F'},
        {"click 80 462", K_LCLICK},   // one row below the line
        {"click 80 452", K_LCLICK},   // above it
        {"click 60 461", K_LCLICK},   // the title
        {"click 112 461", K_LCLICK},  // the blanks between "File" and "Edit"
        {"click 120 461", 'E'},  // "Edit": pixels 120..152
        {"Esc", K_ESC},
        {"F1", K_F1},
        {"Left", K_LEFT},
        {"3", '3'},
        {"rclick 80 461", K_RCLICK},
    };
    for (const menucase& c : cases) {
        ASSERT_EQ(script_text(c.script), 0);
        EXPECT_EQ(menu("Tamro", mainmenu), c.code) << c.script;
    }
}

TEST_F(Menu, DigitItemsAndTheHotKeyRule) {
    const char* const digits[] = {"1-linear", "2-mulaw", "save_As", "deFault", "Go_to", nullptr};
    // " Fmt: " is 6 columns; " 1-linear " then puts "2-mulaw" at column 17.
    ASSERT_EQ(script_text("click 140 461\nclick 250 461\n"), 0);
    EXPECT_EQ(menu("Fmt", digits), '2');
    EXPECT_EQ(menu("Fmt", digits), 'A');  // "save_As" spans pixels 208..264
}

TEST_F(Menu, LineIsCutAt80ColumnsAnd20Items) {
    // Items of 6 characters: " X: " then 8 columns each; the tenth would
    // start at column 76 and end past 80, so nine are shown.
    const char* const wide[] = {"Aaaaaa", "Bbbbbb", "Cccccc", "Dddddd", "Eeeeee", "Ffffff",
                                "Gggggg", "Hhhhhh", "Iiiiii", "Jjjjjj", "Kkkkkk", "Llllll", ""};
    ASSERT_EQ(script_text("click 620 461\nclick 560 461\nj\n"), 0);
    EXPECT_EQ(menu("X", wide), K_LCLICK);   // where "Jjjjjj" would be
    EXPECT_EQ(menu("X", wide), 'I');
    EXPECT_EQ(menu("X", wide), 'J');   // its hot key still comes back

    // Only the first 20 items count: the 21st has no pick zone.
    std::vector<const char*> many;
    static const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K",
                                    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U"};
    for (const char* l : letters) many.push_back(l);
    many.push_back(nullptr);
    // " : " then 3 columns per item: item i (from 0) is at column 4 + 3 i.
    ASSERT_EQ(script_text("click 496 461\nclick 520 461\n"), 0);
    EXPECT_EQ(menu("", many.data()), 'T');  // item 19: column 61
    EXPECT_EQ(menu("", many.data()), K_LCLICK);  // item 20 would be at column 64
}

TEST_F(Menu, DrawsItsLineUnlessAnEventIsWaiting) {
    ASSERT_EQ(script_text("e\n"), 0);
    EXPECT_EQ(menu("Tamro", mainmenu), 'E');
    EXPECT_GT(g_count.texts, 0);
    int yellow = 0;
    for (int x = 0; x < FB_W; ++x)
        for (int y = msgy - 12; y <= msgy + 1; ++y) yellow += gr_fb[y][x] == 14;
    EXPECT_GT(yellow, 0);

    // Type-ahead: a key already pending (typed during a redraw) is the
    // answer and nothing is drawn.
    reset_grx();
    g_init();
    mouse_init();
    present_feed_key('v');
    EXPECT_EQ(chkevent(), 'v');
    g_count_reset();
    EXPECT_EQ(menu("Tamro", mainmenu), 'V');
    EXPECT_EQ(g_count.texts, 0);
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) ASSERT_EQ(gr_fb[y][x], 0);
}

int hits[NT];
template <int I>
void rec() { ++hits[I]; }
void (*const recorders[NT])() = {rec<0>, rec<1>, rec<2>, rec<3>, rec<4>, rec<5>};

TEST_F(Menu, ToolbarTextAndButtons) {
    toolbar();
    int x, y;
    g_gettp(&x, &y);
    EXPECT_EQ(x, 640);   // 13 cells from column 536
    EXPECT_EQ(y, 477);
    // Drawn in tlbcol (7) within the status line's last 13 cells only.
    int inside = 0, outside = 0;
    for (int yy = 0; yy < FB_H; ++yy)
        for (int xx = 0; xx < FB_W; ++xx)
            if (gr_fb[yy][xx] == tlbcol) (xx >= 536 && yy >= 465 && yy <= 478 ? inside : outside)++;
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    auto cell_ink = [](int x0) {
        int n = 0;
        for (int yy = 465; yy <= 478; ++yy)
            for (int xx = x0; xx < x0 + 8; ++xx) n += gr_fb[yy][xx] == tlbcol;
        return n;
    };
    EXPECT_GT(cell_ink(544), 0);  // "+"
    scrollmode = 1;
    toolbar();
    EXPECT_EQ(cell_ink(544), 0);  // blank in scroll mode
    EXPECT_GT(cell_ink(576), 0);  // "<"
    scrollmode = 0;

    for (int i = 0; i < NT; ++i) tool[i] = recorders[i];
    for (int i = 0; i < NT_SM; ++i) tool_sm[i] = recorders[i];
    // Buttons: character cells at 544 ("+"), 560, 576, 592, 608, 624 ("~");
    // each answers from 2 pixels left to 2 pixels right of its cell.
    struct hitcase { int x, y, normal, scroll; };
    const hitcase cases[] = {
        {541, 470, -1, -1}, {542, 470, 0, -1}, {553, 470, 0, -1}, {554, 470, -1, -1},
        {558, 470, 1, -1},  {574, 470, 2, 0},  {585, 470, 2, 0},  {590, 470, 3, 1},
        {606, 470, 4, 2},   {622, 470, 5, 3},  {633, 470, 5, 3},  {634, 470, -1, -1},
        {628, 465, 5, 3},   {628, 481, 5, 3},  {628, 464, -1, -1}, {628, 482, -1, -1},
        {628, 450, -1, -1}, {535, 470, -1, -1},
    };
    for (const hitcase& c : cases) {
        std::memset(hits, 0, sizeof hits);
        chk_toolbar(c.x, c.y);
        for (int i = 0; i < NT; ++i) EXPECT_EQ(hits[i], i == c.normal) << c.x << "," << c.y << " button " << i;
        std::memset(hits, 0, sizeof hits);
        chk_toolbar_sm(c.x, c.y);
        for (int i = 0; i < NT_SM; ++i) EXPECT_EQ(hits[i], i == c.scroll) << c.x << "," << c.y << " scroll button " << i;
    }
    reset_mouse();
    EXPECT_NE(tool[0], recorders[0]);  // the real operations are back
}

// The mouse in the signal windows, on real windows and signals.
class MouseWindows : public ::testing::Test {
protected:
    void SetUp() override {
        display_start();
        script_on_end(esc_at_end);
        put_signal(1, 10000, 1, 8000);
        put_signal(2, 10000, 1, 8000);
        set_view(1, 1000, 2000);
        set_view(2, 0, 10000);
        showall();
    }
    // Clicks are given through the pointer position of the last event.
    static void point(int x, int y) {
        mcx = x;
        mcy = y;
    }
    // The frame under column x of the active window.
    static long frame(int x) {
        const winrec& w = win[aw];
        long width = w.x2 - w.x1 - 4;
        return w.vstart + ((long(w.vend) - w.vstart) * (x - 2) + width / 2) / width;
    }
};

TEST_F(MouseWindows, ClassOfThePointer) {
    ASSERT_EQ(aw, 1);
    const int area = win[1].y1 + 40;
    struct awcase { const char* what; int vs, ve, nsamp, x, y, cls; };
    const awcase cases[] = {
        {"title band", 1000, 2000, 10000, 300, win[1].y1 + 14, 1},
        {"inside the view", 1000, 2000, 10000, 300, area, 6},
        {"before the view", 1000, 2000, 10000, 0, area, 3},
        {"at or before frame 0", 0, 2000, 10000, 0, area, 2},
        {"beyond the signal", 1000, 2000, 1500, 400, area, 4},
        {"beyond the view", 1000, 1200, 10000, 639, area, 5},
    };
    for (const awcase& c : cases) {
        set_view(1, c.vs, c.ve);
        sig[1].nsamp = c.nsamp;
        curspnt = -7;
        point(c.x, c.y);
        EXPECT_EQ(mouse_aw(), c.cls) << c.what;
        if (c.cls == 6) EXPECT_EQ(curspnt, frame(c.x)) << c.what;
        else EXPECT_EQ(curspnt, -7) << c.what;
    }
    sig[1].nsamp = 10000;
    set_view(1, 1000, 2000);
    scrollmode = 1;
    point(300, area);
    EXPECT_EQ(mouse_aw(), 1);
    scrollmode = 0;
    EXPECT_TRUE(inwind(9999, win[2].y1, 2));
    EXPECT_TRUE(inwind(0, win[2].y2, 2));
    EXPECT_FALSE(inwind(0, win[2].y2 + 1, 2));
}

TEST_F(MouseWindows, LeftButton) {
    const int area = win[1].y1 + 40;
    point(300, area);
    mouse_left();
    EXPECT_EQ(curspnt, frame(300));  // the command loop moves the cursor there
    EXPECT_EQ(win[1].vstart, 1000);

    point(0, area);  // before the view: pans left
    mouse_left();
    EXPECT_LT(win[1].vstart, 1000);

    point(300, win[2].y1 + 30);  // another window becomes active
    mouse_left();
    EXPECT_EQ(aw, 2);

    point(300, win[2].y1 + 5);   // the title band maximises
    mouse_left();
    EXPECT_EQ(maximize, 1);
    point(300, win[1].y1 + 30);  // while maximised no other window is chosen
    mouse_left();
    EXPECT_EQ(aw, 2);
    // ... and a click on the rows the hidden windows had still reaches
    // the maximised one.
    ASSERT_TRUE(inwind(300, win[1].y1 + 40, 2));
    curspnt = -1;
    point(300, win[1].y1 + 40);
    mouse_left();
    EXPECT_EQ(curspnt, frame(300));
}

TEST_F(MouseWindows, RightButton) {
    const int area = win[1].y1 + 40;
    point(300, area);
    mouse_right();  // a new letter mark at the frame clicked
    EXPECT_EQ(sig[1].mark[0], frame(300));
    EXPECT_EQ(curspnt, frame(300));
    point(301, area);
    mouse_right();
    EXPECT_EQ(sig[1].mark[1], frame(301));

    point(300, win[1].y1 + 3);  // the title band removes all letter marks
    mouse_right();
    for (int k = 0; k < 26; ++k) EXPECT_EQ(sig[1].mark[k], -1) << k;
    EXPECT_EQ(sig[1].mark[MK_END], 10000);
}

}  // namespace
