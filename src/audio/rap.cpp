// Play, record and the sample-format conversion.  This file holds the
// conversion of a whole signal between resolutions and zero levels, used by
// play, paste, Change Bits and the SND writer.
#include "audio/rap.h"

#include <algorithm>
#include <cstdint>

#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"
#include "ui/gettxt.h"

// Converts every sample of entry w (all frames, all channels) from its
// resolution and zero level to bits and zero.  Returns 1 when it converted;
// 0 for an empty entry, a resolution <= 0, the format the entry already has,
// or a declined question (ask = 1).
int sigcon(int w, int bits, int zero, int ask) {
    if (w < 0 || w >= NWIN) return 0;
    sigrec& s = sig[w];
    long n = s.nsamp;
    int ob = s.bits, oz = s.zero;
    if (n <= 0 || bits <= 0) return 0;
    if (bits == ob && zero == oz) return 0;
    if (!seg_ok(w, 0, n)) return 0;
    if (ask == 1) {
        clrmsg();
        putmsg("Data format does not match.  Reformat data? (Y/N) ");
        if (!getyes()) {
            clrmsg();
            return 0;
        }
    }
    clrmsg();
    putmsg("Rescaling the signal ...");
    undo_scope u("Change bits", w);
    undo_keep_all(w);
    int nc = sig_nc(s);
    int16_t* v = s.data.get();
    // Exact integer arithmetic whatever the distance between the two
    // resolutions: a quotient of a 17-bit difference by 2^31 or more is 0,
    // and a product by 2^16 or more has its low 16 bits 0.
    int shift = bits - ob;
    for (long i = 0, len = n * nc; i < len; ++i) {
        int64_t d = static_cast<int64_t>(v[i]) - oz, r;
        if (shift < 0) r = -shift >= 31 ? 0 : d / (int64_t{1} << -shift);
        else if (shift > 0) r = shift >= 16 ? 0 : d * (int64_t{1} << shift);
        else r = d;
        v[i] = static_cast<int16_t>(static_cast<uint16_t>((zero + r) & 0xFFFF));
    }
    s.bits = static_cast<int16_t>(bits);
    s.zero = static_cast<int16_t>(zero);
    std::fill_n(v + n * nc, nc, s.zero);
    clrmsg();
    return 1;
}

// Play and record are not part of this version yet: the commands say so
// instead of pretending to play.
int playquery(int) {
    notyet("PLAY");
    return 0;
}

void replay() { notyet("Replay"); }

void input() { notyet("INPUT"); }

void reset_rap() {}
