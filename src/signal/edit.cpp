// The signal table: six signal records with their sample buffers and six
// window records.  Buffers change size only here (sigsize), and are emptied
// by sigdel; the exit path releases them.
#include "signal/edit.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "display/window.h"
#include "shell/tamro.h"
#include "signal/mark.h"

sigrec sig[NWIN];
winrec win[NWIN];
int aw = 1, fsw = 1, lsw = 5, nsw = 5, clpwin = 0, win_num = 0, seg_mark1 = 0, seg_mark2 = 0;
int sigsize_fail = 0;

void setname(sigrec& s, const char* text) {
    std::memset(s.name, 0, sizeof s.name);
    if (text) std::strncpy(s.name, text, 40);
}

int sigsize(int row, long n, int nc) {
    if (n < 1 || n > MAXFRAMES) return 0;
    nc = clamp_nc(nc);
    sigrec& s = sig[row];
    // Room for 2 (n + 1) nc samples; only the first (n + 1) nc are used.
    std::size_t len = 2 * static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(nc);
    int16_t* p = nullptr;
    if (sigsize_fail > 0) {
        --sigsize_fail;
    } else {
        p = new (std::nothrow) int16_t[len];
    }
    if (!p) {
        putmsgwk(" Memory allocation error. ");
        return 0;
    }
    std::unique_ptr<int16_t[]> buf(p);
    if (s.data) {
        // Keep the start of the old contents, but never more than either
        // buffer holds: the old frames counted with the clamped channel
        // count, cut to the new buffer's used room.
        std::size_t keep = 0;
        if (s.nchan > 0 && s.nsamp >= 0)
            keep = static_cast<std::size_t>(s.nsamp + 1) * static_cast<std::size_t>(sig_nc(s));
        keep = std::min({keep, s.datalen, static_cast<std::size_t>(n + 1) * nc});
        std::copy(s.data.get(), s.data.get() + keep, buf.get());
    }
    s.data = std::move(buf);
    s.datalen = len;
    return 1;
}

void sigdel(int row) {
    sig[row].nsamp = 0;
    update_cursor();
    blankmarks(row);
    win[row].vstart = 0;
    win[row].vend = 0;
    showdata();
}

void copy_rate(int dst, int src) {
    sig[dst].adrate = sig[src].adrate;
    sig[dst].darate = sig[src].darate;
}

void sig_free_all() {
    for (auto& s : sig) {
        s.data.reset();
        s.datalen = 0;
    }
}

void reset_edit() {
    sig_free_all();
    for (auto& s : sig) s = sigrec{};
    for (auto& w : win) w = winrec{};
    aw = 1; fsw = 1; lsw = 5; nsw = 5; clpwin = 0; win_num = 0; seg_mark1 = 0; seg_mark2 = 0;
    sigsize_fail = 0;
}
