// Progress of long work on the message line; see progress.h.
#include "ui/progress.h"

#include <chrono>
#include <cstdio>

#include "platform/keycodes.h"
#include "shell/tamro.h"
#include "signal/report.h"
#include "ui/g_grx.h"

namespace {

long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool running = false;   // work has called since the last progress_done
bool shown = false;     // its line is on the screen
bool stopped = false;   // it was told to stop
std::string current;    // its name
long long next_draw = 0, next_poll = 0;
int pending_at_start = 0;  // the event pending as the work began: typed for what comes after

// Esc or a quit request since the last look (see progress.h).
bool stop_asked() {
    if (g_quit_requested()) {  // the command loop then gets Ctrl-C and ends the run
        set_progress_quit(true);
        return true;
    }
    // The pending event came during the work (a poll of the line's own
    // drawing read it) unless it is the one pending as the work began.
    if (keyval != pending_at_start) pending_at_start = 0;
    int e = pending_at_start ? 0 : keyval;
    if (e == K_ESC) {
        keyval = 0;  // taken: it has done its work
    } else if (e != K_CTRL_C) {
        // Beneath whatever is pending: a key typed before the work (for
        // what comes after it) or during it stays for after, and hides no
        // Esc.
        e = chkevent_behind();
    }
    if (e == K_CTRL_C) set_progress_quit(true);
    return e == K_ESC || e == K_CTRL_C;
}

// The work has ended: nothing runs, nothing is shown.
void end_work() {
    running = shown = stopped = false;
    current.clear();
}

}  // namespace

long long (*progress_clock)() = steady_ms;

std::string progress_text(std::string_view name, double done) {
    if (!(done >= 0)) done = 0;  // NaN too
    if (done > 1) done = 1;
    constexpr int BAR = 20;
    const int pct = int(done * 100), fill = int(done * BAR);
    std::string bar(size_t(fill), '#');
    bar.append(size_t(BAR - fill), '.');
    char t[96];
    std::snprintf(t, sizeof t, " %.*s %3d %% [%s]  Esc stops ", int(std::min<size_t>(name.size(), 40)),
                  name.data(), pct, bar.c_str());
    return t;
}

bool progress_screen(std::string_view name, double done) {
    const long long now = progress_clock();
    if (!running || name != current) {
        running = true;
        stopped = false;
        current = name;
        next_draw = now + PROGRESS_FIRST_MS;
        next_poll = now + PROGRESS_POLL_MS;
        pending_at_start = keyval;
    }
    if (stopped) return true;
    if (now >= next_poll) {
        next_poll = now + PROGRESS_POLL_MS;
        if (stop_asked()) {
            stopped = true;
            return true;
        }
    }
    if (now >= next_draw) {
        next_draw = now + PROGRESS_DRAW_MS;
        putmsg(progress_text(name, done).c_str());
        shown = true;
    }
    return false;
}

void progress_screen_done() {
    if (!running) return;
    if (stopped && progress_quit()) {
        // The run is ending: no message to wait on.
        if (shown) clrmsg();
        end_work();
        set_progress_quit(false);
        return;
    }
    if (stopped) {
        // The message stays until the next key, which then does what it
        // does; a quit request is not kept waiting.
        const std::string m = " " + current + " stopped. ";
        clrmsg();
        putmsg(m.c_str());
        end_work();
        if (!g_quit_requested() && keyval != K_CTRL_C) waitforkey();
        return;
    } else if (shown) {
        clrmsg();
    }
    end_work();
}

void reset_progress() {
    end_work();
    next_draw = next_poll = 0;
    pending_at_start = 0;
    set_progress_quit(false);
    progress_clock = steady_ms;
}
