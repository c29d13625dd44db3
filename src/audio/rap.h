// Play, record, the level meter, the vocal-tract area display and the
// sample-format conversion.
#pragma once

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
// Frames start..end-1 of the active signal to the device (clamped to the
// signal; nothing for an empty or reversed segment).
void playseg(long start, long end);
void input();
void record();
void levels();
void areavt();
void rapmsg(const char* name, int code);
void time_msg(long count, long rate);
int sigcon(int w, int bits, int zero, int ask);
void reset_rap();
