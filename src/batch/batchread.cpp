// Sound files for the batch program (see batchread.h).
#include "batch/batchread.h"

#include <sndfile.h>

#include <new>

// Checks the header libsndfile reports, reads the frames as 16-bit samples into a local sound, and
// moves it into out only at the end, so a false return leaves out untouched. error may be null.
bool batch_read(const std::string& path, batch_sound& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return fail(sf_strerror(nullptr));
    // Closes the file on every return below, early ones included.
    struct closer {
        SNDFILE* f;
        ~closer() { sf_close(f); }
    } c{f};
    if (info.channels < 1 || info.channels > 64) return fail("unusable channel count " + std::to_string(info.channels));
    if (info.samplerate < 1) return fail("no sampling rate");
    if (info.frames < 1) return fail("no samples");
    if (info.frames > BATCH_MAXFRAMES)
        return fail("longer than " + std::to_string(BATCH_MAXFRAMES) + " frames");
    batch_sound s;
    s.channels = info.channels;
    s.rate = info.samplerate;
    try {
        // At the limits, 134217728 frames of 64 channels take 16 GiB, so running out of memory is
        // reported like other failures.
        s.data.resize(static_cast<std::size_t>(info.frames) * info.channels);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory");
    }
    // Float data: full scale is 1.0 (the editor's 16-bit full scale).
    sf_command(f, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    const sf_count_t got = sf_readf_short(f, s.data.data(), info.frames);
    if (got < 1) return fail("no samples could be read");
    s.frames = static_cast<long>(got);
    // A short read keeps what arrived: 600 stereo frames of 1000 announced leave 1200 samples.
    s.data.resize(static_cast<std::size_t>(got) * info.channels);
    out = std::move(s);
    return true;
}
