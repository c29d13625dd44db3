// CALCULATE Table and SET taBle (see tablecmd.h).
#include "analysis/tablecmd.h"

#include <cstdio>
#include <string>
#include <utility>

#include "audio/setup.h"
#include "files/file.h"
#include "files/loadfile.h"
#include "files/textgrid.h"
#include "platform/keycodes.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/report.h"
#include "signal/tiercmd.h"
#include "ui/mouse.h"

// Builds the measurement table of a signal's active tier as text, saves it from the CALCULATE
// command, and lets the SET menu choose what it measures. The chosen groups and place live in one
// shared record, which the menu edits in place. Each table starts from a copy of that record,
// filled in with the current analysis settings, so changes made in the other SET menus count from
// the next table on. The save command asks for the name first, then measures, and writes only
// after a complete run.
table_opts table_set;

// The order, window, emphasis and pitch fields of table_set are overwritten here, so only its
// what, at and frame have any effect.
table_opts table_opts_now() {
    table_opts o = table_set;
    o.lp_order = lpnco;
    o.lp_emph = lphfe;
    o.lp_window = lpwnt;
    o.mom_window = fmwnt;
    o.mom_emph = fmhfe;
    o.f0_floor = ptflo;
    o.f0_ceiling = ptcei;
    return o;
}

std::string table_text(int row, bool show_progress, bool* stopped) {
    const sigrec& s = sig[row];
    const table_opts o = table_opts_now();
    std::string out = table_header(o);
    // This return leaves *stopped unwritten, so the caller must set it beforehand.
    if (s.nsamp <= 0 || s.tiers.tiers.empty()) return out;
    // The file column holds the sound's file name without its directory, as
    // tamro-measure writes it.
    std::string file = load_name(row);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    file = file.substr(file.find_last_of('/') + 1);
    table_signal ts{s.data.get(), s.nsamp, sig_nc(s), s.zero, s.adrate};
    bool stop = false;
    std::function<bool(double)> tick;
    // The answer goes two ways: returned, it ends table_rows; kept in stop, it tells the caller
    // that the text is incomplete.
    if (show_progress) tick = [&](double done) { return stop = progress("TABLE", done); };
    out += table_rows(file, s.tiers.tiers[s.tiers.active], ts, o, tick);
    if (stopped) *stopped = stop;
    return out;
}

void calc_table() {
    const sigrec& s = sig[aw];
    if (s.nsamp <= 0) return;
    if (s.tiers.tiers.empty()) {
        putmsgwk(" This signal has no tiers: label it (B, L) or load its tiers (FILE Tiers_load). ");
        return;
    }
    std::string def = tier_default_name(aw);
    // For example, a.TextGrid becomes a.tsv; a name that is nothing but the extension is kept.
    if (def.size() > 9 && def.compare(def.size() - 9, 9, ".TextGrid") == 0) def = def.substr(0, def.size() - 9) + ".tsv";
    char name[256] = {};
    std::snprintf(name, sizeof name, "%s", def.c_str());
    get_file_name("Save table as: ", name, 80);
    trim(name);
    if (!name[0]) return;
    putmsg(" Measuring ...");
    bool stopped = false;
    const std::string text = table_text(aw, true, &stopped);
    progress_done();
    if (stopped) return;  // nothing written: the progress line has said so
    std::string err;
    if (!annot_write_file(name, text, &err)) {
        std::string m = " Not saved: " + err;
        if (m.size() > 76) m.resize(76);
        putmsgwk((m + " ").c_str());
        return;
    }
    // Starting at -1 discounts the header's newline: four newlines mean three rows.
    long rows = -1;
    for (char c : text) rows += c == '\n';
    std::string base = name;
    base = base.substr(base.find_last_of('/') + 1);
    char m[128];
    std::snprintf(m, sizeof m, " %ld rows written to %.60s ", rows, base.c_str());
    putmsgwk(m);
}

void set_table() {
    // Each answer turns a group on or off, or steps the place; Esc or Enter
    // ends.
    for (;;) {
        std::string items[6];
        auto box = [&](unsigned bit) { return (table_set.what & bit) ? "[x]" : "[ ]"; };
        items[0] = std::string("Rms") + box(TB_RMS);
        items[1] = std::string("Formants") + box(TB_FORMANTS);
        items[2] = std::string("Pitch") + box(TB_PITCH);
        items[3] = std::string("Moments") + box(TB_MOMENTS);
        items[4] = std::string("At:") + table_at_text(table_set.at);
        const char* mis[] = {items[0].c_str(), items[1].c_str(), items[2].c_str(), items[3].c_str(),
                             items[4].c_str(), ""};
        const int e = menu("SET TABLE", mis);
        unsigned bit = 0;
        for (auto [key, b] : {std::pair<int, unsigned>{'R', TB_RMS}, {'F', TB_FORMANTS}, {'P', TB_PITCH}, {'M', TB_MOMENTS}})
            if (e == key) bit = b;
        // With only Pitch on, 4 ^ 4 is 0 and the key does nothing; from 15 it leaves 11.
        if (bit) {
            // At least one group stays chosen.
            if ((table_set.what ^ bit) != 0) table_set.what ^= bit;
        } else if (e == 'A') {
            // Relies on table_at having four values numbered from 0: mean (3) steps back to mid
            // (0).
            table_set.at = static_cast<table_at>((static_cast<int>(table_set.at) + 1) % 4);
        } else {
            break;
        }
    }
    clrmsg();
}

void reset_tablecmd() { table_set = table_opts{}; }
