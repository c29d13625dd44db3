// How code that runs without the screen (the readers and writers, the
// measurements) tells whoever runs it what happened and how far long work
// has got.  The editor installs hooks that show the text on the message
// line and draw the progress line (and poll for Esc); a batch program
// installs its own or none.  Without a hook, reports go to standard error
// and progress is not shown.
#pragma once
#include <string_view>

// note: an ordinary message (the editor's message line);
// wait: a message the user must see before going on (the editor waits for
// a key).
enum class report_kind { note, wait };

using report_fn = void (*)(report_kind kind, std::string_view text);
void set_report(report_fn fn);  // nullptr: standard error
report_fn current_report();     // the hook set now (to put it back later)
// A hook for the calling thread only, taken before set_report's (nullptr:
// none); a batch program's worker collects what its reads report.
void set_thread_report(report_fn fn);
report_fn current_thread_report();
void report(std::string_view text);
void report_wait(std::string_view text);

// Long work calls progress() as it goes, with its name and the part done
// (0..1); true means stop now (the user pressed Esc, or the program was
// asked to end), and the caller then stops where stopping loses nothing.
// progress_done() ends the display.  The hook decides how often it draws:
// callers may call it as often as once per block of work.
using progress_fn = bool (*)(std::string_view name, double done);
using progress_done_fn = void (*)();
void set_progress(progress_fn step, progress_done_fn done);
bool progress(std::string_view name, double done);
void progress_done();
// Whether the stop that progress() gives is the run being ended (SIGTERM,
// SIGHUP, the window closed) rather than the user's Esc.  Work whose end
// the user asked for and whose stop would lose it (a save) goes on to its
// end then; the hook sets it.
bool progress_quit();
void set_progress_quit(bool quit);
