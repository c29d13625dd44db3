// read_sound: one file through detection and its reader, in a borrowed
// entry of the signal table, with the screen's hooks taken away.
#include "files/readsound.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "files/loadfile.h"
#include "signal/edit.h"
#include "signal/report.h"

namespace {

// What the reader said while read_sound ran.
std::vector<std::string>* said = nullptr;
void collect(report_kind, std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (said && !text.empty()) said->emplace_back(text);
}
void collect_log(const char* text) { collect(report_kind::note, text); }
// A token file gives all its tokens.
void answer_all(const char*, char* answer, int size) {
    if (size > 3) std::snprintf(answer, static_cast<size_t>(size), "%s", "all");
}

bool loading_note(const std::string& s) { return s.rfind("Loading ", 0) == 0; }

}  // namespace

bool read_sound(const char* path, sound& out, std::string& why) {
    out = sound{};
    why.clear();
    // Everything the load may change, kept to be put back.
    const int row = aw;
    sigrec mine;
    std::swap(mine, sig[row]);
    const winrec view = win[row];
    const int type_was = file_type;
    const load_screen ui_was = load_ui;
    const report_fn report_was = current_report();
    std::vector<std::string> notes;
    said = &notes;
    load_ui = load_screen{};
    load_ui.ask = answer_all;
    load_ui.log = collect_log;
    set_report(collect);

    int t = guess_file_type(path);
    if (t < 0 || !ft_readable(t)) {
        cant_load_msg(path);
    } else {
        file_type = t;
        ft_read(t, path);
    }
    sigrec& s = sig[row];
    bool ok = s.nsamp > 0 && s.data;
    if (ok) {
        const int nc = sig_nc(s);
        out.channels = nc;
        out.frames = s.nsamp;
        out.rate = s.adrate;
        out.samples.assign(s.data.get(), s.data.get() + static_cast<long>(s.nsamp) * nc);
        out.marks.assign(s.mark, s.mark + NMARK);
        out.container = ft(s.ftype);
    }
    for (const std::string& n : notes)
        if (!loading_note(n)) out.notes.push_back(n);
    if (!ok) {
        why = out.notes.empty() ? "No signal." : out.notes.back();
        out.notes.clear();
    }

    std::swap(mine, sig[row]);
    win[row] = view;
    file_type = type_was;
    load_ui = ui_was;
    set_report(report_was);
    said = nullptr;
    return ok;
}
