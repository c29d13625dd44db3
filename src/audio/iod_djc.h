// The sound-converter interface.  This build drives no hardware: the device
// is always ready with an empty sample format and transfers nothing.
#pragma once
#include <cstdint>

extern int adbits, adzero, iod_num, adnpts;
int init_iod();
int output_dac(int16_t* samples, int32_t count, int32_t rate);
int input_adc(int16_t* samples, int32_t count, int32_t rate);
void stop_iod();
void devicequery();
void find_iod();
void reset_iod();
