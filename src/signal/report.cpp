// Reports and progress of work done without the screen; see report.h.
#include "signal/report.h"

#include <cstdio>

namespace {
// Passes messages and progress to installed hooks; both report calls go through say, which gives
// the text to exactly one taker: the thread's hook, else the shared one, else standard error.
report_fn report_hook = nullptr;
// Starts null in each new thread, so a worker must set its own.
thread_local report_fn thread_hook = nullptr;
progress_fn progress_hook = nullptr;
progress_done_fn progress_done_hook = nullptr;

void say(report_kind kind, std::string_view text) {
    if (thread_hook) {
        thread_hook(kind, text);
        return;
    }
    if (report_hook) {
        report_hook(kind, text);
        return;
    }
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // A string_view need not end in a null, so the precision bounds the print; all-blank text
    // prints nothing.
    if (!text.empty()) std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}
}  // namespace

void set_report(report_fn fn) { report_hook = fn; }
report_fn current_report() { return report_hook; }
void set_thread_report(report_fn fn) { thread_hook = fn; }
report_fn current_thread_report() { return thread_hook; }
void report(std::string_view text) { say(report_kind::note, text); }
void report_wait(std::string_view text) { say(report_kind::wait, text); }

void set_progress(progress_fn step, progress_done_fn done) {
    progress_hook = step;
    progress_done_hook = done;
}
bool progress(std::string_view name, double done) {
    // Without a hook the work is never told to stop.
    return progress_hook ? progress_hook(name, done) : false;
}
void progress_done() {
    if (progress_done_hook) progress_done_hook();
}

namespace {
bool quit_stop = false;
}
bool progress_quit() { return quit_stop; }
void set_progress_quit(bool quit) { quit_stop = quit; }
