// Arbitrary bytes as an input file: content detection, the load command,
// every reader forced directly and the headerless reader with settings
// taken from the input's last bytes.  A signal that loads is saved in every
// writable type and loaded back: frame and channel counts must survive
// (where the format keeps them), and the samples too for lossless types.
// After every step the signal and window tables must obey their rules.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/window.h"
#include "files/file.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "fuzzutil.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "tablerules.h"

namespace {

void rules(const std::string& after) {
    std::string f = table_fault();
    fuzz_check(f.empty(), "after " + after + ": " + f);
}

// The readers, each called on the file whatever its content (AIFF's is
// the reader of every libsndfile container).
struct forced {
    const char* name;
    int type;
};
constexpr forced readers[] = {
    {"ILS", FT_ILS}, {"TRN", FT_TRN}, {"SND", FT_SND}, {"MAT", FT_MAT}, {"WAV", FT_WAV},
    {"ADF", FT_ADF}, {"NOH", FT_NOH}, {"LST", FT_LST}, {"libsndfile", FT_AIFF},
};

// What a saved file must give back when loaded.
enum keeps { COUNTS, SAMPLES };
struct saved {
    int type;
    keeps what;
};
constexpr saved writers[] = {
    {FT_ILS, SAMPLES}, {FT_SND, SAMPLES}, {FT_MAT, SAMPLES}, {FT_WAV, SAMPLES},
    {FT_ADF, SAMPLES}, {FT_NOH, SAMPLES}, {FT_LST, SAMPLES}, {FT_FLAC, SAMPLES}, {FT_C, COUNTS}, {FT_PLT, COUNTS},
};

struct snapshot {
    long n;
    int nc;
    std::vector<int16_t> v;
};
snapshot take(int row) {
    const sigrec& s = sig[row];
    int nc = sig_nc(s);
    return {s.nsamp, nc, {s.data.get(), s.data.get() + s.nsamp * nc}};
}

// Loads the file written in type t back into window 2 and compares it with
// what window 1 held when it was written.
void load_back(int t, const char* name, const snapshot& was) {
    chaw(2);
    if (t == FT_NOH) {
        data_type = DT_S16;
        byte_swap = cust_head = cust_tail = 0;
        loadfile(name, 1);
    } else {
        loadfile(name, 0);
    }
    rules(std::string("loading back ") + ft(t));
    snapshot got = take(2);
    const std::string what = std::string(ft(t)) + " of " + std::to_string(was.n) + " frames, " +
                             std::to_string(was.nc) + " channels: ";
    // Channels a type cannot keep: NOH and LST hold one (NOH all the values,
    // LST the first channel of each frame).
    long n = was.n;
    int nc = was.nc;
    if (t == FT_NOH) {
        n = was.n * was.nc;
        nc = 1;
    } else if (t == FT_LST) {
        nc = 1;
    }
    fuzz_check(got.n == n, what + "read back " + std::to_string(got.n) + " frames");
    fuzz_check(got.nc == nc, what + "read back " + std::to_string(got.nc) + " channels");
    // Every type gives the samples back as they were, except that SND and
    // FLAC hold unsigned 8-bit data (unsigned 8-bit samples, still at that
    // resolution and zero level, every value a byte) at its 16-bit level.
    const sigrec& s1 = sig[1];
    bool u8 = s1.dtype == DT_U8 && s1.bits == 8 && s1.zero == 128;
    for (int16_t x : was.v) u8 = u8 && x >= 0 && x <= 255;
    const bool level = u8 && (t == FT_SND || t == FT_FLAC);
    {
        for (long i = 0; i < n; i++)
            for (int j = 0; j < nc; j++) {
                int16_t want = t == FT_LST ? was.v[i * was.nc] : was.v[i * nc + j];
                if (level) want = static_cast<int16_t>((want - 128) * 256);
                if (got.v[i * nc + j] != want)
                    fuzz_check(false, what + "sample " + std::to_string(i) + "/" + std::to_string(j) + " is " +
                                          std::to_string(got.v[i * nc + j]) + ", was " + std::to_string(want));
            }
    }
    sigdel(2);
    chaw(1);
}

void round_trip() {
    const long n = sig[1].nsamp;
    for (const saved& w : writers) {
        std::string name = fuzz_path("out") + (w.type == FT_NOH ? ".raw" : ex(w.type));
        int ok = ft_write(w.type, sig[aw], aw, name.c_str(), 0, n);
        rules(std::string("saving ") + ft(w.type));
        if (!ok || w.what == COUNTS) continue;
        // A MAT signal matrix has more than one frame (one frame is a
        // number, not a signal, to its reader).
        if (w.type == FT_MAT && n == 1) continue;
        load_back(w.type, name.c_str(), take(1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reset();
    fuzz_write("in.dat", data, size);
    static const std::string in = fuzz_path("in.dat");
    // Five windows shown: the load goes to window 1, the read-back to 2;
    // small windows keep the drawing (not explored here) cheap.
    lsw = 5;
    showall();
    rules("start");

    guess_file_type(in.c_str());
    loadfile(in.c_str(), 0);
    rules("load");
    if (sig[1].nsamp > 0) round_trip();

    for (const forced& r : readers) {
        sigdel(1);
        file_type = 0;
        load_into(1, r.type, in.c_str());
        rules(std::string("reading as ") + r.name);
    }

    // The headerless reader with the settings of a custom load: data type,
    // byte order, header and trailer sizes from the last six bytes (the
    // sizes may be negative or larger than the file).
    if (size >= 6) {
        const uint8_t* p = data + size - 6;
        data_type = p[0] % (DT_COUNT + 2) - 1;
        byte_swap = p[1] & 1;
        cust_head = static_cast<int16_t>(p[2] | p[3] << 8);
        cust_tail = static_cast<int16_t>(p[4] | p[5] << 8);
        sigdel(1);
        loadfile(in.c_str(), 1);
        rules("custom load");
    }
    return 0;
}
