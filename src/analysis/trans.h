// Spectra of a segment (TRANSFORM menu).
#pragma once

// A spectrum sample v stands for v / ftdbsc + ftdbof decibels.
extern double ftdbof;  // dB offset of stored spectra (60.0)
extern double ftdbsc;  // stored units per dB (32767 / 60)

void transform();
