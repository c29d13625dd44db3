// The scripted input source; see script.h.
#include "platform/script.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/keycodes.h"
#include "platform/pngout.h"
#include "shell/tamro.h"
#include "ui/g_grx.h"

namespace {

// Turns a line-based script into a list of items and hands them out as input events, one poll at a
// time. The parser checks the whole text before an item can run, and the poller then walks the
// list with a cursor that moves only forward. A waiting poll takes the next event at once, while a
// plain poll gets it after a finished wait or once the limit below is reached. Screenshots and
// state dumps run inside a poll and yield no event. The list, cursor and counters are shared by
// the file loader, the test entry points and the poller.
constexpr long PLAIN_LIMIT = 10000;  // plain polls after which an item is due anyway

// The directory the program started in: relative names in the script (its
// own name, screenshot files) are taken from there, whatever directory the
// editor has moved to since (the file dialog changes directory).
std::string dir_at_start() {
    char b[4096];
    return getcwd(b, sizeof b) ? std::string(b) : std::string();
}
// Set during static initialization, before main runs, so a later change of directory cannot affect
// it. It is empty when getcwd fails, and relative names are then left as written.
const std::string start_dir = dir_at_start();

std::string from_start(const std::string& path) {
    if (path.empty() || path[0] == '/' || start_dir.empty()) return path;
    return start_dir + "/" + path;
}

// Kept apart from script_parse, which leaves file names as the script wrote them. Both loaders
// call this right after parsing.
void anchor_paths(std::vector<scriptitem>& v) {
    for (scriptitem& it : v)
        if (it.kind == scriptitem::SHOT) it.file = from_start(it.file);
}

std::vector<scriptitem> items;
size_t next = 0;
bool loaded = false;   // TAMRO_EVENTS looked at
bool given = false;
long wait_left = -1;   // polls left of the current wait item, -1 = not started
// Set when a wait item runs out and cleared by the next event handed over, so one wait lets a
// single event through to a plain poll. A shot or state item in between does not use it up.
bool after_wait = false;
// Plain polls that found a ready item and held it back. Handing over an event sets it to zero, but
// running a shot or state item does not, so the event behind one that came due by the limit
// follows in the same poll.
long plain_polls = 0;
script_end_fn end_fn = nullptr;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A whole token as a number within lo..hi.
bool number(std::string_view t, long lo, long hi, long& v) {
    if (t.empty()) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // The end pointer check rejects trailing characters: "12x" parses as 12 but stops before the
    // x. A value too large for long fails through r.ec.
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && v >= lo && v <= hi;
}

// Splits "WORD REST" at the first blank.
std::string_view word(std::string_view s, std::string_view& rest) {
    size_t p = s.find_first_of(" \t");
    if (p == std::string_view::npos) {
        rest = {};
        return s;
    }
    rest = trim(s.substr(p));
    return s.substr(0, p);
}

bool two_numbers(std::string_view rest, long& x, long& y) {
    std::string_view more;
    std::string_view a = word(rest, more);
    std::string_view end;
    std::string_view b = word(more, end);
    // A third token makes the line unreadable: "12 34 5" leaves "5" in end. With one number b is
    // empty, which number() refuses.
    return end.empty() && number(a, 0, FB_W - 1, x) && number(b, 0, FB_H - 1, y);
}

// One line into items; false if it cannot be read.
bool parse_line(std::string_view raw, int lineno, std::vector<scriptitem>& out, std::string& why) {
    auto add = [&](scriptitem::kind_t k, long a, long b = 0) {
        scriptitem it{k, a, b, {}, lineno};
        out.push_back(it);
    };
    // Only leading blanks are dropped here, since blanks at the end of a text line are characters
    // to type. The other forms work on the fully trimmed line below.
    std::string_view lead = raw;
    while (!lead.empty() && (lead.front() == ' ' || lead.front() == '\t')) lead.remove_prefix(1);
    if (lead.substr(0, 5) == "text ") {
        std::string_view t = lead.substr(5);
        if (t.empty()) {
            why = "nothing to type";
            return false;
        }
        // All characters are checked before the first is added, so a refused line leaves no items
        // behind.
        for (unsigned char c : t) {
            if (c < 32 || c > 126) {
                why = "text holds a character that cannot be typed";
                return false;
            }
        }
        for (unsigned char c : t) add(scriptitem::KEY, c);
        return true;
    }
    std::string_view s = trim(raw);
    if (s.size() == 1) {
        add(scriptitem::KEY, static_cast<unsigned char>(s[0]));
        return true;
    }
    // A result of 0 means the name is unknown, and the line goes on to the forms below.
    if (int code = key_by_name(s)) {
        add(scriptitem::KEY, code);
        return true;
    }
    if (s.size() == 3 && s[0] == 'C' && s[1] == '-') {
        char c = s[2];
        if (k_ctrl(c)) { add(scriptitem::KEY, k_ctrl(c)); return true; }
    }
    std::string_view rest;
    std::string_view w = word(s, rest);
    long a, b;
    if (w == "key" && number(rest, 1, K_EVENT_LIMIT - 1, a)) {
        add(scriptitem::KEY, a);
        return true;
    }
    if ((w == "click" || w == "rclick" || w == "move") && two_numbers(rest, a, b)) {
        add(w == "click" ? scriptitem::CLICK : w == "rclick" ? scriptitem::RCLICK : scriptitem::MOVE, a, b);
        return true;
    }
    if (w == "press" && two_numbers(rest, a, b)) {
        scriptitem it{scriptitem::AT, a, b, {}, lineno, K_LPRESS};
        out.push_back(it);
        return true;
    }
    if (w == "wheel" || w == "C-wheel") {
        std::string_view where;
        std::string_view dir = word(rest, where);
        const bool ctrl = w == "C-wheel";
        const int code = dir == "up" ? (ctrl ? K_CTRL_WHEEL_UP : K_WHEEL_UP)
                       : dir == "down" ? (ctrl ? K_CTRL_WHEEL_DOWN : K_WHEEL_DOWN) : 0;
        if (code && two_numbers(where, a, b)) {
            scriptitem it{scriptitem::AT, a, b, {}, lineno, code};
            out.push_back(it);
            return true;
        }
    }
    if (w == "wait" && number(rest, 0, 1000000000L, a)) {
        add(scriptitem::WAIT, a);
        return true;
    }
    if (w == "shot" && !rest.empty()) {
        scriptitem it{scriptitem::SHOT, 0, 0, std::string(rest), lineno};
        out.push_back(it);
        return true;
    }
    if (s == "state") {
        add(scriptitem::STATE, 0);
        return true;
    }
    why = "not a key, a key name or a script command";
    return false;
}

void run_shot(const scriptitem& it) {
    std::string err;
    // The address of the first pixel stands for the whole picture, so the rows of gr_fb must lie
    // one after another. A failed write is reported and the script goes on.
    if (!png_write(it.file.c_str(), &gr_fb[0][0], FB_W, FB_H, err))
        std::fprintf(stderr, "tamro: script line %d: screenshot not written: %s\n", it.line, err.c_str());
}

// The whole script file; false if it cannot be read (a directory, an I/O
// error, or larger than any script written by hand or by a tool).
bool read_script(const char* path, std::string& text) {
    constexpr size_t MAX_SCRIPT = 64u << 20;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= MAX_SCRIPT) text.append(buf, n);
    bool ok = !std::ferror(f) && text.size() <= MAX_SCRIPT;
    std::fclose(f);
    return ok;
}

int default_end() {
    if (!given) std::fprintf(stderr, "tamro: no input without a window (TAMRO_EVENTS is not set); leaving\n");
    quit_confirm();  // the script's end is its author's choice to end the run
    leave(0);
}

}  // namespace

int script_parse(std::string_view text, std::vector<scriptitem>& out, std::string& err) {
    out.clear();
    int lineno = 0;
    while (!text.empty()) {
        size_t p = text.find('\n');
        std::string_view line = text.substr(0, p);
        text = p == std::string_view::npos ? std::string_view{} : text.substr(p + 1);
        // Counted before blank and comment lines are skipped, so reported numbers match the file.
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The '#' must be in the first column: " #" is trimmed to one character and types that
        // key. The empty test comes first because line[0] needs a character.
        if (trim(line).empty() || line[0] == '#') continue;
        std::string why;
        if (!parse_line(line, lineno, out, why)) {
            err = "line " + std::to_string(lineno) + ": " + why + ": \"" + std::string(line) + "\"";
            // Items from earlier good lines are dropped too, so a caller never gets half a script.
            out.clear();
            return lineno;
        }
    }
    return 0;
}

void script_init() {
    if (loaded) return;
    loaded = true;
    const char* name = std::getenv("TAMRO_EVENTS");
    // An empty name counts as unset: given stays false and script_poll answers -1.
    if (!name || !*name) return;
    const std::string full = from_start(name);
    const char* path = full.c_str();
    std::string text;
    if (!read_script(path, text)) {
        std::fprintf(stderr, "tamro: cannot read the event script %s\n", path);
        std::exit(2);
    }
    std::string err;
    if (script_parse(text, items, err) != 0) {
        std::fprintf(stderr, "tamro: event script %s, %s\n", path, err.c_str());
        std::exit(2);
    }
    anchor_paths(items);
    next = 0;
    given = true;
}

int script_text(std::string_view text, std::string* err) {
    loaded = true;  // a test's script replaces TAMRO_EVENTS
    std::string e;
    int bad = script_parse(text, items, e);
    anchor_paths(items);
    if (err) *err = e;
    next = 0;
    wait_left = -1;
    after_wait = false;
    plain_polls = 0;
    given = true;
    return bad;
}

void script_push(int code, int x, int y) {
    // Marks the environment as looked at, so a later script_init cannot replace the pushed events.
    loaded = true;
    given = true;
    const bool at = code == K_LPRESS || code == K_WHEEL_UP || code == K_WHEEL_DOWN ||
                    code == K_CTRL_WHEEL_UP || code == K_CTRL_WHEEL_DOWN;
    scriptitem::kind_t k = code == K_LCLICK ? scriptitem::CLICK : code == K_RCLICK ? scriptitem::RCLICK
                         : code == K_MOUSE_MOVE ? scriptitem::MOVE : at ? scriptitem::AT : scriptitem::KEY;
    scriptitem it{k, k == scriptitem::KEY ? code : x, y, {}, 0, at ? code : 0};
    items.push_back(it);
}

bool script_pending() { return next < items.size(); }
bool script_given() { return given; }
void script_on_end(script_end_fn fn) { end_fn = fn; }
int script_end() { return end_fn ? end_fn() : default_end(); }

int script_poll(bool waiting, int* x, int* y, bool* has_pos) {
    *has_pos = false;
    while (next < items.size()) {
        const scriptitem& it = items[next];
        bool due = waiting || plain_polls >= PLAIN_LIMIT;
        switch (it.kind) {
        case scriptitem::WAIT:
            // With "wait 3" three polls return 0 and the fourth moves on to the next item; "wait
            // 0" moves on at once. Waiting and plain polls both count.
            if (wait_left < 0) wait_left = it.a;
            if (wait_left > 0) {
                --wait_left;
                return 0;
            }
            wait_left = -1;
            after_wait = true;
            ++next;
            continue;  // the wait is over; the next item may be due now
        case scriptitem::SHOT:
        case scriptitem::STATE:
            if (!due) {
                ++plain_polls;
                return 0;
            }
            ++next;  // before running: a state line may poll again
            if (it.kind == scriptitem::SHOT) run_shot(it);
            else log_state();
            continue;
        default:
            if (!due && !after_wait) {
                ++plain_polls;
                return 0;
            }
            after_wait = false;
            plain_polls = 0;
            ++next;
            if (it.kind == scriptitem::KEY) return int(it.a);
            *x = int(it.a);
            *y = int(it.b);
            *has_pos = true;
            if (it.kind == scriptitem::AT) return it.code;
            return it.kind == scriptitem::CLICK ? K_LCLICK : it.kind == scriptitem::RCLICK ? K_RCLICK : K_MOUSE_MOVE;
        }
    }
    return -1;
}

void script_reset() {
    items.clear();
    next = 0;
    // Lets the next script_init read TAMRO_EVENTS again.
    loaded = false;
    given = false;
    wait_left = -1;
    after_wait = false;
    plain_polls = 0;
    end_fn = nullptr;
}
