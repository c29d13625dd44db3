// Reading one sound file without the screen, for batch programs: the
// file's type is found by content and its reader runs as for the editor's
// Load, with no redraw, no question and no message line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct sound {
    std::vector<int16_t> samples;    // frames x channels values, channels interleaved
    int channels = 0;                // 1..8
    long frames = 0;
    int rate = 0;                    // Hz
    std::vector<long> marks;         // 32 frame positions, -1 unset: A..Z, Home, End, cursor, the selections
    std::string container;           // the file type: "WAV", "FLAC", "MAT", ...
    std::vector<std::string> notes;  // what the load said (truncation, clamped samples, channels kept, ...)
};

// Reads path into out (replacing what it held).  false, with the reason
// in why (the reader's own message), when the file gives no signal.  A
// token file gives all its tokens.  The readers work in the active entry
// of the signal table; that entry, its view, the save type and the
// report hook are as they were afterwards.  One call at a time: the
// readers share the signal table and one scratch buffer (not for threads).
bool read_sound(const char* path, sound& out, std::string& why);
