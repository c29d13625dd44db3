// Play, record, the level meter, the vocal-tract area display and the
// sample-format conversion.
#pragma once
#include <cstdint>

#include "signal/arith.h"  // rescale_value, which sigcon applies
#include "signal/edit.h"

// Per window, the mark indices of the segment last played there (From,
// To; not sorted); -1 before the first play.
extern int play_mark_1[NWIN], play_mark_2[NWIN];
extern int firstplay;
extern int play_dev;             // iod_num that play last initialised, -1 none
extern int xx1, xx2, yy1, yy2;   // the level bar of the live displays

// Plays a segment of the active signal: asks From/To (ask = 1) or plays the
// last played segment (ask = 0, the whole signal when there is none).
// 1 when it reached the device.
int playquery(int ask);
void replay();
// Plays what the active window shows (in scroll mode, its page); the replay
// key then repeats those frames.
void play_view();
// Frames start..end-1 of the active signal to the device (clamped to the
// signal; nothing for an empty or reversed segment).
void playseg(long start, long end);
void input();
void record();
void levels();
void areavt();
// The input-level bar of the live displays (xx1..xx2, yy1..yy2) and the
// row of its top now.
extern int bar_top;
// Full scale of the bar for the device's resolution: 2^(adbits - 5) above
// 12 bits (the peak is divided by 16 first), else 2^(adbits - 1); 1 for a
// device without a resolution.
long level_full();
// Peak |v - adzero| of the n values, divided by 16 above 12 bits.
long level_peak(const int16_t* v, int n);
// Moves the bar's top to the peak of the block, changing only the rows
// between the old and the new top; beeps when the peak reaches full - 2
// (clipping).  Returns the peak.
long level_show(const int16_t* v, int n, long full);
// The vocal-tract display: a 12-section tube from an order-12 predictor of
// each 512-sample block read at 10 kHz.
constexpr int VT_SECTIONS = 12, VT_RATE = 10000;
// The area panel: its left and right edges x0, x1 and bottom y1; each
// section's bar width bw, first length u, section 0's left column xs and
// the bars' top row ys.
struct vtgeom {
    int x0, x1, y1, bw, u, xs, ys;
};
vtgeom vt_geometry();
// Section areas from the reflection coefficients k[0..11], the lips first;
// *sum and *largest of the unrounded products.
void vt_areas(const float* k, float* area, double* sum, double* largest);
// The bottom row of each section's bar for these areas, clamped to
// 2 .. y1 - 2.  0 (b untouched) when the sum gives no scale.
int vt_bottoms(const float* area, double sum, double largest, const vtgeom& g, int* b);
// Test seam: when set, the next areavt finds no memory for its work areas.
extern int vt_alloc_fail;
void rapmsg(const char* name, int code);
void time_msg(long count, long rate);
// Converts the whole signal of entry w to resolution bits and zero level
// zero (samp_rebits), asking first when ask is 1; 1 when it converted.
int sigcon(int w, int bits, int zero, int ask);
void reset_rap();
