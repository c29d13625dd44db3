// The computer's sound through SDL2 audio: blocking playback and capture of
// interleaved 16-bit signed samples.  Every SDL audio call of the program is
// in sound_sdl.cpp.  Only the device layer (audio/iod_djc.cpp) calls these.
//
// SDL's audio subsystem is started at the first snd_init, never before, so
// a run that plays nothing opens no sound device.  A transfer opens its
// device at the rate and channel count asked (SDL converts when the hardware
// differs) and closes it when done.  Between SDL's audio thread and the
// caller sits a ring buffer allocated before the device starts; the audio
// callback only copies and updates two atomic indices.
#pragma once
#include <cstdint>
#include <string>

// Results (0 = done).  The reason of a failure is given in err.
enum snd_status : int {
    SND_OK = 0,
    SND_NOSYSTEM = 1,  // SDL's audio subsystem cannot start
    SND_NODEVICE = 2,  // the driver reports no playback and no capture device
    SND_NOOUTPUT = 3,  // the playback device cannot be opened
    SND_NOINPUT = 4,   // the capture device cannot be opened
    SND_OVERRUN = 5,   // capture lost samples (the caller did not keep up)
};

// Polled by a transfer every few milliseconds; non-zero ends it early.
using snd_stopfn = int (*)();

// Starts SDL's audio subsystem (once) and checks that its driver has a
// device.  SND_OK, SND_NOSYSTEM or SND_NODEVICE.
int snd_init(std::string& err);
// Plays frames frames of nc channels (nc * frames values at s) at rate and
// returns when the last sample has been handed to the device and its buffer
// has drained, or as soon as stop() is non-zero.  frames <= 0 plays nothing.
int snd_play(const int16_t* s, long frames, int nc, int rate, snd_stopfn stop, std::string& err);
// Captures at most frames frames of nc channels at rate into buf (room for
// nc * frames values); ends early when stop() is non-zero.  *got := the
// whole frames delivered (also on failure: what arrived before it).
// With keep, a call that got all its frames leaves the input running, so
// the next call at the same rate and channels goes on without a gap (if
// the caller fell so far behind that the buffer filled, it goes on from
// the newest samples); snd_stop_input, snd_play, a call without keep and
// an early end stop it.
int snd_record(int16_t* buf, long frames, int nc, int rate, snd_stopfn stop, long* got,
               std::string& err, bool keep = false);
void snd_stop_input();
// When the last snd_play handed its first samples to the device, on the
// std::chrono::steady_clock in nanoseconds (0 if it handed none): for
// measuring how soon playback starts.
int64_t snd_first_sample_ns();
// Closes the audio subsystem (safe when it never started, or when SDL as a
// whole was already shut down).
void snd_close();
