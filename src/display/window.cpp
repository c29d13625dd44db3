// The signal windows: vertical layout, frame, title band, waveform, the
// cursor line with its readout, the letter marks and the scroll box of the
// active window, and the change of the active window.
//
// Only the active window carries the cursor, marks and scroll box; they are
// XOR figures drawn over the waveform, so moving them never redraws the
// waveform.  Frame s of the active view is drawn at column
// scrp0 + (s - cursmin) * scrp1 / scrp2 (mappix), the same origin and width
// with which signal_box draws the waveform.
#include "display/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/showwave.h"
#include "display/spgview.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/summary.h"
#include "signal/undo.h"
#include "analysis/trans.h"
#include "display/tierband.h"
#include "ui/g_grx.h"

int scrp0 = 0, scrp1 = 0, scrp2 = 1, ct_dp = 0, curs_y = 0, curs_h = 0;
const char* ct_tu = "ms";
float ct_dt = 0.0f;
int markpix[32] = {};
int curspnt = 0, cursmin = 0, cursmax = 0, maximize = 0, scrollbox = 0, scroff = 0;
// Whether the title band now drawn for each window shows the changed mark.
static bool star_drawn[NWIN];


namespace {
int sel_w = -1;          // window of the selection, -1 none
long sel_a = 0, sel_b = 0;
long sel_len = 0;        // the entry's length when the selection was made
bool selband_on = false;    // the band is on the screen
int band_x1, band_x2, band_y1, band_y2;

// Inverts the background and the waveform's colour into each other in
// every scheme (blue and white, black and the one colour, white and black).
int band_colour() { return (wnbgc ^ wavcol) | XOR_FLAG; }
}  // namespace

void sel_set(int w, long a, long b) {
    if (w < 0 || w >= NWIN) return;
    sel_hide();
    sel_w = w;
    sel_a = std::min(a, b);
    sel_b = std::max(a, b);
    sel_len = sig[w].nsamp;
}

void sel_clear() {
    sel_hide();
    sel_w = -1;
}

bool sel_get(int w, long* a, long* b) {
    if (sel_w < 0 || w != sel_w) return false;
    if (sig[w].nsamp != sel_len || sel_b > sig[w].nsamp || sel_a >= sel_b) {
        sel_w = -1;  // the entry has changed under the selection
        return false;
    }
    *a = sel_a;
    *b = sel_b;
    return true;
}

void sel_hide() {
    if (!selband_on) return;
    g_bar(band_x1, band_y1, band_x2, band_y2, band_colour());
    selband_on = false;
}

void sel_show() {
    sel_hide();
    long a, b;
    if (scrollmode || !sel_get(aw, &a, &b)) return;
    const winrec& w = win[aw];
    if (b < cursmin || a > cursmax) return;  // not in view
    const int left = w.x1 + 2, right = w.x2 - 2;
    band_x1 = std::clamp(mappix(std::max<long>(a, cursmin)), left, right);
    band_x2 = std::clamp(mappix(std::min<long>(b, cursmax)), left, right);
    band_y1 = w.y1 + ln_sp + 2;
    band_y2 = w.y2 - 2;
    if (band_y2 < band_y1) return;
    g_bar(band_x1, band_y1, band_x2, band_y2, band_colour());
    selband_on = true;
}

void reset_window() {
    sel_w = -1;
    selband_on = false;
    scrp0 = 0; scrp1 = 0; scrp2 = 1; ct_dp = 0; curs_y = 0; curs_h = 0;
    ct_tu = "ms"; ct_dt = 0.0f;
    std::memset(markpix, 0, sizeof markpix);
    curspnt = 0; cursmin = 0; cursmax = 0; maximize = 0; scrollbox = 0; scroff = 0;
    std::fill(std::begin(star_drawn), std::end(star_drawn), false);
}

static long clampl(long v, long lo, long hi) { return v < lo ? lo : (v > hi ? hi : v); }

int wave_colour(int j) {
    int c = wavcol - j;
    return c < 0 ? 0 : (c > 15 ? 15 : c);
}

long full_scale(int bits) {
    if (bits <= 0) return 1;          // unknown resolution: nothing is drawn
    if (bits > 30) bits = 30;
    return 1L << bits;
}

int win_rate(const sigrec& r) {
    if (r.adrate > 0) return r.adrate;
    return def_rate > 0 ? def_rate : 10000;
}

int calc_tmag(const sigrec& r) {
    if (r.nsamp <= 0) return 0;
    double v = std::log10(static_cast<double>(r.nsamp) * 1000000.0 / win_rate(r));
    return static_cast<int>(std::trunc(v));
}

int mappix(long s) {
    return scrp0 + static_cast<int>((s - cursmin) * static_cast<long>(scrp1) / scrp2);
}

void init_wind() {
    clpwin = 0; fsw = 1; lsw = 5; nsw = 5; aw = 1;
    for (int i = 0; i < NWIN; i++) windinit(i);
}

void windinit(int i) {
    if (i < 0 || i >= NWIN) return;
    winrec& w = win[i];
    w.x1 = 0;
    w.x2 = static_cast<int16_t>(scrszx - 1);
    w.vstart = -1;
    w.vend = -1;
    sigrec& r = sig[i];
    setname(r, i == clpwin ? "[clip]" : "");
    r.tmag = r.smin = r.smax = 0;
    r.data.reset();       // a buffer left from an earlier signal is released
    r.datalen = 0;
    r.zero = r.bits = 0;
    r.nsamp = r.ctime = 0;
    r.tiers = tierset{};
    r.adrate = r.darate = def_rate;
    for (int k = 0; k < 26; k++) r.mark[k] = -1;
    r.mark[MK_HOME] = r.mark[MK_END] = r.mark[MK_CURSOR] = 0;
}

void windpos(int i) {
    int area = msgy - ln_sp;
    nsw = lsw - fsw + 1;
    int h = area / (nsw > 0 ? nsw : 1);
    if (h < ln_sp) h = ln_sp;
    else if (h > area / 2) h = area / 2;
    winrec& w = win[i];
    if (maximize) {
        w.y1 = 0;
        w.y2 = static_cast<int16_t>(area - 1);
    } else {
        w.y1 = static_cast<int16_t>((i - fsw) * h);
        w.y2 = static_cast<int16_t>(w.y1 + h - 1);
    }
    long n = sig[i].nsamp > 0 ? sig[i].nsamp : 0;
    if (w.vstart == -1) w.vstart = 0;
    if (w.vend == -1) w.vend = static_cast<int32_t>(n);
    w.vstart = static_cast<int32_t>(clampl(w.vstart, 0, n));
    w.vend = static_cast<int32_t>(clampl(w.vend, 0, n));
    if (w.vend < w.vstart) w.vstart = w.vend;
}

static bool on_screen(int i) { return win[i].y1 >= 0 && win[i].y2 < msgy - ln_sp; }

void title_marks() {
    for (int i = fsw; i <= lsw && i < NWIN; ++i) {
        if (i < 0 || (maximize && i != aw)) continue;
        if (undo_changed(i) != star_drawn[i] && on_screen(i)) title_box(i);
    }
}

void showwindow(int i) {
    if (i < 0 || i >= NWIN) return;
    windpos(i);
    if (on_screen(i)) {
        if (i == aw) {
            activate_window(i);
            outline_box(i, active);
            title_box(i);
            signal_box(i);
            place_cursor(i);
        } else if (!maximize) {
            outline_box(i, boxcol);
            title_box(i);
            signal_box(i);
        }
    }
    chkevent();
}

void outline_box(int i, int colour) {
    const winrec& w = win[i];
    g_box(w.x1 + 1, w.y1 + 1, w.x2 - 1, w.y1 + ln_sp + 1, colour);
    g_box(w.x1 + 1, w.y1 + ln_sp + 2, w.x2 - 1, w.y2 - 1, colour);
    g_box(w.x1, w.y1, w.x2, w.y2, colour);
    if (i == lsw && w.y2 < msgy - ln_sp - 1) g_bar(w.x1, w.y2 + 1, w.x2, msgy - ln_sp - 1, scbgc);
}

void title_texts(int i, char* left, int nl, char* right, int nr) {
    sigrec& r = sig[i];
    const winrec& w = win[i];
    // A changed signal, not saved since, has a * after its name.
    const bool star = undo_changed(i);
    star_drawn[i] = star;
    std::snprintf(left, nl, "%c %d : %.*s%s ", i == aw ? '>' : ' ', i, 40, r.name, star ? "*" : "");
    if (r.nsamp <= 0) {
        std::snprintf(right, nr, "No signal");
        return;
    }
    r.tmag = static_cast<int16_t>(calc_tmag(r));
    int rate = win_rate(r);
    long span = static_cast<long>(w.vend) - w.vstart;
    if (r.kind != 1) {
        int dp;
        float dt;
        const char* unit;
        if (r.tmag <= 5) { unit = "ms"; dp = 7 - r.tmag; dt = static_cast<float>(1000.0 / rate); }
        else { unit = "s "; dp = 10 - r.tmag; dt = static_cast<float>(1.0 / rate); }
        std::snprintf(right, nr, "Duration = %6.*f %s  ", dp, static_cast<double>(dt * span), unit);
    } else {
        float bw = static_cast<float>(rate * 0.001 / (2.0 * r.nsamp));
        std::snprintf(right, nr, "Bandwidth = %6.*f %s  ", 3, static_cast<double>(bw * span), "kHz");
    }
}

void title_box(int i) {
    const winrec& w = win[i];
    g_bar(w.x1 + 2, w.y1 + 2, w.x2 - 2, w.y1 + ln_sp, blbgc);
    char left[80], right[80];
    title_texts(i, left, sizeof left, right, sizeof right);
    int row = w.y1 + ch_ht + 2;
    g_settextclr(blfgc, blbgc);
    g_text(w.x1 + 2, row, left);
    g_settextclr(bmfgc, bmbgc);
    g_text(w.x2 - (static_cast<int>(std::strlen(right)) + 1) * ch_wd, row, right);
}

void signal_box(int i) {
    const winrec& w = win[i];
    sigrec& r = sig[i];
    if (i == aw) selband_on = false;  // painted over with the rest
    g_bar(w.x1 + 2, w.y1 + ln_sp + 2, w.x2 - 2, w.y2 - 2, wnbgc);
    if (r.nsamp <= 0) return;
    r.mark[MK_HOME] = 0;
    r.mark[MK_END] = r.nsamp;
    int nc = sig_nc(r);
    long span = static_cast<long>(w.vend) - w.vstart;
    if (span < 1 || !r.data) return;
    // Never hand g_drawwave more frames than the buffer holds.
    if (static_cast<std::size_t>(w.vend) * nc > r.datalen) return;
    if (spg_shows(i)) {
        spg_draw(i);
        band_draw(i);
        return;
    }
    int total = w.y2 - w.y1 - ln_sp - 6 - band_height(i);
    int b = total, step = 0;
    if (w.chsep) { b = total / nc; step = b; }
    int yc = w.y1 + ln_sp + 3 + b / 2;
    long full = full_scale(r.bits);
    const int cols = w.x2 - w.x1 - 6;
    // A view of two frames a column or more is drawn as one bar per column:
    // each column's least and greatest value come from the summary (or the
    // samples), and the graphics layer only draws them.
    const bool bars = cols >= 1 && span >= 2L * cols;
    static std::vector<int> lo, hi;
    if (bars) {
        lo.resize(static_cast<std::size_t>(cols));
        hi.resize(static_cast<std::size_t>(cols));
    }
    for (int j = 0; j < nc; j++) {
        const int16_t* at = r.data.get() + static_cast<std::size_t>(w.vstart) * nc + j;
        if (bars) sum_columns(sum_get(i, j), at, nc, w.vstart, span, cols, lo.data(), hi.data());
        g_drawwave(at, span, nc, cols, b, w.x1 + 3, yc + j * step, full, r.zero, wave_colour(j),
                   bars ? lo.data() : nullptr, bars ? hi.data() : nullptr);
    }
    band_draw(i);
}

void place_cursor(int i) {
    const winrec& w = win[i];
    sigrec& r = sig[i];
    if (r.nsamp <= 0) {
        clrsts();
        return;
    }
    scrp0 = w.x1 + 3;
    scrp1 = w.x2 - w.x1 - 6;
    scrp2 = cursmax - cursmin > 0 ? cursmax - cursmin : 1;
    showscrollbox(i);
    int row = w.y2 - ln_sp - 4 - band_height(i);
    for (int k = 0; k < 26; k++) {
        if (r.mark[k] < 0 || r.mark[k] > r.nsamp) r.mark[k] = -1;
        if (r.mark[k] < 0) continue;
        markpix[k] = mappix(r.mark[k]);
        g_drawmark(markpix[k], row, k);
    }
    win[i].wcurs = curspnt;
    g_cursor_init(curs_h, csrcol);
    g_cursor_move(mappix(curspnt), curs_y);
    sel_show();
    curstime();
}

void showscrollbox(int i) {
    if (!scrollbox) {
        g_sb_del();
        return;
    }
    const winrec& w = win[i];
    long n = sig[i].nsamp;
    if (n < scrszx) return;
    long f = clampl(static_cast<long>(curspnt) - scroff, 0, n - scrszx);
    int left = mappix(f) - 1;
    int right = mappix(f + scrszx - 1) + 1;
    if (right > w.x1 && left < w.x2) {
        if (left < w.x1) left = w.x1;
        if (right > w.x2) right = w.x2;
        g_sb_move(left, w.y1 + ln_sp + 1, right, w.y2 - 2, scwcol);
    }
}

void activate_window(int i) {
    sigrec& r = sig[i];
    const winrec& w = win[i];
    if (r.nsamp < 1) return;
    r.mark[MK_END] = r.nsamp;
    r.mark[MK_HOME] = 0;
    cursmin = w.vstart;
    cursmax = w.vend;
    if (curspnt < cursmin || curspnt > cursmax) curspnt = (cursmin + cursmax) / 2;
    if (r.adrate <= 0) r.adrate = def_rate;
    r.tmag = static_cast<int16_t>(calc_tmag(r));
    if (r.nsamp >= scrszx) {
        scroff = scrszx / 2;
    } else {
        scroff = r.nsamp / 2;
        scrollbox = 0;
    }
    g_sb_del();
    g_cursor_del();
    curs_y = w.y1 + ln_sp + 2;
    curs_h = w.y2 - curs_y - 2;
    int rate = win_rate(r);
    if (r.tmag <= 5) { ct_tu = "ms"; ct_dp = 7 - r.tmag; ct_dt = static_cast<float>(1000.0 / rate); }
    else { ct_tu = "s "; ct_dp = 10 - r.tmag; ct_dt = static_cast<float>(1.0 / rate); }
}

// Sample v of channel ch at frame f of entry r, or 0 when the buffer does not
// hold it.
static int sample_at(const sigrec& r, long f, int ch) {
    int nc = sig_nc(r);
    if (!r.data || f < 0 || f > r.nsamp || ch >= nc) return 0;
    std::size_t e = static_cast<std::size_t>(f) * nc + ch;
    return e < r.datalen ? r.data[e] : 0;
}

void curstext(char* out, int size) {
    const sigrec& r = sig[aw];
    int p = 0;
    auto add = [&](int n) { if (n > 0) p = p + n < size ? p + n : size - 1; };
    if (r.kind != 1) {
        add(std::snprintf(out + p, size - p, " Cursor at  "));
        add(std::snprintf(out + p, size - p, "%6.*f/%6.*f %s, ", ct_dp,
                          static_cast<double>(static_cast<float>(curspnt) * ct_dt), ct_dp,
                          static_cast<double>(ct_dt * static_cast<float>(r.nsamp)), ct_tu));
        // Frame numbers of more than 7 digits (a limit raised by TAMRO_MAXFRAMES)
        // take their room from the blanks that follow, so the line keeps its
        // longest width of 2^20 frames and stays clear of the toolbar.
        const int at = p;
        add(std::snprintf(out + p, size - p, "(%6ld/%6ld).", static_cast<long>(curspnt),
                          static_cast<long>(r.nsamp)));
        int over = std::max(0, p - at - 18);
        add(std::snprintf(out + p, size - p, "%.*s", std::max(1, 2 - over), "  "));
        if (spg_shows(aw)) {
            // Over a spectrogram the line gives the frequency under the
            // pointer in the room of the sample value, so it stays clear of
            // the toolbar; nothing while the pointer is off the image.
            int mx, my;
            get_mouse_location(&mx, &my);
            const double f = spg_freq_at(mx, my);
            if (f >= 0) add(std::snprintf(out + p, size - p, "f = %6.3f kHz", f / 1000.0));
        } else {
            add(std::snprintf(out + p, size - p, "Value = %*d  ", std::max(0, 6 - std::max(0, over - 1)),
                              sample_at(r, curspnt, 0)));
        }
    } else {
        long double bw = static_cast<long double>(win_rate(r)) * 0.001L / (2.0L * (r.nsamp > 0 ? r.nsamp : 1));
        add(std::snprintf(out + p, size - p, " FFT Cursor "));
        add(std::snprintf(out + p, size - p, "at %6.3f kHz, ", static_cast<double>(curspnt * bw)));
        double v0 = sample_at(r, curspnt, 0) / ftdbsc + ftdbof;
        if (r.nchan <= 1) {
            add(std::snprintf(out + p, size - p, "Value = %5.1f dB  ", v0));
        } else {
            double v1 = sample_at(r, curspnt, 1) / ftdbsc + ftdbof;
            add(std::snprintf(out + p, size - p, "Value = %5.1f,%5.1f dB  ", v0, v1));
        }
    }
}

void curstime() {
    char text[160];
    curstext(text, sizeof text);
    putsts(text);
}

void update_cursor() {
    if (sig[aw].nsamp <= 0) {
        g_cursor_del();
        g_sb_del();
        clrsts();
        return;
    }
    g_cursor_move(mappix(curspnt), curs_y);
    curstime();
}

void update_mark(int k, int pos) {
    if (k < 0 || k > 25) return;
    sigrec& r = sig[aw];
    int row = win[aw].y2 - ln_sp - 4;
    if (r.mark[k] >= 0) g_drawmark(markpix[k], row, k);
    r.mark[k] = pos;
    if (pos != -1) {
        markpix[k] = mappix(pos);
        g_drawmark(markpix[k], row, k);
    }
}

void chaw(int w) {
    if (w < 0 || w >= NWIN || w == aw) return;
    int old = aw;
    g_sb_del();
    g_cursor_del();
    sel_hide();
    // The old window's marks were drawn by place_cursor only if it held a signal.
    if (sig[old].nsamp > 0) {
        int row = win[old].y2 - ln_sp - 4;
        for (int k = 0; k < 26; k++)
            if (sig[old].mark[k] >= 0) g_drawmark(markpix[k], row, k);
    }
    win[old].wcurs = curspnt;
    aw = w;
    curspnt = win[w].wcurs;
    if (!maximize) {
        // A window that has left the shown range (after Close) is not drawn:
        // its rows lie below the window area.
        windpos(old);
        if (on_screen(old)) {
            outline_box(old, boxcol);
            title_box(old);  // also when empty: its ">" must go
        }
    }
    windpos(aw);
    activate_window(aw);
    outline_box(aw, active);
    title_box(aw);
    if (maximize || sig[aw].nsamp <= 0) signal_box(aw);
    place_cursor(aw);
}

void goto_samp(long s) {
    winrec& w = win[aw];
    long n = sig[aw].nsamp > 0 ? sig[aw].nsamp : 0;
    long span = static_cast<long>(w.vend) - w.vstart;
    curspnt = static_cast<int>(clampl(s, 0, n));
    if (scrollmode) return;  // the scroll loop brings its page to the cursor
    long b = w.vstart, e = w.vend;
    if (s < b) {
        b = clampl(s - span / 2, 0, n);
        e = clampl(b + span, 0, n);
    }
    if (s > e) {
        e = clampl(s + span / 2, 0, n);
        b = clampl(e - span, 0, n);
    }
    if (b == w.vstart && e == w.vend) {
        update_cursor();
    } else {
        w.vstart = static_cast<int32_t>(b);
        w.vend = static_cast<int32_t>(e);
        showdata();
    }
    cursmin = static_cast<int>(b);
    cursmax = static_cast<int>(e);
}

void showdata() {
    if (scrollmode) showwindow_sm();
    else showwindow(aw);
}

void showall() {
    showdata();
    for (int w = fsw; w <= lsw; w++)
        if (w != aw) showwindow(w);
}

void makescrn() {
    g_init();
    selband_on = false;  // the screen is cleared
    lstmsg[0] = 0;
    lststs[0] = 0;
    showall();
}
