// Measurements of a segment (CALCULATE menu): RMS, duration, LPC
// coefficients or tube areas, formants, spectral moments.  Nothing in the
// signal changes.  A signal of several channels is measured on its first
// channel.
#pragma once

void calcquery();
void calc_rms();
void calc_durs();
void calc_lpc(int areas);
void calc_formant();
void calc_moments();
void calc_pitch();
void reset_calc();
