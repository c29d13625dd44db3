// The sound-converter interface: the only way from the editor to sound.
// Play, record, the level meter and the vocal-tract display call these
// operations; the device behind them is one row of the device table:
//   0 "null"   transfers nothing (resolution 0 bits, zero 0);
//   1 "file"   plays by appending to the WAV file named by TAMRO_DAC_FILE
//              and records from the WAV file named by TAMRO_ADC_FILE;
//   2 "sound"  the computer's sound through SDL2 audio (platform/sound_sdl).
// The device in use is chosen by the option -p and SET Device; the default
// is the computer's sound.  Samples cross as interleaved 16-bit values in
// the device's format (adbits, adzero).
#pragma once
#include <cstdint>

// Error codes of the operations (0 = done).
enum : int {
    IOD_NOSYSTEM = 1,   // the sound system cannot start
    IOD_NODEVICE = 2,   // no sound device found
    IOD_NOOUTPUT = 3,   // the output cannot be opened or stopped working
    IOD_NOINPUT = 4,    // the input cannot be opened or delivers nothing
    IOD_OVERRUN = 5,    // recorded samples were lost
    IOD_DACFILE = 6,    // TAMRO_DAC_FILE unset, unwritable or of another format
    IOD_ADCFILE = 7,    // TAMRO_ADC_FILE unset, unreadable or not 16-bit PCM WAV
    IOD_BADREQ = 8,     // a rate <= 0 or a channel count outside 1..8
    IOD_NOTREADY = 9,   // a transfer before init_iod
};

constexpr int NIOD = 3;                 // rows of the device table
extern int adbits, adzero, iod_num, adnpts;
extern int iod_sel;                     // device chosen for the next init_iod

// Makes the chosen device ready: sets adbits, adzero and iod_num (-1 after
// a failure).  0 or an error code; the reason of a failure goes to the log.
int init_iod();
// Plays count frames of nchan interleaved channels from samples at rate and
// returns when done (Esc stops the computer's sound early).  count <= 0
// plays nothing.  0 or an error code.
int output_dac(const int16_t* samples, int32_t count, int32_t rate, int nchan = 1);
// Records at most count frames of nchan channels at rate into samples (room
// for count * nchan values); adnpts := the frames recorded.  Ends early when
// an event is pending, which stays pending.  0 or an error code.  With more
// (the live displays, block after block) the input keeps running after a
// full block until input_end, another operation or an early end.
int input_adc(int16_t* samples, int32_t count, int32_t rate, int nchan = 1, int more = 0);
void input_end();
// The rate the input of the ready device is recorded at whatever is asked,
// or 0 when it takes the rate asked: the file device's input is its WAV
// file, at the file's rate.
int input_rate();
// Releases the device (program exit).
void stop_iod();
// SET Device: a menu of the devices; a new choice takes effect at the next
// init_iod (iod_num becomes -1, so play initialises again).
void devicequery();
void find_iod();
// The device table row of a -p name ("sb" and "internal" the computer's
// sound, "null", "file"), or -1.
int iod_lookup(const char* name);
// Name of the chosen device ("null", "file", "sound").
const char* iod_name(int dev);
void reset_iod();
