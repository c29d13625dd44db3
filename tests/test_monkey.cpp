// The monkey: random event sequences through the whole editor, in-process,
// with one or two signals loaded and the file dialogs working in a scratch
// directory.  Keys of every kind (letters, digits, punctuation, Ctrl with
// every letter, every named key of the event-script table, the wheel),
// every item of every menu and of the menus they open, mark answers, typed
// numbers (nan, inf, -1, 1e30, overlong text), file names, clicks, moves
// and drags at random pixels, scroll mode.  Before each event the table
// rules must hold (table_fault), so a broken rule is caught at the event
// that broke it.
//
// Every sequence has its own seed (TAMRO_MONKEY_SEED, default 1, plus the
// sequence number); a failure prints the seed and the sequence as an event
// script that replays it through TAMRO_EVENTS.  TAMRO_MONKEY_SEQUENCES and
// TAMRO_MONKEY_EVENTS set the size of the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <random>
#include <string>
#include <vector>

#include "display/showwave.h"
#include "display/window.h"
#include "platform/keycodes.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "testutil.h"

#include <unistd.h>

namespace {

const bool logging = log_capture("monkey");

long env_long(const char* name, long def) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : def;
}

// One event and the script line that gives it.
struct event {
    int code;
    int x = 0, y = 0;
    std::string line;
};

// Keys given by name: every named key of the event-script table (so a key
// added there is given too: the wheel, F11, F12, ...), and Ctrl with every
// letter.
struct named {
    std::string name;
    int code;
};
const std::vector<named> keys = [] {
    std::vector<named> v;
    for (const keyname& k : key_names) v.push_back({std::string(k.name), k.code});
    for (char c = 'a'; c <= 'z'; c++) v.push_back({std::string("C-") + c, k_ctrl(c)});
    return v;
}();

// Answers typed at questions: numbers of every kind, file names, overlong
// text, patterns.
const std::vector<std::string> answers = {
    "nan", "inf", "-inf", "-1", "0", "1", "2", "3.5", "1e30", "-1e30", "1e-30", "100", "1000",
    "65536", "2147483648", "-2147483649", "99999999999999999999", "0x10", "a", "ALL", " ",
    "one.wav", "two.snd", "ramp.lst", "missing.wav", "out.wav", "out", "sub/", "sub/x.adf", "*.wav", "*",
    "..", "/", "raw.dat", "notype.", "very_long_name_" + std::string(70, 'q') + ".wav",
    std::string(200, '9'), std::string(120, 'x'),
};

class monkey {
public:
    explicit monkey(uint32_t seed) : rng(seed) {}
    std::vector<std::string> done;  // script lines of the events given

    // The next event: one of a typed answer's characters, or a new pick.
    event next() {
        if (pending.empty()) pick();
        event e = pending.front();
        pending.pop_front();
        // Never FILE eXit's "yes" (y, Y or the right button): the run would end.
        if ((e.code == 'y' || e.code == 'Y' || e.code == K_RCLICK) && (last == 'X' || last == 'x'))
            e = {K_ESC, 0, 0, "Esc"};
        last = e.code;
        done.push_back(e.line);
        return e;
    }

private:
    std::mt19937 rng;
    std::deque<event> pending;
    int last = 0;

    int below(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    static std::string ch(int c) { return c == ' ' ? "Space" : std::string(1, static_cast<char>(c)); }

    void key(int c) { pending.push_back({c, 0, 0, ch(c)}); }
    void move(int x, int y) {
        pending.push_back({K_MOUSE_MOVE, x, y, "move " + std::to_string(x) + " " + std::to_string(y)});
    }
    void text(const std::string& t) {
        for (char c : t) pending.push_back({static_cast<unsigned char>(c), 0, 0, ch(static_cast<unsigned char>(c))});
        pending.push_back({K_ENTER, 0, 0, "Enter"});
    }

    // One mark answer: letters, the cursor, the whole signal, the ends.
    void mark_answer() {
        static const int marks[] = {'A', 'B', 'C', 'D', 'Z', 'a', '.', '*', '#', K_HOME, K_END};
        int c = marks[below(sizeof marks / sizeof marks[0])];
        // "#" starts a comment line in a script: the raw code stands for it.
        pending.push_back({c, 0, 0, c == K_HOME ? "Home" : c == K_END ? "End" : c == '#' ? "key 35" : ch(c)});
    }

    void pick() {
        int r = below(125);
        if (r >= 100) {
            // A whole command as a person gives it, sometimes in scroll
            // mode: a menu, an item letter, then answers.
            // The menus with the hot keys of their items (the others get
            // any letter).
            struct menu_keys {
                char menu;
                const char* items;
            };
            // Every item of every menu; a menu whose items open another
            // menu gives that one's letters next (EDIT Mark, VIEW Pan and
            // Zoom, TRANSFORM Set, SET Device, MODIFY Bits).
            static const menu_keys menus[] = {
                {'F', "LRCSATWX"}, {'F', "LSATW"}, {'E', "TCDPRSMVXB"}, {'M', "BCIOSDTZRA"},
                {'V', "ACSPZ"}, {'W', "NCSMDU"}, {'T', "FLS"}, {'C', "ADFLMPR"}, {'I', "ALR"},
                {'P', ""}, {'S', "DRTMLP"}, {'H', ""},
            };
            struct sub_keys {
                char menu, item;
                const char* items;
            };
            static const sub_keys subs[] = {
                {'E', 'M', "NIDGB"}, {'V', 'P', "LR"}, {'V', 'Z', "IO"}, {'T', 'S', "FLB"},
                {'S', 'D', "ADF"},   {'M', 'B', "ABC"},
            };
            const menu_keys& m = menus[below(sizeof menus / sizeof menus[0])];
            if (m.menu != 'F' && below(3) == 0) key('~');
            key(m.menu);
            const int nitems = static_cast<int>(std::strlen(m.items));
            const char item = nitems && below(5) ? m.items[below(nitems)] : static_cast<char>('A' + below(26));
            key(item);
            for (const sub_keys& sk : subs)
                if (sk.menu == m.menu && sk.item == item && below(5))
                    key(sk.items[below(static_cast<int>(std::strlen(sk.items)))]);
            if (m.menu == 'F' && (item == 'S' || item == 'A')) {
                // Save: a segment, then (save-as: a type first) a name.
                if (item == 'A') key("WSMLANCPIT"[below(10)]);
                mark_answer();
                mark_answer();
                text(answers[below(static_cast<int>(answers.size()))]);
                if (below(2)) key('y');   // replace an existing file
                return;
            }
            int n = below(5);
            for (int i = 0; i < n; i++) {
                // File commands want names, the others mostly marks.
                if (m.menu != 'F' && below(3)) mark_answer();
                else if (below(4)) text(answers[below(static_cast<int>(answers.size()))]);
                else key(below(2) ? 'y' : 'n');
            }
            return;
        }
        if (r < 30) {
            // The menu letters and every other printable key.
            static const char menus[] = "FEMTCIPVWSHGfemtcipvwshgBXLKN[]bn";
            key(below(3) ? menus[below(sizeof menus - 1)] : 33 + below(94));
        } else if (r < 50) {
            const named& k = keys[below(static_cast<int>(keys.size()))];
            pending.push_back({k.code, 0, 0, k.name});
        } else if (r < 62) {
            mark_answer();
        } else if (r < 72) {
            text(answers[below(static_cast<int>(answers.size()))]);
        } else if (r < 80) {
            int x = below(640), y = below(480);
            int code = below(3) == 0 ? K_RCLICK : K_LCLICK;
            pending.push_back({code, x, y, (code == K_LCLICK ? "click " : "rclick ") + std::to_string(x) + " " + std::to_string(y)});
        } else if (r < 84) {
            move(below(640), below(480));
        } else if (r < 88) {
            // A drag: the left button pressed at one place, moved with it
            // held, released at another (the press is taken where the
            // pointer last moved to).
            move(below(640), below(480));
            pending.push_back({K_LPRESS, 0, 0, "key " + std::to_string(K_LPRESS)});
            for (int i = below(4); i > 0; i--) move(below(640), below(480));
            int x = below(640), y = below(480);
            pending.push_back({K_LCLICK, x, y, "click " + std::to_string(x) + " " + std::to_string(y)});
        } else if (r < 94) {
            // Scroll mode and its keys.
            static const int sm[] = {'~', K_F5, '<', '>', ',', '.', K_PGUP, K_PGDN, K_LEFT, K_RIGHT};
            int c = sm[below(sizeof sm / sizeof sm[0])];
            pending.push_back({c, 0, 0, c >= K_SCAN ? "key " + std::to_string(c) : ch(c)});
        } else {
            int c = 1 + below(K_EVENT_LIMIT - 1);
            if (c == 'y' || c == 'Y') c = K_ESC;
            pending.push_back({c, 0, 0, "key " + std::to_string(c)});
        }
    }
};

// Thrown by the event source to end a sequence: when it is complete, or at
// the first broken rule.
struct sequence_end {
    std::string fault;
};

monkey* current = nullptr;
uint32_t current_seed = 0;
long left_in_sequence = 0;
std::string root;   // the file dialogs must not leave this directory
long left_root = 0;  // sequences ended there
// TAMRO_MONKEY_TRACE=1: the tables' counts before each event, on stderr.
const bool trace = std::getenv("TAMRO_MONKEY_TRACE") != nullptr;

bool inside_root() {
    std::error_code ec;
    std::string here = std::filesystem::current_path(ec).string();
    return !ec && (here == root || here.compare(0, root.size() + 1, root + "/") == 0);
}

// The editor ending the process in the middle of a sequence (through
// leave) is a failure too, not a quiet end of the test.
void left_early() {
    if (!current) return;
    std::fprintf(stderr, "monkey: seed %u: the editor ended the process after event %zu; the events:\n",
                 current_seed, current->done.size());
    for (const auto& l : current->done) std::fprintf(stderr, "%s\n", l.c_str());
    std::fflush(stderr);
    _exit(1);
}

int next_event() {
    std::string f = table_fault();
    if (!f.empty()) throw sequence_end{f};
    if (left_in_sequence-- <= 0) throw sequence_end{""};
    // The dialog went up past the scratch tree (".." in its list): end the
    // sequence before anything could be saved out there.
    if (!inside_root()) {
        ++left_root;
        throw sequence_end{""};
    }
    event e = current->next();
    if (trace) {
        std::fprintf(stderr, "aw=%d fsw=%d lsw=%d nsw=%d scroll=%d nsamp=", aw, fsw, lsw, nsw, scrollmode);
        for (int i = 0; i < NWIN; i++) std::fprintf(stderr, "%d%s", sig[i].nsamp, i + 1 < NWIN ? "," : "");
        std::fprintf(stderr, "  next: %s\n", e.line.c_str());
    }
    script_push(e.code, e.x, e.y);
    return 0;   // the pushed event is taken at the next poll
}

// The scratch directory of the file dialogs: files of several types, a
// subdirectory, and what the sequences save there.  It lies three levels
// inside `root`, so that a few steps up in a dialog stay in the scratch tree.
std::string scratch() {
    static std::string dir;
    if (!dir.empty()) return dir;
    root = temp_dir("monkey");
    dir = root + "/1/2/3";
    const std::string corpus = std::string(TAMRO_SOURCE_DIR) + "/tests/fuzz/corpus/load/";
    const char* from[][2] = {{"s16.wav", "one.wav"}, {"be16.snd", "two.snd"}, {"ints.lst", "ramp.lst"},
                             {"raw16.raw", "raw.dat"}, {"stereo.adf", "sub/x.adf"}};
    std::filesystem::create_directories(dir + "/sub");
    for (auto& f : from) std::filesystem::copy_file(corpus + f[0], dir + "/" + f[1]);
    return dir;
}

// Automatic scrolling is paced by the clock: the monkey's clock advances by
// each wait instead, so a scroll through a long signal costs no real time.
long long fake_now = 0;
long long fake_clock() { return fake_now; }
void fake_sleep(long long us) { fake_now += us > 0 ? us : 1; }

// Runs one sequence; the broken rule, or empty.
std::string run_sequence(uint32_t seed, long events, std::vector<std::string>& lines) {
    keep_cwd cwd;
    std::filesystem::current_path(scratch());
    fresh_start();
    siginfmsg = 1;
    sm_clock = fake_clock;
    sm_sleep = fake_sleep;
    std::mt19937 setup(seed);
    // One or two signals of a few lengths and channel counts.
    const long lengths[] = {1, 7, 500, 639, 640, 641, 5000, 100000};
    int count = 1 + static_cast<int>(setup() % 2);
    for (int w = 1; w <= count; w++) {
        long n = lengths[setup() % 8];
        int nc = 1 + static_cast<int>(setup() % 3);
        put_signal(w, n, nc, 10000, 16, 0, [](long i, int j) { return static_cast<int>((i * 131 + j * 7) % 30000) - 15000; });
        blankmarks(w);
        // Letters A to C somewhere in the signal, so segments exist at once.
        for (int k = 0; k < 3; k++) sig[w].mark[k] = static_cast<int32_t>(setup() % (n + 1));
    }
    lsw = count;
    showall();
    monkey m(seed);
    current = &m;
    current_seed = seed;
    left_in_sequence = events;
    script_on_end(next_event);
    std::string fault;
    try {
        for (;;) {
            if (thru) thru = 0;   // Ctrl-C ends the loop: start it again
            wave_edit();
        }
    } catch (const sequence_end& e) {
        fault = e.fault;
    }
    lines = m.done;
    current = nullptr;
    script_on_end(nullptr);
    return fault;
}

TEST(Monkey, RandomSequencesKeepTheTableRules) {
    std::atexit(left_early);
    const long seed0 = env_long("TAMRO_MONKEY_SEED", 1);
    const long sequences = env_long("TAMRO_MONKEY_SEQUENCES", 2000);
    const long events = env_long("TAMRO_MONKEY_EVENTS", 60);
    long total = 0;
    for (long i = 0; i < sequences; i++) {
        const uint32_t seed = static_cast<uint32_t>(seed0 + i);
        std::vector<std::string> lines;
        std::string fault = run_sequence(seed, events, lines);
        total += static_cast<long>(lines.size());
        // A long run says how far it has got.
        if ((i + 1) % 5000 == 0 && i + 1 < sequences) {
            std::printf("monkey: %ld sequences, %ld events so far\n", i + 1, total);
            std::fflush(stdout);
        }
        if (!fault.empty()) {
            std::string script;
            for (const auto& l : lines) script += l + "\n";
            FAIL() << "seed " << seed << ": " << fault << " after event " << lines.size()
                   << "; the events as a script:\n" << script;
        }
    }
    std::printf("monkey: %ld sequences, %ld events from seed %ld (%ld ended where a dialog left the scratch tree)\n",
                sequences, total, seed0, left_root);
}

}  // namespace
