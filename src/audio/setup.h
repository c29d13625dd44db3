// SET menu: the sound device, the rates of the active signal and the
// default rate, the record time, and the analysis settings.
#pragma once

// Analysis settings (initial values in brackets): the window of the
// spectral moments and of linear prediction, 0 rectangular, 1 Hamming [1],
// 2 Blackman; high-frequency emphasis (6 dB per octave) 1 on [1], 0 off;
// lpnco the number of linear-prediction coefficients, 0 = not yet chosen
// (the analyses then use the rate in kHz + 2).
extern int fmwnt, fmhfe, lpnco, lpwnt, lphfe;
// Spectrogram settings: the top frequency in Hz (0: half of each signal's
// rate [0]; a higher one than that half counts as the half), the range of
// levels shown below the loudest in dB (10 ... 150 [70]), and the greys:
// 0 light on dark (loud is white) [0], 1 dark on light (loud is black).
extern int spgtop, spgrange, spgdark;
// Pitch: the lowest and highest F0 (Hz) the pitch measurements look for
// [75, 600]; always 0 < ptflo < ptcei.
extern double ptflo, ptcei;

void setup();
void reset_setup();
