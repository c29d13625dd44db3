// Graphics layer and events.
//
// The screen is gr_fb: 640 x 480 palette indices 0..15, row-major.  Every
// primitive clips to it and clamps its colour into the palette, so nothing
// is ever written outside the buffer or outside the palette.  A colour may
// carry XOR_FLAG: the pixel is then combined by exclusive-or, so drawing
// the same figure twice restores the screen.  How the buffer is shown (a
// window or nothing) is the presenter's business (platform/present.h).
//
// Input is polled: chkevent() polls once and keeps at most one pending
// event (keyval); getevent() waits for one and takes it.  Events come from
// the event script (platform/script.h) while it has items, else from the
// window's keyboard and mouse.  Long work looks for Esc beneath the pending
// event (chkevent_behind); what else it reads waits in a short queue behind
// it, given out before the sources are read again.
#include "ui/g_grx.h"
#include <sys/mman.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/font.h"
#include "platform/keycodes.h"
#include "platform/pngout.h"
#include "platform/present.h"
#include "platform/script.h"
#include "shell/tamro.h"

// ---------------------------------------------------------------------------
// Globals

int scrszx = 640, scrszy = 480, ch_wd = 8, ch_ht = 12, ln_sp = 16, stsy = 477, msgy = 461,
    msgx = 0, stsx = 0;
int lvlx1 = 300, lvlx2 = 400, lvly1 = 20, lvly2 = 459;
int wavcol = 15, stscol = 6, tlbcol = 7, boxcol = 8, active = 5, csrcol = 7, scwcol = 8, mkfgc = 15,
    scbgc = 0, msfgc = 14, msbgc = 0, wnbgc = 1, hsfgc = 15, hsbgc = 6, blfgc = 14, blbgc = 1,
    bmfgc = 14, bmbgc = 1;
int firstime = 1, cu_on, cu_x, cu_y, cu_h, cu_c;
int sb_on, sb_x1, sb_y1, sb_x2, sb_y2, sb_c;
int gr_cx, gr_cy, txt_x, txt_y, txtfgc, txtbgc, nss;
int g_savscr_fail;
namespace {

using fbtype = uint8_t[FB_H][FB_W];

// The framebuffer's memory.  Every start fills all 300 kB of it at once, and
// as plain memory that is 75 page faults, a tenth of a window-less start; a
// 2 MB unit with a large page asked for (which the system may grant or not)
// takes one.  Plain static memory if the system has no such unit to give.
fbtype* fb_alloc() {
    constexpr size_t UNIT = size_t(2) << 20;
    static_assert(sizeof(fbtype) <= UNIT);
    void* p = ::mmap(nullptr, 2 * UNIT, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        static fbtype plain;
        return &plain;
    }
    // Only the aligned unit is kept: the reserve before and after it goes back.
    const uintptr_t at = reinterpret_cast<uintptr_t>(p), a = (at + UNIT - 1) & ~(UNIT - 1);
    if (a > at) ::munmap(p, a - at);
    if (at + 2 * UNIT > a + UNIT) ::munmap(reinterpret_cast<void*>(a + UNIT), at + 2 * UNIT - (a + UNIT));
    ::madvise(reinterpret_cast<void*>(a), UNIT, MADV_HUGEPAGE);
    return reinterpret_cast<fbtype*>(a);
}

}  // namespace

uint8_t (&gr_fb)[FB_H][FB_W] = *fb_alloc();
gcounts g_count;

int keyval, mouse_evnt, mcx, mcy, lls, lrs, mlx, mly, mouse_on, press_evnt;

namespace {

fontglyphs font;
bool font_ok = false;
// The one saved region (see g_savscr for its layout).
std::vector<uint8_t> scrnbuf;
constexpr long MAX_IMAGE = 307199;
constexpr int IMAGE_HEADER = 80;

// A colour split into palette index (clamped into 0..15) and XOR flag.
// Negative colours (a channel colour wavcol - j below 0) draw as colour 0.
struct ink {
    uint8_t idx;
    bool xr;
};
ink inkof(int c) {
    if (c < 0) return {0, false};
    bool xr = c & XOR_FLAG;
    int i = c & ~XOR_FLAG;
    return {uint8_t(i > 15 ? 15 : i), xr};
}

// Pixel p drawn by XOR in colour idx.  A grey of the ramp becomes its
// tinted entry (and back), so cursor, marks, boxes and bands stand out in
// colour over a spectrogram; the brightest greys, which have no tinted
// entry, are turned within their own range.
inline uint8_t xorpix(uint8_t p, uint8_t idx) {
    if (!idx) return p;
    if (p >= GREY0) {
        const int l = p - GREY0;
        return l < TINTS ? uint8_t(TINT0 + l) : uint8_t(GREY0 + (l ^ (GREYS - TINTS - 1)));
    }
    if (p >= TINT0) return uint8_t(GREY0 + (p - TINT0));
    return uint8_t((p ^ idx) & 15);
}

inline void put(int x, int y, ink k) {
    if (x < 0 || y < 0 || x >= FB_W || y >= FB_H) return;
    uint8_t& p = gr_fb[y][x];
    p = k.xr ? xorpix(p, k.idx) : k.idx;
    ++g_count.pixels;
}

void span(int y, int xa, int xb, ink k) {  // xa <= xb, one row
    if (y < 0 || y >= FB_H) return;
    xa = std::max(xa, 0);
    xb = std::min(xb, FB_W - 1);
    if (xa > xb) return;
    uint8_t* r = gr_fb[y];
    if (k.xr) {
        for (int x = xa; x <= xb; ++x) r[x] = xorpix(r[x], k.idx);
    } else {
        std::memset(r + xa, k.idx, size_t(xb - xa + 1));
    }
    g_count.pixels += xb - xa + 1;
}

// One column, rows ya .. yb (ya <= yb), clipped to the screen.
void column(long x, long ya, long yb, ink k) {
    if (x < 0 || x >= FB_W) return;
    ya = std::max(ya, 0L);
    yb = std::min(yb, long(FB_H - 1));
    if (ya > yb) return;
    if (k.xr) {
        for (long y = ya; y <= yb; ++y) gr_fb[y][x] = xorpix(gr_fb[y][x], k.idx);
    } else {
        for (long y = ya; y <= yb; ++y) gr_fb[y][x] = k.idx;
    }
    g_count.pixels += yb - ya + 1;
}

// Pixel x0 + i of each row y from first to last is set to idx where ya[i]
// <= y <= yb[i], for i below m (rows and columns on the screen).
void fill_bars(const int16_t* ya, const int16_t* yb, size_t m, int x0, int first, int last, uint8_t idx) {
#if defined(__SSE2__)
    const __m128i ink8 = _mm_set1_epi8(char(idx));
    for (int y = first; y <= last; ++y) {
        uint8_t* r = gr_fb[y] + x0;
        const __m128i yy = _mm_set1_epi16(int16_t(y));
        size_t i = 0;
        for (; i + 16 <= m; i += 16) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ya + i));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ya + i + 8));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yb + i));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yb + i + 8));
            // Outside: ya > y or y > yb.
            const __m128i o0 = _mm_or_si128(_mm_cmpgt_epi16(a0, yy), _mm_cmpgt_epi16(yy, b0));
            const __m128i o1 = _mm_or_si128(_mm_cmpgt_epi16(a1, yy), _mm_cmpgt_epi16(yy, b1));
            const __m128i out = _mm_packs_epi16(o0, o1);
            __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
            p = _mm_or_si128(_mm_and_si128(out, p), _mm_andnot_si128(out, ink8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), p);
        }
        for (; i < m; ++i)
            if (ya[i] <= y && y <= yb[i]) r[i] = idx;
    }
#else
    for (int y = first; y <= last; ++y)
        for (size_t i = 0; i < m; ++i)
            if (ya[i] <= y && y <= yb[i]) gr_fb[y][x0 + i] = idx;
#endif
}

// Clips the segment to a margin around the screen when it is very long,
// so a line with absurd end points costs no more than a long visible one.
bool clip_far(long& x1, long& y1, long& x2, long& y2) {
    constexpr long far = 1 << 15;
    auto inside = [](long v) { return v > -far && v < far; };
    if (inside(x1) && inside(y1) && inside(x2) && inside(y2)) return true;
    double t0 = 0, t1 = 1, dx = double(x2 - x1), dy = double(y2 - y1);
    const double lo = -16, hxi = FB_W + 16, hyi = FB_H + 16;
    double p[4] = {-dx, dx, -dy, dy};
    double q[4] = {x1 - lo, hxi - x1, y1 - lo, hyi - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    long nx1 = long(x1 + t0 * dx), ny1 = long(y1 + t0 * dy);
    long nx2 = long(x1 + t1 * dx), ny2 = long(y1 + t1 * dy);
    x1 = nx1; y1 = ny1; x2 = nx2; y2 = ny2;
    return true;
}

// Bresenham line, both end points included, each pixel visited once.
void line(long x1, long y1, long x2, long y2, ink k) {
    if (x1 == x2) {  // vertical: the common stroke of waveforms and cursors
        column(x1, std::min(y1, y2), std::max(y1, y2), k);
        return;
    }
    if (!clip_far(x1, y1, x2, y2)) return;
    long dx = std::labs(x2 - x1), dy = -std::labs(y2 - y1);
    long sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    long err = dx + dy;
    for (;;) {
        put(int(x1), int(y1), k);
        if (x1 == x2 && y1 == y2) break;
        long e2 = 2 * err;
        if (e2 >= dy) { err += dy; x1 += sx; }
        if (e2 <= dx) { err += dx; y1 += sy; }
    }
}

bool transparent_bg(int bg) { return bg < 0 || bg == XOR_FLAG; }

// The XOR form of a colour (clamped first).
int xorc(int c) { return inkof(c).idx | XOR_FLAG; }

// After a quit request (window closed, SIGTERM) every wait is answered
// with Ctrl-C; a plain poll only once between two waits, so that a loop
// that drops pending events (while (chkevent()) getevent();) still ends.
int quit_waits = 0;         // Ctrl-Cs taken since the request
bool (*idle_fn)() = nullptr;  // work done while the program waits for input
bool quit_polled = false;   // a plain poll has given one since the last wait
constexpr int MAX_QUIT_WAITS = 100;

// The next script event at this poll (0 if none is due).
int from_script(bool waiting) {
    if (present_is_open()) present_pump();  // keep the window alive
    int x, y;
    bool pos;
    int e = script_poll(waiting, &x, &y, &pos);
    if (e <= 0) return 0;
    if (pos) {
        // The pointer went there: a later poll sees no movement of its own.
        mcx = mlx = x;
        mcy = mly = y;
        if (e == K_MOUSE_MOVE && mouse_evnt < 2) e = 0;  // moves are events only while reported
        if (e == K_LPRESS && !press_evnt) e = 0;         // presses only where a drag may start
    }
    return e;
}

// One read of the mouse and the keyboard, as the PC's drivers are read.
int from_devices() {
    int e = 0;
    if (mouse_evnt != 0) {
        int l, r, x, y;
        g_mstatus(&l, &r, &x, &y);
        mcx = x;
        mcy = y;
        if (!l && lls) {
            e = K_LCLICK;
        } else if (!r && lrs) {
            e = K_RCLICK;
        } else if (l && !lls && press_evnt) {
            e = K_LPRESS;  // the start of a click or a drag
        } else if (x != mlx || y != mly) {
            mlx = x;
            mly = y;
            if (mouse_evnt > 1) e = K_MOUSE_MOVE;
            g_mshow(1);
        }
        lls = l;
        lrs = r;
    } else {
        present_skip_mouse();  // clicks are no events while the mouse is not polled
    }
    // A key is read only when the mouse gave nothing, so that a key typed
    // together with a click stays queued for the next poll.
    if (!e) e = present_key();
    return e;
}

// Events read by chkevent_behind while another was pending, oldest first,
// with the pointer position each was seen at (moves in a row are one, at
// the last position).  Bounded: when it is full the sources are not read,
// and keep what comes in their own order.
struct behind_event {
    int e, x, y;
};
std::deque<behind_event> behind;
constexpr std::size_t MAX_BEHIND = 64;

// One poll of the sources; see chkevent.  waiting: the program waits for
// input (getevent), rather than a plain poll from a redraw or a loop.
void poll_sources(bool waiting) {
    script_init();
    int e = 0;
    if (present_is_open() && present_quitting()) {
        present_pump();
        if (waiting || !quit_polled) e = 3;
        quit_polled = !waiting;
    } else if (script_pending()) {
        e = from_script(waiting);  // while it runs, nothing else is read
    } else if (present_is_open()) {
        e = from_devices();
    }
    // Script used up and no keyboard: the end handler decides.
    bool keyboard = present_is_open() && !present_headless();
    if (!e && waiting && !script_pending() && !keyboard) e = script_end();
    keyval = e;
}

// One poll: the oldest event waiting behind, else the sources.  A quit
// request goes first (its Ctrl-C), and the waiting events after it, should
// the user choose to stay.
void poll_once(bool waiting) {
    if (behind.empty() || (present_is_open() && present_quitting())) {
        poll_sources(waiting);
        return;
    }
    const behind_event b = behind.front();
    behind.pop_front();
    keyval = b.e;
    mcx = b.x;
    mcy = b.y;
}

}  // namespace

void g_count_reset() { g_count = gcounts{}; }

uint32_t g_rgb(int i) {
    if (i >= 0 && i < 16) return scr_rgb[i];  // as the scheme's adaptor shows them
    if (i >= TINT0 && i < TINT0 + TINTS) {
        // Tinted level l: from red-orange (black) to yellow (light grey),
        // saturated, so it reads as a colour over any grey.
        const uint32_t g = uint32_t(40 + ((i - TINT0) * 215 + (TINTS - 1) / 2) / (TINTS - 1));
        return 0xFF0000u | g << 8;
    }
    if (i < GREY0 || i > 255) return 0;
    const uint32_t v = uint32_t(((i - GREY0) * 255 + (GREYS - 1) / 2) / (GREYS - 1));
    return v << 16 | v << 8 | v;
}

namespace {

// Bayer's 8 x 8 threshold matrix: level l lights about l / GREYS of the
// pixels of any 8 x 8 area, spread evenly.
constexpr uint8_t bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

}  // namespace

bool g_colour_scheme() { return !(grfcrd == 1 || grfcrd == 2) && !monoflg; }

void g_greys(int x, int y, int n, const uint8_t* lv) {
    if (!lv || x < 0 || x >= FB_W) return;
    const bool ramp = g_colour_scheme();  // the colour scheme has the ramp
    const ink lo = inkof(wnbgc), hi = inkof(wavcol);
    for (int r = 0; r < n; ++r) {
        const int yy = y - r;
        if (yy < 0 || yy >= FB_H) continue;
        const int l = std::min<int>(lv[r], GREYS - 1);
        if (ramp) gr_fb[yy][x] = uint8_t(GREY0 + l);
        else gr_fb[yy][x] = (l * 65) / GREYS > bayer[yy & 7][x & 7] ? hi.idx : lo.idx;
        ++g_count.pixels;
        ++g_count.greys;
    }
}

void g_greyblock(int x, int y, int w, int h, const uint8_t* lv, long stride) {
    if (!lv || w < 1 || h < 1) return;
    // Clipped to the screen: the first column and row of lv that show.
    const int c0 = std::max(0, -x), c1 = std::min(w, FB_W - x);
    const int r0 = std::max(0, -y), r1 = std::min(h, FB_H - y);
    if (c0 >= c1 || r0 >= r1) return;
    const bool ramp = g_colour_scheme();  // the colour scheme has the ramp
    const ink lo = inkof(wnbgc), hi = inkof(wavcol);
    // The dither as a table: dq[l] is the level's count against the
    // threshold matrix, so each pixel is one comparison.
    uint8_t dq[256];
    for (int l = 0; l < 256; ++l) dq[l] = uint8_t((std::min(l, GREYS - 1) * 65) / GREYS);
    for (int r = r0; r < r1; ++r) {
        const int yy = y + r;
        // From the first column on the screen, so no pointer leaves the row.
        const uint8_t* src = lv + r * stride + c0;
        uint8_t* dst = &gr_fb[yy][x + c0];
        const int n = c1 - c0;
        if (ramp) {
            for (int c = 0; c < n; ++c) {
                const uint8_t l = src[c];
                dst[c] = uint8_t(GREY0 + (l < GREYS ? l : GREYS - 1));
            }
        } else {
            const uint8_t* th = bayer[yy & 7];
            for (int c = 0; c < n; ++c) dst[c] = dq[src[c]] > th[(x + c0 + c) & 7] ? hi.idx : lo.idx;
        }
    }
    const long n = long(c1 - c0) * (r1 - r0);
    g_count.pixels += n;
    g_count.greys += n;
}

// ---------------------------------------------------------------------------
// Opening and closing

void setcol() {
    struct scheme {
        int wav, sts, tlb, box, act, csr, scw, mkf, scb, msf, msb, wnb, hsf, hsb, blf, blb, bmf, bmb;
    };
    static constexpr scheme def{15, 6, 7, 8, 5, 7, 8, 15, 0, 14, 0, 1, 15, 6, 14, 1, 14, 1};
    static constexpr scheme two{1, 7, 7, 1, 1, 1, 1, 7, 0, 7, 0, 0, 7, 0, 7, 0, 7, 0};
    static constexpr scheme mono{0, 0, 0, 0, 0, 15, 0, 15, 15, 0, 15, 15, 0, 15, 0, 15, 0, 15};
    const scheme& s = (grfcrd == 1 || grfcrd == 2) ? two : monoflg ? mono : def;
    wavcol = s.wav; stscol = s.sts; tlbcol = s.tlb; boxcol = s.box; active = s.act;
    csrcol = s.csr; scwcol = s.scw; mkfgc = s.mkf; scbgc = s.scb; msfgc = s.msf;
    msbgc = s.msb; wnbgc = s.wnb; hsfgc = s.hsf; hsbgc = s.hsb; blfgc = s.blf;
    blbgc = s.blb; bmfgc = s.bmf; bmbgc = s.bmb;
    set_two_colour(&s == &two);
}

void setpos() {
    stsy = scrszy - 3;
    msgy = stsy - ln_sp;
    msgx = stsx = 0;
    lvlx1 = 300;
    lvlx2 = 400;
    lvly1 = 20;
    lvly2 = scrszy - 21;
}

int g_init() {
    scrszx = FB_W;
    scrszy = FB_H;
    if (!font_ok) {
        // The built-in font unless TAMRO_FONT names another (or the build
        // found none to build in).
        const char* path = std::getenv("TAMRO_FONT");
        std::string err;
        const bool ok = (!path || !*path) && builtin_font_size > 0
                            ? font_parse(builtin_font, builtin_font_size, "the built-in font", font, err)
                            : font_load(path && *path ? path : TAMRO_DEFAULT_FONT, font, err);
        if (!ok) {
            std::fprintf(stderr,
                         "tamro: cannot load the screen font: %s\n"
                         "  (an 8 x 14 PSF console font; the default comes with the package "
                         "console-setup-linux, another can be named in TAMRO_FONT)\n",
                         err.c_str());
            return 1;
        }
        font_ok = true;
    }
    std::string err;
    if (!present_open(err)) {
        std::fprintf(stderr,
                     "tamro: cannot open the graphics window: %s\n"
                     "  (no display? set TAMRO_VIDEO=headless to run without a window)\n",
                     err.c_str());
        return 1;
    }
    std::signal(SIGINT, SIG_IGN);
    ch_wd = 8;
    ch_ht = 12;
    ln_sp = 16;
    cu_on = 0;
    setcol();
    // Cleared to the scheme's screen background: rows that nothing else
    // paints (between the windows and the message line, the blanks of the
    // status line that the difference writer skips) must not stay black in
    // the monochrome scheme's white screen.
    std::memset(gr_fb, inkof(scbgc).idx, sizeof gr_fb);
    if (firstime) {
        setpos();
        firstime = 0;
    }
    present_show(true);
    return 0;
}

void g_close() { present_close(); }

int g_videotype() { return 0; }

void reset_grx() {
    scrszx = 640; scrszy = 480; ch_wd = 8; ch_ht = 12; ln_sp = 16;
    setpos();
    setcol();
    firstime = 1;
    cu_on = cu_x = cu_y = cu_h = cu_c = 0;
    sb_on = sb_x1 = sb_y1 = sb_x2 = sb_y2 = sb_c = 0;
    gr_cx = gr_cy = txt_x = txt_y = txtfgc = txtbgc = 0;
    nss = 0;
    scrnbuf.clear();
    scrnbuf.shrink_to_fit();
    g_savscr_fail = 0;
    std::memset(gr_fb, 0, sizeof gr_fb);
    g_count_reset();
    keyval = mcx = mcy = lls = lrs = mlx = mly = 0;
    behind.clear();
    press_evnt = 0;
    quit_waits = 0;
    quit_polled = false;
    script_reset();
    present_reset_input();
}

// ---------------------------------------------------------------------------
// Primitives

void g_bar(int x1, int y1, int x2, int y2, int c) {
    ++g_count.bars;
    ink k = inkof(c);
    int ya = std::max(std::min(y1, y2), 0), yb = std::min(std::max(y1, y2), FB_H - 1);
    int xa = std::min(x1, x2), xb = std::max(x1, x2);
    if (xa == xb) {
        column(xa, ya, yb, k);
        return;
    }
    for (int y = ya; y <= yb; ++y) span(y, xa, xb, k);
}

void g_box(int x1, int y1, int x2, int y2, int c) {
    ++g_count.boxes;
    ink k = inkof(c);
    int xa = std::min(x1, x2), xb = std::max(x1, x2);
    int ya = std::min(y1, y2), yb = std::max(y1, y2);
    // Every pixel of the outline exactly once, so XOR boxes erase cleanly.
    span(ya, xa, xb, k);
    if (yb > ya) span(yb, xa, xb, k);
    for (long y = std::max(long(ya) + 1, 0L); y < yb && y < FB_H; ++y) {
        put(xa, int(y), k);
        if (xb > xa) put(xb, int(y), k);
    }
}

void g_line(int x1, int y1, int x2, int y2, int c) {
    ++g_count.lines;
    line(x1, y1, x2, y2, inkof(c));
}

void g_move(int x, int y) {
    gr_cx = x;
    gr_cy = y;
}

void g_draw(int x, int y, int c) {
    g_line(gr_cx, gr_cy, x, y, c);
    gr_cx = x;
    gr_cy = y;
}

void g_settextclr(int fg, int bg) {
    txtfgc = fg;
    txtbgc = bg;
}

void g_text(int x, int y, const char* text) {
    ++g_count.texts;
    if (!text) text = "";
    ink fg = inkof(txtfgc), bg = inkof(txtbgc);
    bool fill = !transparent_bg(txtbgc);
    size_t n = std::strlen(text);
    g_count.chars += long(n);
    long top = long(y) - 12;
    for (size_t i = 0; i < n; ++i) {
        long cx = long(x) + long(i) * 8;
        if (cx >= FB_W) break;
        if (cx + 8 <= 0) continue;
        const uint8_t* g = font[static_cast<unsigned char>(text[i])];
        if (cx >= 0 && cx + 8 <= FB_W && top >= 0 && top + FONT_H <= FB_H && !fg.xr && !bg.xr) {
            // The whole cell on the screen, plain colours: no clipping.
            for (int r = 0; r < FONT_H; ++r) {
                uint8_t* q = &gr_fb[top + r][cx];
                for (int b = 0; b < 8; ++b) {
                    if (g[r] & (0x80 >> b)) q[b] = fg.idx;
                    else if (fill) q[b] = bg.idx;
                }
            }
            g_count.pixels += fill ? 8 * FONT_H : 0;
            if (!fill)
                for (int r = 0; r < FONT_H; ++r) g_count.pixels += __builtin_popcount(g[r]);
            continue;
        }
        for (int r = 0; r < FONT_H; ++r) {
            long py = top + r;
            if (py < 0 || py >= FB_H) continue;
            for (int b = 0; b < 8; ++b) {
                if (g[r] & (0x80 >> b)) put(int(cx + b), int(py), fg);
                else if (fill) put(int(cx + b), int(py), bg);
            }
        }
    }
    txt_x = int(long(x) + long(n) * ch_wd);
    txt_y = y;
}

void g_gettp(int* x, int* y) {
    *x = txt_x;
    *y = txt_y;
}

void g_erase(int x, int y, int n) {
    g_bar(x, y - ch_ht, x + n * ch_wd, y + ln_sp - ch_ht, txtbgc);
}

void g_txt_cur(int x, int y) {
    g_line(x, y + ln_sp - ch_ht, x + ch_wd, y + ln_sp - ch_ht, txtfgc);
}

void g_text_dif(int x, int y, const char* newt, const char* oldt) {
    if (!newt) newt = "";
    if (!oldt) oldt = "";
    size_t ln = std::strlen(newt), lo = std::strlen(oldt);
    for (size_t i = 0; i < std::max(ln, lo); ++i) {
        char a = i < ln ? newt[i] : ' ';
        char b = i < lo ? oldt[i] : ' ';
        if (a == b) continue;
        char one[2] = {a, 0};
        g_text(x + 8 * int(i), y, one);
    }
}

void g_cursor_init(int h, int colour) {
    g_cursor_del();
    cu_h = h;
    cu_c = colour;
}

void g_cursor_move(int x, int y) {
    g_cursor_del();
    g_line(x, y, x, y + cu_h, xorc(cu_c));
    cu_x = x;
    cu_y = y;
    cu_on = 1;
}

void g_cursor_del() {
    if (!cu_on) return;
    g_line(cu_x, cu_y, cu_x, cu_y + cu_h, xorc(cu_c));
    cu_on = 0;
}

static void sb_outline(int x1, int y1, int x2, int y2, int c) {
    // Four lines: each corner is inverted twice and keeps its colour.
    int k = xorc(c);
    g_line(x1, y1, x2, y1, k);
    g_line(x2, y1, x2, y2, k);
    g_line(x2, y2, x1, y2, k);
    g_line(x1, y2, x1, y1, k);
}

void g_sb_move(int x1, int y1, int x2, int y2, int colour) {
    g_sb_del();
    sb_outline(x1, y1, x2, y2, colour);
    sb_x1 = x1; sb_y1 = y1; sb_x2 = x2; sb_y2 = y2; sb_c = colour;
    sb_on = 1;
}

void g_sb_del() {
    if (!sb_on) return;
    sb_outline(sb_x1, sb_y1, sb_x2, sb_y2, sb_c);
    sb_on = 0;
}

void g_drawmark(int x, int y, int k) {
    if (x < 0 || x >= scrszx || y < 0 || y >= scrszy || k < 0 || k > 25) return;
    ++g_count.marks;
    g_line(x, y, x, y + 8, xorc(mkfgc));
    g_settextclr(xorc(mkfgc), XOR_FLAG);
    char letter[2] = {char('A' + k), 0};
    g_text(x - 3, y + 18, letter);
}

// The rows ra .. rb of the strokes' columns (r0 + i for i = 0 .. m - 1 in
// each row): lo[i] and len[i] are stroke i's first row and length less one,
// counted from ra.  Row y lies on stroke i when (y - ra - lo[i]) mod 2^bits
// of T is at most len[i]: the comparison is one packed operation for many
// columns, 8-bit lanes when the rows fit (twice as many per operation).
// With fill, rows fa .. fb are painted back where no stroke lies.
template <typename T>
static void stroke_rows(int x, int ra, int rb, int m, const int* lo0, const int* len0, ink k, bool fill,
                        int fa, int fb, uint8_t back) {
    T lo[FB_W], len[FB_W];
    for (int i = 0; i < m; ++i) {
        lo[i] = T(lo0[i]);
        len[i] = T(len0[i]);
    }
    const uint8_t idx = k.idx;
    const uint8_t onv = k.xr ? xorpix(back, idx) : idx;  // a stroke over the fill
    for (int y = ra; y <= rb; ++y) {
        uint8_t* r = gr_fb[y] + x;
        const T uy = T(y - ra);
        if (fill && y >= fa && y <= fb) {
            for (int i = 0; i < m; ++i) {
                const uint8_t on = uint8_t(0) - uint8_t(T(uy - lo[i]) <= len[i]);
                r[i] = uint8_t((back & ~on) | (onv & on));
            }
        } else if (k.xr) {
            for (int i = 0; i < m; ++i)
                if (T(uy - lo[i]) <= len[i]) r[i] = xorpix(r[i], idx);
        } else {
            for (int i = 0; i < m; ++i) {
                const uint8_t on = uint8_t(0) - uint8_t(T(uy - lo[i]) <= len[i]);
                r[i] = uint8_t((r[i] & ~on) | (idx & on));
            }
        }
    }
}

void g_strokes(int x0, int n, const int* from, const int* to, int c, int bg, int ya, int yb) {
    if (n <= 0) return;
    g_count.lines += n;
    // The part of the strip on the screen: columns k0 .. k1 - 1.
    const int k0 = std::max(0, -x0), k1 = std::min(n, FB_W - x0);
    bool fill = bg >= 0;
    if (fill && inkof(bg).xr) {  // an XOR background: first the bar, then the strokes
        g_bar(x0, ya, x0 + n - 1, yb, bg);
        fill = false;
    } else if (fill) {
        ++g_count.bars;
    }
    if (k0 >= k1) return;
    const int m = k1 - k0;
    // Each stroke clipped to the screen: its first row and length less one;
    // a stroke wholly off the screen gets length -1 (it matches no row).
    int lo[FB_W], len[FB_W];  // m <= FB_W columns
    int ymin = FB_H, ymax = -1;
    for (int i = 0; i < m; ++i) {
        int a = from[k0 + i], b = to[k0 + i];
        if (a > b) std::swap(a, b);
        a = std::max(a, 0);
        b = std::min(b, FB_H - 1);
        lo[i] = a;
        len[i] = b - a;
        if (a > b) continue;
        g_count.pixels += b - a + 1;
        ymin = std::min(ymin, a);
        ymax = std::max(ymax, b);
    }
    int ra = ymin, rb = ymax;
    uint8_t back = 0;
    if (fill) {
        back = inkof(bg).idx;
        ya = std::max(ya, 0);
        yb = std::min(yb, FB_H - 1);
        if (ya <= yb) {
            g_count.pixels += long(yb - ya + 1) * m;
            ra = std::min(ra, ya);
            rb = std::max(rb, yb);
        }
    }
    if (ra > rb) return;
    // Rows counted from ra; a stroke off the screen starts beyond rb + 1
    // with length 0, which no row reaches.
    for (int i = 0; i < m; ++i) {
        if (len[i] < 0) {
            lo[i] = rb - ra + 2;
            len[i] = 0;
        } else {
            lo[i] -= ra;
        }
    }
    // 8-bit lanes when every offset fits: a row above a stroke then wraps to
    // 256 - (lo - y), more than any length (lo + len never exceeds rb - ra).
    if (rb - ra + 2 <= 255)
        stroke_rows<uint8_t>(x0 + k0, ra, rb, m, lo, len, inkof(c), fill, ya, yb, back);
    else
        stroke_rows<uint16_t>(x0 + k0, ra, rb, m, lo, len, inkof(c), fill, ya, yb, back);
}

// Least and greatest of p[0], p[s], ..., p[m s] (s = S, or stride when S
// is 0): a plain loop over int accumulators that the compiler vectorises.
template <int S>
static inline void minmax_run(const int16_t* p, long m, int stride, int& lo, int& hi) {
    const long s = S ? S : stride;
    int a = *p, b = *p;
    for (long k = 1; k <= m; ++k) {
        const int v = p[k * s];
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    lo = a;
    hi = b;
}

// Each column's least and greatest sample, as g_drawwave's bars take them
// (n >= 2 w): column j - 1 from its first frame ceil((j - 1) n / w) to the
// first frame of the next column, the last one to frame n - 1.
static void scan_columns(const int16_t* data, long n, int stride, int w, int* lo, int* hi) {
    long a = 0;
    for (long j = 1; j <= w; ++j) {
        const long b = j < w ? (j * n + w - 1) / w : n - 1;
        if (stride == 1)
            minmax_run<1>(data + a, b - a, 1, lo[j - 1], hi[j - 1]);
        else
            minmax_run<0>(data + a * stride, b - a, stride, lo[j - 1], hi[j - 1]);
        a = b;
    }
}

void g_drawwave(const int16_t* data, long n, int stride, int w, int h, int x0, int yc, long full,
                int zero, int c, const int* lo, const int* hi) {
    // No band (h < 0) or no columns (w < 1): nothing to draw into.
    if (!data || n <= 0 || stride <= 0 || full <= 1 || h < 0 || w < 1) return;
    ++g_count.waves;
    const long top = yc - h / 2, bottom = yc + h / 2;
    const long base = yc + (long(zero) * (h - 1)) / (full - 1);
    // 32-bit arithmetic where it is exact: a 64-bit division per bar end
    // would cost more than the bar.
    const bool narrow = full - 1 <= 65535 && h <= 32767;
    const int hn = h - 1, fn = int(full - 1);
    auto row = [&](long v) {
        long r = narrow ? base - (int(v) * hn) / fn : base - (v * (h - 1)) / (full - 1);
        return int(std::clamp(r, top, bottom));
    };
    auto sample = [&](long k) { return long(data[k * stride]); };
    g_move(x0, row(sample(0)));
    if (n == 1) {
        g_draw(gr_cx, gr_cy, c);
        return;
    }
    if (n < 2L * w) {
        for (long k = 1; k < n; ++k) g_draw(int(x0 + (k * w) / n), row(sample(k)), c);
        return;
    }
    // Bars: one per column reached.  Sample k lies in column x0 + (k w) / n,
    // so column x0 + j is first reached at sample ceil(j n / w).  The bar
    // drawn at column x0 + j spans from the first sample of the column before
    // it to its own first sample; the samples after the last column's first
    // one give it a second bar.  Each column's least and greatest value are
    // the caller's (lo, hi), else they come from a scan of its samples.
    if (!lo || !hi) {
        static std::vector<int> scan_lo, scan_hi;
        scan_lo.resize(size_t(w));
        scan_hi.resize(size_t(w));
        scan_columns(data, n, stride, w, scan_lo.data(), scan_hi.data());
        lo = scan_lo.data();
        hi = scan_hi.data();
    }
    const ink k = inkof(c);
    if (k.xr) {
        for (long j = 1; j <= w; ++j) {
            const int col = int(x0 + (j < w ? j : w - 1));
            g_bar(col, row(hi[j - 1]), col, row(lo[j - 1]), c);
        }
        return;
    }
    // Bars 1 ... w - 1 stand one in each of the columns x0 + 1 ... x0 + w -
    // 1 and are painted row by row, 16 columns a step, instead of one store
    // per pixel down each column; the last bar, which shares the last
    // column, is drawn by itself.  The pixels and the counts are g_bar's.
    static std::vector<int16_t> ya, yb;  // each column's rows on the screen (ya > yb: none)
    const long xa = std::max<long>(long(x0) + 1, 0), xb = std::min<long>(long(x0) + w - 1, FB_W - 1);
    g_count.bars += w - 1;
    if (xa <= xb) {
        const size_t m = size_t(xb - xa + 1);
        ya.resize(m);
        yb.resize(m);
        int first = FB_H, last = -1;
        for (long x = xa; x <= xb; ++x) {
            const long j = x - x0;
            const int r1 = row(hi[j - 1]), r2 = row(lo[j - 1]);
            const int a = std::max(std::min(r1, r2), 0), b = std::min(std::max(r1, r2), FB_H - 1);
            ya[size_t(x - xa)] = int16_t(a);
            yb[size_t(x - xa)] = int16_t(b);
            if (a > b) continue;
            g_count.pixels += b - a + 1;
            first = std::min(first, a);
            last = std::max(last, b);
        }
        fill_bars(ya.data(), yb.data(), m, int(xa), first, last, k.idx);
    }
    const int col = int(x0 + w - 1);
    g_bar(col, row(hi[w - 1]), col, row(lo[w - 1]), c);
}

// A saved image is limited in size as the VGA's planar image is: an 80-byte
// header and four bit planes of ((width + 7) / 8) bytes per row must fit in
// MAX_IMAGE bytes.  It is kept as the header (the width and height as two
// 32-bit numbers) and then the pixels themselves, one byte each, row by row,
// so that saving and restoring are row copies and a box over a spectrogram
// gives its grey pixels back.  Pixels of the rectangle outside the screen are
// saved as 0 and not restored.
int g_savscr(int x1, int y1, int x2, int y2) {
    if (nss) return -1;
    long xa = std::min(x1, x2), xb = std::max(x1, x2), ya = std::min(y1, y2), yb = std::max(y1, y2);
    long w = xb - xa + 1, h = yb - ya + 1;
    if (w > 8 * MAX_IMAGE || h > MAX_IMAGE) return -2;
    long rowbytes = (w + 7) / 8;
    long long size = (long long)rowbytes * h * 4 + IMAGE_HEADER;
    if (size > MAX_IMAGE) return -2;
    if (g_savscr_fail > 0) {
        --g_savscr_fail;
        return -3;
    }
    try {
        scrnbuf.assign(size_t(IMAGE_HEADER + (long long)w * h), 0);
    } catch (const std::bad_alloc&) {
        return -3;
    }
    uint32_t dims[2] = {uint32_t(w), uint32_t(h)};
    std::memcpy(scrnbuf.data(), dims, sizeof dims);
    // The part of each row that lies on the screen.
    const long x0 = std::max(xa, 0L), x9 = std::min(xb, long(FB_W) - 1);
    for (long r = 0; r < h && x0 <= x9; ++r) {
        long y = ya + r;
        if (y < 0 || y >= FB_H) continue;
        std::memcpy(&scrnbuf[IMAGE_HEADER + size_t(r * w + (x0 - xa))], &gr_fb[y][x0], size_t(x9 - x0 + 1));
    }
    nss = 1;
    return 0;
}

void g_rstscr(int handle, int x, int y) {
    if (handle != 0 || !nss) return;
    uint32_t dims[2];
    std::memcpy(dims, scrnbuf.data(), sizeof dims);
    const long w = dims[0], h = dims[1];
    const long x0 = std::max(long(x), 0L), x9 = std::min(long(x) + w - 1, long(FB_W) - 1);
    for (long r = 0; r < h && x0 <= x9; ++r) {
        long py = long(y) + r;
        if (py < 0 || py >= FB_H) continue;
        std::memcpy(&gr_fb[py][x0], &scrnbuf[IMAGE_HEADER + size_t(r * w + (x0 - x))], size_t(x9 - x0 + 1));
        g_count.pixels += x9 - x0 + 1;
    }
    scrnbuf.clear();
    nss = 0;
}

void gr_xshft(int y1, int y2, int n) {
    if (n == 0) return;
    ++g_count.shifts;
    long d = 8L * std::labs(long(n));
    if (d >= FB_W) return;  // everything would move off the screen
    long ya = std::min(y1, y2), rows = std::labs(long(y2) - y1) + 2;
    const size_t cols = size_t(FB_W - d);  // exactly the columns that stay on the screen
    for (long y = std::max(ya, 0L); y < ya + rows && y < FB_H; ++y) {
        uint8_t* r = gr_fb[y];
        if (n > 0) std::memmove(r + d, r, cols);
        else std::memmove(r, r + d, cols);
    }
}

void beep() {
    std::fputc(7, stderr);
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Events and the mouse driver

int chkevent() {
    if (keyval) return keyval;
    poll_once(false);
    present_show(false);
    return keyval;
}

int chkevent_behind() {
    if (!keyval && behind.empty()) {
        // Nothing waits: a plain poll, whose Esc is taken.
        const int e = chkevent();
        if (e == K_ESC) keyval = 0;
        return e;
    }
    if (!keyval) poll_once(false);  // the oldest waiting event becomes the pending one
    if (behind.size() >= MAX_BEHIND) return 0;
    const int pend = keyval, x = mcx, y = mcy;
    keyval = 0;
    poll_sources(false);
    present_show(false);
    const int e = keyval;
    if (e == K_MOUSE_MOVE && !behind.empty() && behind.back().e == K_MOUSE_MOVE)
        behind.back() = {e, mcx, mcy};  // moves in a row: only where the pointer went
    else if (e && e != K_ESC)
        behind.push_back({e, mcx, mcy});
    keyval = pend;
    mcx = x;
    mcy = y;
    return e;
}

int getevent() {
    mouse_shows(1);
    present_show(true);
    while (!keyval) {
        poll_once(true);
        if (keyval) break;
        // Nothing to take: an idle moment.  Work done here comes in short
        // slices, so the next key is seen at the next poll.
        if (idle_fn && idle_fn()) continue;
        if (!script_pending() && present_is_open() && !present_headless()) {
            present_show(false);
            present_idle();  // waiting for a person: do not spin
        }
    }
    int e = keyval;
    keyval = 0;
    mouse_shows(0);
    if (e == K_CTRL_C && present_quitting() && ++quit_waits > MAX_QUIT_WAITS) {
        // A dialog that takes Ctrl-C as an ordinary key would keep the run
        // alive for ever: after this many answers, leave by the exit path.
        std::fprintf(stderr, "tamro: quit requested; leaving\n");
        leave(0);
    }
    return e;
}

int lastevent() { return keyval; }

bool g_quit_requested() { return g_quit_request() != 0; }
void g_set_idle(bool (*fn)()) { idle_fn = fn; }

static_assert(int{G_QUIT_ASK} == int{QUIT_ASK} && int{G_QUIT_FORCE} == int{QUIT_FORCE});
int g_quit_request() { return present_is_open() ? present_quit_kind() : 0; }

void g_quit_dismiss() {
    present_quit_dismiss();
    if (!present_quitting()) {
        quit_waits = 0;
        quit_polled = false;
    }
}

void get_mouse_location(int* x, int* y) {
    *x = mcx;
    *y = mcy;
}

int g_minit() { return present_is_open() ? 1 : 0; }

void g_mshow(int on) { present_pointer(on); }

void g_mstatus(int* left, int* right, int* x, int* y) {
    if (present_is_open() && present_has_mouse()) {
        present_mouse(left, right, x, y);
        return;
    }
    // No real mouse: the position is the last one the script gave.
    *left = *right = 0;
    *x = mcx;
    *y = mcy;
}
