// Graphics layer: one 640 x 480 screen of palette indices 0..15, the
// geometry and colour globals every drawing routine reads, and the drawing
// primitives.  Nothing outside this layer knows how the screen is shown.
#pragma once
#include <cstdint>

constexpr int XOR_FLAG = 16777216;  // added to a colour: draw by exclusive-or

// Geometry.
extern int scrszx, scrszy, ch_wd, ch_ht, ln_sp, stsy, msgy, msgx, stsx;
extern int lvlx1, lvlx2, lvly1, lvly2;
// Colour scheme.
extern int wavcol, stscol, tlbcol, boxcol, active, csrcol, scwcol, mkfgc, scbgc,
    msfgc, msbgc, wnbgc, hsfgc, hsbgc, blfgc, blbgc, bmfgc, bmbgc;
// Remembered state.
extern int firstime, cu_on, cu_x, cu_y, cu_h, cu_c;
extern int sb_on, sb_x1, sb_y1, sb_x2, sb_y2, sb_c;
extern int gr_cx, gr_cy, txt_x, txt_y, txtfgc, txtbgc, nss;

// The framebuffer: row-major, scrszx * scrszy palette indices (0..15:
// every primitive clips to it and clamps its colour, a negative one to 0,
// after taking off the XOR flag; only g_greys writes the grey ramp below).
constexpr int FB_W = 640, FB_H = 480;
extern uint8_t (&gr_fb)[FB_H][FB_W];

// Palette entries after the 16 colours: a ramp of GREYS greys, entry
// GREY0 + l for level l, from black (0) to white (GREYS - 1).  The presenter
// and the screenshots carry the whole palette.  Drawing by XOR over a ramp
// pixel of level l < TINTS turns it into entry TINT0 + l, a tinted colour
// (red-orange for black to yellow for light grey) that stands out from any
// grey, and drawing it again gives the grey back; the TINTS and brighter
// levels have no tinted entry and are turned within their own range
// (l ^ 15).  So a cursor, mark, box or band stands out over a spectrogram and
// drawing it again restores the pixel, in any order with the others.
constexpr int GREY0 = 128, GREYS = 128;
constexpr int TINT0 = 16, TINTS = GREY0 - TINT0;
// 0xRRGGBB of palette entry i (0..255: the 16 colours, the tints, the greys).
uint32_t g_rgb(int i);
// The scheme shows colours (the default one); the two-colour and monochrome
// schemes draw in wnbgc and wavcol alone.
bool g_colour_scheme();
// A column of grey levels: pixel (x, y - r) gets level lv[r] (0..GREYS - 1,
// clamped) for r = 0..n - 1, so lv[0] is the bottom.  The default scheme
// draws the ramp; the two-colour and monochrome schemes draw an ordered
// dither (8 x 8, fixed to screen positions, so an image shifted by whole
// character cells keeps its pattern) of wnbgc for level 0 and wavcol for
// the top.  Counts one in g_count.greys per pixel written.
void g_greys(int x, int y, int n, const uint8_t* lv);
// A block of grey levels, w columns by h rows: pixel (x + c, y + r) gets
// lv[r stride + c], so row 0 is the top; clipped to the screen, drawn and
// counted as g_greys draws and counts each pixel.
void g_greyblock(int x, int y, int w, int h, const uint8_t* lv, long stride);

// Counts of drawing work, for tests that prove a command draws only what
// changed: one per call of g_bar, g_box, g_line/g_draw, g_text (chars: its
// characters), g_drawmark and g_drawwave that draws, gr_xshft; pixels
// written.  The lines and bars of a waveform count as lines and bars too.
// Reset with g_count_reset().
// greys: pixels written by g_greys (the spectrogram's image).
struct gcounts {
    long bars, boxes, lines, texts, chars, marks, waves, shifts, pixels, greys;
};
extern gcounts g_count;
void g_count_reset();

// Opens (or re-opens: the window stays, the screen is cleared and the
// colours re-applied) the screen.  0 on success; when the font or the window
// cannot be had, a message on standard error (naming TAMRO_VIDEO=headless
// for a missing display) and 1: the caller ends the run with status 1.
// TAMRO_VIDEO=headless: no window at all; TAMRO_FONT: another 8 x 14 font.
int g_init();
void g_close();
int g_videotype();
void setcol();
void setpos();
void g_bar(int x1, int y1, int x2, int y2, int c);
void g_box(int x1, int y1, int x2, int y2, int c);
void g_line(int x1, int y1, int x2, int y2, int c);
void g_move(int x, int y);
void g_draw(int x, int y, int c);
void g_settextclr(int fg, int bg);
void g_text(int x, int y, const char* text);
void g_gettp(int* x, int* y);
void g_erase(int x, int y, int n);
void g_txt_cur(int x, int y);
void g_text_dif(int x, int y, const char* newt, const char* oldt);
void g_cursor_init(int h, int colour);
void g_cursor_move(int x, int y);
void g_cursor_del();
void g_sb_move(int x1, int y1, int x2, int y2, int colour);
void g_sb_del();
void g_drawmark(int x, int y, int k);
// n vertical strokes: column x0 + k from row from[k] to row to[k] (either
// order, both included) in colour c, the same pixels as n g_line calls and
// counted as n lines.  With bg >= 0 the rows ya ... yb of those columns are
// first filled with bg (counted as one bar), as g_bar would.  Drawn row by
// row, which is several times faster than column by column.
void g_strokes(int x0, int n, const int* from, const int* to, int c, int bg = -1, int ya = 0,
               int yb = -1);
// With n >= 2 w frames one bar is drawn per column; lo and hi, when given,
// are each column's least and greatest value (w of each, as the caller
// found them, e.g. from the signal's summary) and the bars are drawn from
// them alone; without them the samples are scanned.  The same pixels.
void g_drawwave(const int16_t* data, long n, int stride, int w, int h, int x0, int yc,
                long full, int zero, int c, const int* lo = nullptr, const int* hi = nullptr);
// 0 (the handle), -1 a region is already saved, -2 the image would exceed
// 307199 bytes, -3 no memory.
int g_savscr(int x1, int y1, int x2, int y2);
// Test seam: when positive, that many following g_savscr calls fail with -3.
extern int g_savscr_fail;
void g_rstscr(int handle, int x, int y);
void gr_xshft(int y1, int y2, int n);
void beep();
void reset_grx();

// Events (codes: 1..255 characters, 256 + scan code, 512 moved,
// 513 left release, 514 right release).  Input comes from the event script
// (platform/script.h) while it has items, else from the window's keyboard
// and mouse.  After a quit request (window closed, SIGTERM) every wait gets
// 3 (Ctrl-C), a plain poll once between two waits.
// chkevent: a plain poll (redraws, long loops): polls once unless an event
// is pending, returns the pending event without taking it.
int chkevent();
// chkevent_behind: long work's look for Esc (ui/progress), which must see
// an Esc whatever is pending.  Polls the sources once even while an event
// is pending: an Esc read is taken (K_ESC is returned); any other event
// read waits behind those already waiting, and later polls give them in
// the order they came, each with the pointer position it was seen at (the
// pending event keeps its own).  Returns the event read, 0 when none.
int chkevent_behind();
// getevent: waits for an event and takes it; shows the window first.
int getevent();
int lastevent();
// True once the run has been asked to end (the window closed, SIGTERM), also
// while an event is pending; long work looks at it to stop.
bool g_quit_requested();
// Work for the moments when the program waits for input: fn does one short
// slice and returns true while more is left (the wait then does not sleep).
void g_set_idle(bool (*fn)());
// The pending quit request: 0 none, G_QUIT_ASK the window was closed (may
// be answered by staying: g_quit_dismiss), G_QUIT_FORCE a termination
// signal or a lost window (the run ends).  Until it is dismissed, every wait
// answers Ctrl-C.
enum : int { G_QUIT_ASK = 1, G_QUIT_FORCE = 2 };
int g_quit_request();
void g_quit_dismiss();
void get_mouse_location(int* x, int* y);
void set_mouse_event(int mode);
void set_mmv(int on);
void mouse_shows(int on);
int g_minit();
void g_mshow(int on);
void g_mstatus(int* left, int* right, int* x, int* y);
extern int keyval, mouse_evnt, mcx, mcy, lls, lrs, mlx, mly, mouse_on;
// While set, a press of the left button is an event of its own (K_LPRESS),
// before the release's K_LCLICK: the command loop sets it while it waits
// for a command, where a drag may start; dialogs see releases only.
extern int press_evnt;
