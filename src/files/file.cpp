// The FILE menu, the custom-load dialog, the signal information message,
// the file-name dialog and the small path routines.
//
// The file-name dialog is a box centred on the screen: the current
// directory, the prompt with the name being edited and, once a pattern was
// listed, up to 80 matching file names in five columns of 16.  The columns
// are 13 cells apart (12 characters of each name shown) so that all five
// fit inside the 66-cell box, which fits the 80-cell screen.
#include "files/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "display/view.h"
#include "display/window.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "files/savefile.h"
#include "platform/keycodes.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/report.h"
#include "signal/summary.h"
#include "signal/tiercmd.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/gettxt.h"
#include "ui/mouse.h"

namespace {

constexpr const char* errmsg[] = {"Problem opening filename box 1."};

// Dialog geometry, in cells and lines.
constexpr int BOXW = 66;      // box width in cells
constexpr int COLW = 13;      // cells from one list column to the next
constexpr int SHOWN = 12;     // characters of a name shown in the list
constexpr int NLIST = 80;     // entries per page
constexpr int PERCOL = 16;    // entries per column
constexpr int ENTLEN = 40;    // characters held per entry

using entry = std::array<char, ENTLEN + 1>;

struct fnbox {
    int x1, y1, x2, y2;
    int handle = -1;
    bool big = false;
};

void box_geometry(fnbox& b, int lines) {
    b.x1 = (scrszx - BOXW * ch_wd) / 2;
    b.x2 = b.x1 + BOXW * ch_wd - 1;
    b.y1 = (scrszy - lines * ln_sp) / 2;
    b.y2 = b.y1 + lines * ln_sp - 1;
}

void box_draw(const fnbox& b) {
    g_bar(b.x1, b.y1, b.x2, b.y2, hsbgc);
    g_box(b.x1 + 1, b.y1 + 1, b.x2 - 1, b.y2 - 1, hsfgc);
}

// Right edge of the screen area saved with the box.  The name being edited
// follows the prompt and may run past the box's right edge (a long name),
// so the saved area reaches the right edge of the screen; closing the box
// then also takes away what the entry line drew outside it.
int saved_x2(const fnbox& b) { return std::max(b.x2, scrszx - 1); }

// Saves the screen under a box of the given height and draws the box;
// false (after the message) when the screen cannot be saved.
bool box_open(fnbox& b, int lines) {
    box_geometry(b, lines);
    b.big = lines > 4;
    b.handle = g_savscr(b.x1, b.y1, saved_x2(b), b.y2);
    if (b.handle < 0) {
        putmsgwk(errmsg[0]);
        return false;
    }
    box_draw(b);
    return true;
}

void box_close(fnbox& b) {
    if (b.handle >= 0) g_rstscr(b.handle, b.x1, b.y1);
    b.handle = -1;
}

void entry_draw(const fnbox& b, const entry* list, int k, bool hilite) {
    int x = b.x1 + (COLW * (k / PERCOL) + 1) * ch_wd;
    int y = b.y1 + (4 + k % PERCOL) * ln_sp;
    int fg = hilite ? hsbgc : hsfgc, bg = hilite ? hsfgc : hsbgc;
    char t[SHOWN + 1];
    std::snprintf(t, sizeof t, "%.*s", SHOWN, list[k].data());
    g_bar(x, y - 12, x + SHOWN * ch_wd - 1, y - 12 + ch_ht - 1, bg);
    g_settextclr(fg, bg);
    g_text(x, y, t);
}

// The entry under the mouse, or -1 when the pointer is not on one.
int entry_at_mouse(const fnbox& b) {
    int mx, my;
    get_mouse_location(&mx, &my);
    if (mx < b.x1 || my < b.y1 || ch_wd <= 0 || ln_sp <= 0) return -1;
    int cell = (mx - b.x1) / ch_wd - 1;
    int col = cell / COLW, row = (my - b.y1 + 8) / ln_sp - 4;
    if (cell < 0 || col >= NLIST / PERCOL || cell % COLW >= SHOWN || row < 0 || row >= PERCOL) return -1;
    return PERCOL * col + row;
}

bool is_pattern(const char* s) { return std::strpbrk(s, "*?") != nullptr; }
bool is_marker(const entry& e) { return std::strncmp(e.data(), " ... ", 5) == 0; }

void strip_lead(char* s) {
    size_t i = std::strspn(s, " ");
    if (i) std::memmove(s, s + i, std::strlen(s + i) + 1);
}

std::string cwd() {
    char d[256];
    if (!::getcwd(d, sizeof d)) return std::string();
    return d;
}

// Fills list with the regular files matching pat (which may carry a
// directory part), sorted by name, skipping the first page; the number of
// entries, with more set when further names follow the page.
int list_names(const char* pat, int page, entry* list, bool& more) {
    std::string p = pat, dir = ".", base = p;
    size_t slash = p.find_last_of("/\\");
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : p.substr(0, slash);
        base = p.substr(slash + 1);
    }
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (::fnmatch(base.c_str(), e->d_name, FNM_PERIOD) != 0) continue;
            struct stat st;
            if (::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    int count = 0;
    for (size_t i = static_cast<size_t>(page); i < names.size() && count < NLIST; i++)
        std::snprintf(list[count++].data(), ENTLEN + 1, "%-*.*s", ENTLEN, ENTLEN, names[i].c_str());
    more = names.size() > static_cast<size_t>(page) + NLIST;
    if (page > 0 && count > 0) std::snprintf(list[0].data(), ENTLEN + 1, "%s", " ... ");
    if (more) std::snprintf(list[NLIST - 1].data(), ENTLEN + 1, "%s", " ... ");
    return count;
}

// Leading integer of an answer, clamped to the int range.
int leading_int(const char* s) {
    long v = std::strtol(s, nullptr, 10);
    return static_cast<int>(std::clamp(v, -2147483647L - 1, 2147483647L));
}

}  // namespace

void trim(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
}

int change_dir(const char* path) { return path && path[0] && ::chdir(path) == 0 ? 0 : -1; }

void cdcpfn(char* dst, const char* path) {
    const char* rest = path;
    for (size_t i = std::strlen(path); i-- > 1;) {
        char c = path[i];
        if (c == '/' || c == '\\' || c == ':') {
            std::string dir(path, i + 1);
            change_dir(dir.c_str());
            rest = path + i + 1;
            break;
        }
    }
    std::snprintf(dst, 41, "%.40s", rest);
}

void sigmsg(int row) {
    if (!siginfmsg) return;
    clrmsg();
    const sigrec& s = sig[row];
    if (s.nsamp <= 0) {
        putmsg("No signal.");
        return;
    }
    char m[128];
    std::snprintf(m, sizeof m, " (%s) %ld samples (%d chan.) at %ld Hz, ADC = %d bits (%ssigned) ", ft(s.ftype),
                  static_cast<long>(s.nsamp), static_cast<int>(s.nchan), static_cast<long>(s.adrate),
                  static_cast<int>(s.bits), s.zero != 0 ? "un" : "");
    putmsgwk(m);
}

const char name_hint[] = "Ctrl-U clears the name  Tab lists files  Esc cancels";

void get_file_name(const char* prompt, char* name, int maxlen) {
    clrmsg();
    std::unique_ptr<entry[]> list(new (std::nothrow) entry[NLIST]);
    if (!list) return;
    fnbox b;
    if (!box_open(b, 4)) return;
    if (name[0] == '[') name[0] = 0;
    int choice = -1, count = 0, page = 0, k = 0;
    bool more = false;
    for (;;) {
        bool pat = is_pattern(name);
        // Entry: edit the name.
        if (!(choice >= 0 && choice < count)) {
            strip_lead(name);
            g_bar(b.x1 + 2, b.y1 + 2 * ln_sp - 14, b.x2 - 2, b.y1 + 3 * ln_sp - 2, hsbgc);
            g_settextclr(hsfgc, hsbgc);
            std::string line = "Current directory: " + cwd();
            g_text(b.x1 + ch_wd, b.y1 + 2 * ln_sp - 5, line.substr(0, BOXW - 2).c_str());
            // The name offered is edited: the hint says how to start afresh.
            // (Drawn before the prompt, after which the name is edited.)
            // Its letters only, so the box's frame just below stays whole.
            if (!b.big) {
                g_settextclr(hsfgc, -1);
                g_text(b.x1 + ch_wd, b.y1 + 4 * ln_sp - 3, name_hint);
                g_settextclr(hsfgc, hsbgc);
            }
            g_text(b.x1 + ch_wd, b.y1 + 3 * ln_sp - 3, prompt);
            k = g_getstr(name, maxlen);
            if (k == K_LCLICK) choice = entry_at_mouse(b);
            else if (k == K_TAB || (k >= K_SCAN && k < K_MOUSE_MOVE)) choice = 0;
            else choice = -1;
            pat = is_pattern(name);
            std::string before = cwd();
            if (!pat && name[0] && change_dir(name) == 0) {
                if (cwd() != before) {
                    name[0] = 0;
                    box_draw(b);
                    count = 0;  // the old list was wiped with the box
                }
                continue;
            }
        }
        // Choose: move the highlight through the list.
        if (choice >= 0 && choice < count) {
            if (choice == 0 && page > 0) {
                page = 0;
            } else {
                int shown = -1;
                for (;;) {
                    if (shown >= 0 && shown < count && shown != choice) entry_draw(b, list.get(), shown, false);
                    entry_draw(b, list.get(), choice, true);
                    shown = choice;
                    int e = getevent();
                    if (e == K_LCLICK) choice = entry_at_mouse(b);
                    else if (e == K_TAB || e == K_DOWN) choice++;
                    else if (e == K_SHIFT_TAB || e == K_UP) choice--;
                    else if (e == K_LEFT) choice -= PERCOL;
                    else if (e == K_RIGHT) choice += PERCOL;
                    else if (e == K_ENTER || e == K_RCLICK) {
                        k = K_ENTER;
                        break;
                    } else if (e == K_ESC) {
                        k = K_ESC;
                        break;
                    }
                    if (choice <= 0 && page >= PERCOL) {
                        choice += PERCOL;
                        page -= PERCOL;
                        break;
                    }
                    if (choice >= count - 1 && more) {
                        choice -= PERCOL;
                        page += PERCOL;
                        break;
                    }
                    if (choice < 0 || choice >= count) break;
                }
            }
        }
        // Decide.
        if (k == K_ESC) {
            name[0] = 0;
            break;
        }
        if (k == K_ENTER && !pat) break;
        if (k == K_ENTER && choice >= 0 && choice < count && !is_marker(list[choice])) {
            char pick[ENTLEN + 1];
            std::snprintf(pick, sizeof pick, "%s", list[choice].data());
            trim(pick);
            char* s1 = std::strrchr(name, '/');
            char* s2 = std::strrchr(name, '\\');
            char* cut = s1 > s2 ? s1 : s2;
            size_t keep = cut ? static_cast<size_t>(cut - name + 1) : 0;
            if (keep + std::strlen(pick) + 1 > static_cast<size_t>(maxlen)) {
                beep();  // the chosen name would not fit: keep the pattern
                choice = -1;
            } else {
                std::strcpy(name + keep, pick);
                if (change_dir(name) != 0) break;
                choice = -1;
                std::snprintf(name, static_cast<size_t>(maxlen), "%s", "*");
                k = 0;
            }
        }
        // List the names matching the pattern.
        while (chkevent()) getevent();
        if (b.big) {
            g_bar(b.x1 + 2, b.y1 + 2 * ln_sp - 3, b.x2 - 2, b.y2 - 2, hsbgc);
        } else {
            box_close(b);
            if (!box_open(b, 20)) return;
        }
        char pat_text[256];
        std::snprintf(pat_text, sizeof pat_text, "%s", name);
        strip_lead(pat_text);
        count = list_names(pat_text, page, list.get(), more);
        for (int i = 0; i < count; i++) entry_draw(b, list.get(), i, false);
    }
    box_close(b);
    strip_lead(name);
    trim(name);
}

void custom_load() {
    char ans[80], q[80];
    std::snprintf(q, sizeof q, " File Header size [%ld bytes] ?  ", static_cast<long>(cust_head));
    get_response(q, ans, 80);
    if (ans[0]) cust_head = leading_int(ans);
    std::snprintf(q, sizeof q, " File Trailer size [%ld bytes] ?  ", static_cast<long>(cust_tail));
    get_response(q, ans, 80);
    if (ans[0]) cust_tail = leading_int(ans);

    static const char* const mis1[] = {"1", "2", "4", "8", ""};
    static const char* const mis2[] = {"0-unsigned", "1-signed", "2-mulaw", ""};
    std::snprintf(q, sizeof q, "Bytes per sample [%d]", data_type > 2 ? 2 : 1);
    int r = menu(q, mis1);
    if (r == '1') {
        std::snprintf(q, sizeof q, "Data type [%d]", data_type);
        int t = menu(q, mis2);
        if (t == '0') data_type = DT_U8;
        else if (t == '1') data_type = DT_S8;
        else if (t == '2') data_type = DT_ULAW;
        byte_swap = 0;
        return;
    }
    if (r == '4') {
        putmsg(" Floating-point data (y/N) ? ");
        data_type = getyes() ? DT_F32 : DT_S32;
        clrmsg();
    } else if (r == '8') {
        data_type = DT_F64;
    } else {
        data_type = DT_S16;
    }
    if (r == '2' || r == '4' || r == '8') {
        putmsg(" Swap bytes (y/N) ? ");
        byte_swap = getyes() ? 1 : 0;
        clrmsg();
    } else {
        byte_swap = 0;
    }
}

void save_as() {
    struct choice {
        int key, type;
    };
    static const char* const mis[] = {"ADF", "C", "ILS", "LST", "PLT", "SND", "MAT", "WAV", "NOH", "FLAC", ""};
    static constexpr choice keys[] = {{'A', FT_ADF}, {'C', FT_C},   {'I', FT_ILS}, {'L', FT_LST},
                                      {'P', FT_PLT}, {'S', FT_SND}, {'M', FT_MAT}, {'W', FT_WAV},
                                      {'N', FT_NOH}, {'F', FT_FLAC}};
    int r = menu("SAVE FILE TYPE", mis);
    for (const choice& c : keys)
        if (c.key == r) file_type = c.type;
}

void savefileseg() {
    if (sig[aw].nsamp <= 0) return;
    if (!getwinmrk(" FILE SAVE:")) return;
    ordmrk();
    savefile(sig[aw].mark[seg_mark1], sig[aw].mark[seg_mark2]);
}

void filequery() {
    static const char* const mis[] = {"Load", "Reload", "Custom_load", "Save", "save_As", "Tiers_load",
                                      "Write_tiers", "eXit", ""};
    switch (menu("FILE", mis)) {
    case 'T': tier_load(); break;
    case 'W': tier_save(); break;
    case 'L': loadfile("", 0); break;
    case 'R': reloadfile(); break;
    case 'C':
        custom_load();
        loadfile("", 1);
        break;
    case 'S': savefileseg(); break;
    case 'A':
        save_as();
        savefileseg();
        break;
    case 'X':
        if (char m[96]; int n = undo_changed_count()) {
            std::snprintf(m, sizeof m, " %d changed signal(s) not saved. Are you sure you want to EXIT? (y/N) ", n);
            putmsg(m);
        } else {
            putmsg(" Are you sure you want to EXIT? (y/N) ");
        }
        if (getyes()) {
            quit_confirm();
            leave(0);
        }
        clrmsg();
        break;
    default: break;
    }
    clrmsg();
}

// ---------------------------------------------------------------- loads

namespace {

void load_log(const char* text) { log_text("note", text); }

// Installed before main() runs (the hooks start empty, as constants).
const bool hooked = [] {
    save_log = load_log;
    save_kept = [](int row, const char* path) { undo_saved(row, path); };
    save_beside = [](int row, const char* sound) { return tier_save_beside(row, sound); };
    return true;
}();

}  // namespace

load_opts editor_load_opts(int row) {
    load_opts o;
    o.summary = row >= fsw && row <= lsw;
    o.def_rate = def_rate;
    o.data_type = data_type;
    o.byte_swap = byte_swap;
    o.cust_head = cust_head;
    o.cust_tail = cust_tail;
    o.maxframes = maxframes;
    o.ask = get_response;
    o.log = load_log;
    return o;
}

void load_place(int row, load_job& j) {
    sigrec& s = sig[row];
    s = std::move(j.s);
    j.s = sigrec{};
    const long n = s.nsamp > 0 ? s.nsamp : 0;
    win[row].vstart = 0;
    win[row].vend = static_cast<int32_t>(n);
    sum_touch(row);
    if (j.summed) sum_adopt(row, std::move(j.sum));
    j.summed = false;
    if (row == aw) curspnt = static_cast<int>((n < scrszx ? n : scrszx) / 2);
    showdata();
    sigmsg(row);
    for (const load_note& note : j.notes) {
        report_wait(note.text);
        if (note.info) sigmsg(row);
    }
}

int load_into(int row, int type, const char* path) {
    load_job j;
    j.o = editor_load_opts(row);
    j.type = type;
    if (ft_read(j, path) < 0) return -1;
    if (j.stopped) return 2;
    if (j.s.nsamp <= 0 || !j.s.data) {
        for (const load_note& note : j.notes) report_wait(note.text);
        return 0;
    }
    load_place(row, j);
    return 1;
}

void loadfile(const char* path, int custom) {
    if (!path) path = "";
    // A name that does not fit the 80-character name buffer would be cut
    // and could name another file.
    if (std::strlen(path) >= 80) {
        cant_load_reset();
        cant_load_msg(path);
        return;
    }
    bool opened = false;
    int oldaw = aw, newwin = -1;
    undo_scope u("Load", aw);
    // A signal in the window is recorded where it is set aside, its buffer
    // handed to the undo history instead of copied (undo_hand_over); an
    // empty window is recorded the same way, so that undo takes the loaded
    // buffer into the history instead of copying it.
    if (sig[aw].nsamp <= 0) undo_hand_over(aw);

    // The signal the load replaces stays in memory until the new one is:
    // a load that fails for memory gives it back.
    sigrec old;
    winrec oldwin{};
    int oldrow = -1;
    auto set_aside = [&] {
        undo_hand_over(aw);  // the buffer itself, never a copy or a hash of it
        sigrec& s = sig[aw];
        oldwin = win[aw];
        oldrow = aw;
        old = std::move(s);
        s = sigrec{};
        std::memcpy(s.name, old.name, sizeof s.name);
        s.zero = old.zero;
        s.bits = old.bits;
        s.adrate = old.adrate;
        s.darate = old.darate;
        s.nchan = old.nchan;
        sigdel(aw);
    };
    if (sig[aw].nsamp > 0) {
        if (!path[0]) {
            if (lsw > 4) {
                putmsg(" DELETE current contents of window? (y/N) ");
                int yes = getyes();
                clrmsg();
                if (!yes) return;
                set_aside();
            } else {
                window_new();
                undo_hand_over(aw);  // the load goes into the new, empty window instead
                opened = true;
                newwin = aw;
            }
        } else if (int t = guess_file_type(path); t < 0) {
            cant_load_msg(path);
            return;
        } else if (ft_sflib(t) && !sf_loadable(path)) {
            return;  // libsndfile's reason shown; the window keeps its signal
        }
    }
    char name[80] = {};
    if (path[0]) {
        std::snprintf(name, sizeof name, "%s", path);
        if (sig[aw].nsamp > 0) set_aside();
    } else {
        std::snprintf(name, sizeof name, "%.40s", sig[aw].name);
        unsigned char c0 = static_cast<unsigned char>(name[0]);
        if (c0 < 32 || c0 >= 127) name[0] = 0;
        get_file_name("Enter name of file: ", name, 80);
    }
    int t = -1;
    if (name[0]) {
        t = guess_file_type(name);
        file_type = custom && t >= 0 ? FT_NOH : t;
    }
    if (t >= 0 && ft_readable(file_type)) {
        int row = aw;
        sigrec& s = sig[row];
        s.lname.clear();
        s.ldir.clear();
        const int nomem = sigsize_nomem;
        // The signal set aside comes back into its window (its buffer from
        // the undo history when it was handed over); false when there is none.
        auto put_back = [&] {
            if (old.nsamp <= 0 || row != oldrow) return false;
            s = std::move(old);
            if (!s.data) undo_hand_back(row);
            win[row] = oldwin;
            sum_touch(row);
            return true;
        };
        load_job j;
        j.o = editor_load_opts(row);
        j.type = file_type;
        ft_read(j, name);
        if (j.stopped) {
            // Stopped: the window gets back what it held.
            if (!put_back()) {
                sigdel(row);
                setname(s, "");
            }
            if (opened && aw == newwin && lsw == newwin) {
                window_close();
                chaw(oldaw);
            }
            showall();
            return;  // " LOADING stopped. " has been shown
        }
        if (j.s.nsamp > 0 && j.s.data) {
            load_place(row, j);
            // Kept for Reload and Save, which may run after the directory
            // has changed.
            char here[4096];
            s.lname = name;
            s.ldir = ::getcwd(here, sizeof here) ? here : "";
            undo_saved(row);  // as it is in its file
            tier_pickup(row);  // NAME.TextGrid beside the sound
        } else if (sigsize_nomem != nomem && put_back()) {
            // No memory for the new signal: the old one has come back.
            showdata();
        } else {
            // A refused file leaves the window as an emptied one: whatever
            // the header had set (marks, view, the file's name) goes; what
            // the reader noted (a file that ends before its first frame) is
            // still said.
            for (const load_note& note : j.notes) report_wait(note.text);
            sigdel(row);
            setname(s, "");
        }
        return;
    }
    if (opened && aw == newwin && lsw == newwin) {
        window_close();
        chaw(oldaw);
    }
    if (name[0]) cant_load_msg(name);
}

void reloadfile() {
    std::string name = load_name(aw), dir = load_dir(aw);
    int here = dir.empty() ? -1 : ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool moved = here >= 0 && ::chdir(dir.c_str()) == 0;
    loadfile(name.c_str(), 0);
    if (moved && ::fchdir(here) != 0) {
        // The directory we came from is gone: stay where the load was.
    }
    if (here >= 0) ::close(here);
}


void savefile(long a, long b) {
    if (save_refused(a, b)) return;
    char name[80] = {};
    save_default_name(name);
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "Enter name of (%s) output file:  ", ft(file_type));
    get_file_name(prompt, name, 80);
    if (!name[0]) return;
    if (::access(name, F_OK) == 0) {
        char m[160];
        std::snprintf(m, sizeof m, " Overwrite existing file '%s' (y/N) ? ", name);
        putmsg(m);
        int yes = getyes();
        clrmsg();
        if (!yes) return;
    }
    save_named(name, a, b);
}

void reset_file() {}
