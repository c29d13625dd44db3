// Reading one sound file without the screen, for batch programs: the
// file's type is found by content and its reader runs as for the editor's
// Load, into memory of its own, with no question and no message line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct sound {
    std::vector<int16_t> samples;    // frames x channels values, channels interleaved
    int channels = 0;                // 1..8
    long frames = 0;
    int rate = 0;                    // Hz
    int bits = 16, zero = 0;         // resolution and zero level, as the editor guesses them
    std::vector<long> marks;         // 32 frame positions, -1 unset: A..Z, Home, End, cursor, the selections
    std::string container;           // the file type: "WAV", "FLAC", "MAT", ...
    std::vector<std::string> notes;  // what the load said (truncation, clamped samples, channels kept, ...)
};

#include "files/loadfile.h"

// The options of a batch read: the default rate, the largest frame limit,
// every token of a token file, log notes among the notes.
load_opts sound_opts();
// Reads path into out (replacing what it held).  false, with the reason
// in why (the reader's own message), when the file gives no signal.  The
// read touches no table, setting or hook of the editor: calls may run on
// several threads at once.  What the reader reports goes into out.notes
// (or why), not to the report hook.
bool read_sound(const char* path, sound& out, std::string& why, const load_opts& opts = sound_opts());
