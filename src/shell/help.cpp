// Built-in texts: the usage text, the help screen and the help file
// tamro.hlp; and the information box, a framed pop-up that saves the screen
// under itself and puts it back when closed.
#include "shell/help.h"

#include <cstdio>
#include <cstdlib>

#include "shell/tamro.h"
#include "ui/g_grx.h"

int ibx1 = 0, iby1 = 0, ibx2 = 0, iby2 = 0, ibss = -1;

void reset_help() {
    ibx1 = iby1 = ibx2 = iby2 = 0;
    ibss = -1;
}

static const char version_line[] = " Tamro 1.0, an editor for sampled speech and audio signals";

static const char* const usage_text[19] = {
    version_line,
    "",
    "   usage:",
    "       tamro [options] file ...",
    "",
    "   where 'file' is a sampled data file: WAV, ILS, SND, MAT, ADF, TRN, LST",
    "",
    "   options:",
    "",
    "       -H      write the help screen to file 'tamro.hlp'",
    "       -g N    assume graphics adaptor N,",
    "               where N=cga,hgc,ega,vga",
    "       -m      monochrome (no colors)",
    "       -nh     assume no header on input files",
    "       -h N    input files without a header start after N bytes",
    "       -p N    sound device N (default: the sound card),",
    "               where N=sb,internal (sound card),file,null",
    "       -r N    set default sample rate to N/sec",
    "",
};

static const char* const sep[3] = {
    "",
    "   --------------------------------------------------------------  ",
    "",
};

static const char blank38[] = "                                      ";

static const char* const help_text_1[22] = {
    "         Tamro keyboard commands",
    blank38,
    " [F1]     Help",
    " [F2]     Signal information",
    " [F3]     Toggle scroll-range box",
    " [F4]     Maximize window",
    " [F5]     Toggle scroll mode",
    "           (use < > to pan)",
    " [F6]     Toggle channel separation",
    " [Ins]    Insert a letter mark",
    " [Del]    Delete a letter mark",
    " [Esc]    Exit mode or program",
    " [Enter]  Replay signal to DAC",
    " [Tab]    Go to next window",
    " Ctrl-L   Redraw screen",
    blank38,
    "   <-     Cursor left",
    "   ->     Cursor right",
    " [Shift]  Cursor moves 10",
    " [Ctrl]   Cursor moves 50",
    blank38,
    blank38,
};

// Keys and choices added to the editor since the help page above was laid
// out: shown under its 21 lines (the box grows by one line each, and stays
// above the message line) and written after its 20 lines to the help file.
static const char* const help_more[] = {
    " Ctrl-Z   Undo  (Ctrl-Y: redo)",
    " [F7-F10] Spgram, band, formants, F0",
    " Sound: -p sb/file/null, SET Device",
    " Longer signals: TAMRO_MAXFRAMES=N",
    " + -      Zoom in / out",
    " PgUp/PgDn  Pan left / right",
    " Home/End Cursor to view start/end",
    " Ctrl-Home/End  Signal start/end",
    " G        Go to a letter mark",
    " Space    Clear the message line",
    " [Esc]    Leaves scroll mode and",
    "          dialogs, long work; no quit",
    " Ctrl-C   Quit the program",
    " O        Play the view; \" repeats",
    " Wheel    Pan; Ctrl + wheel: zoom",
    " Drag     Select; = answers From/To",
    " A message waits: its key only",
    "          closes it (press a key)",
};
constexpr int NMORE = sizeof help_more / sizeof help_more[0];
// The tier keys take the page's last line, which is blank: the box has no
// room for another line above the message line.
static const char help_tiers[] = " [F11] tiers; keys B X [ ] L K N";

void helptext() {
    const char* name = "tamro.hlp";
    std::FILE* f = std::fopen(name, "w");
    if (!f) {
        std::fprintf(stderr, " can't open file '%s' \n", name);
        std::exit(1);
    }
    for (const char* l : usage_text) std::fprintf(f, "%s\n", l);
    for (const char* l : sep) std::fprintf(f, "%s\n", l);
    for (int i = 0; i < 20; ++i) std::fprintf(f, "    %s\n", help_text_1[i]);
    std::fprintf(f, "    %s\n", help_tiers);
    for (const char* l : help_more) std::fprintf(f, "    %s\n", l);
    bool ok = std::ferror(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, " can't write file '%s' \n", name);
        std::exit(1);
    }
    std::fprintf(stderr, " TAMRO help screen written to '%s' \n", name);
    std::exit(0);
}

void usage() {
    for (const char* l : usage_text) std::fprintf(stderr, "%s\n", l);
    std::exit(0);
}

int ib_open(int w, int h) {
    // The corners and the handle are taken only when the screen was saved:
    // a refused second box must not make the open one impossible to close.
    const int x1 = (scrszx - w) / 2, y1 = (scrszy - h) / 2;
    const int handle = g_savscr(x1, y1, x1 + w - 1, y1 + h - 1);
    if (handle < 0) {
        putmsgwk("Problem opening info box.");
        return handle;
    }
    ibx1 = x1;
    iby1 = y1;
    ibx2 = x1 + w - 1;
    iby2 = y1 + h - 1;
    ibss = handle;
    g_bar(ibx1, iby1, ibx2, iby2, hsbgc);
    g_box(ibx1 + 1, iby1 + 1, ibx2 - 1, iby2 - 1, hsfgc);
    return 0;
}

void ib_text(int x, int y, const char* text) {
    g_settextclr(hsfgc, -1);
    g_text(ibx1 + x, iby1 + y, text);
    log_text("box", text);
}

void ib_close() { g_rstscr(ibss, ibx1, iby1); }

// The box holds the 21 lines of the help page in its left half and the
// added keys after them in its right half, so it stays above the message
// line however many keys are added (up to 21).
static_assert(NMORE <= 21, "the added keys fill one column of the help box");
void showhelp() {
    if (ib_open(79 * ch_wd, 22 * ln_sp) < 0) return;
    for (int i = 0; i < 20; ++i) ib_text(ch_wd, 14 + i * ln_sp, help_text_1[i]);
    ib_text(ch_wd, 14 + 20 * ln_sp, help_tiers);
    for (int i = 0; i < NMORE; ++i) ib_text(40 * ch_wd, 14 + i * ln_sp, help_more[i]);
    getevent();
    ib_close();
}
