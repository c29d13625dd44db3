// The consistency rules of the signal and window tables, checked by the
// tests, the monkey and the fuzz targets after what they drive.
#include "tablerules.h"

#include "signal/edit.h"

// Stops at the first broken rule, and the order matters: nsamp is proved in range before it bounds
// the view and marks, and the buffer size before the end frame is read.
std::string table_fault() {
    auto fault = [](int i, const std::string& what) { return "entry " + std::to_string(i) + ": " + what; };
    for (int i = 0; i < NWIN; i++) {
        const sigrec& s = sig[i];
        const winrec& w = win[i];
        const long n = s.nsamp;
        if (n < 0 || n > MAXFRAMES) return fault(i, "nsamp " + std::to_string(n));
        // Both ends at -1 mean a view not laid out yet. A single -1 is a fault: -1:5 fails the
        // test below.
        if (w.vstart != -1 || w.vend != -1) {
            if (w.vstart < 0 || w.vstart > w.vend || w.vend > n)
                return fault(i, "view " + std::to_string(w.vstart) + ":" + std::to_string(w.vend) +
                                    " of " + std::to_string(n));
        }
        // -1 is an unset mark; n itself is allowed, one past the last sample.
        for (int k = 0; k < NMARK; k++)
            if (s.mark[k] < -1 || s.mark[k] > n)
                return fault(i, "mark " + std::to_string(k) + " at " + std::to_string(s.mark[k]) +
                                    " of " + std::to_string(n));
        // An empty entry has no home, end or buffer to check.
        if (n == 0) {
            if (!s.tiers.tiers.empty()) return fault(i, "tiers on an empty entry");
            continue;
        }
        // Tiers obey their rule for the signal's duration at its rate.
        if (!s.tiers.tiers.empty()) {
            // The rate divides next, so it must be positive: 16000 frames at 8000 give 2.0
            // seconds.
            if (s.adrate <= 0) return fault(i, "tiers without a sampling rate");
            if (std::string t = tiers_fault(s.tiers, static_cast<double>(n) / s.adrate); !t.empty())
                return fault(i, t);
        }
        if (s.mark[MK_HOME] != 0 || s.mark[MK_END] != n)
            return fault(i, "home " + std::to_string(s.mark[MK_HOME]) + " end " +
                                std::to_string(s.mark[MK_END]) + " of " + std::to_string(n));
        const int nc = sig_nc(s);
        // datalen counts values, not frames: 1000 frames of 2 channels need 2002.
        if (!s.data || s.datalen < static_cast<std::size_t>(n + 1) * nc)
            return fault(i, "buffer of " + std::to_string(s.datalen) + " for " + std::to_string(n) +
                                " frames of " + std::to_string(nc));
        // With those sizes the end frame is values 2000 and 2001. Other kinds may end on any
        // value.
        if (s.kind == 0)
            for (int j = 0; j < nc; j++)
                if (s.data[n * nc + j] != s.zero)
                    return fault(i, "end frame " + std::to_string(s.data[n * nc + j]) + " in channel " +
                                        std::to_string(j) + ", zero " + std::to_string(s.zero));
    }
    // The first shown window is 0 or 1; fsw 1 with lsw 4 requires nsw 4.
    if (fsw < 0 || fsw > 1 || lsw < fsw || lsw >= NWIN || nsw != lsw - fsw + 1)
        return "shown windows: fsw " + std::to_string(fsw) + " lsw " + std::to_string(lsw) + " nsw " +
               std::to_string(nsw);
    if (aw < fsw || aw > lsw) return "active window " + std::to_string(aw) + " not shown";
    // A signal in a window past the shown ones could not be reached again.
    for (int i = lsw + 1; i < NWIN; i++)
        if (sig[i].nsamp != 0) return "entry " + std::to_string(i) + " holds a signal but is not shown";
    return "";
}
