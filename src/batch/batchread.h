// Sound files for the batch program: one file read into an owned buffer of
// 16-bit frames, or a reason.  Screen-free; it reads through libsndfile
// (WAV, AIFF, AU/SND, FLAC, ...), 16-bit data exactly as the editor holds
// it and other data scaled to 16-bit full scale.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct batch_sound {
    std::vector<int16_t> data;  // frames * channels, interleaved
    long frames = 0;
    int channels = 0;
    int rate = 0;
};

// Largest sound read, in frames (as the editor's largest frame limit).
constexpr long BATCH_MAXFRAMES = 134217728;

// Reads path; on failure false with the reason (naming the file) in *error.
bool batch_read(const std::string& path, batch_sound& out, std::string* error);
