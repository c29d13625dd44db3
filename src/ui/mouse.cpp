// Menus, the toolbar, and what the mouse buttons do in the signal windows.
#include "ui/mouse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/rap.h"
#include "display/showwave.h"
#include "display/tierband.h"
#include "display/view.h"
#include "display/window.h"
#include "platform/keycodes.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/tiercmd.h"
#include "signal/undo.h"
#include "ui/g_grx.h"

namespace {

constexpr int MAX_ITEMS = 20;
constexpr int MENU_COLS = 80;

constexpr std::array<toolfn, NT> tool_def = {zoom_in, zoom_out, pan_left, pan_right, replay, window_scroll};
constexpr std::array<toolfn, NT_SM> tool_sm_def = {pan_left_sm, pan_right_sm, replay, window_edit};
constexpr const char* tooltext = " + - < > \" ~ ";
constexpr const char* tooltext_sm = "     < > \" ~ ";

// Runs the button of table t under (x, y).  Button i answers 6 to 17
// pixels right of cell first_col + 2 i of the toolbar text: from 2 pixels
// left to 2 pixels right of its character, which follows that cell.
template <size_t N>
void hit(const std::array<toolfn, N>& t, int first_col, int x, int y) {
    const int x0 = scrszx - 13 * ch_wd, top = stsy - ch_ht;
    if (x < x0 || y < top || y > top + ln_sp) return;
    for (size_t i = 0; i < N; ++i) {
        int d = x - (x0 + first_col * ch_wd + 2 * int(i) * ch_wd);
        if (d >= (3 * ch_wd) / 4 && d < (9 * ch_wd) / 4) {
            t[i]();
            return;
        }
    }
}

// The item's hot key: its first upper-case letter or digit, 0 if none.
int hotkey(const char* item) {
    for (const char* p = item; *p; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) return *p;
    return 0;
}

// The frame under column x of the active window (integer arithmetic).
long frame_at(int x) {
    const winrec& w = win[aw];
    long width = long(w.x2) - w.x1 - 4;
    if (width <= 0) return w.vstart;  // a window too narrow to point into
    return w.vstart + ((long(w.vend) - w.vstart) * (x - 2) + width / 2) / width;
}

}  // namespace

std::array<toolfn, NT> tool = tool_def;
std::array<toolfn, NT_SM> tool_sm = tool_sm_def;

int menu(const char* title, const char* const* items) {
    std::string line = std::string(" ") + (title ? title : "") + ": ";
    struct zone {
        int from, to, key;
    } zones[MAX_ITEMS];
    int nz = 0;
    for (int i = 0; items && i < MAX_ITEMS && items[i] && items[i][0]; ++i) {
        int p = int(line.size());
        int len = int(std::strlen(items[i]));
        if (p + len > MENU_COLS) break;
        line += ' ';
        line += items[i];
        line += ' ';
        zones[nz++] = {8 * (p + 1), 8 * (p + 1 + len), hotkey(items[i])};
    }
    if (chkevent() == 0) {  // type-ahead: the answer is known, draw nothing
        putmsg(line.c_str());
        toolbar();
    }
    int e = getevent();
    if (e == K_LCLICK) {
        int x, y;
        get_mouse_location(&x, &y);
        if (y >= msgy - 8 && y <= msgy) {
            for (int i = 0; i < nz; ++i)
                if (x >= zones[i].from && x <= zones[i].to) {
                    if (zones[i].key) return zones[i].key;
                    break;
                }
        }
    }
    if (e < K_SCAN && e >= 'a' && e <= 'z') return e - 'a' + 'A';
    return e;
}

void toolbar() {
    g_settextclr(tlbcol, msbgc);
    g_text(scrszx - 13 * ch_wd, stsy, scrollmode ? tooltext_sm : tooltext);
}

void chk_toolbar(int x, int y) { hit(tool, 0, x, y); }
void chk_toolbar_sm(int x, int y) { hit(tool_sm, 4, x, y); }

int inwind(int, int y, int w) {
    if (w < 0 || w >= NWIN) return 0;
    return y >= win[w].y1 && y <= win[w].y2;
}

int mouse_aw() {
    int x, y;
    get_mouse_location(&x, &y);
    const winrec& w = win[aw];
    if (y < w.y1 + 15 || scrollmode) return 1;
    if (long(w.x2) - w.x1 - 4 <= 0) return 1;
    long s = frame_at(x);
    if (s <= 0) return 2;
    if (s < w.vstart) return 3;
    if (s >= sig[aw].nsamp) return 4;
    if (s > w.vend) return 5;
    curspnt = int(s);
    return 6;
}

void mouse_left() {
    int x, y;
    get_mouse_location(&x, &y);
    for (int w = fsw; w <= lsw && w >= 0 && w < NWIN; ++w) {
        if (maximize && w != aw) continue;  // only the active window is shown
        if (!inwind(x, y, w)) continue;
        if (w == aw) {
            switch (mouse_aw()) {
            case 1: window_max(); break;
            case 2: goto_samp(sig[aw].mark[MK_HOME]); break;
            case 3: pan_left(); break;
            case 4: goto_samp(sig[aw].mark[MK_END]); break;
            case 5: pan_right(); break;
            default:  // 6: the command loop moves the cursor to curspnt
                if (band_hit(y)) tier_band_click();
                break;
            }
        } else if (!maximize) {
            chaw(w);
        }
        // Windows do not overlap: the first one under the pointer is the
        // one clicked, and the action may have moved the others.
        break;
    }
    chk_toolbar(x, y);
}

void mouse_right() {
    int x, y;
    get_mouse_location(&x, &y);
    if (!inwind(x, y, aw)) {
        replay();
    } else if (mouse_aw() == 1) {
        undo_scope u("Blank marks", aw);
        undo_keep_head(aw);
        blankmarks(aw);
        showdata();
    } else {
        long s = frame_at(x);
        if (s >= win[aw].vstart && s <= win[aw].vend) {
            curspnt = int(s);
            ins_new_mark();
        }
    }
}

// A press and release this many pixels apart or more is a drag; less is a
// click (a hand moves a little while it clicks).
constexpr int DRAG_MIN = 3;

void mouse_press() {
    int x, y;
    get_mouse_location(&x, &y);
    const winrec& w = win[aw];
    // Only over the active window's waveform: elsewhere the release does
    // what a click does.
    if (scrollmode || sig[aw].nsamp <= 0 || !inwind(x, y, aw) || y < w.y1 + 15) return;
    if (long(w.x2) - w.x1 - 4 <= 0) return;
    auto frame = [&](int px) { return std::clamp(frame_at(px), long(w.vstart), long(w.vend)); };
    const long from = frame(x);
    const int x0 = x, old_evnt = mouse_evnt;
    set_mmv(1);  // the pointer's moves are events while the button is held
    bool moved = false, cancelled = false;
    for (;;) {
        const int e = getevent();
        get_mouse_location(&x, &y);
        if (e == K_MOUSE_MOVE || e == K_LCLICK) {
            if (std::abs(x - x0) >= DRAG_MIN) moved = true;
            if (moved && !cancelled) {
                sel_set(aw, from, frame(x));
                sel_show();
            }
            if (e == K_LCLICK) break;
            continue;
        }
        if (e == K_ESC) {  // the drag is given up; the release then does nothing
            cancelled = true;
            sel_clear();
            continue;
        }
        if (e == K_CTRL_C) {  // a quit request ends the drag at once
            keyval = e;
            cancelled = true;
            break;
        }
        // Any other key ends the drag where it is; the command loop takes it.
        keyval = e;
        break;
    }
    mouse_evnt = old_evnt;
    if (cancelled) return;
    if (!moved) {
        mouse_left();  // a click
        return;
    }
    long a, b;
    if (!sel_get(aw, &a, &b)) sel_clear();  // a drag that selected no frame
    curspnt = int(frame(x));  // the cursor goes to the release, as a click's does
}

void mouse_wheel(int code) {
    int x, y;
    get_mouse_location(&x, &y);
    if (scrollmode) return;
    const winrec& w = win[aw];
    switch (code) {
    case K_WHEEL_UP: wheel_pan(-1); break;
    case K_WHEEL_DOWN: wheel_pan(1); break;
    case K_CTRL_WHEEL_UP:
    case K_CTRL_WHEEL_DOWN: {
        // Around the frame under the pointer when it is over the active
        // window's waveform, else around the cursor.
        long f = curspnt;
        if (inwind(x, y, aw) && y >= w.y1 + 15 && long(w.x2) - w.x1 - 4 > 0)
            f = std::clamp(frame_at(x), long(w.vstart), long(w.vend));
        wheel_zoom(code == K_CTRL_WHEEL_UP ? 1 : -1, f);
        break;
    }
    default: break;
    }
}

void mouse_init() {
    if (g_minit()) {
        mouse_on = 1;
        g_mshow(0);
        mouse_evnt = 1;
    }
}

void set_mouse_event(int mode) { mouse_evnt = mode; }

void set_mmv(int on) {
    if (mouse_on) mouse_evnt = on ? 2 : 1;
}

void mouse_shows(int on) {
    if (mouse_on) g_mshow(on);
}

void reset_mouse() {
    tool = tool_def;
    tool_sm = tool_sm_def;
    mouse_evnt = mouse_on = 0;
    mcx = mcy = lls = lrs = mlx = mly = 0;
}
