// The monkey: random event sequences through the whole editor, in-process,
// with one or two signals loaded and the file dialogs working in a scratch
// directory.  Keys of every kind (letters, digits, punctuation, Ctrl with
// every letter, every named key of the event-script table, the wheel),
// every item of every menu and of the menus they open, mark answers, typed
// numbers (nan, inf, -1, 1e30, overlong text), file names, clicks, moves
// and drags at random pixels, scroll mode, the annotation tiers, the
// spectrogram and its tracks, the wheel at the pointer, the quit question
// answered both ways, and the recovery copies: every sequence keeps copies
// in a scratch folder (TAMRO_RECOVERY), ends as a killed editor would, and
// the next sequence answers the start-up offer of those copies.  Before each
// event the table rules must hold (table_fault), so a broken rule is caught
// at the event that broke it; signals rebuilt from the copies must be the
// ones the last sequence left, and a confirmed quit must remove its copies.
//
// Every sequence has its own seed (TAMRO_MONKEY_SEED, default 1, plus the
// sequence number); a failure prints the seed and the sequence as an event
// script that replays it through TAMRO_EVENTS.  TAMRO_MONKEY_SEQUENCES and
// TAMRO_MONKEY_EVENTS set the size of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
#include "audio/iod_djc.h"
#include "shell/recovery.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/samplehash.h"
#include "signal/undo.h"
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
    "one.TextGrid", "labels.txt", "long.TextGrid", "missing.TextGrid", "out.TextGrid",
};

// Names and labels typed at the tier questions: empty, blanks, Latin-1,
// a tab, overlong.
const std::vector<std::string> labels = {
    "", " ", "a", "words", "s\xe9", "a\tb", "\"q\"", std::string(70, 'l'), std::string(90, 'm'),
};

class monkey {
public:
    explicit monkey(uint32_t seed) : rng(seed) {}
    std::vector<std::string> done;  // script lines of the events given

    // The first event answers the start-up offer of recovery copies: yes or
    // no, by the seed.  True when it is yes.
    bool answer_offer() {
        const bool yes = below(2) == 0;
        key(yes ? 'y' : 'n');
        return yes;
    }
    // Drops what is left of a typed answer: the sequence winds down.
    void drop_pending() { pending.clear(); }

    // The next event: one of a typed answer's characters, or a new pick.
    event next() {
        if (pending.empty()) pick();
        event e = pending.front();
        pending.pop_front();
        // Never FILE eXit's "yes" (y, Y or the right button): the run would end.
        // The question does not see pointer moves, so a move between the X
        // and the answer leaves the X the last key.
        if ((e.code == 'y' || e.code == 'Y' || e.code == K_RCLICK) && (last == 'X' || last == 'x'))
            e = {K_ESC, 0, 0, "Esc"};
        if (e.code != K_MOUSE_MOVE) last = e.code;
        done.push_back(e.line);
        return e;
    }

private:
    std::mt19937 rng;
    std::deque<event> pending;
    int last = 0;

    int below(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
    // The script line of a key: its name, the character, or its code ("#"
    // starts a comment line in a script, and bytes past ASCII are codes).
    static std::string ch(int c) {
        if (std::string_view n = name_of_key(c); !n.empty()) return std::string(n);
        if (c > ' ' && c < 127 && c != '#') return std::string(1, static_cast<char>(c));
        return "key " + std::to_string(c);
    }

    void key(int c) { pending.push_back({c, 0, 0, ch(c)}); }
    // An event at a pixel that is not a click or a move (the wheel, the
    // left button's press): the script's "at" form.
    void at(int c, int x, int y) {
        const std::string xy = std::to_string(x) + " " + std::to_string(y);
        const std::string line = c == K_LPRESS ? "press " + xy
                               : std::string(c == K_CTRL_WHEEL_UP || c == K_CTRL_WHEEL_DOWN ? "C-wheel " : "wheel ") +
                                     (c == K_WHEEL_UP || c == K_CTRL_WHEEL_UP ? "up " : "down ") + xy;
        pending.push_back({c, x, y, line});
    }
    void move(int x, int y) {
        pending.push_back({K_MOUSE_MOVE, x, y, "move " + std::to_string(x) + " " + std::to_string(y)});
    }
    void text(const std::string& t) {
        for (char c : t) key(static_cast<unsigned char>(c));
        key(K_ENTER);
    }
    template <class T> const T& any(const std::vector<T>& v) { return v[below(static_cast<int>(v.size()))]; }

    // One mark answer: letters, the cursor, the whole signal, the ends.
    void mark_answer() {
        // "#" the tier interval at the cursor, "=" the drag selection.
        static const int marks[] = {'A', 'B', 'C', 'D', 'Z', 'a', '.', '*', '#', '=', K_HOME, K_END};
        key(marks[below(sizeof marks / sizeof marks[0])]);
    }

    // One of the commands around the tiers, the spectrogram, the wheel, the
    // drag selection and the quit question, as a person gives them.
    void session() {
        switch (below(14)) {
        case 0: key(K_F11); break;  // the tier band
        case 1:
            // A new interval or point tier, or a new name for the active one.
            key('N');
            key("IPRx"[below(4)]);
            text(any(labels));
            break;
        case 2:
            // A boundary or point here, after a few cursor steps.
            for (int i = below(3); i > 0; i--) key(below(2) ? int{K_RIGHT} : '6');
            key('B');
            break;
        case 3: key('X'); break;
        case 4: key(below(2) ? '[' : ']'); break;
        case 5:
            key('L');
            text(any(labels));
            if (below(3) == 0) key('y');  // replace a label the screen cannot show
            break;
        case 6:
            key('K');
            key(below(6) == 0 ? int{K_TAB} : "123Kk"[below(5)]);
            break;
        case 7:
            // FILE Tiers_load or Write_tiers: a name (the default kept, or
            // typed over), a replace question answered.
            key('F');
            key(below(2) ? 'T' : 'W');
            if (below(2)) key(K_CTRL_U);
            text(below(3) ? any(answers) : std::string());
            if (below(2)) key(below(2) ? 'y' : 'n');
            break;
        case 8:
            // The spectrogram, its band, its formant and pitch tracks, the
            // readout under the pointer.
            // Mostly turned off again afterwards: a spectrogram is drawn
            // again at every redraw, the run's dearest event by far.
            key(K_F7);
            for (int i = below(4); i > 0; i--) key(std::vector<int>{K_F8, K_F9, K_F10, K_F7}[below(4)]);
            for (int i = below(3); i > 0; i--) move(below(640), below(480));
            if (below(4)) key(K_F7);
            break;
        case 9: {
            // The wheel and Ctrl+wheel at the pointer.
            static const int wheel[] = {K_WHEEL_UP, K_WHEEL_DOWN, K_CTRL_WHEEL_UP, K_CTRL_WHEEL_DOWN};
            for (int i = 1 + below(3); i > 0; i--) at(wheel[below(4)], below(640), below(480));
            break;
        }
        case 10: {
            // Press, drag, release, then a command on the selection ("=").
            at(K_LPRESS, below(640), below(480));
            for (int i = below(4); i > 0; i--) move(below(640), below(480));
            int x = below(640), y = below(480);
            pending.push_back({K_LCLICK, x, y, "click " + std::to_string(x) + " " + std::to_string(y)});
            static const char* const cmds[] = {"EC", "ET", "ED", "MZ", "MI", "CR", "CD", "CP", "CT", "TF", "FS"};
            const char* c = cmds[below(sizeof cmds / sizeof cmds[0])];
            key(c[0]);
            key(c[1]);
            key(below(4) ? '=' : '#');
            if (c[0] == 'F') text(any(answers));
            break;
        }
        case 11:
            // The quit question, answered both ways (or not at all).
            key(K_CTRL_C);
            key(below(2) ? 'y' : (below(2) ? 'n' : int{K_ESC}));
            break;
        case 12: key('O'); break;  // play the view
        default:
            // CALCULATE Pitch and Table; SET Pitch, taBle and Spectrogram
            // with answers.
            static const char* const cmds[] = {"CP", "CT", "SP", "SB", "SS"};
            const char* c = cmds[below(sizeof cmds / sizeof cmds[0])];
            key(c[0]);
            key(c[1]);
            for (int i = below(5); i > 0; i--) {
                if (c[0] == 'S' && c[1] == 'B') key("RFPMAx"[below(6)]);
                else if (c[0] == 'S' && c[1] == 'S' && i == 1) key("LDx"[below(3)]);
                else if (c[0] == 'C') mark_answer();
                else text(any(answers));
            }
            break;
        }
    }

    void pick() {
        int r = below(150);
        if (r >= 125) {
            session();
            return;
        }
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
                {'V', "ACSPZ"}, {'W', "NCSMDU"}, {'T', "FLS"}, {'C', "ADFLMPRT"}, {'I', "ALR"},
                {'P', ""}, {'S', "DRTMLPBS"}, {'H', ""},
            };
            struct sub_keys {
                char menu, item;
                const char* items;
            };
            static const sub_keys subs[] = {
                {'E', 'M', "NIDGB"}, {'V', 'P', "LR"}, {'V', 'Z', "IO"}, {'T', 'S', "FLB"},
                {'S', 'D', "NFS"},   {'M', 'B', "ABC"},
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
int winding = 0;     // Esc events given since the sequence's events ran out
std::string root;    // the file dialogs must not leave this directory
long left_root = 0;  // sequences ended there
long offers_yes = 0, offers_no = 0, quits = 0;  // what the run went through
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
    // The dialog went up past the scratch tree (".." in its list): end the
    // sequence before anything could be saved out there.
    if (!inside_root()) {
        ++left_root;
        throw sequence_end{""};
    }
    event e;
    if (left_in_sequence > 0) {
        --left_in_sequence;
        e = current->next();
    } else {
        // The events have run out: Esc until the command loop is reached
        // again, so that the sequence ends between commands, where a kill
        // finds the recovery copies up to date.  A dialog that Esc does not
        // end stops the sequence where it is.
        if (++winding > 40) throw sequence_end{""};
        current->drop_pending();
        e = {K_ESC, 0, 0, "Esc"};
        current->done.push_back(e.line);
    }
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
// The recovery copies and the file device's WAV files lie in `root`.
std::string scratch() {
    static std::string dir;
    if (!dir.empty()) return dir;
    root = temp_dir("monkey");
    dir = root + "/1/2/3";
    const std::string corpus = std::string(TAMRO_SOURCE_DIR) + "/tests/fuzz/corpus/";
    const char* from[][2] = {{"load/s16.wav", "one.wav"}, {"load/be16.snd", "two.snd"}, {"load/ints.lst", "ramp.lst"},
                             {"load/raw16.raw", "raw.dat"}, {"load/stereo.adf", "sub/x.adf"},
                             {"textgrid/short.TextGrid", "one.TextGrid"}, {"textgrid/labels.txt", "labels.txt"},
                             {"textgrid/long16.TextGrid", "long.TextGrid"}};
    std::filesystem::create_directories(dir + "/sub");
    for (auto& f : from) std::filesystem::copy_file(corpus + f[0], dir + "/" + f[1]);
    std::filesystem::copy_file(corpus + "load/s16.wav", root + "/adc.wav");
    setenv("TAMRO_RECOVERY", (root + "/recovery").c_str(), 1);
    setenv("TAMRO_DAC_FILE", (root + "/dac.wav").c_str(), 1);
    setenv("TAMRO_ADC_FILE", (root + "/adc.wav").c_str(), 1);
    // The computer's sound fails at once with a driver SDL does not have
    // (its error path is what runs), instead of probing for sound cards at
    // every play; a driver named by the caller is kept.
    setenv("SDL_AUDIODRIVER", "tamro-monkey-none", 0);
    return dir;
}

// Automatic scrolling is paced by the clock: the monkey's clock advances by
// each wait instead, so a scroll through a long signal costs no real time.
long long fake_now = 0;
long long fake_clock() { return fake_now; }
void fake_sleep(long long us) { fake_now += us > 0 ? us : 1; }

// A changed signal made in the editor that a sequence left behind: what its
// recovery copy must rebuild.  (A signal loaded from a file is rebuilt from
// that file, which a later save may have changed: its copy is refused then.
// The same holds for a signal made here and saved since: such refusals are
// counted from the messages.)
struct left_signal {
    int32_t nsamp;
    int nchan;
    uint64_t hash;
    bool operator==(const left_signal&) const = default;
};
left_signal signal_of(int row) {
    const sigrec& s = sig[row];
    return {s.nsamp, sig_nc(row), hash_bytes(s.data.get(), sizeof(int16_t) * static_cast<size_t>(s.nsamp) * sig_nc(row))};
}
std::vector<left_signal> left_behind;  // by the sequence before

// What the log holds (the message lines the editor wrote) since the start
// of the sequence, which empties it (the editor appends to it).
std::string logged() {
    const char* p = std::getenv("TAMRO_LOG");
    std::ifstream f(p ? p : "", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void empty_log() {
    std::error_code ec;
    if (const char* p = std::getenv("TAMRO_LOG")) std::filesystem::resize_file(p, 0, ec);
}

// The rows whose signals a kill would leave to recover.
std::vector<left_signal> changed_signals() {
    std::vector<left_signal> v;
    for (int r = 1; r < NWIN; r++)
        if (sig[r].nsamp > 0 && undo_changed(r) && sig[r].lname.empty()) v.push_back(signal_of(r));
    return v;
}

// Folders of earlier sequences the offers were refused for: out of the way,
// so that each offer is of the sequence just before.
void drop_ended_folders() {
    std::error_code ec;
    for (const auto& d : std::filesystem::directory_iterator(root + "/recovery", ec))
        if (d.path().filename().string().rfind("ended-", 0) == 0) std::filesystem::remove_all(d.path(), ec);
}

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
    // Play and record through the computer's sound, or one sequence in
    // three through the file device (its WAV files in the scratch tree).
    if (setup() % 3 == 0) iod_sel = iod_lookup("file");
    showall();
    undo_clear();  // what is in the windows now is where the history begins
    monkey m(seed);
    current = &m;
    current_seed = seed;
    left_in_sequence = events;
    winding = 0;
    script_on_end(next_event);
    drop_ended_folders();
    empty_log();
    std::vector<left_signal> expect;
    expect.swap(left_behind);
    const int free_rows = NWIN - 1 - count;
    const bool yes = !expect.empty() && m.answer_offer();
    std::string fault;
    bool between_commands = false;
    try {
        // The start-up of the editor: the offer of the copies the last
        // sequence left, then this run's copies.
        recovery_start();
        if (!expect.empty()) ++(yes ? offers_yes : offers_no);
        if (yes && static_cast<int>(expect.size()) <= free_rows) {
            // A copy whose source file a later save changed is refused, and
            // so is one with no window left (copies of loaded signals take
            // windows too), each said; a damaged copy is a fault.
            const std::string said = logged();
            if (said.find("its copy is damaged") != std::string::npos)
                throw sequence_end{"a recovery copy was found damaged"};
            long refused = 0;
            for (const char* why : {"': its source file has changed. ", "': no free window. "})
                for (size_t at = said.find(why); at != std::string::npos; at = said.find(why, at + 1)) ++refused;
            std::vector<left_signal> now;
            for (int r = 1; r < NWIN; r++)
                if (sig[r].nsamp > 0) now.push_back(signal_of(r));
            long missing = 0;
            for (const left_signal& e : expect)
                if (std::find(now.begin(), now.end(), e) == now.end()) ++missing;
            if (missing > refused)
                throw sequence_end{std::to_string(missing) + " changed signal(s) not recovered, " +
                                   std::to_string(refused) + " refused for a changed source file or no free window"};
        }
        for (;;) {
            wave_edit();
            if (thru) {
                // The quit was confirmed: the exit path's step for the copies,
                // which must then be gone.
                ++quits;
                const std::string folder = recovery_folder();
                recovery_at_exit();
                std::error_code ec;
                if (!folder.empty() && std::filesystem::exists(folder, ec))
                    throw sequence_end{"a confirmed quit left its recovery copies in " + folder};
                break;
            }
            if (left_in_sequence <= 0) {
                between_commands = true;
                break;
            }
        }
    } catch (const sequence_end& e) {
        fault = e.fault;
    } catch (const std::exception& e) {
        // An exception the editor let through would end the real program:
        // a fault of this sequence, replayable like the others.
        fault = std::string("the editor let an exception through (") + e.what() + ")";
    }
    // Recovered signals join the ones a sequence starts with; a sequence
    // that ends with more than three leaves nothing to recover, so that the
    // chains of recoveries stay short (five long signals make every redraw
    // several times dearer).
    int shown = 0;
    for (int r = 1; r < NWIN; r++) shown += sig[r].nsamp > 0;
    if (between_commands && fault.empty() && shown <= 3) {
        // The end of a killed editor: the copies are brought up to date and
        // kept, for the next sequence to recover.
        left_behind = changed_signals();
        recovery_end(false);
    } else {
        // Ended inside a command or by a quit: nothing is left to recover.
        reset_recovery();
        std::error_code ec;
        std::filesystem::remove_all(root + "/recovery", ec);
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
    // TAMRO_MONKEY_SECONDS: no new sequence after that many seconds.
    const long seconds = env_long("TAMRO_MONKEY_SECONDS", 0);
    const auto t0 = std::chrono::steady_clock::now();
    long done_sequences = 0;
    for (long i = 0; i < sequences; i++, done_sequences++) {
        if (seconds > 0 && std::chrono::steady_clock::now() - t0 > std::chrono::seconds(seconds)) break;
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
            std::printf("monkey: %ld sequences, %ld events so far\n", i + 1, total);
            std::fflush(stdout);
            std::string script;
            for (const auto& l : lines) script += l + "\n";
            // A sequence starts with the recovery copies of the one before:
            // the replay runs the sequences from the first seed up to it.
            FAIL() << "seed " << seed << ": " << fault << " after event " << lines.size()
                   << " (replay: TAMRO_MONKEY_SEED=" << seed0 << " TAMRO_MONKEY_SEQUENCES=" << i + 1
                   << "); the events as a script:\n" << script;
        }
    }
    std::printf("monkey: %ld sequences, %ld events from seed %ld (%ld ended where a dialog left the scratch tree; "
                "recovery offers answered yes %ld, no %ld; %ld quits confirmed)\n",
                done_sequences, total, seed0, left_root, offers_yes, offers_no, quits);
}

}  // namespace
