// Scroll mode: the active signal one frame per pixel column over the whole
// screen width, a page that moves in steps of 8 frames, automatic scrolling,
// mouse-drag scrolling and a cursor that the page follows at the margins.
//
// Page moves that are a multiple of 8 frames and at most half a page shift
// the screen image (gr_xshft) and draw only the uncovered columns; anything
// else redraws the whole display.  Frame sp + k is drawn in column k.
//
// The cached counts (s_npts, s_nchn, d_np, ep) are taken again from the
// record at every full redraw and after every command (sm_refresh), because
// an Edit command run inside scroll mode may lengthen or shorten the signal
// and redraws through showwindow_sm before the loop turns.
#include "display/showwave.h"

#include "platform/keycodes.h"
#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "analysis/calc.h"
#include "audio/rap.h"
#include "audio/setup.h"
#include "display/spgview.h"
#include "display/tierband.h"
#include "display/window.h"
#include "files/file.h"
#include "platform/keycodes.h"
#include "shell/help.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/modify.h"
#include "signal/tiercmd.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

int scrollmode = 0, scrollrate = 0;
int s_npts = 0, s_nchn = 1, s_zero = 0, s_bits = 0;
long s_rnge = 1;
int d_np = 0, d_ytop = 0, d_ybot = 0, d_yrng = 0, d_xoff = 0, d_xpix = 0, d_xend = 0;
int sp = 0, ep = 0, lp = 0, c_so = 0, c_yy = 0, c_hh = 0, c_mn = 0, c_mx = 0;
int c_on = 0, c_mv = 0, m_yy = 0, m_mn = 4, m_mx = 0, m_ch = 0, pagedelta = 0;

static sigrec* s = nullptr;   // the record being scrolled (the active entry)
// Locals of the loop, kept here so that the commands can reach them.
static int sm_redraw = 0, sm_drag = 0, sm_px = 0, sm_py = 0;
// Set while an Edit command runs: its redraw shows the cursor frame the
// editing workers left instead of taking the frame from the old page.
static int sm_editing = 0;

static const char* const mis[] = {"Edit", "Modify", "Calc", "Play", "Set", "Help", ""};

static long long steady_us();
static void sleep_us(long long us);

void reset_showwave() {
    scrollmode = 0; scrollrate = 0;
    sm_clock = steady_us;
    sm_sleep = sleep_us;
    s_npts = 0; s_nchn = 1; s_zero = 0; s_bits = 0; s_rnge = 1;
    d_np = d_ytop = d_ybot = d_yrng = d_xoff = d_xpix = d_xend = 0;
    sp = ep = lp = c_so = c_yy = c_hh = c_mn = c_mx = 0;
    c_on = c_mv = m_yy = m_ch = pagedelta = 0;
    m_mn = 4; m_mx = 0;
    s = nullptr;
    sm_redraw = sm_drag = sm_px = sm_py = 0;
    sm_editing = 0;
}

static int clampi(long v, long lo, long hi) { return static_cast<int>(v < lo ? lo : (v > hi ? hi : v)); }

// The end frame holds the zero level, except in a spectrum, where it holds
// the last bin.
static void zero_end_frame(int ch) {
    if (!s || !s->data || s->kind == 1) return;
    std::size_t e = static_cast<std::size_t>(s_npts) * s_nchn + ch;
    if (e < s->datalen) s->data[e] = s->zero;
}

int sm_refresh(int clamp_page) {
    if (!s) return 0;
    int changed = s->nsamp != s_npts || sig_nc(*s) != s_nchn;
    s_npts = s->nsamp > 0 ? s->nsamp : 0;
    s_nchn = sig_nc(*s);
    d_np = s_npts < scrszx ? s_npts + 1 : scrszx;
    m_mx = d_np - 4;
    pagedelta = d_np / 2;
    ep = s_npts - d_np + 1;
    if (ep < 0) ep = 0;
    if (!clamp_page) return changed;   // the loop clamps the page before it draws
    if (sp > ep) {
        c_so += sp - ep;        // keep the cursor on its frame where it can
        sp = ep;
    }
    if (sp < 0) sp = 0;
    c_so = clampi(c_so, 0, d_np - 1);
    return changed;
}

// At every redraw and after every command: [Home], [End] and the window's
// view laid out as the normal display does at each activation (a Delete from
// [Home] unsets that mark, a Reverse from [Home] moves it, and either can
// unset the view's ends).
static void sm_layout() {
    if (!s) return;
    if (s->nsamp > 0) {
        s->mark[MK_HOME] = 0;
        s->mark[MK_END] = s->nsamp;
    }
    windpos(aw);
}

// Puts the page around frame f (the page start f - scroff, clamped), with
// the cursor column on that frame.
static void sm_show_frame(long f) {
    sp = clampi(f - scroff, 0, ep);
    c_so = clampi(f - sp, 0, d_np - 1);
}

// The same around frame curspnt, held to the signal's frames.
static void sm_show_cursor() { sm_show_frame(curspnt < 0 ? 0 : (curspnt > s_npts ? s_npts : curspnt)); }

// Rows the tier band takes above the mark strip (its line included), 0
// when the window shows none.
static int sm_band_rows() {
    const int h = band_height(aw);
    return h > 0 ? h + 1 : 0;
}

// The waveform's rows and the cursor's length: above the tier band, which
// lies between them and the mark strip as it lies at the bottom of a window.
static void sm_rows() {
    const winrec& w = win[aw];
    d_yrng = w.y2 - w.y1 - 20 - sm_band_rows();
    c_hh = w.y2 - w.y1 - 21 - sm_band_rows();
}

void setup_sm() {
    windpos(aw);
    const winrec& w = win[aw];
    d_ytop = w.y1;
    d_ybot = w.y2;
    d_np = s_npts < scrszx ? s_npts + 1 : scrszx;
    sm_rows();
    m_yy = w.y2 - 20;
    m_mn = 4;
    m_mx = d_np - 4;
    m_ch = c_on = c_mv = 0;
    c_yy = w.y1;
    c_so = scroff;
    c_mn = scrszx / 8;
    c_mx = scrszx - scrszx / 8;
    scrollrate = 0;
}

void cursor_on() {
    g_cursor_init(c_hh, csrcol);
    g_cursor_move(c_so, c_yy);
    c_on = 1;
    c_mv = 0;
    curspnt = sp + c_so;
    curstime();
}

void cursor_off() {
    g_cursor_del();
    c_on = 0;
}

void show_scroll_mark() {
    g_bar(0, m_yy, scrszx - 1, d_ybot, wnbgc);
    if (s) {
        for (int k = 0; k < 26; k++) {
            if (s->mark[k] < 0) continue;
            long col = static_cast<long>(s->mark[k]) - sp;
            if (col >= m_mn && col < m_mx) g_drawmark(static_cast<int>(col), m_yy, k);
        }
    }
    m_ch = 0;
}

// Channel ch's strokes; with fill, the strip's background (columns d_xoff
// ... d_xoff + d_xpix - 1, rows d_ytop ... d_ybot) is painted in the same
// pass.  False when nothing was drawn (nothing to draw from).
static bool strokes(int ch, bool fill) {
    if (!s || !s->data || s_npts <= 0) return false;
    zero_end_frame(ch);
    // The strip reads frames up to sp + d_np - 1, which is at most s_npts.
    if (static_cast<std::size_t>(s_npts + 1) * s_nchn > s->datalen) return false;
    if (s_rnge <= 1) return false;   // unknown resolution: nothing to scale by
    int b = d_yrng, t = 0;
    if (win[aw].chsep) {
        b = d_yrng / s_nchn;
        t = b * ch;
    }
    const int yc = t + b / 2;
    const int16_t* data = s->data.get();
    // 32-bit arithmetic where it is exact (a 64-bit division per column
    // would cost more than the stroke it places).
    const bool narrow = s_rnge - 1 <= 65535 && b <= 32767;
    const int rn = static_cast<int>(s_rnge - 1), z = s_zero;
    auto row = [&](long v) {
        long y = narrow ? yc - (static_cast<int>(v) - z) * b / rn : yc - (v - s_zero) * b / (s_rnge - 1);
        return d_ytop + clampi(y, 0, d_yrng);
    };
    long first = static_cast<long>(sp) + d_xoff;
    int prev = first > 0 ? row(data[(first - 1) * s_nchn + ch]) : row(s_zero);
    if (d_xpix <= 0) return false;
    // Column x = d_xoff + k: a stroke from the previous frame's row to this
    // frame's, all drawn at once (the pen ends on the last point, as with
    // g_move and g_draw).
    std::vector<int> from(static_cast<std::size_t>(d_xpix)), to(from.size());
    for (int k = 0; k < d_xpix; k++) {
        from[static_cast<std::size_t>(k)] = prev;
        prev = to[static_cast<std::size_t>(k)] = row(data[(first + k) * s_nchn + ch]);
    }
    if (fill) g_strokes(d_xoff, d_xpix, from.data(), to.data(), wave_colour(ch), wnbgc, d_ytop, d_ybot);
    else g_strokes(d_xoff, d_xpix, from.data(), to.data(), wave_colour(ch));
    g_move(d_xoff + d_xpix - 1, prev);
    return true;
}

void drawchan(int ch) { strokes(ch, false); }

static void draw_strip();

// The strip of columns d_xoff .. d_xend, then the tier band (drawn whole:
// its labels are centred in their intervals, which reach past the strip).
void drawwave() {
    draw_strip();
    if (sm_band_rows() > 0) band_draw_sm(sp, d_np, d_ytop, d_ytop + d_yrng + 1);
}

static void draw_strip() {
    if (spg_shows(aw)) {
        g_bar(d_xoff, d_ytop, d_xend, d_ybot, wnbgc);
        // The kept image follows the page: only columns not yet computed are.
        spg_draw_sm(sp, d_xoff, d_xpix, d_ytop, d_ytop + d_yrng, d_xoff == 0 && d_xpix == d_np);
        return;
    }
    // The background and the first channel together where the strokes
    // cover the strip's first columns; the same pixels as the fill first.
    const int last = d_xoff + d_xpix - 1;
    if (d_xpix > 0 && d_xend >= last && strokes(0, true)) {
        if (d_xend > last) g_bar(last + 1, d_ytop, d_xend, d_ybot, wnbgc);
    } else {
        g_bar(d_xoff, d_ytop, d_xend, d_ybot, wnbgc);
        if (s_nchn > 0) drawchan(0);
    }
    for (int ch = 1; ch < s_nchn; ch++) drawchan(ch);
}

void showwindow_sm() {
    if (!s) s = &sig[aw];
    sm_refresh(1);
    sm_layout();
    if (sm_editing) sm_show_cursor();
    m_mx = d_np - 4;
    cursor_off();
    sm_rows();  // a tier band may have come or gone
    if (d_np < scrszx) g_bar(d_np, d_ytop, scrszx - 1, d_ytop + d_yrng, wnbgc);
    d_xpix = d_np;
    d_xoff = 0;
    d_xend = d_np - 1;
    drawwave();
    lp = sp;   // the image on screen now starts at sp
    if (!maximize && fsw == lsw) g_bar(0, d_ybot, scrszx - 1, msgy - 12, scbgc);
    cursor_on();
    show_scroll_mark();
    chkevent();
}

void window_edit() {
    scrollmode = 0;
    scrollrate = 0;
}

void ins_mark_sm() {
    putmsg(" INSERT MARK:  Enter letter for mark  ");
    int k = getmark(0);
    undo_scope u("Insert mark", aw);
    undo_keep_head(aw);
    if (k >= 0 && k <= 25 && s) {
        s->mark[k] = sp + c_so;
        m_ch = 1;
    }
    clrmsg();
    scrollrate = 0;
}

void ins_new_mark_sm() {
    int k = newmark();
    undo_scope u("New mark", aw);
    undo_keep_head(aw);
    if (k >= 0 && k <= 25 && s) {
        s->mark[k] = sp + c_so;
        m_ch = 1;
    }
    scrollrate = 0;
}

void del_mark_sm() {
    putmsg(" DELETE MARK: Enter letter for mark  ");
    int k = getmark(0);
    undo_scope u("Delete mark", aw);
    undo_keep_head(aw);
    if (k >= 0 && k <= 25 && s) {
        s->mark[k] = -1;
        m_ch = 1;
    }
    clrmsg();
    scrollrate = 0;
}

void goto_mark_sm() {
    putmsg(" GOTO MARK: enter letter for mark");
    int k = getmark(0);
    if (k >= 0 && k < NMARK && s && s->mark[k] >= 0) {
        scroff = c_so = d_np / 2;
        sp = s->mark[k] - d_np / 2;
        m_ch = 1;
    }
    clrmsg();
    scrollrate = 0;
}

void pan_left_sm() {
    if (sp > 0) c_mv = 1;
    sp -= pagedelta;
    if (sp < 0) sp = 0;
}

void pan_right_sm() {
    if (sp < ep) c_mv = 1;
    sp += pagedelta;
    if (sp > ep) sp = ep;
}

// A notch of the wheel moves the page a tenth of its width (at least one
// character cell, the step the page moves in).
static void sm_wheel(int dir) {
    const int step = std::max(8, d_np / 10);
    const int to = std::clamp(sp + dir * step, 0, std::max(ep, 0));
    if (to != sp) c_mv = 1;
    sp = to;
}

// The commands of the scroll-mode loop.  A row whose stop flag is set ends
// automatic scrolling.
static void sm_quit() {
    if (!confirm_quit()) return;
    thru = 1;
    scrollmode = 0;
}
static void sm_rate_down() { if (scrollrate > -8) scrollrate--; }
static void sm_rate_up() { if (scrollrate < 8) scrollrate++; }
static void sm_step(int n) { c_so += n; c_mv = 1; }
static void sm_home() { sp = 0; c_so = 0; c_mv = 1; }
static void sm_end() { sp = ep; c_so = d_np - 1; c_mv = 1; }
static void sm_edit() {
    sm_editing = 1;
    editquery();
    sm_editing = 0;
    if (s->nsamp <= 0) {
        window_edit();
        return;
    }
    if (sm_refresh(1)) sm_redraw = 1;
    sm_layout();
    sm_show_cursor();
    c_mv = 1;
}
// Ctrl-Z, Ctrl-Y: the step, then the page brought to its first frame when
// it changed the scrolled signal; a signal undone to nothing ends the mode.
// The other windows on the screen are drawn again (the step may have
// changed the clip).
static void sm_undo(int (*fn)(int*, long*, char*, int)) {
    int w = 0;
    long a = -1;
    char m[96];
    if (fn(&w, &a, m, sizeof m)) {
        // A step that brought back a closed window shows it again, as
        // outside scroll mode; the scrolled window is laid out anew.
        if (w >= 0 && w < NWIN && (w < fsw || w > lsw)) {
            if (w < fsw) fsw = w;
            if (w > lsw) lsw = w;
            setup_sm();
        }
        for (int r = fsw; r <= lsw; r++)
            if (r != aw) showwindow(r);
        if (s->nsamp <= 0) {
            window_edit();
        } else {
            sm_refresh(1);
            if (w == aw && a >= 0) sm_show_frame(a);
            showwindow_sm();  // drawn before the message waits
            c_mv = 1;
        }
    }
    if (!m[0]) return;  // stopped: the progress line has said so
    clrmsg();
    putmsg(m);
    waitforkey();
}
static void sm_maximize() { maximize = !maximize; setup_sm(); showall(); }
// The tier keys work on the cursor frame as outside scroll mode; their
// redraw is the scroll display.  A key that moved the cursor (to the next
// or previous boundary) moves it within the page, or brings the page to it.
static void sm_tier(void (*cmd)()) {
    const int was = curspnt;
    cmd();
    if (!s || curspnt == was) return;
    const long f = std::clamp<long>(curspnt, 0, s_npts);
    if (f >= sp && f < static_cast<long>(sp) + d_np) {
        c_so = static_cast<int>(f - sp);
        cursor_on();
    } else {
        sm_show_frame(f);
        sm_redraw = 1;
    }
}
static void sm_chsep() { win[aw].chsep = !win[aw].chsep; showwindow_sm(); }
static int sm_inrows(int y) { return y >= win[aw].y1 && y <= win[aw].y2; }
static void sm_mouse_move() {
    get_mouse_location(&sm_px, &sm_py);
    sm_drag = sm_inrows(sm_py);
    if (sm_drag) { c_so = sm_px; c_mv = 1; }
}
static void sm_mouse_left() {
    get_mouse_location(&sm_px, &sm_py);
    sm_drag = sm_inrows(sm_py);
    if (sm_drag) sm_maximize();
    chk_toolbar_sm(sm_px, sm_py);
}
static void sm_mouse_right() {
    get_mouse_location(&sm_px, &sm_py);
    sm_drag = sm_inrows(sm_py);
    if (sm_drag) ins_new_mark_sm();
    else replay();
}

struct smcmd {
    int key;
    void (*run)();
    bool stop;
};
static const smcmd smcmds[] = {
    {K_CTRL_C, sm_quit, false},
    {K_CTRL_L, makescrn, true},
    {K_ENTER, replay, false}, {'"', replay, false},
    {K_ESC, window_edit, false}, {'~', window_edit, false}, {K_F5, window_edit, false},
    {',', sm_rate_down, false}, {'<', sm_rate_down, false},
    {'.', sm_rate_up, false}, {'>', sm_rate_up, false},
    {'0', ins_new_mark_sm, true},
    {'4', [] { sm_step(-10); }, true}, {'6', [] { sm_step(10); }, true},
    {K_LEFT, [] { sm_step(-1); }, true}, {K_RIGHT, [] { sm_step(1); }, true},
    {K_CTRL_LEFT, [] { sm_step(-50); }, true}, {K_CTRL_RIGHT, [] { sm_step(50); }, true},
    {K_HOME, sm_home, true}, {K_CTRL_HOME, sm_home, true},
    {K_END, sm_end, true}, {K_CTRL_END, sm_end, true},
    {K_PGUP, pan_left_sm, false}, {K_PGDN, pan_right_sm, false},
    {K_INS, ins_mark_sm, true}, {K_DEL, del_mark_sm, true},
    {'G', goto_mark_sm, true},
    {'E', sm_edit, true},
    {K_CTRL_Z, [] { sm_undo(undo_back); }, true}, {K_CTRL_Y, [] { sm_undo(undo_forward); }, true},
    {'M', [] { modquery(); c_mv = 1; }, true},
    {'C', [] { calcquery(); c_mv = 1; }, true},
    {'P', [] { playquery(1); }, false},
    {'S', setup, false},
    {'H', showhelp, true}, {K_F1, showhelp, true},
    {K_F2, [] { sigmsg(aw); }, true},
    {K_F4, sm_maximize, true},
    {K_F6, sm_chsep, false},
    {K_F7, spg_toggle, true}, {K_F8, spg_band, true},
    {K_F9, spg_ftoggle, true}, {K_F10, spg_ptoggle, true},
    {K_F11, [] { sm_tier(tier_band_toggle); }, true}, {'B', [] { sm_tier(tier_add_here); }, true},
    {'X', [] { sm_tier(tier_delete_near); }, true},
    {'[', [] { sm_tier(tier_prev_boundary); }, true}, {']', [] { sm_tier(tier_next_boundary); }, true},
    {'L', [] { sm_tier(tier_edit_label); }, true}, {'K', [] { sm_tier(tier_choose); }, true},
    {'N', [] { sm_tier(tier_new_or_rename); }, true},
    {K_WHEEL_UP, [] { sm_wheel(-1); }, false}, {K_WHEEL_DOWN, [] { sm_wheel(1); }, false},
    {K_MOUSE_MOVE, sm_mouse_move, false},
    {K_LCLICK, sm_mouse_left, true},
    {K_RCLICK, sm_mouse_right, true},
};

void sm_command(int key) {
    for (const smcmd& c : smcmds) {
        if (c.key != key) continue;
        c.run();
        if (c.stop) scrollrate = 0;
        return;
    }
    scrollrate = 0;   // any other event: nothing, and scrolling stops
}

// Steps 1..10 of one pass: move the page by the scrolling rate, keep it in
// range and aligned, bring the screen up to date.  Returns 0 when the pass
// ends here because automatic scrolling goes on and no event is waiting.
int sm_settle() {
    if (ep <= 0) scrollrate = 0;
    if (scrollrate != 0) sp += 8 * scrollrate;
    if (sp < 0) {
        beep();
        c_so += sp;
        if (c_so < 0) c_so = 0;
        sp = 0;
        scrollrate = 0;
        if (sm_drag) { c_so = sm_px; sm_drag = 0; }
    }
    if (sp > ep) {
        beep();
        c_so += sp - ep;
        if (c_so > d_np - 1) c_so = d_np - 1;
        sp = ep;
        scrollrate = 0;
        if (sm_drag) { c_so = sm_px; sm_drag = 0; }
    }
    int r = sp % 8;
    if (r != 0) {
        if (ep - sp > c_mn || c_so <= c_mn) {
            sp -= r;
            c_so += r;
        } else if (sp < ep) {
            c_so -= ep - sp;
            sp = ep;
        }
    }
    int d = lp - sp;
    if (d % 8 != 0 || std::abs(d) / 8 > pagedelta / 8) sm_redraw = 1;
    lp = sp;
    if (sm_redraw) {
        showdata();
        sm_redraw = 0;
    } else if (d > 0) {
        if (c_on) cursor_off();
        gr_xshft(d_ytop, d_ybot, d / 8);
        d_xoff = 0;
        d_xpix = d;
        d_xend = d - 1;
        drawwave();
        c_so = d_np / 2;
    } else if (d < 0) {
        if (c_on) cursor_off();
        gr_xshft(d_ytop, d_ybot, d / 8);
        d_xoff = d_np + d;
        d_xpix = -d;
        d_xend = d_np;
        drawwave();
        c_so = d_np / 2;
    }
    if (sm_drag && scrollrate == 0 && (sm_px < c_mn || sm_px > c_mx)) {
        if (sm_px < c_mn && sp > 0) scrollrate = (sm_px - c_mn) / 8;
        else if (sm_px > c_mx && sp < ep) scrollrate = (sm_px - c_mx) / 8;
    }
    if (c_so < 0 || c_so > d_np - 1) {
        c_so = clampi(c_so, 0, d_np - 1);
        scrollrate = 0;
        sm_drag = 0;
        cursor_on();
        show_scroll_mark();
    }
    if (chkevent() == 0 && scrollrate != 0) return 0;
    if (!c_on || m_ch) {
        cursor_on();
        show_scroll_mark();
    }
    return 1;
}

// Steps 13 and 14: take format changes made by the command, follow the cursor
// with the page when it has left the margins.
void sm_after() {
    set_mmv(1);
    if (!s) return;
    if (sm_refresh(0)) sm_redraw = 1;
    sm_layout();
    if (s->zero != s_zero) { s_zero = s->zero; sm_redraw = 1; }
    if (s->bits != s_bits) { s_bits = s->bits; s_rnge = full_scale(s_bits); sm_redraw = 1; }
    if (c_mv) {
        scrollrate = 0;
        if (c_so < c_mn && sp > 0) {
            int k = c_mn - c_so < sp ? c_mn - c_so : sp;
            sp -= k;
            c_so += k;
        }
        if (c_so > c_mx && sp < ep) {
            int k = c_so - c_mx < ep - sp ? c_so - c_mx : ep - sp;
            sp += k;
            c_so -= k;
        }
        cursor_on();
    }
}

void sm_enter(int w) {
    s = &sig[w];
    s_npts = s->nsamp;
    s_nchn = sig_nc(*s);
    s_zero = s->zero;
    s_bits = s->bits;
    s_rnge = full_scale(s_bits);
    for (int ch = 0; ch < s_nchn; ch++) zero_end_frame(ch);
    scrollmode = 1;
    set_mmv(1);
    setup_sm();
    scrollrate = 0;
    ep = s_npts - d_np + 1;
    sp = clampi(static_cast<long>(curspnt) - scroff, 0, ep);
    lp = sp;
    pagedelta = d_np / 2;
    sm_redraw = 1;
    sm_drag = 0;
    sm_px = pagedelta;
    sm_py = 0;
}

// Automatic scrolling is paced by the clock: SM_PASS_US per pass, so rate 1
// (8 frames a pass) moves 800 frames a second, a 16 kHz signal at a
// twentieth of its speed, and rate 8 moves 6400.
static long long steady_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
static void sleep_us(long long us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }
long long (*sm_clock)() = steady_us;
void (*sm_sleep)(long long) = sleep_us;
static long long sm_due = 0;   // when the next pass may start; 0 = not scrolling

// Waits until the next pass is due, polling for input meanwhile: an event
// ends the wait at once.  A pass that fell behind by more than one period
// starts the count afresh instead of racing to catch up.
static void sm_pace() {
    long long now = sm_clock();
    if (sm_due == 0 || now - sm_due > SM_PASS_US) sm_due = now;
    sm_due += SM_PASS_US;
    while ((now = sm_clock()) < sm_due) {
        if (chkevent()) return;
        sm_sleep(sm_due - now < 2000 ? sm_due - now : 2000);
    }
}

void showwave(int w) {
    if (w < 0 || w >= NWIN || sig[w].nsamp <= 0) return;
    sm_enter(w);
    sm_due = 0;
    while (scrollmode == 1) {
        if (!sm_settle()) {
            // The readout follows the cursor frame while the page moves.
            curspnt = sp + c_so;
            curstime();
            sm_pace();
            continue;
        }
        sm_due = 0;
        int key = menu("SCROLL MODE", mis);
        curspnt = sp + c_so;
        scroff = c_so;
        set_mmv(0);
        sm_command(key);
        if (thru) break;
        if (scrollmode != 1) break;
        sm_after();
    }
    scrollmode = 0;
    set_mmv(0);
}
