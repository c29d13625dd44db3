// Play, record, the input-level meter, the live vocal-tract area display and
// the conversion of a whole signal between sample formats (used by play,
// paste, Change Bits and the SND writer).
//
// Owns the play marks of each window (mark indices, so a replay follows a
// moved mark), the device that play last initialised, and the level bar's
// rectangle.  Every transfer goes through the device layer (iod_djc.h).
// Several channels: a window's interleaved frames go to the device as they
// are, and a recording fills the window's channels frame by frame.
#include "audio/rap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "analysis/lpc.h"
#include "analysis/measure.h"
#include "audio/iod_djc.h"
#include "display/showwave.h"
#include "display/window.h"
#include "platform/keycodes.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/summary.h"
#include "ui/g_grx.h"
#include "signal/undo.h"
#include "ui/gettxt.h"
#include "ui/mouse.h"

int play_mark_1[NWIN], play_mark_2[NWIN];
int firstplay = 1;
int play_dev = -1;
int xx1, xx2, yy1, yy2;
int vt_alloc_fail = 0;

namespace {

constexpr int BLK = 512;  // samples per block of the live displays
int16_t adcblk[BLK];      // the block just read

}  // namespace

// Converts every sample of entry w (all frames, all channels) from its
// resolution and zero level to bits and zero.  Returns 1 when it converted;
// 0 for an empty entry, a resolution <= 0, the format the entry already has,
// or a declined question (ask = 1).
int sigcon(int w, int bits, int zero, int ask) {
    if (w < 0 || w >= NWIN) return 0;
    sigrec& s = sig[w];
    long n = s.nsamp;
    int ob = s.bits, oz = s.zero;
    if (n <= 0 || bits <= 0) return 0;
    if (bits == ob && zero == oz) return 0;
    if (!seg_ok(w, 0, n)) return 0;
    if (ask == 1) {
        clrmsg();
        putmsg("Data format does not match.  Reformat data? (Y/N) ");
        if (!getyes()) {
            clrmsg();
            return 0;
        }
    }
    clrmsg();
    putmsg("Rescaling the signal ...");
    undo_scope u("Change bits", w);
    undo_keep_all(w);
    int nc = sig_nc(s);
    int16_t* v = s.data.get();
    samp_rebits(v, n * nc, ob, oz, bits, zero);
    s.bits = static_cast<int16_t>(bits);
    s.zero = static_cast<int16_t>(zero);
    s.dtype = held_dtype(bits, zero);
    put_end_frame(s);
    sum_touch(w);
    clrmsg();
    return 1;
}

// ---------------------------------------------------------------------------
// Messages

void rapmsg(const char* name, int code) {
    clrmsg();
    char m[96];
    std::snprintf(m, sizeof m, "Error in '%s', error code = %d ", name, code);
    putmsg(m);
    getevent();
    clrmsg();
}

void time_msg(long count, long rate) {
    clrmsg();
    if (rate <= 0) return;
    // Truncated like the 32-bit quotient; wide enough for any count.
    long long ms = static_cast<long long>(count) * 1000 / rate;
    char m[64];
    std::snprintf(m, sizeof m, " Record time = %lld msec", ms);
    putmsg(m);
    getevent();
    clrmsg();
}

// ---------------------------------------------------------------------------
// Play

// Frames start..end-1 of the active signal to the device at its playback
// rate.  The play marks are kept across loads and are not sorted, so the
// segment is clamped to the signal and an empty or reversed one plays
// nothing: the device never reads outside the buffer.
void playseg(long start, long end) {
    const sigrec& s = sig[aw];
    long n = s.nsamp;
    start = std::clamp(start, 0L, n);
    end = std::clamp(end, 0L, n);
    if (end <= start || !seg_ok(aw, start, end)) return;
    int nc = sig_nc(s);
    int r = output_dac(s.data.get() + start * nc, static_cast<int32_t>(end - start), s.darate, nc);
    if (r) rapmsg("output_dac", r);
}

namespace {
// A play mark that stands for frames kept here instead of a mark: the view
// that O played, or a drag selection, repeated by the replay key as they
// were even when the dialog's selection marks have been asked again since.
constexpr int PLAY_FRAMES = -2;
long play_from[NWIN], play_to[NWIN];
}  // namespace

int playquery(int ask) {
    sigrec& s = sig[aw];
    if (s.nsamp <= 0) return 0;
    if (firstplay) {
        std::fill_n(play_mark_1, NWIN, -1);
        std::fill_n(play_mark_2, NWIN, -1);
        firstplay = 0;
    }
    if (ask == 1) {
        if (!getwinmrk(" PLAY:")) {
            clrmsg();
            return 0;
        }
        play_mark_1[aw] = seg_mark1;
        play_mark_2[aw] = seg_mark2;
        if (seg_mark1 >= MK_SELECT && seg_mark2 >= MK_SELECT) {
            // Selection marks are asked again at every dialog: keep the frames.
            play_from[aw] = mark_at(aw, seg_mark1);
            play_to[aw] = mark_at(aw, seg_mark2);
            play_mark_1[aw] = play_mark_2[aw] = PLAY_FRAMES;
        }
    } else if (play_mark_1[aw] == PLAY_FRAMES) {
        if (play_from[aw] > s.nsamp || play_to[aw] > s.nsamp) {  // the entry has become shorter
            play_mark_1[aw] = MK_HOME;
            play_mark_2[aw] = MK_END;
        }
    } else if (mark_at(aw, play_mark_1[aw]) < 0 || mark_at(aw, play_mark_2[aw]) < 0) {
        play_mark_1[aw] = MK_HOME;
        play_mark_2[aw] = MK_END;
    }
    const bool frames = play_mark_1[aw] == PLAY_FRAMES;
    char t1[24], t2[24];
    if (frames) {
        std::snprintf(t1, sizeof t1, "frame %ld", play_from[aw]);
        std::snprintf(t2, sizeof t2, "%ld", play_to[aw]);
    } else {
        std::snprintf(t1, sizeof t1, "%s", marktext(play_mark_1[aw]));
        std::snprintf(t2, sizeof t2, "%s", marktext(play_mark_2[aw]));
    }
    if (play_dev != iod_num || play_dev < 0) {
        if (int r = init_iod()) {
            rapmsg("init_iod", r);
            return 0;
        }
        play_dev = iod_num;
    }
    if ((s.bits != adbits || s.zero != adzero) && sigcon(aw, adbits, adzero, 1) && !scrollmode)
        showdata();
    clrmsg();
    char m[96];
    std::snprintf(m, sizeof m, " Playing from %s to %s ", t1, t2);
    putmsg(m);
    if (frames) playseg(play_from[aw], play_to[aw]);
    else playseg(mark_at(aw, play_mark_1[aw]), mark_at(aw, play_mark_2[aw]));
    clrmsg();
    return 1;
}

void play_view() {
    if (sig[aw].nsamp <= 0) return;
    if (firstplay) {
        std::fill_n(play_mark_1, NWIN, -1);
        std::fill_n(play_mark_2, NWIN, -1);
        firstplay = 0;
    }
    play_from[aw] = scrollmode ? sp : win[aw].vstart;
    play_to[aw] = scrollmode ? std::min<long>(long(sp) + d_np, sig[aw].nsamp) : win[aw].vend;
    play_mark_1[aw] = play_mark_2[aw] = PLAY_FRAMES;
    playquery(0);
}

void replay() { playquery(0); }

// ---------------------------------------------------------------------------
// Record

void record() {
    sigrec& s = sig[aw];
    undo_scope u("Record", aw);  // a declined question changes nothing: no step
    undo_keep_all(aw);
    if (s.nsamp > 0) {
        putmsg(" DELETE current contents of window? (y/N) ");
        int yes = getyes();
        clrmsg();
        if (!yes) return;
        sigdel(aw);
    }
    int nc = sig_nc(s);
    if (!sigsize(aw, topsamp, nc)) {
        rapmsg("sigsize", 0);
        return;
    }
    s.nchan = static_cast<int8_t>(nc);
    if (int r = init_iod()) {
        rapmsg("init_iod", r);
        return;
    }
    putmsg(" Press any key to begin recording ... ");
    beep();
    int e = getevent();
    clrmsg();
    if (e == K_ESC || e == K_LCLICK) return;
    int rate = win_rate(s);
    const int asked = rate;
    long frames = topsamp;
    if (const int fr = input_rate(); fr > 0 && fr != rate) {
        // The input has a rate of its own (the file device's WAV file): the
        // record time is kept in seconds, the recording is labelled with the
        // input's rate, and the user is told so.
        frames = std::clamp(std::lround(double(topsamp) * fr / rate), 1L, long(maxframes));
        if (!sigsize(aw, frames, nc)) {
            rapmsg("sigsize", 0);
            return;
        }
        char m[96];
        std::snprintf(m, sizeof m, " Recording at %d Hz, the rate of the input file (not %d Hz) ... ", fr, rate);
        putmsg(m);
        rate = fr;
    } else {
        putmsg(" Recording from ADC ... ");
    }
    if (int r = input_adc(s.data.get(), int32_t(frames), rate, nc)) {
        s.nsamp = 0;
        rapmsg("input_adc", r);
        return;
    }
    clrmsg();
    // The recorded signal, in the device's format.
    s.nsamp = adnpts;
    s.bits = static_cast<int16_t>(adbits);
    s.zero = static_cast<int16_t>(adzero);
    s.dtype = held_dtype(adbits, adzero);
    s.ctime = static_cast<int32_t>(std::time(nullptr));
    s.adrate = rate;
    s.darate = rate;
    put_end_frame(s);
    s.kind = 0;
    curspnt = std::min(s.nsamp, scrszx) / 2;
    win[aw].vstart = 0;
    win[aw].vend = s.nsamp;
    blankmarks(aw);
    sum_touch(aw);
    showdata();
    if (rate != asked) {
        char m[96];
        std::snprintf(m, sizeof m, " Recorded at %d Hz, the rate of the input file (not %d Hz). ", rate, asked);
        putmsgwk(m);
    }
    time_msg(adnpts, rate);
}

// ---------------------------------------------------------------------------
// The input-level bar, shared by the level meter and the vocal-tract display

int bar_top;

long level_full() {
    int k = adbits > 12 ? adbits - 5 : adbits - 1;
    return 1L << std::clamp(k, 0, 30);
}

// Peak of the block against the device's zero level, on the bar's scale.
long level_peak(const int16_t* v, int n) {
    long m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::labs(static_cast<long>(v[i]) - adzero));
    return adbits > 12 ? m / 16 : m;
}

long level_show(const int16_t* v, int n, long full) {
    long m = level_peak(v, n);
    long y = yy2 - m * (yy2 - yy1) / full;
    int top = static_cast<int>(std::max<long>(y, yy1));  // a peak beyond full scale stops at the top
    if (bar_top < top) g_bar(xx1, bar_top, xx2, top, wnbgc);
    else g_bar(xx1, top, xx2, bar_top, wavcol);
    if (m >= full - 2) beep();
    bar_top = top;
    return m;
}

namespace {

void drop_events() {
    while (chkevent()) getevent();
}

// A new screen for a live display: cleared, with the message line forgotten.
void live_screen(const char* title) {
    g_init();
    clrmsg();
    putmsg(title);
}

}  // namespace

void levels() {
    live_screen(" ADC Input Level    [ESC to exit]");
    lvly1 = 0;
    lvly2 = msgy - ln_sp - 1;
    g_box(lvlx1, lvly1, lvlx2, lvly2, boxcol);
    g_bar(lvlx1 + 1, lvly1 + 1, lvlx2 - 1, lvly2 - 1, wnbgc);
    xx1 = lvlx1 + 8;
    yy1 = lvly1 + 1;
    xx2 = lvlx2 - 8;
    yy2 = lvly2 - 1;
    if (int r = init_iod()) {
        rapmsg("init_iod", r);
        makescrn();
        return;
    }
    long full = level_full();
    int rate = win_rate(sig[aw]);
    input_adc(adcblk, BLK, rate, 1, 1);  // the first block may hold the converter's settling
    bar_top = yy2;
    for (;;) {
        input_adc(adcblk, BLK, rate, 1, 1);
        if (adnpts != BLK) break;
        level_show(adcblk, BLK, full);
        g_box(lvlx1, lvly1, lvlx2, lvly2, boxcol);
    }
    input_end();
    drop_events();
    makescrn();
}

// ---------------------------------------------------------------------------
// The vocal-tract area display

// Areas of the twelve tube sections from the reflection coefficients k of
// an order-12 predictor (k[i - 1] the i-th), from the lips (section 0, the
// 12th coefficient) inwards.  Each ratio and each area is rounded to single
// precision; the sum and the largest come from the unrounded products.
void vt_areas(const float* k, float* area, double* sum, double* largest) {
    double d[VT_SECTIONS];
    tube_products(k, VT_SECTIONS, d);
    double s = 0, big = 0;
    for (int i = 0; i < VT_SECTIONS; ++i) {
        area[i] = static_cast<float>(d[i]);
        s += d[i];
        big = std::max(big, d[i]);
    }
    *sum = s;
    *largest = big;
}

vtgeom vt_geometry() {
    vtgeom g;
    g.x0 = scrszx / 4;
    g.x1 = scrszx - 1;
    g.y1 = scrszy / 2 + scrszy / 4;
    g.bw = (g.x1 - g.x0) / VT_SECTIONS;
    g.u = g.y1 / 10;
    g.xs = g.x0 + ((g.x1 - g.x0) - VT_SECTIONS * g.bw) / 2 + 1;
    g.ys = (g.y1 - 10 * g.u) / 2 + 1;
    return g;
}

int vt_bottoms(const float* area, double sum, double largest, const vtgeom& g, int* b) {
    // A sum that is not positive (or not finite: a coefficient of +-1 after
    // rounding) has no scale: the block is skipped.
    if (!(sum > 0) || !std::isfinite(sum) || !std::isfinite(largest)) return 0;
    double sc = largest > sum * 4 / VT_SECTIONS ? g.y1 / largest : g.y1 * (VT_SECTIONS / sum) * 0.25;
    for (int j = 0; j < VT_SECTIONS; ++j) {
        double y = std::trunc(area[j] * sc + g.ys);
        b[j] = y < 2 ? 2 : static_cast<int>(std::min<double>(y, g.y1 - 2));
    }
    return 1;
}

void areavt() {
    const vtgeom g = vt_geometry();
    live_screen(" ADC Input Level    &    Area of the 'vocal tract'   [ESC to exit]");
    // The area panel with all twelve bars at their first length.
    g_box(g.x0, 0, g.x1, g.y1, boxcol);
    g_bar(g.x0 + 1, 1, scrszx - 2, g.y1 - 1, wnbgc);
    g_bar(g.xs, g.ys, g.xs + VT_SECTIONS * g.bw - 1, g.ys + g.u, wavcol);
    int bottom[VT_SECTIONS];
    std::fill_n(bottom, VT_SECTIONS, g.ys + g.u);
    // Under the panel: the sections' numbers, which end is which, and the
    // scale (each block's bars are scaled to fit the panel).
    g_settextclr(msfgc, scbgc);
    for (int j = 0; j < VT_SECTIONS; ++j) {
        char num[4];
        std::snprintf(num, sizeof num, "%d", j + 1);
        g_text(g.xs + j * g.bw + (g.bw - 8 * int(std::strlen(num))) / 2, g.y1 + 16, num);
    }
    g_text(g.xs, g.y1 + 32, "lips");
    g_text(g.xs + VT_SECTIONS * g.bw - 7 * 8, g.y1 + 32, "glottis");
    g_text(g.x0 + 8, g.y1 + 52, "bar length: cross-section area, scaled to fit each block");
    // The level panel.
    g_box(0, 0, g.x0 - 4, msgy - ln_sp - 1, boxcol);
    g_bar(1, 1, g.x0 - 5, msgy - ln_sp - 2, wnbgc);
    xx1 = 8;
    xx2 = g.x0 - 12;
    yy1 = 1;
    yy2 = msgy - ln_sp - 2;
    if (int r = init_iod()) {
        rapmsg("init_iod", r);
        makescrn();
        return;
    }
    // Work areas: the differenced block, and k, a and r of the predictor.
    std::unique_ptr<float[]> x(new (std::nothrow) float[BLK]);
    std::unique_ptr<float[]> c(new (std::nothrow) float[3 * (VT_SECTIONS + 1)]);
    if (!x || !c || vt_alloc_fail) {
        vt_alloc_fail = 0;
        putmsgwk("Problem allocating memory.");
        makescrn();
        return;
    }
    float* k = c.get();
    float* a = k + VT_SECTIONS + 1;
    float* r = a + VT_SECTIONS + 1;
    const long full = level_full(), clip = full - 2, quiet = clip >> 4;
    bar_top = yy2;
    input_adc(adcblk, BLK, VT_RATE, 1, 1);  // the first block may hold the converter's settling
    for (;;) {
        input_adc(adcblk, BLK, VT_RATE, 1, 1);
        if (adnpts != BLK) {  // cut short by an event
            int e = getevent();
            if (e == K_ESC || e == K_LCLICK) break;
            continue;
        }
        long m = level_show(adcblk, BLK, full);
        if (m < quiet || m >= clip) continue;  // too soft or clipped: areas stay
        // High-frequency emphasis by the first difference.
        x[0] = 0;
        for (int i = 1; i < BLK; ++i) x[i] = static_cast<float>(adcblk[i] - adcblk[i - 1]);
        float err;
        if (autoc(BLK, x.get(), VT_SECTIONS, a, &err, k, r) != 0) continue;
        float area[VT_SECTIONS];
        double sum, largest;
        vt_areas(k, area, &sum, &largest);
        int b[VT_SECTIONS];
        if (!vt_bottoms(area, sum, largest, g, b)) continue;
        // Each bar changes only between its old and its new bottom.
        for (int j = 0; j < VT_SECTIONS; ++j) {
            int left = g.xs + j * g.bw, right = left + g.bw - 1;
            if (bottom[j] < b[j]) g_bar(left, bottom[j], right, b[j], wavcol);
            else if (bottom[j] > b[j]) g_bar(left, b[j] + 1, right, bottom[j], wnbgc);
            bottom[j] = b[j];
        }
    }
    input_end();
    x.reset();
    c.reset();
    drop_events();
    makescrn();
}

// ---------------------------------------------------------------------------

void input() {
    static const char* const mis[] = {"Area", "Level", "Record", ""};
    switch (menu("INPUT", mis)) {
    case 'A': areavt(); break;
    case 'L': levels(); break;
    case 'R': record(); break;
    default: break;
    }
}

void reset_rap() {
    std::fill_n(play_mark_1, NWIN, -1);
    std::fill_n(play_mark_2, NWIN, -1);
    firstplay = 1;
    play_dev = -1;
    xx1 = xx2 = yy1 = yy2 = 0;
    bar_top = 0;
    vt_alloc_fail = 0;
}
