// Letter marks and the From/To segment dialog.
//
// A signal has 32 marks (frame positions, -1 = unset): A..Z for the user,
// then [Home], [End], [cursor] and the three mouse selections.  A mark answer
// is one event turned into a mark index by getmark; getwinmrk asks for two of
// them.  Positions are not kept in order; ordmrk (in edit) orders a segment.
#include "signal/mark.h"

#include <cstring>
#include <iterator>

#include "display/showwave.h"
#include "display/window.h"
#include "platform/keycodes.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/tiercmd.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {
char ltrnam[2];
bool drag_answer = false;  // the last mark answer was "=", the drag selection
constexpr const char* markname[] = {"[Home]", "[End]", "[cursor]", "[select]", "[select1]", "[select2]"};
// The last answer was "#": the interval of the active tier under the cursor,
// held in [select1] .. [select2].
bool tier_answer = false;

// Text at the running position of the segment dialog.
int dlg_x = 0;
void dlg_text(const char* text) {
    g_settextclr(msfgc, msbgc);
    g_text(dlg_x, msgy, text);
    dlg_x += static_cast<int>(std::strlen(text)) * ch_wd;
}
}  // namespace

const char* marktext(int i) {
    if (i >= 0 && i < 26) {
        ltrnam[0] = static_cast<char>('A' + i);
        ltrnam[1] = 0;
        return ltrnam;
    }
    if (i >= MK_HOME && i < NMARK) return markname[i - MK_HOME];
    return "????";
}

void blankmarks(int row) {
    sigrec& s = sig[row];
    for (int k = 0; k < 26; ++k) s.mark[k] = -1;
    s.mark[MK_HOME] = 0;
    s.mark[MK_END] = s.nsamp;
}

int newmark() {
    // A letter whose position lies outside the signal counts as free.
    for (int k = 0; k < 26; ++k)
        if (mark_at(aw, k) < 0) return k;
    return -1;
}

int getmark(int k) {
    sigrec& s = sig[aw];
    int e = getevent();
    drag_answer = false;
    tier_answer = false;
    if (e >= 'A' && e <= 'Z') return e - 'A';
    if (e >= 'a' && e <= 'z') return e - 'a';
    switch (e) {
    case '.':
        // A cursor left from a signal no longer there marks nothing.
        s.mark[MK_CURSOR] = frame_ok(aw, curspnt) ? curspnt : -1;
        return MK_CURSOR;
    case K_HOME: return MK_HOME;
    case K_END: return MK_END;
    case '*':
        s.mark[MK_SELECT1] = 0;
        s.mark[MK_SELECT2] = s.nsamp;
        return MK_SELECT + k;
    case '=': {
        // The drag selection: both ends at once, in the From/To dialog only.
        long a, b;
        if (k == 0 || !sel_get(aw, &a, &b)) return -1;
        s.mark[MK_SELECT1] = static_cast<int>(a);
        s.mark[MK_SELECT2] = static_cast<int>(b);
        drag_answer = true;
        return MK_SELECT + k;
    }
    case '#': {
        long a = 0, b = 0;
        if (!frame_ok(aw, curspnt) || !tier_interval_frames(aw, curspnt, &a, &b)) return -1;
        s.mark[MK_SELECT1] = static_cast<int32_t>(a);
        s.mark[MK_SELECT2] = static_cast<int32_t>(b);
        tier_answer = true;
        return k == 2 ? MK_SELECT2 : MK_SELECT1;
    }
    case K_CTRL_A: return MK_SELECT1;
    case K_CTRL_B: return MK_SELECT2;
    case K_LCLICK: {
        int x = 0, y = 0;
        get_mouse_location(&x, &y);
        if (!inwind(x, y, aw)) return 0;
        const winrec& w = win[aw];
        switch (mouse_aw()) {
        case 1:  // title line, or scroll mode
            s.mark[MK_SELECT] = curspnt;
            s.mark[MK_SELECT1] = 0;
            s.mark[MK_SELECT2] = s.nsamp;
            break;
        case 2: case 3: s.mark[MK_SELECT + k] = w.vstart; break;
        case 4: case 5: s.mark[MK_SELECT + k] = w.vend; break;
        default:  // inside the view: mouse_aw has moved the cursor there
            s.mark[MK_SELECT + k] = curspnt;
            update_cursor();
            break;
        }
        return MK_SELECT + k;
    }
    default: return -1;
    }
}

int getwinmrk(const char* prompt) {
    sigrec& s = sig[aw];
    clrmsg();
    dlg_x = msgx;
    dlg_text(prompt);
    win_num = clpwin;
    s.mark[MK_SELECT1] = -1;
    s.mark[MK_SELECT2] = -1;
    dlg_text("  From mark ");
    seg_mark1 = getmark(1);
    if (seg_mark1 < 0) return 0;
    dlg_text(marktext(seg_mark1));
    if (tier_answer) {
        // One key gave both ends: the labelled interval.
        seg_mark1 = MK_SELECT1;
        seg_mark2 = MK_SELECT2;
        dlg_text(" (the tier's interval)");
    } else if (seg_mark1 == MK_SELECT1 && drag_answer) {
        // "=": the drag selection gives both ends.
        seg_mark2 = MK_SELECT2;
        dlg_text("  To mark ");
        dlg_text(marktext(seg_mark2));
    } else if (seg_mark1 == MK_SELECT1 && s.mark[MK_SELECT2] != -1) {
        // "*" or a click on the title line: the whole signal.
        seg_mark1 = MK_HOME;
        seg_mark2 = MK_END;
    } else {
        dlg_text("  To mark ");
        seg_mark2 = getmark(2);
        if (seg_mark2 < 0) return 0;
        dlg_text(marktext(seg_mark2));
    }
    return mark_at(aw, seg_mark1) >= 0 && mark_at(aw, seg_mark2) >= 0;
}

void ins_new_mark() {
    if (scrollmode) { ins_new_mark_sm(); return; }
    if (sig[aw].nsamp <= 0 || !frame_ok(aw, curspnt)) return;
    int k = newmark();
    undo_scope u("New mark", aw);
    undo_keep_head(aw);
    if (k >= 0) update_mark(k, curspnt);
}

void ins_mark() {
    if (scrollmode) { ins_mark_sm(); return; }
    if (sig[aw].nsamp <= 0) return;
    putmsg(" INSERT MARK:  Enter letter for mark  ");
    int k = getmark(0);
    undo_scope u("Insert mark", aw);
    undo_keep_head(aw);
    if (k >= 0 && k < 26 && frame_ok(aw, curspnt)) update_mark(k, curspnt);
    clrmsg();
}

void del_mark() {
    if (scrollmode) { del_mark_sm(); return; }
    if (sig[aw].nsamp <= 0) return;
    putmsg(" DELETE MARK:  Enter letter for mark  ");
    int k = getmark(0);
    undo_scope u("Delete mark", aw);
    undo_keep_head(aw);
    if (k >= 0 && k < 26) update_mark(k, -1);
    clrmsg();
}

void goto_mark() {
    if (scrollmode) { goto_mark_sm(); return; }
    putmsg(" GOTO MARK: enter letter for mark");
    int k = getmark(0);
    if (k >= 0 && k < NMARK) goto_samp(mark_at(aw, k) < 0 ? 0 : sig[aw].mark[k]);
    clrmsg();
}

void blank_active() {
    undo_scope u("Blank marks", aw);
    undo_keep_head(aw);
    blankmarks(aw);
    showdata();
}

namespace {
constexpr menucmd markcmds[] = {
    {"New", 'N', ins_new_mark},   {"Insert", 'I', ins_mark}, {"Delete", 'D', del_mark},
    {"Go_to", 'G', goto_mark},    {"Blank", 'B', blank_active},
};
}  // namespace

void markquery() { run_menu("MARK", markcmds, std::size(markcmds)); }

void reset_marks() {
    ltrnam[0] = ltrnam[1] = 0;
    tier_answer = false;
    dlg_x = 0;
    drag_answer = false;
}
