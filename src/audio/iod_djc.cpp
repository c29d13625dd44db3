// The sound-converter interface: six operations through which play, record
// and the live displays reach the device.  No device driver is built in, so
// initialisation always succeeds with a resolution of 0 bits, play and
// record return at once, and the device dialogs say they are not there.
#include "audio/iod_djc.h"

#include "shell/tamro.h"

int adbits = 8, adzero = 128, iod_num = -1, adnpts = 0;

int init_iod() {
    adbits = 0;
    adzero = 0;
    iod_num = 0;
    return 0;
}

int output_dac(int16_t*, int32_t, int32_t) { return 0; }

int input_adc(int16_t*, int32_t, int32_t) { return 0; }

void stop_iod() {}

void devicequery() { putmsgwk(" This function is not implemented."); }

void find_iod() { putmsgwk(" This function is not implemented."); }

void reset_iod() {
    adbits = 8;
    adzero = 128;
    iod_num = -1;
    adnpts = 0;
}
