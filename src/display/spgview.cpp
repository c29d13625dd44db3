// Spectrograms of the signal windows; see spgview.h.
//
// A normal window's column j stands for the frames it covers on the screen:
// zoomed out (at least one frame per column) its transform is centred on
// frame vstart + (2j + 1) span / 2W, so the hop is the frames per column and
// a view of any length costs W transforms; zoomed in, the column lies
// between two frames and blends their levels.  In scroll mode column k is
// frame page + k.
#include "display/spgview.h"

#include "audio/setup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/showwave.h"
#include "display/window.h"
#include "ui/g_grx.h"

int spg_on[NWIN], spg_narrow[NWIN];
spgcounts spg_count;

namespace {

// What one kept column was computed from.
struct spgcol {
    long c0 = 0, c1 = 0;  // the frames whose levels it blends (equal for one frame)
    float a = 0;          // the weight of c1
    uint64_t hash = 0;    // of the samples those frames read (colhash)
    bool ok = false;
};

// One kept image: w columns of h levels (dB, bottom row first), and for
// each column its source.  An analysis or layout change empties it.
struct spgimg {
    int w = 0, h = 0;
    spgpar p{};
    int stride = 0, zero = 0;
    std::vector<float> lev;
    std::vector<spgcol> cols;
    float top = SPG_MIN;  // reference level: the loudest of the view (or page)
    long page = 0;        // scroll mode: the frame of column 0
};

spgimg img[NWIN + 1];  // entry NWIN: scroll mode

// Hash of frames lo .. hi - 1 of one channel as the kernel reads them:
// the range clipped to the signal (outside lies the zero level, which the
// image's key holds) and each sample, FNV-1a.
uint64_t colhash(const int16_t* d, long n, int stride, long lo, long hi) {
    lo = std::max(lo, 0L);
    hi = std::min(hi, n);
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    mix(uint64_t(lo));
    mix(uint64_t(hi));
    for (long k = lo; k < hi; ++k) mix(uint16_t(d[k * stride]));
    return h;
}

// Makes m fit the layout and analysis; anything else than before drops
// every column.
void prepare(spgimg& m, int w, int h, const spgpar& p, int stride, int zero) {
    if (m.w == w && m.h == h && m.p == p && m.stride == stride && m.zero == zero) return;
    m.w = w;
    m.h = h;
    m.p = p;
    m.stride = stride;
    m.zero = zero;
    m.lev.assign(size_t(w) * h, SPG_MIN);
    m.cols.assign(size_t(w), spgcol{});
    m.top = SPG_MIN;
}

// The work of one drawing: the window coefficients, the transform's
// buffers and the levels of the last two frames analysed (a zoomed-in view
// blends neighbouring frames, and consecutive columns share them).
struct analyser {
    const int16_t* data;
    long nframes;
    int stride, zero, rows;
    spgpar p;
    std::vector<float> win, work, pw;
    long f[2] = {-1, -1};
    std::vector<float> lv[2];
    int next = 0;

    analyser(const sigrec& r, const spgpar& par, int h)
        : data(r.data.get()), nframes(r.nsamp), stride(sig_nc(r)), zero(r.zero), rows(h), p(par),
          win(size_t(par.nwin)), work(size_t(par.nfft)), pw(size_t(par.nfft / 2 + 1)) {
        spg_wintab(win.data(), p.nwin, p.wtype);
        lv[0].assign(size_t(h), SPG_MIN);
        lv[1].assign(size_t(h), SPG_MIN);
    }
    // Frames a column centred on c0 .. c1 reads.
    uint64_t hash(long c0, long c1) const {
        return colhash(data, nframes, stride, c0 - p.nwin / 2 - 1, c1 - p.nwin / 2 + p.nwin);
    }
    // The levels of frame c; the slot of the other frame kept is not reused.
    const float* levels(long c) {
        for (int i = 0; i < 2; ++i)
            if (f[i] == c) {
                next = i ^ 1;
                return lv[i].data();
            }
        int i = next;
        next ^= 1;
        f[i] = c;
        if (spg_frame(data, nframes, stride, zero, c, p, win.data(), work.data(), pw.data()) == 0)
            spg_rows(pw.data(), p.nfft, rows, lv[i].data());
        else
            std::fill(lv[i].begin(), lv[i].end(), SPG_MIN);
        ++spg_count.transforms;
        return lv[i].data();
    }
    // Column j of m (frame c0, or c0 and c1 blended by a) brought up to
    // date; true when it had to be computed.
    bool column(spgimg& m, int j, long c0, long c1, float a) {
        const uint64_t h = hash(c0, c1);
        spgcol& col = m.cols[size_t(j)];
        if (col.ok && col.c0 == c0 && col.c1 == c1 && col.a == a && col.hash == h) return false;
        float* out = m.lev.data() + size_t(j) * m.h;
        const float* l0 = levels(c0);
        if (c1 == c0 || a == 0) {
            std::copy(l0, l0 + m.h, out);
        } else {
            const float* l1 = levels(c1);
            for (int r = 0; r < m.h; ++r)
                out[r] = l0[r] <= SPG_MIN && l1[r] <= SPG_MIN ? SPG_MIN : (1 - a) * l0[r] + a * l1[r];
        }
        col = {c0, c1, a, h, true};
        return true;
    }
};

float image_top(const spgimg& m, int x0, int n) {
    float t = SPG_MIN;
    for (size_t i = size_t(x0) * m.h; i < size_t(x0 + n) * m.h; ++i) t = std::max(t, m.lev[i]);
    return t;
}

// Columns x0 .. x0 + n - 1 of m at screen columns sx0 + j, bottom row ybot.
void blit(const spgimg& m, int x0, int n, int sx0, int ybot) {
    std::vector<uint8_t> g(size_t(m.h));
    for (int j = x0; j < x0 + n; ++j) {
        const float* l = m.lev.data() + size_t(j) * m.h;
        for (int r = 0; r < m.h; ++r) g[size_t(r)] = uint8_t(spg_grey(l[r], m.top, SPG_RANGE, GREYS));
        g_greys(sx0 + j, ybot, m.h, g.data());
    }
}

// The signal can be analysed: a buffer holding all its frames.
bool readable(const sigrec& r) {
    return r.data && r.nsamp > 0 && size_t(r.nsamp) * sig_nc(r) <= r.datalen;
}

}  // namespace

// The settings of linear prediction, changed by the SET menu's LPC item.
int spg_emph() { return lphfe; }
int spg_wtype() { return lpwnt >= 0 && lpwnt <= 2 ? lpwnt : 1; }

// ---------------------------------------------------------------------------
// Windows

int spg_shows(int i) {
    return i >= 0 && i < NWIN && spg_on[i] && sig[i].nsamp > 0 && sig[i].kind != 1;
}

void spg_toggle() {
    if (sig[aw].nsamp <= 0 || sig[aw].kind == 1) {
        beep();
        return;
    }
    spg_on[aw] = !spg_on[aw];
    showdata();
}

void spg_band() {
    if (!spg_shows(aw)) {
        beep();
        return;
    }
    spg_narrow[aw] = !spg_narrow[aw];
    showdata();
}

// The band of window i: the columns and rows that signal_box draws in.
static void band(int i, int& x0, int& w, int& ybot, int& h) {
    const winrec& v = win[i];
    x0 = v.x1 + 3;
    w = v.x2 - v.x1 - 6;
    ybot = v.y2 - 3;
    h = v.y2 - v.y1 - ln_sp - 5;
}

void spg_draw(int i) {
    if (!spg_shows(i) || !readable(sig[i])) return;
    const sigrec& r = sig[i];
    const winrec& v = win[i];
    int x0, w, ybot, h;
    band(i, x0, w, ybot, h);
    const long span = long(v.vend) - v.vstart;
    if (w < 1 || h < 1 || span < 1) return;
    const spgpar p = spg_param(win_rate(r), spg_narrow[i], h, spg_emph(), spg_wtype());
    spgimg& m = img[i];
    prepare(m, w, h, p, sig_nc(r), r.zero);
    analyser an(r, p, h);
    for (int j = 0; j < w; ++j) {
        long c0, c1;
        float a = 0;
        if (span >= w) {
            c0 = c1 = v.vstart + ((2L * j + 1) * span) / (2L * w);
        } else {
            // Column j's middle lies between frames: blend the two nearest.
            const double u = v.vstart + (j + 0.5) * double(span) / w - 0.5;
            c0 = long(std::floor(u));
            a = float(u - double(c0));
            c1 = a > 0 ? c0 + 1 : c0;
        }
        if (an.column(m, j, c0, c1, a)) ++spg_count.columns[i];
    }
    m.top = image_top(m, 0, w);
    blit(m, 0, w, x0, ybot);
}

void spg_draw_sm(int page, int xoff, int n, int top, int bottom, int full) {
    if (!spg_shows(aw) || !readable(sig[aw])) return;
    const sigrec& r = sig[aw];
    const int w = FB_W, h = bottom - top + 1;
    xoff = std::max(xoff, 0);
    n = std::min(n, w - xoff);
    if (h < 1 || n < 1) return;
    const spgpar p = spg_param(win_rate(r), spg_narrow[aw], h, spg_emph(), spg_wtype());
    spgimg& m = img[NWIN];
    prepare(m, w, h, p, sig_nc(r), r.zero);
    if (m.page != page) {
        // The page moved by d frames: column k now shows what column k - d
        // showed; the columns that came in are computed below.
        const long d = m.page - page;
        std::vector<float> lev(m.lev.size(), SPG_MIN);
        std::vector<spgcol> cols(m.cols.size());
        for (long k = 0; k < w; ++k) {
            const long o = k - d;
            if (o < 0 || o >= w) continue;
            cols[size_t(k)] = m.cols[size_t(o)];
            std::copy_n(m.lev.begin() + o * h, h, lev.begin() + k * h);
        }
        m.lev.swap(lev);
        m.cols.swap(cols);
        m.page = page;
    }
    analyser an(r, p, h);
    for (int k = xoff; k < xoff + n; ++k)
        if (an.column(m, k, long(page) + k, long(page) + k, 0)) ++spg_count.columns[NWIN];
    if (full || m.top <= SPG_MIN) m.top = image_top(m, xoff, n);
    blit(m, xoff, n, 0, bottom);
}

double spg_freq_at(int x, int y) {
    if (!spg_shows(aw)) return -1;
    int x0, w, ybot, h;
    if (scrollmode) {
        x0 = 0;
        w = d_np;
        ybot = d_ytop + d_yrng;
        h = d_yrng + 1;
    } else {
        band(aw, x0, w, ybot, h);
    }
    if (h < 2 || x < x0 || x >= x0 + w || y > ybot || y <= ybot - h) return -1;
    return (ybot - y) * (win_rate(sig[aw]) / 2.0) / (h - 1);
}

float spg_level(int i, int j, int r) {
    if (i < 0 || i > NWIN) return SPG_MIN;
    const spgimg& m = img[i];
    if (j < 0 || j >= m.w || r < 0 || r >= m.h) return SPG_MIN;
    return m.lev[size_t(j) * m.h + r];
}

float spg_top(int i) { return i >= 0 && i <= NWIN ? img[i].top : SPG_MIN; }

void reset_spectrogram() {
    for (int i = 0; i < NWIN; ++i) spg_on[i] = spg_narrow[i] = 0;
    for (spgimg& m : img) m = spgimg{};
    spg_count = spgcounts{};
}
