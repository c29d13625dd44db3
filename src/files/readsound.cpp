// read_sound: one file through detection and its reader into a record of
// its own; what the reader reports is collected for the caller.
#include "files/readsound.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "files/loadfile.h"
#include "signal/report.h"

namespace {

// What the reader said on this thread while read_sound ran.
thread_local std::vector<std::string>* said = nullptr;
// The kind is ignored. The blanks that pad screen messages are cut, so " No signal." is kept as
// "No signal.", and a text of blanks alone is dropped.
void collect(report_kind, std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (said && !text.empty()) said->emplace_back(text);
}
void collect_log(const char* text) { collect(report_kind::note, text); }

// A search from position 0 backwards can match only at the start, so this is a prefix test; it
// relies on collect having cut the leading blank.
bool loading_note(const std::string& s) { return s.rfind("Loading ", 0) == 0; }

}  // namespace

load_opts sound_opts() {
    load_opts o;
    o.maxframes = MAXFRAMES_TOP;
    o.log = collect_log;
    return o;
}

bool read_sound(const char* path, sound& out, std::string& why, const load_opts& opts) {
    // Cleared before the load, so a failed read leaves no samples of an earlier file.
    out = sound{};
    why.clear();
    std::vector<std::string> notes;
    said = &notes;
    const report_fn was = current_thread_report();
    set_thread_report(collect);
    load_job j;
    j.o = opts;
    const bool ok = load_sound(path, j);
    set_thread_report(was);
    // notes is local to this call, so the pointer must not outlive it.
    said = nullptr;
    if (ok) {
        const sigrec& s = j.s;
        const int nc = clamp_nc(s.nchan);
        out.channels = nc;
        out.frames = s.nsamp;
        out.rate = s.adrate;
        out.bits = s.bits;
        out.zero = s.zero;
        out.samples.assign(s.data.get(), s.data.get() + static_cast<long>(s.nsamp) * nc);
        out.marks.assign(s.mark, s.mark + NMARK);
        out.container = ft(s.ftype);
    }
    for (const std::string& n : notes)
        if (!loading_note(n)) out.notes.push_back(n);
    // These notes never went through collect, so their padding is cut here.
    for (const load_note& n : j.notes) {
        std::string_view t = n.text;
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        out.notes.emplace_back(t);
    }
    if (!ok) {
        // The last note gives the reason; loading messages were filtered out above, so none can
        // end up here.
        why = out.notes.empty() ? "No signal." : out.notes.back();
        out.notes.clear();
    }
    return ok;
}
