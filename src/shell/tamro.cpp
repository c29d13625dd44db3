// Program shell: the start-up order, options from TAMRO and the command
// line, the one exit path, the top-level command loop with its key map, and
// the two text lines at the bottom of the screen (message and status).
//
// Start here when reading the program: main() (main.cpp) runs the steps
// before the screen opens, tamro() the rest, and wave_edit() is one cycle
// of the command loop, a walk over the key table `keymap`.
#include "shell/tamro.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <algorithm>
#include <string>

#include "analysis/calc.h"
#include "analysis/tablecmd.h"
#include "analysis/trans.h"
#include "audio/iod_djc.h"
#include "audio/rap.h"
#include "audio/setup.h"
#include "display/showwave.h"
#include "display/tierband.h"
#include "display/spgview.h"
#include "display/view.h"
#include "display/window.h"
#include "files/file.h"
#include "files/loadfile.h"
#include "platform/keycodes.h"
#include "shell/help.h"
#include "platform/keycodes.h"
#include "shell/recovery.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/modify.h"
#include "signal/report.h"
#include "signal/summary.h"
#include "signal/tiercmd.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "ui/gettxt.h"
#include "ui/mouse.h"
#include "ui/progress.h"

char clfn[6][256];
int nclfn = 0;
const char* evn = "TAMRO";
int thru = 0;
int grfcrd = -1;
int monoflg = 0;
int topsamp = 10000;
int siginfmsg = 0;
short cpu_lsb = 0;
char lstmsg[96];
char lststs[80];

// The three banner lines written at exit.  The second says what became of
// unsaved work: gone, or kept in recovery copies for the next start.
// Literals, so that the interrupt handler writes them in one piece too.
#define BANNER1 "Tamro 1.0, an editor for sampled speech and audio signals"
#define BANNER2 "Signals live in memory only: what was not saved is gone."
#define BANNER2_KEPT "Unsaved changes of %d signal(s) are kept in %s; the next start offers them."
#define BANNER3 "This program comes with no warranty."

// ---------------------------------------------------------------------------
// Options

// The standard decimal reading: leading blanks and a sign, digits up to the
// first non-digit, 0 without digits.  Saturates instead of overflowing.
static long decimal(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    int sign = 1;
    if (*s == '-' || *s == '+') sign = (*s++ == '-') ? -1 : 1;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (v < 100000000000L) v = v * 10 + (*s - '0');
    }
    return sign * v;
}

struct adapter { const char* name; int code; };
static constexpr adapter adapters[] = {{"ega", 0}, {"hgc", 1}, {"cga", 2}, {"vga", 3}};

void read_args(int count, char** words) {
    for (int i = 1; i < count; ++i) {
        const char* w = words[i];
        if (w[0] != '-') {
            if (nclfn >= 5) continue;
            if (std::strlen(w) >= sizeof clfn[0]) {
                std::fprintf(stderr, "file name too long, ignored: %.60s...\n", w);
                continue;
            }
            std::strcpy(clfn[nclfn++], w);
            continue;
        }
        const char* value = (i + 1 < count) ? words[i + 1] : nullptr;
        switch (w[1]) {
        case 'H':
            helptext();
        case 'g':
            if (!value) break;
            ++i;
            {
                std::string n(value);
                for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                grfcrd = -1;
                for (const auto& a : adapters)
                    if (n == a.name) grfcrd = a.code;
            }
            break;
        case 'h':
            if (!value) break;
            ++i;
            if (long n = decimal(value); n > 0) head_size = n > 2147483647L ? 2147483647 : static_cast<int>(n);
            break;
        case 'm':
            monoflg = 1;
            break;
        case 'n':
            if (w[2] == 'h') no_header = 1;
            break;
        case 'p':
            if (!value) break;
            ++i;
            iod_sel = iod_lookup(value);
            if (iod_sel < 0) {
                std::fprintf(stderr, "unknown sound device '%s' (sb, internal, null, file): no sound\n", value);
                iod_sel = 0;
            }
            break;
        case 'r':
            if (!value) break;
            ++i;
            if (long n = decimal(value); n > 0) {
                def_rate = n > 2147483647L ? 2147483647 : static_cast<int>(n);
                topsamp = def_rate;
            }
            break;
        default:
            usage();
        }
    }
}

void chkenv() {
    const char* value = std::getenv(evn);
    if (!value) return;
    std::fprintf(stderr, "%s=%s\n", evn, value);
    static char area[256];
    static char* list[32];
    std::size_t len = std::strlen(value);
    if (len > 255) {
        std::fprintf(stderr, "%s: only the first 255 characters are used\n", evn);
        len = 255;
    }
    std::memcpy(area, value, len);
    area[len] = 0;
    int n = 0;
    list[n++] = const_cast<char*>(evn);
    char* p = area;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        if (n == 32) {
            std::fprintf(stderr, "%s: only the first 31 words are used\n", evn);
            break;
        }
        list[n++] = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        if (*p) *p++ = 0;
    }
    if (n > 1) read_args(n, list);
}

void set_lsb() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    cpu_lsb = first == 1 ? 0 : 1;
}

void set_grf_def() {
    grfcrd = g_videotype();
    if (grfcrd == 0) grfcrd = -1;
}

int set_grf_dev() {
    if (g_init() != 0) std::exit(1);
    return 0;
}

// ---------------------------------------------------------------------------
// Input files named at start-up

// The directory that the verification pass started from: the load pass
// starts there too, so that a relative directory part is entered once.
static std::string start_dir;

// The terminal settings in force before the key wait changed them, and
// whether they are still to be put back.  Every exit path calls tty_restore
// (also the interrupt handler: tcsetattr is safe inside a handler).
static termios tty_saved{};
static volatile std::sig_atomic_t tty_changed = 0;

static void tty_restore() {
    if (!tty_changed) return;
    tcsetattr(0, TCSANOW, &tty_saved);
    tty_changed = 0;
}

// Waits for one key before the screen opens: from the script when one is
// given, else from the terminal when standard input is one; else not at all.
// Quit and hang-up signals end the wait like the interrupt, so the terminal
// is never left without echo.
static void pre_screen_key() {
    if (std::getenv("TAMRO_EVENTS")) {
        getevent();
        return;
    }
    if (!isatty(0)) return;
    if (tcgetattr(0, &tty_saved) != 0) return;
    termios raw = tty_saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    struct sigaction quit{}, oldquit{}, oldhup{};
    quit.sa_handler = killpgm;
    sigemptyset(&quit.sa_mask);
    sigaction(SIGQUIT, &quit, &oldquit);
    sigaction(SIGHUP, &quit, &oldhup);
    tty_changed = 1;
    tcsetattr(0, TCSANOW, &raw);
    char c;
    ssize_t r = read(0, &c, 1);
    (void)r;
    tty_restore();
    sigaction(SIGQUIT, &oldquit, nullptr);
    sigaction(SIGHUP, &oldhup, nullptr);
}

// Goes back to the directory the editor started in, enters the directory
// part of a start-up name from there and gives the bare name whole (a name
// longer than a record's 40-character title still loads).  Every name is
// thus read from the start directory, whatever the names before it
// entered.  When the directory part cannot be entered the whole name is
// given, still read from the start directory, so it names the file the
// user typed or none (never a file of the same name elsewhere).
static const char* enter_dir(const char* path) {
    if (!start_dir.empty() && chdir(start_dir.c_str()) != 0) {
        // The start directory vanished: read from where we are.
    }
    const char* rest = path;
    for (const char* p = path; *p && *++p;)
        if (*p == '/' || *p == '\\' || *p == ':') rest = p + 1;
    if (rest == path) return path;
    const std::string dir(path, static_cast<std::size_t>(rest - path));
    return change_dir(dir.c_str()) == 0 ? rest : path;
}

void verify_cl_files() {
    char here[4096];
    start_dir = getcwd(here, sizeof here) ? here : "";
    int dropped = 0;
    for (int i = 0; i < nclfn;) {
        // A bare name of 80 characters or more does not fit a load's name.
        const char* bare = enter_dir(clfn[i]);
        if (std::strlen(bare) >= 80 || guess_file_type(bare) < 0) {
            std::fprintf(stderr, "can't open %s\n", clfn[i]);
            for (int j = i; j + 1 < nclfn; ++j) std::strcpy(clfn[j], clfn[j + 1]);
            clfn[--nclfn][0] = 0;
            ++dropped;
            continue;
        }
        ++i;
    }
    if (dropped) {
        std::fprintf(stderr, "Press any key to continue\n");
        pre_screen_key();
    }
}

void load_cl_files() {
    lsw = fsw;
    if (nclfn == 0) {
        showdata();
    } else {
        int n = nclfn < 5 ? nclfn : 5;
        lsw = fsw + n - 1;
        siginfmsg = 0;
        for (int i = 0; i < n; ++i) {
            chaw(fsw + i);
            loadfile(enter_dir(clfn[i]), 0);
        }
        // A file that passed the check may still be refused by its reader:
        // its window stays shown, empty, so lay out and draw every window
        // that no load drew (this also makes nsw agree with fsw..lsw).
        for (int w = fsw; w <= lsw; ++w)
            if (sig[w].nsamp <= 0) showwindow(w);
        if (fsw < lsw) chaw(fsw);
    }
    siginfmsg = 1;
}

// ---------------------------------------------------------------------------
// Exit

static std::FILE* logf = nullptr;
static std::FILE* logfile();

// The user chose to end the run (or nothing was changed): the recovery
// copies may go.
static bool quit_confirmed = false;

void quit_confirm() { quit_confirmed = true; }

recovery_left recovery_at_exit() { return recovery_end(quit_confirmed || undo_changed_count() == 0); }

bool confirm_quit() {
    // A termination signal or a lost window: nobody can answer.  The run
    // ends and the recovery copies stay.
    if (g_quit_request() == G_QUIT_FORCE) return true;
    g_quit_dismiss();
    const int n = undo_changed_count();
    if (n > 0) {
        char m[96];
        std::snprintf(m, sizeof m, " %d changed signal(s) not saved. Quit anyway? (y/N) ", n);
        clrmsg();
        putmsg(m);
        const bool yes = getyes();
        clrmsg();
        if (!yes) return false;
    }
    quit_confirm();
    return true;
}

[[noreturn]] void leave(int status) {
    // Copies of changed signals are kept (and brought up to date) unless
    // the user chose to throw the changes away.
    const recovery_left left = recovery_at_exit();
    tty_restore();
    g_close();
    stop_iod();
    sig_free_all();
    if (logf) {
        std::fclose(logf);
        logf = nullptr;
    }
    if (left.signals > 0)
        std::fprintf(stderr, "\n" BANNER1 "\n" BANNER2_KEPT "\n" BANNER3 "\n", left.signals, left.folder.c_str());
    else
        std::fprintf(stderr, "\n" BANNER1 "\n" BANNER2 "\n" BANNER3 "\n");
    std::fflush(nullptr);
    std::exit(status);
}

// The interrupt arrives only before the screen opens (the graphics layer
// ignores it from then on), so there is no screen to restore: write the
// banner and end, using only calls that are safe inside a handler.
void killpgm(int) {
    tty_restore();
    // No signal is changed yet: recovery copies start after the screen.
    static const char msg[] = "\n" BANNER1 "\n" BANNER2 "\n" BANNER3 "\n";
    ssize_t r = write(2, msg, sizeof msg - 1);
    (void)r;
    _exit(9);
}

// The screen's side of the core's reports: the message line, as putmsg and
// putmsgwk show them.
static void report_on_screen(report_kind kind, std::string_view text) {
    std::string line(text);
    if (kind == report_kind::wait) putmsgwk(line.c_str());
    else putmsg(line.c_str());
}

int tamro(int argc, char** argv) {
    set_report(report_on_screen);
    set_progress(progress_screen, progress_screen_done);
    read_args(argc, argv);
    verify_cl_files();
    set_grf_dev();
    init_wind();
    mouse_init();
    load_cl_files();
    undo_clear();  // the files named at start-up are where the history begins
    recovery_start();
    while (!thru) wave_edit();
    leave(0);
}

// ---------------------------------------------------------------------------
// Message and status lines

// Texts longer than the screen run off its right edge: draw the first 80.
static void draw_line_text(int x, int y, const char* text) {
    char cut[81];
    std::snprintf(cut, sizeof cut, "%s", text);
    g_text(x, y, cut);
}

void putmsg(const char* text) {
    if (std::strncmp(text, lstmsg, sizeof lstmsg - 1) == 0 &&
        std::strlen(lstmsg) == std::min(std::strlen(text), sizeof lstmsg - 1))
        return;
    if (lstmsg[0]) clrmsg();
    g_settextclr(msfgc, msbgc);
    draw_line_text(msgx, msgy, text);
    std::snprintf(lstmsg, sizeof lstmsg, "%s", text);
    log_text("msg", std::string_view(text).substr(0, 80));
    chkevent();
}

void clrmsg() {
    g_bar(0, msgy - ch_ht, scrszx, msgy - ch_ht + ln_sp, msbgc);
    lstmsg[0] = 0;
}

// The cue drawn where the toolbar is while a message waits for its key: the
// key only closes the message.  Exactly as wide as the toolbar.
static const char wait_cue[] = " press a key ";
static_assert(sizeof wait_cue - 1 == 13, "the cue covers the 13 cells of the toolbar");

void putmsgwk(const char* text) {
    clrmsg();
    putmsg(text);
    g_settextclr(msfgc, msbgc);
    g_text(scrszx - 13 * ch_wd, stsy, wait_cue);
    log_text("sts", "press a key");
    getevent();
    clrmsg();
    toolbar();  // the toolbar comes back
}

void putsts(const char* text) {
    char cut[sizeof lststs];
    std::snprintf(cut, sizeof cut, "%s", text);
    if (std::strcmp(cut, lststs) == 0) return;
    g_settextclr(stscol, msbgc);
    g_text_dif(stsx, stsy, cut, lststs);
    std::strcpy(lststs, cut);
    log_text("sts", cut);
}

void clrsts() {
    g_bar(0, stsy - ch_ht, scrszx, stsy - ch_ht + ln_sp, msbgc);
    lststs[0] = 0;
}

void get_response(const char* prompt, char* answer, int size) {
    putmsg(prompt);
    if (size > 0) answer[0] = 0;
    int e = g_getstr(answer, size);
    if (e == K_LCLICK && size > 0) answer[0] = 0;
    clrmsg();
}

int waitforkey() {
    int e = getevent();
    keyval = e;  // put it back: the caller looks at it without taking it
    return e;
}

// ---------------------------------------------------------------------------
// The command loop

static const char* const mis[] = {"File", "Edit", "Modify", "Trans", "Calc", "Input",
                                  "Play", "View", "Window", "Set",  "Help", ""};

static int lastcmd = 0;  // the event of the command running now
static void cmd_quit() {
    if (confirm_quit()) thru = 1;
}
static void cmd_next() { chaw(fsw + (aw - fsw + 1) % nsw); }
static void cmd_prev() { chaw(fsw + (aw - fsw + nsw - 1) % nsw); }
static void cmd_up() {
    if (aw > fsw) chaw(aw - 1);
}
static void cmd_down() {
    if (aw - fsw < nsw - 1) chaw(aw + 1);
}
static void cmd_play() { playquery(1); }
static void cmd_info() { sigmsg(aw); }
static void cmd_scrollbox() {
    scrollbox = !scrollbox;
    showscrollbox(aw);
}
static void cmd_chsep() {
    win[aw].chsep = !win[aw].chsep;
    showwindow(aw);
}
static void cmd_home() { curspnt = cursmin; }
static void cmd_end() { curspnt = cursmax; }
static void cmd_first() { goto_samp(sig[aw].mark[MK_HOME]); }
static void cmd_last() { goto_samp(sig[aw].mark[MK_END]); }
// Esc at the top level: takes the drag selection away, if there is one.
static void cmd_esc() { sel_clear(); }
static void cmd_wheel() { mouse_wheel(lastcmd); }
static void cmd_pointer() {
    if (sig[aw].nsamp > 0) curstime();  // the frequency under the pointer
}

// One row per key: the command to run, or (when step is non-zero) a cursor
// move of step cursor steps.
struct keycmd {
    int code;
    void (*run)();
    int step;
};

static const keycmd keymap[] = {
    {'F', filequery, 0},     {'E', editquery, 0},     {'M', modquery, 0},
    {'T', transform, 0},     {'C', calcquery, 0},     {'I', input, 0},
    {'P', cmd_play, 0},      {'V', viewquery, 0},     {'W', windquery, 0},
    {'S', setup, 0},         {'H', showhelp, 0},      {K_F1, showhelp, 0},
    {'G', goto_mark, 0},     {K_CTRL_C, cmd_quit, 0},        {K_ESC, cmd_esc, 0},
    {K_TAB, cmd_next, 0},        {K_SHIFT_TAB, cmd_prev, 0},      {K_UP, cmd_up, 0},
    {K_DOWN, cmd_down, 0},      {K_CTRL_ENTER, clrmsg, 0},         {K_SPACE, clrmsg, 0},
    {K_CTRL_L, makescrn, 0},       {K_ENTER, replay, 0},         {'"', replay, 0},
    {'+', zoom_in, 0},       {'-', zoom_out, 0},      {K_PGUP, pan_left, 0},
    {K_PGDN, pan_right, 0},     {'~', window_scroll, 0}, {K_F5, window_scroll, 0},
    {K_F2, cmd_info, 0},      {K_F3, cmd_scrollbox, 0}, {K_F4, window_max, 0},
    {K_F6, cmd_chsep, 0},     {K_INS, ins_mark, 0},      {'0', ins_new_mark, 0},
    {K_DEL, del_mark, 0},      {K_LEFT, nullptr, -1},      {K_RIGHT, nullptr, 1},
    {'4', nullptr, -10},     {'6', nullptr, 10},      {K_CTRL_LEFT, nullptr, -50},
    {K_CTRL_RIGHT, nullptr, 50},      {K_HOME, cmd_home, 0},      {K_END, cmd_end, 0},
    {K_CTRL_HOME, cmd_first, 0},     {K_CTRL_END, cmd_last, 0},      {K_LCLICK, mouse_left, 0},
    {K_RCLICK, mouse_right, 0},
    {K_LPRESS, mouse_press, 0}, {'O', play_view, 0}, {K_MOUSE_MOVE, cmd_pointer, 0},
    {K_WHEEL_UP, cmd_wheel, 0}, {K_WHEEL_DOWN, cmd_wheel, 0},
    {K_CTRL_WHEEL_UP, cmd_wheel, 0}, {K_CTRL_WHEEL_DOWN, cmd_wheel, 0},
    {K_F7, spg_toggle, 0},    {K_F8, spg_band, 0},
    {K_F9, spg_ftoggle, 0},   {K_F10, spg_ptoggle, 0},
    {K_CTRL_Z, undo_last, 0},      {K_CTRL_Y, redo_last, 0},  // Ctrl-Z; Ctrl-Y and Ctrl-Shift-Z
    // Annotation tiers.
    {K_F11, tier_band_toggle, 0}, {'B', tier_add_here, 0},      {'X', tier_delete_near, 0},
    {'[', tier_prev_boundary, 0}, {']', tier_next_boundary, 0}, {'L', tier_edit_label, 0},
    {'K', tier_choose, 0},        {'N', tier_new_or_rename, 0},
};

void wave_edit() {
    const int old = curspnt;
    const int a = (cursmax - cursmin < scrszx) ? 1 : (cursmax - cursmin) / scrszx;
    press_evnt = 1;  // a drag may start here
    // Over a spectrogram the readout follows the pointer: its moves are
    // events while the loop waits (never inside a command's dialogs).
    const bool follow = spg_shows(aw) && !scrollmode;
    if (follow) set_mmv(1);
    const int e = menu("Tamro", mis);
    if (follow) set_mmv(0);
    press_evnt = 0;
    lastcmd = e;
    const keycmd* k = nullptr;
    for (const auto& row : keymap)
        if (row.code == e) k = &row;
    if (!k) return;
    if (k->run) {
        k->run();
        title_marks();  // a changed signal has a * after its name
    } else {
        long c = static_cast<long>(curspnt) + static_cast<long>(k->step) * a;
        curspnt = c < -2147483647L ? -2147483647 : (c > 2147483647L ? 2147483647 : static_cast<int>(c));
    }
    if (!thru && curspnt != old) {
        if (curspnt > cursmin || curspnt < cursmax)
            goto_samp(curspnt);
        else
            update_cursor();
        showscrollbox(aw);
    }
}

// ---------------------------------------------------------------------------
// The log (TAMRO_LOG): what the two text lines and the information box
// show, and on request the state of the tables.

void log_open() { logfile(); }

static std::FILE* logfile() {
    static bool tried = false;
    if (!logf && !tried) {
        tried = true;
        if (const char* p = std::getenv("TAMRO_LOG"); p && *p) {
            logf = std::fopen(p, "a");
            if (!logf) std::fprintf(stderr, "can't open log file %s\n", p);
        }
    }
    return logf;
}

void log_text(std::string_view kind, std::string_view text) {
    std::FILE* f = logfile();
    if (!f) return;
    std::fprintf(f, "%.*s %.*s\n", static_cast<int>(kind.size()), kind.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(f);
}

void log_state() {
    std::FILE* f = logfile();
    if (!f) return;
    for (int i = 0; i < NWIN; ++i) {
        const sigrec& s = sig[i];
        std::string marks;
        for (int k = 0; k < 26; ++k) {
            if (s.mark[k] < 0) continue;
            if (!marks.empty()) marks += ',';
            marks += static_cast<char>('A' + k);
            marks += ':' + std::to_string(s.mark[k]);
        }
        std::fprintf(f,
                     "sig %d name=\"%.40s\" nsamp=%d nchan=%d bits=%d zero=%d adrate=%d darate=%d "
                     "kind=%d ftype=%d dtype=%d ctime=%d format=%s marks=%s home=%d end=%d view=%d:%d\n",
                     i, s.name, s.nsamp, s.nchan, s.bits, s.zero, s.adrate, s.darate, s.kind,
                     s.ftype, s.dtype, s.ctime, ft(s.ftype), marks.c_str(), s.mark[MK_HOME],
                     s.mark[MK_END], win[i].vstart, win[i].vend);
    }
    std::fprintf(f,
                 "ui aw=%d fsw=%d lsw=%d nsw=%d curspnt=%d cursmin=%d cursmax=%d maximize=%d "
                 "scrollmode=%d scrollbox=%d\n",
                 aw, fsw, lsw, nsw, curspnt, cursmin, cursmax, maximize, scrollmode, scrollbox);
    std::fprintf(f,
                 "settings def_rate=%d topsamp=%d file_type=%d adbits=%d adzero=%d iod_num=%d "
                 "device=%s fmwnt=%d fmhfe=%d lpnco=%d lpwnt=%d lphfe=%d undo=%d redo=%d "
                 "undo_bytes=%lld\n",
                 def_rate, topsamp, file_type, adbits, adzero, iod_num, iod_name(iod_sel), fmwnt,
                 fmhfe, lpnco, lpwnt, lphfe, undo_count(), redo_count(), undo_bytes());
    std::fflush(f);
}

// ---------------------------------------------------------------------------

void tamro_reset() {
    set_report(report_on_screen);
    set_progress(progress_screen, progress_screen_done);
    reset_progress();
    std::memset(clfn, 0, sizeof clfn);
    nclfn = 0;
    thru = 0;
    grfcrd = -1;
    monoflg = 0;
    no_header = 0;
    head_size = -1;
    def_rate = 10000;
    topsamp = 10000;
    siginfmsg = 0;
    lstmsg[0] = 0;
    lststs[0] = 0;
    start_dir.clear();
    set_lsb();
    reset_grx();
    reset_mouse();
    reset_window();
    reset_tierband();
    reset_tiercmd();
    reset_tablecmd();
    reset_showwave();
    reset_spectrogram();
    reset_view();
    reset_file();
    reset_loadfile();
    reset_marks();
    reset_edit();
    maxframes_init();
    reset_summary();
    reset_modify();
    reset_undo();
    reset_rap();
    reset_trans();
    reset_calc();
    reset_iod();
    reset_setup();
    reset_help();
    reset_recovery();
    quit_confirmed = false;
}
