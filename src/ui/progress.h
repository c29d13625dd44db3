// The screen's side of long work (signal/report.h's progress hooks): the
// command's name, its percentage and a bar on the message line, and Esc or
// a quit request (the window closed, SIGTERM) to stop it.
//
// Work that ends within FIRST_MS shows nothing.  After that the line is
// drawn again every DRAW_MS, and input is looked at every POLL_MS; between
// those a call costs one reading of the clock.  Esc is taken and stops the
// work; a quit request (the window closed, SIGTERM, or Ctrl-C typed) stops
// it too (progress_quit() is then true: a save goes on to its end), and the
// command loop then ends the run; any other key stays pending
// for after.  A key already pending when the work began is left alone: it
// was typed for what comes after.  Esc is looked for beneath pending keys
// (chkevent_behind), so neither those nor keys typed during the work hide
// it; they are taken afterwards in the order they came.
// progress_done() clears the line, or says " NAME stopped. " when the work
// was stopped: the message stays until the next key, which then acts (not
// after a quit request).  Where work stops, nothing has changed.
#pragma once
#include <string>
#include <string_view>

constexpr long long PROGRESS_FIRST_MS = 300, PROGRESS_DRAW_MS = 100, PROGRESS_POLL_MS = 50;

bool progress_screen(std::string_view name, double done);
void progress_screen_done();
// The text drawn for name at fraction done (0..1): " NAME  42 % [####....]  Esc stops ".
std::string progress_text(std::string_view name, double done);
// The clock in milliseconds (a monotonic one); tests may replace it.
extern long long (*progress_clock)();
// Forgets the work under way (test reset).
void reset_progress();
