// The editor's tier commands (see tiercmd.h).  The tiers themselves are the
// pure model of signal/tier.h; this module turns the cursor into times,
// opens the undo steps, asks and tells.
#include "signal/tiercmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "display/showwave.h"
#include "display/tierband.h"
#include "display/window.h"
#include "files/file.h"
#include "files/loadfile.h"
#include "files/textgrid.h"
#include "platform/keycodes.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/gettxt.h"

namespace {

// Half a sample at the signal's rate: how far a file's times may lie past
// the end of the signal and still count as its end.
double half_sample(int row) { return sig[row].adrate > 0 ? 0.5 / sig[row].adrate : 0.0; }

double dur_of(int row) { return frame_secs(row, sig[row].nsamp); }

// The active tier of the active window, or nullptr (with a message) when
// the signal has none or cannot have any.
tier* active_tier(bool say = true) {
    sigrec& s = sig[aw];
    if (s.nsamp <= 0 || s.adrate <= 0) return nullptr;
    if (s.tiers.tiers.empty()) {
        if (say) putmsgwk(" This signal has no tiers: N adds one. ");
        return nullptr;
    }
    s.tiers.active = std::clamp(s.tiers.active, 0, static_cast<int>(s.tiers.tiers.size()) - 1);
    return &s.tiers.tiers[s.tiers.active];
}

// The active window drawn again (in scroll mode its scroll display).
void redraw() {
    showdata();
    if (!scrollmode) update_cursor();
}

// The label text in the font's characters, cut for the message line.
std::string shown(const std::string& label, std::size_t most = 40) {
    std::string t = label_screen(label);
    if (t.size() > most) t = t.substr(0, most - 3) + "...";
    return t;
}

// Latin-1 bytes (what the one-line editor holds) as UTF-8.
std::string latin1_utf8(const char* s) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

// Asks for a line of text with the prompt, starting from init; false when
// the answer was Esc.
bool ask_text(const char* prompt, const std::string& init, std::string& out, int size = 72) {
    clrmsg();
    putmsg(prompt);
    char buf[256] = {};
    std::snprintf(buf, sizeof buf, "%s", init.c_str());
    int e = g_getstr(buf, std::min<int>(size, sizeof buf));
    clrmsg();
    if (e == K_ESC) return false;
    out = buf;
    return true;
}

}  // namespace

void tier_band_toggle() {
    band_on = !band_on;
    showall();
}

void tier_add_here() {
    sigrec& s = sig[aw];
    if (s.nsamp <= 0 || s.adrate <= 0 || !frame_ok(aw, curspnt)) return;
    undo_scope u("Boundary", aw);
    undo_keep_head(aw);
    if (s.tiers.tiers.empty()) {
        // The first boundary makes the first tier.
        s.tiers.tiers.push_back(tier_new("tier1", tier_kind::interval));
        s.tiers.active = 0;
    }
    tier* t = active_tier();
    if (!t) return;
    if (!tier_add(*t, frame_secs(aw, curspnt), dur_of(aw))) {
        putmsgwk(t->kind == tier_kind::interval ? " No boundary here: one is there already, or this is an end of the signal. "
                                                : " A point is there already. ");
        return;
    }
    redraw();
}

void tier_delete_near() {
    tier* t = active_tier();
    if (!t) return;
    long k = tier_nearest(*t, frame_secs(aw, curspnt));
    if (k < 0) {
        putmsgwk(" The active tier has no boundary or point to delete. ");
        return;
    }
    undo_scope u("Delete boundary", aw);
    undo_keep_head(aw);
    tier_remove(*active_tier(false), k);
    redraw();
}

namespace {
void walk(bool forward) {
    tier* t = active_tier();
    if (!t) return;
    // Times of boundaries that fall on the cursor's own frame count as the
    // cursor's place, so each key press moves to another frame.
    const double here = frame_secs(aw, curspnt);
    long k = forward ? tier_next(*t, here + half_sample(aw)) : tier_prev(*t, here - half_sample(aw));
    if (k < 0) {
        putmsgwk(forward ? " No boundary after the cursor. " : " No boundary before the cursor. ");
        return;
    }
    goto_samp(secs_frame(aw, t->times[static_cast<std::size_t>(k)]));
}
}  // namespace

void tier_prev_boundary() { walk(false); }
void tier_next_boundary() { walk(true); }

void tier_edit_label() {
    tier* t = active_tier();
    if (!t) return;
    long k = tier_at(*t, frame_secs(aw, curspnt));
    if (k < 0) {
        putmsgwk(" The active tier has no point to label: B adds one. ");
        return;
    }
    const std::string old = t->labels[static_cast<std::size_t>(k)];
    const std::string init = label_screen(old);
    if (init.size() > 70) {
        putmsgwk(" This label is too long to edit on the message line. ");
        return;
    }
    std::string typed;
    if (!ask_text(t->kind == tier_kind::interval ? " LABEL: " : " POINT LABEL: ", init, typed)) return;
    if (typed == init) return;  // unchanged: the label keeps every character
    if (!label_shows_whole(old)) {
        putmsg(" The label holds characters the screen cannot show: replace it all? (y/N) ");
        int yes = getyes();
        clrmsg();
        if (!yes) return;
    }
    undo_scope u("Label", aw);
    undo_keep_head(aw);
    active_tier(false)->labels[static_cast<std::size_t>(k)] = latin1_utf8(typed.c_str());
    redraw();
}

void tier_choose() {
    sigrec& s = sig[aw];
    if (!active_tier()) return;
    std::string m = " TIER:";
    for (std::size_t i = 0; i < s.tiers.tiers.size() && i < 9; ++i)
        m += "  " + std::to_string(i + 1) + " " + shown(s.tiers.tiers[i].name, 10);
    if (m.size() > 76) m.resize(76);
    clrmsg();
    putmsg(m.c_str());
    int e = getevent();
    clrmsg();
    int k = -1;
    if (e >= '1' && e <= '9') k = e - '1';
    else if (e == 'K' || e == 'k' || e == K_TAB) k = (s.tiers.active + 1) % static_cast<int>(s.tiers.tiers.size());
    if (k < 0 || k >= static_cast<int>(s.tiers.tiers.size())) return;
    // Which tier is shown is a view, not a change of the signal.
    s.tiers.active = k;
    showdata();
    char t[96];
    std::snprintf(t, sizeof t, " Active tier %d: %s ", k + 1, shown(s.tiers.tiers[k].name).c_str());
    putmsg(t);
}

void tier_new_or_rename() {
    sigrec& s = sig[aw];
    if (s.nsamp <= 0 || s.adrate <= 0) return;
    const bool have = !s.tiers.tiers.empty();
    clrmsg();
    putmsg(have ? " TIER: new Interval tier, new Point tier, or Rename the active one (I/P/R) "
                : " TIER: new Interval tier or new Point tier (I/P) ");
    int e = getevent();
    clrmsg();
    if (e >= 'a' && e <= 'z') e -= 'a' - 'A';
    if (e == 'R' && have) {
        tier* t = active_tier();
        std::string name;
        if (!ask_text(" TIER NAME: ", label_screen(t->name), name, 41) || name.empty()) return;
        undo_scope u("Rename tier", aw);
        undo_keep_head(aw);
        active_tier(false)->name = latin1_utf8(name.c_str());
        redraw();
        return;
    }
    if (e != 'I' && e != 'P') return;
    if (s.tiers.tiers.size() >= static_cast<std::size_t>(MAXTIERS)) {
        putmsgwk(" A signal holds at most 16 tiers. ");
        return;
    }
    std::string name;
    std::string init = "tier" + std::to_string(s.tiers.tiers.size() + 1);
    if (!ask_text(" NEW TIER NAME: ", init, name, 41) || name.empty()) return;
    undo_scope u("New tier", aw);
    undo_keep_head(aw);
    s.tiers.tiers.push_back(tier_new(latin1_utf8(name.c_str()), e == 'I' ? tier_kind::interval : tier_kind::point));
    s.tiers.active = static_cast<int>(s.tiers.tiers.size()) - 1;
    redraw();
}

bool tier_interval_frames(int row, long f, long* a, long* b) {
    const sigrec& s = sig[row];
    if (s.nsamp <= 0 || s.adrate <= 0 || s.tiers.tiers.empty()) return false;
    const tier& t = s.tiers.tiers[std::clamp(s.tiers.active, 0, static_cast<int>(s.tiers.tiers.size()) - 1)];
    const double x = frame_secs(row, f), dur = dur_of(row);
    double ta = 0, tb = dur;
    if (t.kind == tier_kind::interval) {
        const long k = tier_at(t, x);
        ta = tier_start(t, static_cast<std::size_t>(k));
        tb = tier_end(t, static_cast<std::size_t>(k), dur);
    } else {
        const long p = tier_prev(t, x + half_sample(row)), n = tier_next(t, x + half_sample(row));
        if (p >= 0) ta = t.times[static_cast<std::size_t>(p)];
        if (n >= 0) tb = t.times[static_cast<std::size_t>(n)];
    }
    *a = secs_frame(row, ta);
    *b = secs_frame(row, tb);
    return *b > *a;
}

void tier_band_click() {
    long a = 0, b = 0;
    if (!tier_interval_frames(aw, curspnt, &a, &b)) return;
    sigrec& s = sig[aw];
    s.mark[MK_SELECT1] = static_cast<int32_t>(a);
    s.mark[MK_SELECT2] = static_cast<int32_t>(b);
    const tier& t = s.tiers.tiers[s.tiers.active];
    std::string lab;
    if (t.kind == tier_kind::interval) lab = t.labels[static_cast<std::size_t>(tier_at(t, frame_secs(aw, curspnt)))];
    char m[96];
    std::snprintf(m, sizeof m, " Interval %ld:%ld \"%s\" selected ([select1] to [select2]) ", a, b, shown(lab, 30).c_str());
    putmsg(m);
}

std::string tier_default_name(int row) {
    const sigrec& s = sig[row];
    if (s.lname.empty()) return "";
    std::string name = load_name(row);
    if (name != s.lname) return "";
    std::string dir = load_dir(row);
    std::size_t slash = name.find_last_of('/');
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    name += ".TextGrid";
    if (name[0] != '/' && !dir.empty()) name = dir + "/" + name;
    return name;
}

namespace {
// Puts what a read gave into entry row as one undo step; false with the
// reason shown when the file was refused (the tiers stay as they were).
bool take_tiers(int row, const std::string& path, bool add_one) {
    tg_result r = annot_load(path, dur_of(row), half_sample(row));
    if (!r.ok) {
        // The file's own name and the line first: they are what the message
        // line must keep when the reason is too long for it.
        std::string why = r.error;
        if (why.compare(0, path.size() + 2, path + ": ") == 0) why = why.substr(path.size() + 2);
        std::string m = " " + path.substr(path.find_last_of('/') + 1) + ": " + why;
        if (m.size() > 77) m = m.substr(0, 74) + "...";
        putmsgwk((m + " ").c_str());
        return false;
    }
    sigrec& s = sig[row];
    undo_scope u("Load tiers", row);
    undo_keep_head(row);
    if (add_one && !r.tiers.tiers.empty()) {
        // A label file is one tier: it joins the others (or replaces the
        // one of its name).
        tier t = std::move(r.tiers.tiers[0]);
        int k = tiers_find(s.tiers, t.name);
        if (k < 0 && s.tiers.tiers.size() >= static_cast<std::size_t>(MAXTIERS)) {
            putmsgwk(" A signal holds at most 16 tiers. ");
            return false;
        }
        if (k < 0) {
            s.tiers.tiers.push_back(std::move(t));
            k = static_cast<int>(s.tiers.tiers.size()) - 1;
        } else {
            s.tiers.tiers[k] = std::move(t);
        }
        s.tiers.active = k;
    } else {
        r.tiers.active = 0;
        s.tiers = std::move(r.tiers);
    }
    return true;
}

bool is_labels(const std::string& n) {
    return n.size() >= 4 && (n.compare(n.size() - 4, 4, ".txt") == 0 || n.compare(n.size() - 4, 4, ".TXT") == 0);
}
}  // namespace

void tier_load() {
    if (sig[aw].nsamp <= 0 || sig[aw].adrate <= 0) {
        putmsgwk(" Load a signal first: tiers belong to a signal. ");
        return;
    }
    char name[256] = {};
    std::snprintf(name, sizeof name, "%s", tier_default_name(aw).c_str());
    get_file_name("TextGrid or label file: ", name, 80);
    trim(name);
    if (!name[0]) return;
    if (take_tiers(aw, name, is_labels(name))) {
        redraw();
        const sigrec& s = sig[aw];
        char m[96];
        std::snprintf(m, sizeof m, " %d tier(s) loaded. ", static_cast<int>(s.tiers.tiers.size()));
        putmsg(m);
    }
}

void tier_save() {
    const sigrec& s = sig[aw];
    if (s.nsamp <= 0 || s.adrate <= 0) return;
    char name[256] = {};
    std::snprintf(name, sizeof name, "%s", tier_default_name(aw).c_str());
    get_file_name("Save tiers as: ", name, 80);
    trim(name);
    if (!name[0]) return;
    std::string err, text;
    bool changed = false;
    if (is_labels(name)) {
        if (s.tiers.tiers.empty()) {
            putmsgwk(" This signal has no tiers to save. ");
            return;
        }
        text = labels_text(s.tiers.tiers[s.tiers.active], dur_of(aw), &changed);
    } else {
        text = textgrid_text(s.tiers, dur_of(aw));
    }
    if (!annot_write_file(name, text, &err)) {
        std::string m = " Not saved: " + err;
        if (m.size() > 76) m.resize(76);
        putmsgwk((m + " ").c_str());
        return;
    }
    putmsgwk(changed ? " Saved; tabs and line breaks in labels were written as blanks. " : " Tiers saved. ");
}

void tier_pickup(int row) {
    std::string name = tier_default_name(row);
    if (name.empty()) return;
    if (::access(name.c_str(), F_OK) != 0) return;
    if (take_tiers(row, name, false)) showwindow(row);
}

bool tier_save_beside(int row, const char* sound) {
    std::string err;
    if (textgrid_write_beside(sound, sig[row].tiers, dur_of(row), &err)) return true;
    std::string m = " Tiers not saved: " + err;
    if (m.size() > 76) m.resize(76);
    putmsgwk((m + " ").c_str());
    return false;
}

void reset_tiercmd() {}
