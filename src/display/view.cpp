// VIEW and WINDOW commands: which frames the active window shows (all, a
// segment, zoom, pan), whether the clip window is on screen, and adding,
// closing, reordering, duplicating and maximising windows.
//
// The commands only change the window and signal tables and the shown range
// fsw..lsw; drawing is left to the window module.  Every command silently
// does nothing when its precondition fails.
#include "display/view.h"

#include <utility>

#include "display/showwave.h"
#include "display/window.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/summary.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

void reset_view() {}

void viewquery() {
    static const menucmd cmds[] = {{"All", 'A', viewall}, {"Clip", 'C', viewclp},
                                   {"Segment", 'S', viewseg}, {"Pan", 'P', pan}, {"Zoom", 'Z', zoom}};
    run_menu("VIEW", cmds, 5);
}

void pan() {
    static const menucmd cmds[] = {{"Left", 'L', pan_left}, {"Right", 'R', pan_right}};
    run_menu("PAN", cmds, 2);
}

void zoom() {
    static const menucmd cmds[] = {{"In", 'I', zoom_in}, {"Out", 'O', zoom_out}};
    run_menu("ZOOM", cmds, 2);
}

void windquery() {
    static const menucmd cmds[] = {{"New", 'N', window_new},       {"Close", 'C', window_close},
                                   {"Scroll", 'S', window_scroll}, {"Maximize", 'M', window_max},
                                   {"Duplicate", 'D', window_dup}, {"Up", 'U', window_up}};
    run_menu("WINDOW", cmds, 6);
}

static long clampn(long v, long n) { return v < 0 ? 0 : (v > n ? n : v); }

void viewall() {
    win[aw].vstart = sig[aw].mark[MK_HOME];
    win[aw].vend = sig[aw].mark[MK_END];
    showwindow(aw);
}

void viewclp() {
    fsw = fsw == 0 ? 1 : 0;
    if (aw < fsw) chaw(fsw);
    showall();
}

void viewseg() {
    if (!getwinmrk(" VIEW SEGMENT:")) return;
    ordmrk();
    if (seg_mark1 < 0 || seg_mark1 >= NMARK || seg_mark2 < 0 || seg_mark2 >= NMARK) return;
    win[aw].vstart = sig[aw].mark[seg_mark1];
    win[aw].vend = sig[aw].mark[seg_mark2];
    showwindow(aw);
}

// Shows the span s2 from frame b2 in the active window, moved inside the
// signal; nothing when that is the view already.
static void zoomto(long b2, long s2) {
    long n = sig[aw].nsamp, b = win[aw].vstart, span = static_cast<long>(win[aw].vend) - b;
    if (b2 < 0) b2 = 0;
    else if (b2 > n - s2) b2 = n - s2;
    if (b2 == b && s2 == span) return;
    win[aw].vstart = static_cast<int32_t>(clampn(b2, n));
    win[aw].vend = static_cast<int32_t>(clampn(b2 + s2, n));
    showwindow(aw);
}

void zoom_in() {
    long span = static_cast<long>(win[aw].vend) - win[aw].vstart;
    if (span <= 2) return;
    long s2 = span / 2 + 2;
    zoomto(curspnt - s2 / 2, s2);
}

void zoom_out() {
    long span = static_cast<long>(win[aw].vend) - win[aw].vstart;
    if (span >= sig[aw].nsamp) return;
    zoomto(curspnt - span, 2 * span);
}

static void panby(int dir) {
    long n = sig[aw].nsamp, b = win[aw].vstart, span = static_cast<long>(win[aw].vend) - b;
    long b2 = b + dir * (span / 2);
    if (b2 < 0) b2 = 0;
    else if (b2 > n - span) b2 = n - span;
    if (b2 == b) return;
    win[aw].vstart = static_cast<int32_t>(b2);
    win[aw].vend = static_cast<int32_t>(b2 + span);
    curspnt = static_cast<int>(b2 + span / 2);
    showwindow(aw);
}

void pan_left() { panby(-1); }
void pan_right() { panby(1); }

void wheel_pan(int dir) {
    long n = sig[aw].nsamp, b = win[aw].vstart, span = static_cast<long>(win[aw].vend) - b;
    if (n <= 0 || span <= 0) return;
    long step = span / 10 > 0 ? span / 10 : 1;
    long b2 = b + dir * step;
    if (b2 < 0) b2 = 0;
    else if (b2 > n - span) b2 = n - span;
    if (b2 == b) return;
    win[aw].vstart = static_cast<int32_t>(b2);
    win[aw].vend = static_cast<int32_t>(b2 + span);
    showwindow(aw);  // a cursor that left the view goes to its middle
}

void wheel_zoom(int dir, long f) {
    long n = sig[aw].nsamp, b = win[aw].vstart, span = static_cast<long>(win[aw].vend) - b;
    if (n <= 0 || span <= 0) return;
    long s2 = dir > 0 ? span / 2 : 2 * span;
    if (s2 < 4) s2 = span < 4 ? span : 4;  // the narrowest view, as zoom_in ends
    if (s2 > n) s2 = n;
    if (s2 == span) return;
    if (f < b) f = b;
    if (f > b + span) f = b + span;
    // Frame f keeps its column: its share of the view stays the same.
    long b2 = f - static_cast<long>((static_cast<long double>(f - b) * s2) / span + 0.5L);
    zoomto(b2, s2);
}

void window_new() {
    if (lsw > 4) return;
    lsw++;
    windinit(lsw);
    showall();
    chaw(lsw);
}

void window_dup() {
    if (lsw > 4) return;
    lsw++;
    undo_scope u("Duplicate", lsw);
    undo_keep_all(lsw);
    windinit(lsw);
    saveseg(lsw, MK_HOME, MK_END);
    showall();
    chaw(lsw);
}

void window_close() {
    if (lsw <= 1 || aw == clpwin) return;
    undo_scope u("Close", aw);  // the signal goes with the window
    undo_keep_all(aw);
    for (int w = aw; w < lsw; w++) windswap(w, w + 1);
    sigdel(lsw);
    lsw--;
    if (aw > lsw) chaw(lsw);
    showall();
}

void window_up() {
    if (aw <= 1) return;
    windswap(aw, aw - 1);
    chaw(aw - 1);
    showall();
}

void windswap(int a, int b) {
    if (a < 0 || a >= NWIN || b < 0 || b >= NWIN || a == b) return;
    std::swap(win[a], win[b]);
    std::swap(sig[a], sig[b]);
    sum_swap(a, b);
    undo_swaprows(a, b);
}

void window_max() {
    maximize = !maximize;
    showall();
}

void window_scroll() {
    if (sig[aw].nsamp > 0) {
        g_sb_del();
        g_cursor_del();
        sel_hide();
        showwave(aw);
        if (thru) return;
        showwindow(aw);
    }
    goto_samp(curspnt);
}
