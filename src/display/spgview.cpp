// Spectrograms of the signal windows; see spgview.h.
//
// A normal window's column j stands for the frames it covers on the screen:
// zoomed out (at least one frame per column) its transform is centred on
// frame vstart + (2j + 1) span / 2W, so the hop is the frames per column and
// a view of any length costs W transforms; zoomed in, the column lies
// between two frames and blends their levels.  In scroll mode column k is
// frame page + k.
//
// Three things are kept per image so that a redraw costs what it changes:
// the levels of each column (dB, as the kernel gives them) with what they
// were computed from, the grey level of every pixel (row-major, as the
// screen holds it) with the reference and range they were mapped under,
// and the samples' stamp (sum_stamp) with the view.  While the stamp, the
// view and the layout stay, a redraw only copies the grey block to the
// screen; after a sample change each column's hash tells whether its frames
// changed.
#include "display/spgview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/formant.h"
#include "analysis/pitch.h"
#include "audio/setup.h"
#include "display/showwave.h"
#include "display/tierband.h"
#include "display/window.h"
#include "platform/workers.h"
#include "signal/report.h"
#include "signal/summary.h"
#include "ui/g_grx.h"

int spg_on[NWIN], spg_narrow[NWIN], spg_fmt[NWIN], spg_pitch[NWIN];
spgcounts spg_count;

// The tracks over a window's spectrogram (below), drawn after its image.
static void spg_track_draw(int i, int x0, int w, int ybot, int h, double top, bool halt);
static void spg_track_sm(int page, int xoff, int n, int bottom, int h, double top);

namespace {

// What one kept column was computed from.
struct spgcol {
    long c0 = 0, c1 = 0;  // the frames whose levels it blends (equal for one frame)
    float a = 0;          // the weight of c1
    uint64_t hash = 0;    // of the samples those frames read (colhash)
    bool ok = false;
};

// Which samples an image was computed from: while all of it stays, the
// samples are those the columns' hashes were taken of.
struct spgsrc {
    const int16_t* data = nullptr;
    size_t len = 0;
    long nsamp = 0;
    uint64_t stamp = 0;
    bool operator==(const spgsrc&) const = default;
};

// One kept image: h rows of w levels (dB, row 0 the top, as the screen
// holds them), for each column its source and loudest level, and the grey
// image of the same layout.  An analysis or layout change empties it.
struct spgimg {
    int w = 0, h = 0;
    spgpar p{};
    double frac = 1;  // the top row's share of half the rate
    int stride = 0, zero = 0;
    std::vector<float> lev;
    std::vector<spgcol> cols;
    std::vector<float> cmax;  // the loudest row of each column
    float top = SPG_MIN;  // reference level: the loudest of the view (or page)
    long page = 0;        // scroll mode: the frame of column 0
    spgsrc src;           // the samples the columns hold
    long vstart = -1, vend = -1;  // normal windows: the view all columns hold
    std::vector<uint8_t> grey;    // h rows of w grey levels
    std::vector<uint8_t> gok;     // per column: grey matches lev under gtop, grange
    float gtop = SPG_MIN;
    double grange = 0;
    int gdark = 0;
};

spgimg img[NWIN + 1];  // entry NWIN: scroll mode

// Hash of frames lo .. hi - 1 of one channel as the kernel reads them:
// the range clipped to the signal (outside lies the zero level, which the
// image's key holds) and each sample, in four interleaved FNV-1a lanes so
// that the multiplications overlap.
// Kept scalar: the baseline's vectors have no 64-bit multiply, and GCC's
// stand-in for one is several times slower than four lanes of the
// processor's own.
#if defined(__GNUC__) && !defined(__clang__)
#define SCALAR_LOOPS __attribute__((optimize("no-tree-vectorize")))
#else
#define SCALAR_LOOPS
#endif
SCALAR_LOOPS uint64_t colhash(const int16_t* d, long n, int stride, long lo,
                                                                long hi) {
    constexpr uint64_t P = 1099511628211ULL;
    lo = std::max(lo, 0L);
    hi = std::min(hi, n);
    uint64_t h[4] = {1469598103934665603ULL, 0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL,
                     0x165667B19E3779F9ULL};
    long k = lo;
    if (stride == 1) {
        // One channel: four samples a word, sixteen a round of the lanes.
        uint64_t h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], w[4];
        for (; k + 16 <= hi; k += 16) {
            std::memcpy(w, d + k, 32);
            h0 = (h0 ^ w[0]) * P;
            h1 = (h1 ^ w[1]) * P;
            h2 = (h2 ^ w[2]) * P;
            h3 = (h3 ^ w[3]) * P;
        }
        h[0] = h0;
        h[1] = h1;
        h[2] = h2;
        h[3] = h3;
    }
    for (; k + 4 <= hi; k += 4)
        for (int l = 0; l < 4; ++l) h[l] = (h[l] ^ uint16_t(d[(k + l) * stride])) * P;
    for (; k < hi; ++k) h[0] = (h[0] ^ uint16_t(d[k * stride])) * P;
    uint64_t r = h[0];
    for (uint64_t v : {h[1], h[2], h[3], uint64_t(lo), uint64_t(hi)}) r = (r ^ v) * P;
    return r;
}

// Makes m fit the layout and analysis; anything else than before drops
// every column.
void prepare(spgimg& m, int w, int h, const spgpar& p, double frac, int stride, int zero) {
    if (m.w == w && m.h == h && m.p == p && m.frac == frac && m.stride == stride && m.zero == zero) return;
    m.w = w;
    m.h = h;
    m.p = p;
    m.frac = frac;
    m.stride = stride;
    m.zero = zero;
    m.lev.assign(size_t(w) * h, SPG_MIN);
    m.cols.assign(size_t(w), spgcol{});
    m.cmax.assign(size_t(w), SPG_MIN);
    m.top = SPG_MIN;
    m.src = spgsrc{};
    m.vstart = m.vend = -1;
    m.grey.assign(size_t(w) * h, 0);
    m.gok.assign(size_t(w), 0);
}

spgsrc source(int row) {
    const sigrec& r = sig[row];
    return {r.data.get(), r.datalen, long(r.nsamp), sum_stamp(row)};
}

// What the columns of one drawing are computed from: the samples, the
// analysis, the window coefficients and the bins of each row.  The workers
// share it and only read it.
struct analyser {
    const int16_t* data;
    long nframes;
    int stride, zero, rows;
    spgpar p;
    bool trust;  // the samples are those the kept hashes were taken of
    std::vector<float> win;
    std::vector<int> first;  // the bins of each row

    analyser(const sigrec& r, const spgpar& par, double frac, int h, bool same)
        : data(r.data.get()), nframes(r.nsamp), stride(sig_nc(r)), zero(r.zero), rows(h), p(par),
          trust(same), win(size_t(par.nwin)), first(size_t(h) + 1) {
        spg_wintab(win.data(), p.nwin, p.wtype);
        spg_rowbins(p.nfft, rows, frac, first.data());
    }
    // Frames a column centred on c0 .. c1 reads.
    uint64_t hash(long c0, long c1) const {
        return colhash(data, nframes, stride, c0 - p.nwin / 2 - 1, c1 - p.nwin / 2 + p.nwin);
    }
};

// One worker's own buffers: the transform's, a mean's sums, one column's
// levels and the levels of the last two frames it analysed (a zoomed-in
// view blends neighbouring frames, and consecutive columns share them).
struct scratch {
    std::vector<float> work, pw;
    std::vector<double> acc;
    long f[2] = {-1, -1};
    std::vector<float> lv[2];
    std::vector<float> col_buf;  // one column's levels, bottom row first
    int next = 0;
    long transforms = 0;  // frames analysed, added to spg_count after the work

    explicit scratch(const analyser& an)
        : work(size_t(an.p.nfft)), pw(size_t(an.p.nfft / 2 + 1)), acc(size_t(an.p.nfft / 2 + 1)),
          lv{std::vector<float>(size_t(an.rows), SPG_MIN), std::vector<float>(size_t(an.rows), SPG_MIN)},
          col_buf(size_t(an.rows), SPG_MIN) {}

    // The levels of frame c; the slot of the other frame kept is not reused.
    const float* levels(const analyser& an, long c) {
        for (int i = 0; i < 2; ++i)
            if (f[i] == c) {
                next = i ^ 1;
                return lv[i].data();
            }
        int i = next;
        next ^= 1;
        f[i] = c;
        if (spg_frame(an.data, an.nframes, an.stride, an.zero, c, an.p, an.win.data(), work.data(), pw.data()) == 0)
            spg_rowmax(pw.data(), an.first.data(), an.rows, lv[i].data());
        else
            std::fill(lv[i].begin(), lv[i].end(), SPG_MIN);
        ++transforms;
        return lv[i].data();
    }
};

// Whether kept column col is one of frames c0 .. c1 blended by a.
bool of_frames(const spgcol& col, long c0, long c1, float a) {
    return col.ok && col.c0 == c0 && col.c1 == c1 && col.a == a;
}

// Whether column j of m, of frames c0 .. c1 blended by a, holds without
// reading a sample.
bool kept(const spgimg& m, const analyser& an, int j, long c0, long c1, float a) {
    return an.trust && of_frames(m.cols[size_t(j)], c0, c1, a);
}

// Column j of m (frame c0, or c0 and c1 blended by a) brought up to date
// with the buffers of s; true when it had to be computed.  While the
// samples are trusted a column of the same frames holds without reading
// them.  Writes only column j of m, so workers may do different columns
// at once.
bool column(const analyser& an, scratch& s, spgimg& m, int j, long c0, long c1, float a) {
    spgcol& col = m.cols[size_t(j)];
    const bool same = of_frames(col, c0, c1, a);
    if (same && an.trust) return false;
    const uint64_t h = an.hash(c0, c1);
    if (same && col.hash == h) return false;
    float* out = s.col_buf.data();
    if (a < 0) {
        // The mean power of the frames centred on c0, c0 + hop, ..., c1.
        const long hop = spg_hop(an.p), count = (c1 - c0) / hop + 1;
        if (spg_mean(an.data, an.nframes, an.stride, an.zero, c0, count, hop, an.p, an.win.data(), s.work.data(),
                     s.acc.data(), s.pw.data()) == 0)
            spg_rowmax(s.pw.data(), an.first.data(), an.rows, out);
        else
            std::fill(out, out + an.rows, SPG_MIN);
        s.transforms += count;
        s.f[0] = s.f[1] = -1;
    } else if (const float* l0 = s.levels(an, c0); c1 == c0 || a == 0) {
        std::copy(l0, l0 + m.h, out);
    } else {
        const float* l1 = s.levels(an, c1);  // l0's slot is kept
        for (int r = 0; r < m.h; ++r)
            out[r] = l0[r] <= SPG_MIN && l1[r] <= SPG_MIN ? SPG_MIN : (1 - a) * l0[r] + a * l1[r];
    }
    // Into the image, bottom row last, and the column's loudest.
    float mx = SPG_MIN;
    float* dst = m.lev.data() + size_t(m.h - 1) * m.w + j;
    for (int r = 0; r < m.h; ++r, dst -= m.w) {
        *dst = out[r];
        mx = mx > out[r] ? mx : out[r];
    }
    m.cmax[size_t(j)] = mx;
    col = {c0, c1, a, h, true};
    m.gok[size_t(j)] = 0;
    return true;
}

// The samples a batch of columns reads before it is handed to the
// workers: enough for a few milliseconds of one worker, so that the
// handing over costs little beside it and the redraw still looks for Esc
// often (a batch also holds at least eight columns per worker).
constexpr long SPG_BATCH = 1L << 22;

// What computing column j of frames c0 .. c1 (blended by a) costs, in
// samples read.
long column_cost(const spgpar& p, long c0, long c1, float a) {
    const long frames = a < 0 ? (c1 - c0) / spg_hop(p) + 1 : 2;
    return frames * p.nwin + p.nfft;
}

// Columns j0 .. j1 - 1 of m brought up to date on the workers, column j of
// the frames frames(j, c0, c1, a) gives, with one scratch of sc per
// worker; done[j] says whether column j was computed.  Each column is
// computed whole by one worker from the samples alone, so the image is the
// same whatever the number of workers.  The columns go out in consecutive
// runs, eight per worker: small enough that a worker woken late or slowed
// by others leaves little for the rest at the end, long enough that
// neighbours that blend the same frames mostly share them.
template <class F>
void compute(const analyser& an, std::vector<scratch>& sc, spgimg& m, int j0, int j1, const F& frames,
             uint8_t* done) {
    struct job {
        const analyser& an;
        std::vector<scratch>& sc;
        spgimg& m;
        int j0;
        const F& frames;
        uint8_t* done;
    } jb{an, sc, m, j0, frames, done};
    const long n = j1 - j0, runs = 8L * long(sc.size());
    workers_run(n, std::max(1L, (n + runs - 1) / runs), [](void* ctx, long lo, long hi, int w) {
        job& b = *static_cast<job*>(ctx);
        for (long k = lo; k < hi; ++k) {
            const int j = b.j0 + int(k);
            long c0, c1;
            float a;
            b.frames(j, c0, c1, a);
            b.done[j] = column(b.an, b.sc[size_t(w)], b.m, j, c0, c1, a) ? 1 : 0;
        }
    }, &jb);
    for (scratch& s : sc) {
        spg_count.transforms += s.transforms;
        s.transforms = 0;
    }
}

// One scratch for each worker a drawing may use.
std::vector<scratch> scratches(const analyser& an) {
    std::vector<scratch> sc;
    sc.reserve(size_t(workers_count()));
    for (int k = 0; k < workers_count(); ++k) sc.emplace_back(an);
    return sc;
}

float image_top(const spgimg& m, int x0, int n) {
    float t = SPG_MIN;
    for (int j = x0; j < x0 + n; ++j) t = std::max(t, m.cmax[size_t(j)]);
    return t;
}

// The grey levels of columns x0 .. x0 + n - 1 brought up to m's reference
// level: all of them when the reference changed or one was recomputed (a
// row at a time, which the compiler packs), else nothing.
void regrey(spgimg& m, int x0, int n) {
    const double range = spg_range();
    const int dark = spgdark ? 1 : 0;
    if (m.gtop != m.top || m.grange != range || m.gdark != dark) {
        m.gtop = m.top;
        m.grange = range;
        m.gdark = dark;
        std::fill(m.gok.begin(), m.gok.end(), 0);
    }
    if (std::all_of(m.gok.begin() + x0, m.gok.begin() + x0 + n, [](uint8_t k) { return k != 0; })) return;
    for (int y = 0; y < m.h; ++y) {
        const size_t o = size_t(y) * m.w + x0;
        uint8_t* g = m.grey.data() + o;
        spg_greys(m.lev.data() + o, n, m.gtop, m.grange, GREYS, g);
        if (dark)
            for (int j = 0; j < n; ++j) g[j] = uint8_t(GREYS - 1 - g[j]);
    }
    std::fill(m.gok.begin() + x0, m.gok.begin() + x0 + n, 1);
}

// Columns x0 .. x0 + n - 1 of m at screen columns sx0 + j, bottom row ybot.
void blit(spgimg& m, int x0, int n, int sx0, int ybot) {
    regrey(m, x0, n);
    g_greyblock(sx0 + x0, ybot - m.h + 1, n, m.h, m.grey.data() + x0, m.w);
}

#ifndef NDEBUG
// Builds without NDEBUG check that trusted columns still match their
// samples, and name the window when a sample change missed its sum_touch.
void verify(spgimg& m, const analyser& an, int first, int n, const char* what) {
    if (!an.trust) return;
    for (int j = first; j < first + n; ++j) {
        spgcol& c = m.cols[size_t(j)];
        if (c.ok && c.hash != an.hash(c.c0, c.c1)) {
            std::fprintf(stderr, "tamro: the spectrogram of %s was out of date "
                                 "(a sample change did not call sum_touch)\n", what);
            c.ok = false;
        }
    }
}
#endif

// The signal can be analysed: a buffer holding all its frames.
bool readable(const sigrec& r) {
    return r.data && r.nsamp > 0 && size_t(r.nsamp) * sig_nc(r) <= r.datalen;
}

// Frequency ticks at the band's left edge (columns x0 ...), bottom row
// ybot, h rows from 0 Hz to top Hz: a short line at every step of whole
// kHz (1, 2, 5, 10, ... kHz, the least that leaves room for a label between
// two ticks) and its figure beside it, the highest with its unit.
void ticks(int x0, int ybot, int h, double top) {
    if (h < 2 || !(top > 0)) return;
    const double per_khz = (h - 1) * 1000.0 / top;  // rows per kHz
    int step = 1;
    for (int s : {1, 2, 5, 10, 20, 50, 100, 200, 500}) {
        step = s;
        if (per_khz * s >= ch_ht + 2) break;
    }
    const int last = int(top / 1000.0 / step) * step;
    g_settextclr(blfgc, blbgc);
    for (int k = step; k <= last; k += step) {
        const int y = ybot - int(std::lround(k * per_khz));
        if (y < ybot - h + 1) break;
        g_line(x0, y, x0 + 3, y, blfgc);
        char t[16];
        std::snprintf(t, sizeof t, k + step > last ? "%d kHz" : "%d", k);
        const int ty = std::max(y + 5, ybot - h + 1 + 12);  // the figure stays inside the band
        g_text(x0 + 5, ty, t);
    }
}

}  // namespace

// The settings of linear prediction, changed by the SET menu's LPC item.
int spg_emph() { return lphfe; }
int spg_wtype() { return lpwnt >= 0 && lpwnt <= 2 ? lpwnt : 1; }

// The settings of the SET menu's Spectrogram item.
double spg_frac(int rate) {
    if (rate <= 0) rate = 10000;
    return spgtop > 0 && 2.0 * spgtop < rate ? 2.0 * spgtop / rate : 1.0;
}
double spg_range() { return spgrange >= 10 && spgrange <= 150 ? spgrange : SPG_RANGE; }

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

// The band of window i: the columns and rows that signal_box draws in,
// above the tier band when the window shows one.
static void band(int i, int& x0, int& w, int& ybot, int& h) {
    const winrec& v = win[i];
    const int tiers = band_height(i);
    x0 = v.x1 + 3;
    w = v.x2 - v.x1 - 6;
    ybot = v.y2 - 3 - tiers;
    h = v.y2 - v.y1 - ln_sp - 5 - tiers;
}

void spg_draw(int i) {
    if (!spg_shows(i) || !readable(sig[i])) return;
    const sigrec& r = sig[i];
    const winrec& v = win[i];
    int x0, w, ybot, h;
    band(i, x0, w, ybot, h);
    const long span = long(v.vend) - v.vstart;
    if (w < 1 || h < 1 || span < 1) return;
    const double frac = spg_frac(win_rate(r));
    const spgpar p = spg_param(win_rate(r), spg_narrow[i], h, spg_emph(), spg_wtype(), frac);
    const long hop = spg_hop(p);
    spgimg& m = img[i];
    prepare(m, w, h, p, frac, sig_nc(r), r.zero);
    const spgsrc src = source(i);
    const bool same = m.src == src;
#ifdef NDEBUG
    const bool whole = same && m.vstart == v.vstart && m.vend == v.vend;
#else
    const bool whole = false;  // every column is looked at, and checked
#endif
    bool stopped = false;
    if (!whole) {
        analyser an(r, p, frac, h, same);
#ifndef NDEBUG
        verify(m, an, 0, w, "a window");
#endif
        // The frames column j stands for: c0 .. c1 blended by a (a < 0:
        // the mean of the frames on the grid between them).
        auto frames = [&](int j, long& c0, long& c1, float& a) {
            a = 0;
            if (span >= long(w) * hop) {
                // At least a hop of frames per column: the mean of the frames
                // on the signal's grid of hops whose centres lie in the
                // column's frames vstart + j span / w ... (before) vstart +
                // (j + 1) span / w.  The grid is the signal's, so a pan keeps
                // the columns whose frames it does not change.
                const long a0 = v.vstart + (long(j) * span) / w, a1 = v.vstart + (long(j + 1) * span) / w;
                c0 = (a0 + hop - 1) / hop * hop;
                c1 = (a1 + hop - 1) / hop * hop - hop;
                a = -1;
            } else if (span >= w) {
                c0 = c1 = v.vstart + ((2L * j + 1) * span) / (2L * w);
            } else {
                // Column j's middle lies between frames: blend the two nearest.
                const double u = v.vstart + (j + 0.5) * double(span) / w - 0.5;
                c0 = long(std::floor(u));
                a = float(u - double(c0));
                c1 = a > 0 ? c0 + 1 : c0;
            }
        };
        // In batches of about SPG_BATCH samples read, computed on the
        // workers; after each batch the redraw looks once per column
        // computed, in order, at how far it has got.  Esc leaves the rest
        // for the next redraw; the columns the batch computed are kept.
        std::vector<scratch> sc = scratches(an);
        std::vector<uint8_t> done(size_t(w), 0);
        long computed = 0;
        int j = 0;
        while (j < w && !stopped) {
            // At least eight columns to compute per worker, so that
            // expensive columns (a long view) still share out evenly.
            int e = j;
            const long least = 8L * long(sc.size());
            for (long cost = 0, need = 0; e < w && (cost < SPG_BATCH || need < least); ++e) {
                long c0, c1;
                float a;
                frames(e, c0, c1, a);
                if (!kept(m, an, e, c0, c1, a)) {
                    cost += column_cost(p, c0, c1, a);
                    ++need;
                }
            }
            compute(an, sc, m, j, e, frames, done.data());
            for (; j < e; ++j)
                if (done[size_t(j)]) {
                    ++computed;
                    // A long view shows how far its columns have got.
                    if (!stopped) stopped = progress("SPECTROGRAM", double(j + 1) / w);
                }
        }
        // Stopped: a column left over from other frames is no column of this
        // view, so it is drawn empty and computed at the next redraw.
        for (; j < w; ++j) {
            long c0, c1;
            float a;
            frames(j, c0, c1, a);
            spgcol& col = m.cols[size_t(j)];
            if (of_frames(col, c0, c1, a)) continue;
            col.ok = false;
            for (int y = 0; y < m.h; ++y) m.lev[size_t(y) * m.w + j] = SPG_MIN;
            m.cmax[size_t(j)] = SPG_MIN;
            m.gok[size_t(j)] = 0;
        }
        spg_count.columns[i] += computed;
        // The kept columns are of these samples (a column of other frames is
        // empty now), but only a whole view is this view: after a stop the
        // next redraw goes through the columns again.
        m.src = src;
        m.vstart = stopped ? -1 : v.vstart;
        m.vend = stopped ? -1 : v.vend;
        if (computed) m.top = image_top(m, 0, w);
    }
    blit(m, 0, w, x0, ybot);
    ticks(x0, ybot, h, frac * win_rate(r) / 2.0);
    // The line ends (a stop is told, and waits for its key) once what was
    // computed is on the screen.  After a stop the tracks compute nothing
    // either; only their columns of other centres are dropped.
    if (!stopped) progress_done();
    if (spg_fmt[i] || spg_pitch[i]) spg_track_draw(i, x0, w, ybot, h, frac * win_rate(r) / 2.0, stopped);
    if (stopped) progress_done();
}

void spg_draw_sm(int page, int xoff, int n, int top, int bottom, int full) {
    if (!spg_shows(aw) || !readable(sig[aw])) return;
    const sigrec& r = sig[aw];
    const int w = FB_W, h = bottom - top + 1;
    xoff = std::max(xoff, 0);
    n = std::min(n, w - xoff);
    if (h < 1 || n < 1) return;
    const double frac = spg_frac(win_rate(r));
    const spgpar p = spg_param(win_rate(r), spg_narrow[aw], h, spg_emph(), spg_wtype(), frac);
    spgimg& m = img[NWIN];
    prepare(m, w, h, p, frac, sig_nc(r), r.zero);
    if (m.page != page) {
        // The page moved by d frames: column k now shows what column k - d
        // showed; the columns that came in are computed below.
        const long d = m.page - page;
        std::vector<float> lev(m.lev.size(), SPG_MIN);
        std::vector<spgcol> cols(m.cols.size());
        std::vector<uint8_t> grey(m.grey.size(), 0), gok(m.gok.size(), 0);
        std::vector<float> cmax(m.cmax.size(), SPG_MIN);
        for (long k = 0; k < w; ++k) {
            const long o = k - d;
            if (o < 0 || o >= w) continue;
            cols[size_t(k)] = m.cols[size_t(o)];
            gok[size_t(k)] = m.gok[size_t(o)];
            cmax[size_t(k)] = m.cmax[size_t(o)];
        }
        // The rows of levels and greys move as a whole.
        const long lo = std::max(0L, d), hi = std::min(long(w), w + d);
        for (int y = 0; y < h && lo < hi; ++y) {
            std::copy(m.lev.begin() + y * w + (lo - d), m.lev.begin() + y * w + (hi - d), lev.begin() + y * w + lo);
            std::copy(m.grey.begin() + y * w + (lo - d), m.grey.begin() + y * w + (hi - d),
                      grey.begin() + y * w + lo);
        }
        m.lev.swap(lev);
        m.cols.swap(cols);
        m.grey.swap(grey);
        m.gok.swap(gok);
        m.cmax.swap(cmax);
        m.page = page;
    }
    const spgsrc src = source(aw);
    analyser an(r, p, frac, h, m.src == src);
#ifndef NDEBUG
    verify(m, an, xoff, n, "scroll mode");
#endif
    // One frame per column: a page is a few hundred transforms, one batch.
    std::vector<scratch> sc = scratches(an);
    std::vector<uint8_t> done(size_t(w), 0);
    compute(an, sc, m, xoff, xoff + n, [&](int k, long& c0, long& c1, float& a) {
        c0 = c1 = long(page) + k;
        a = 0;
    }, done.data());
    spg_count.columns[NWIN] += std::count(done.begin() + xoff, done.begin() + xoff + n, uint8_t(1));
    // Columns outside the strip may hold other samples now: only a full
    // page makes the image's samples those of the stamp.
    if (full) m.src = src;
    else if (!(m.src == src)) m.src = spgsrc{};
    if (full || m.top <= SPG_MIN) m.top = image_top(m, xoff, n);
    blit(m, xoff, n, 0, bottom);
    if (spg_fmt[aw] || spg_pitch[aw]) spg_track_sm(page, xoff, n, bottom, h, frac * win_rate(r) / 2.0);
}

// ---------------------------------------------------------------------------
// Tracks over the spectrogram: formants (F1-F4 as points per column, from
// the roots of the predictor polynomial of a 25 ms frame at the column's
// centre) and pitch (a line; each column's F0 from a short track around
// its centre).  Like the image, each track column is kept with its centre
// frame and a hash of the samples it read, so only columns whose frames or
// samples changed are computed again.

namespace {

constexpr int FMT_COLOUR = 12;    // light red points
constexpr int PITCH_COLOUR = 10;  // light green line and scale
constexpr int NFMT = 4;

struct trkcol {
    long c = -1;
    uint64_t hash = 0;
    bool ok = false;
    float v[NFMT] = {0, 0, 0, 0};  // formants in Hz (0: none), or v[0] the F0 (0: unvoiced)
};

// The settings a kept track was computed under; any change drops it.
struct trkkey {
    int w = 0, rate = 0, stride = 0, zero = 0, order = 0, emph = 0, wtype = 0;
    double floor = 0, ceiling = 0;
    bool operator==(const trkkey&) const = default;
};

struct trkimg {
    trkkey key;
    std::vector<trkcol> cols;
    spgsrc src;
    long vstart = -1, vend = -1, page = 0;
};

trkimg fimg[NWIN + 1], pimg[NWIN + 1];  // entry NWIN: scroll mode

void trk_prepare(trkimg& t, const trkkey& k) {
    if (t.key == k) return;
    t = trkimg{};
    t.key = k;
    t.cols.assign(size_t(k.w), trkcol{});
}

// The frames a column centred on c reads: a 25 ms frame for formants, a
// pitch frame on each side for pitch, clipped to the signal.
void trk_frames(const trkkey& k, bool pitch, long n, long c, long& lo, long& hi) {
    const long half = pitch ? pitch_frame_length(k.rate, k.floor) : std::lround(0.025 * k.rate) / 2;
    if (half > n) {
        // A pitch frame longer than the whole signal: no column has a pitch,
        // and none reads a sample.
        lo = hi = std::clamp(c, 0L, n);
        return;
    }
    lo = std::max(0L, c - half);
    hi = std::min(n, c + half + 1);
}

// Column j of t, centred on frame c, brought up to date; true when computed.
bool trk_column(trkimg& t, bool pitch, const sigrec& r, bool trust, int j, long c) {
    trkcol& col = t.cols[size_t(j)];
    const bool same = col.ok && col.c == c;
    if (same && trust) return false;
    long lo, hi;
    trk_frames(t.key, pitch, r.nsamp, c, lo, hi);
    const int16_t* d = r.data.get();
    const uint64_t h = colhash(d, r.nsamp, t.key.stride, lo, hi);
    if (same && col.hash == h) return false;
    trkcol out;
    out.c = c;
    out.hash = h;
    out.ok = true;
    if (hi - lo > 2 * t.key.order) {
        if (!pitch) {
            formant_opts o;
            o.order = t.key.order;
            o.emph = t.key.emph;
            o.wtype = t.key.wtype;
            o.method = formant_method;
            const std::vector<formant> f =
                frame_formants(d + lo * t.key.stride, hi - lo, t.key.stride, t.key.zero, double(t.key.rate), o);
            for (size_t i = 0; i < f.size() && i < size_t(NFMT); ++i) out.v[i] = float(f[i].freq);
            ++spg_count.fpoints;
        } else {
            pitch_opts o;
            o.floor = t.key.floor;
            o.ceiling = t.key.ceiling;
            const std::vector<pitch_point> tr =
                pitch_track(d + lo * t.key.stride, hi - lo, t.key.stride, t.key.zero, double(t.key.rate), o);
            // The point nearest to the column's centre.
            const double tc = double(c - lo) / t.key.rate;
            double best = 1e30;
            for (const pitch_point& q : tr)
                if (std::fabs(q.t - tc) < best) {
                    best = std::fabs(q.t - tc);
                    out.v[0] = float(q.f0);
                }
            ++spg_count.ppoints;
        }
    }
    col = out;
    return true;
}

trkkey trk_key(const sigrec& r, int w) {
    trkkey k;
    k.w = w;
    k.rate = win_rate(r);
    k.stride = sig_nc(r);
    k.zero = r.zero;
    k.order = lpnco > 0 ? lpnco : k.rate / 1000 + 2;
    k.emph = lphfe;
    k.wtype = spg_wtype();
    k.floor = ptflo;
    k.ceiling = ptcei;
    return k;
}

// The row (pixels up from the bottom) of F0 f on the pitch scale, floor at
// the bottom and ceiling at the top of h rows.
int pitch_row(const trkkey& k, double f, int h) {
    return int(std::lround((f - k.floor) / (k.ceiling - k.floor) * (h - 1)));
}

// The inks of the tracks.  With colours: light red points and a light
// green line, which stand out on the greys.  The two-colour and monochrome
// schemes draw the picture as a dither of the window's background and the
// waveform's ink, where any other colour shows as one of those two (light
// red and light green are black with two colours) or faintly: there the
// tracks are the scheme's foreground (wavcol) with an edge of its
// background (wnbgc) above and below, so that they show on the light and
// the dark parts of the picture alike.
struct trk_inks {
    int fmt, pitch;
    int edge;  // -1: none
};
trk_inks track_inks() {
    if (g_colour_scheme()) return {FMT_COLOUR, PITCH_COLOUR, -1};
    return {wavcol, wavcol, wnbgc};
}

// Draws columns x0 .. x0 + n - 1 of the tracks at screen columns sx0 + j,
// bottom row ybot, h rows, the spectrogram's scale up to top Hz: the edges
// of every figure first, then the figures, so no edge covers a figure.
void trk_paint(int i, int x0, int n, int sx0, int ybot, int h, double top) {
    const trkimg& f = fimg[i];
    const trkimg& p = pimg[i];
    const bool fm = i < NWIN ? spg_fmt[i] : spg_fmt[aw], pt = i < NWIN ? spg_pitch[i] : spg_pitch[aw];
    const trk_inks ink = track_inks();
    const int ytop = ybot - h + 1;
    // Calls seg(xa, ya, xb, yb, colour) for each figure of the columns.
    auto figures = [&](auto&& seg) {
        for (int j = x0; j < x0 + n; ++j) {
            if (fm && size_t(j) < f.cols.size() && f.cols[size_t(j)].ok)
                for (float v : f.cols[size_t(j)].v) {
                    if (!(v > 0) || v >= top) continue;
                    const int y = ybot - int(std::lround(v / top * (h - 1)));
                    seg(sx0 + j, std::max(y - 1, ytop), sx0 + j, y, ink.fmt);
                }
            if (pt && size_t(j) < p.cols.size() && p.cols[size_t(j)].ok && p.cols[size_t(j)].v[0] > 0) {
                const int y = ybot - std::clamp(pitch_row(p.key, p.cols[size_t(j)].v[0], h), 0, h - 1);
                // Joined to the column before when that one is voiced too.
                const trkcol* prev = j > 0 ? &p.cols[size_t(j - 1)] : nullptr;
                if (prev && prev->ok && prev->v[0] > 0) {
                    const int y0 = ybot - std::clamp(pitch_row(p.key, prev->v[0], h), 0, h - 1);
                    seg(sx0 + j - 1, y0, sx0 + j, y, ink.pitch);
                } else {
                    seg(sx0 + j, y, sx0 + j, y, ink.pitch);
                }
            }
        }
    };
    if (ink.edge >= 0)
        figures([&](int xa, int ya, int xb, int yb, int) {
            for (int d : {-1, 1})
                g_line(xa, std::clamp(ya + d, ytop, ybot), xb, std::clamp(yb + d, ytop, ybot), ink.edge);
        });
    figures([](int xa, int ya, int xb, int yb, int c) {
        g_line(xa, ya, xb, yb, c);
        ++spg_count.drawn;
    });
}

// The brightness (0 .. 255) of palette entry i as the scheme shows it.
int luma(int i) {
    const uint32_t c = g_rgb(i);
    return int((299 * (c >> 16 & 255) + 587 * (c >> 8 & 255) + 114 * (c & 255)) / 1000);
}

// The background of the pitch scale's figures, which are in the contour's
// ink: without colours the contour's edge (its opposite); with colours the
// title band's where the ink stands out on it (light green on blue), else
// black or white, whichever is further from it.
int scale_paper() {
    if (!g_colour_scheme()) return track_inks().edge;  // the contour's edge: its opposite
    constexpr int stands_out = 100;
    const int ink = luma(PITCH_COLOUR);
    if (std::abs(ink - luma(blbgc)) >= stands_out) return blbgc;
    return ink >= 128 ? 0 : 15;
}

// The pitch scale at the band's right edge (the last column x1): a tick at
// every step of 50, 100, 200 ... Hz between floor and ceiling and its
// figure to the left of it, the highest with its unit.
void pitch_scale(const trkkey& k, int x1, int ybot, int h) {
    if (h < 2 || !(k.ceiling > k.floor)) return;
    const double per_hz = (h - 1) / (k.ceiling - k.floor);
    int step = 50;
    for (int s : {50, 100, 200, 500, 1000, 2000}) {
        step = s;
        if (per_hz * s >= ch_ht + 2) break;
    }
    const int ink = track_inks().pitch;
    g_settextclr(ink, scale_paper());
    const int first = int(std::ceil(k.floor / step)) * step, last = int(k.ceiling / step) * step;
    for (int f = first; f <= last; f += step) {
        const int y = ybot - pitch_row(k, f, h);
        g_line(x1 - 3, y, x1, y, ink);
        char t[16];
        std::snprintf(t, sizeof t, f + step > last ? "%d Hz" : "%d", f);
        const int ty = std::clamp(y + 5, ybot - h + 1 + 12, ybot);
        g_text(x1 - 4 - int(std::strlen(t)) * ch_wd, ty, t);
    }
}

// Brings window i's tracks (NWIN: scroll mode's) up to date for columns
// x0 .. x0 + n - 1 of w, column j centred on centre(j).  view: the normal
// window's view (vstart, vend), or -1 for scroll mode, where a kept track
// holds for its whole page only while the samples hold.  halt: the draw was
// stopped already; nothing is computed.
template <class F>
void trk_update(int i, const sigrec& r, int row, int w, int x0, int n, long vstart, long vend, F centre,
                bool halt = false) {
    const bool want[2] = {bool(i < NWIN ? spg_fmt[i] : spg_fmt[aw]), bool(i < NWIN ? spg_pitch[i] : spg_pitch[aw])};
    bool stopped = halt;  // halt: the work was stopped before
    for (int which = 0; which < 2; ++which) {
        if (!want[which]) continue;
        trkimg& t = which ? pimg[i] : fimg[i];
        trk_prepare(t, trk_key(r, w));
        const spgsrc src = source(row);
        const bool trust = t.src == src;
#ifdef NDEBUG
        if (trust && vstart >= 0 && t.vstart == vstart && t.vend == vend) continue;
#endif
        // Long work shows its progress; Esc leaves the rest of the columns
        // (of this track and the next) for the next redraw, and a column
        // kept for another centre is dropped, so it is not drawn in the
        // wrong place.
        int j = x0;
        for (; j < x0 + n && !stopped; ++j)
            if (trk_column(t, which == 1, r, trust, j, centre(j)))
                stopped = progress("TRACKS", (which + double(j - x0 + 1) / n) / 2);
        for (; j < x0 + n; ++j)
            if (t.cols[size_t(j)].c != centre(j)) t.cols[size_t(j)].ok = false;
        t.src = stopped ? spgsrc{} : src;
        t.vstart = stopped ? -1 : vstart;
        t.vend = stopped ? -1 : vend;
    }
}

}  // namespace

static void spg_track_draw(int i, int x0, int w, int ybot, int h, double top, bool halt) {
    const sigrec& r = sig[i];
    const winrec& v = win[i];
    const long span = long(v.vend) - v.vstart;
    trk_update(i, r, i, w, 0, w, v.vstart, v.vend, [&](int j) {
        return span >= w ? v.vstart + ((2L * j + 1) * span) / (2L * w)
                         : long(std::floor(v.vstart + (j + 0.5) * double(span) / w));
    }, halt);
    trk_paint(i, 0, w, x0, ybot, h, top);
    if (spg_pitch[i]) pitch_scale(pimg[i].key, x0 + w - 1, ybot, h);
    progress_done();  // after the columns computed are drawn
}

static void spg_track_sm(int page, int xoff, int n, int bottom, int h, double top) {
    const sigrec& r = sig[aw];
    const int w = FB_W;
    for (trkimg* t : {&fimg[NWIN], &pimg[NWIN]}) {
        trk_prepare(*t, trk_key(r, w));
        if (t->page == page) continue;
        // The page moved: the kept columns move with it, as the image does.
        const long d = t->page - page;
        std::vector<trkcol> cols(static_cast<size_t>(w));
        for (long k = 0; k < w; ++k)
            if (k - d >= 0 && k - d < w) cols[size_t(k)] = t->cols[size_t(k - d)];
        t->cols.swap(cols);
        t->page = page;
    }
    // Only the strip is drawn, so only its columns are made sure of: the
    // kept samples stay unproven for the rest.
    const spgsrc keep[2] = {fimg[NWIN].src, pimg[NWIN].src};
    trk_update(NWIN, r, aw, w, xoff, n, -1, -1, [&](int k) { return long(page) + k; });
    if (!(xoff == 0 && n == w)) {
        if (!(keep[0] == fimg[NWIN].src)) fimg[NWIN].src = spgsrc{};
        if (!(keep[1] == pimg[NWIN].src)) pimg[NWIN].src = spgsrc{};
    }
    // The line of the strip's first column joins the column before it.
    trk_paint(NWIN, xoff, n, 0, bottom, h, top);
    progress_done();
}

void spg_ftoggle() {
    if (!spg_shows(aw)) {
        beep();
        return;
    }
    spg_fmt[aw] = !spg_fmt[aw];
    showdata();
}

void spg_ptoggle() {
    if (!spg_shows(aw)) {
        beep();
        return;
    }
    spg_pitch[aw] = !spg_pitch[aw];
    showdata();
}

float spg_formant(int i, int j, int k) {
    if (i < 0 || i > NWIN || k < 0 || k >= NFMT || j < 0 || size_t(j) >= fimg[i].cols.size()) return -1;
    const trkcol& c = fimg[i].cols[size_t(j)];
    return c.ok ? c.v[k] : -1;
}

float spg_f0(int i, int j) {
    if (i < 0 || i > NWIN || j < 0 || size_t(j) >= pimg[i].cols.size()) return -1;
    const trkcol& c = pimg[i].cols[size_t(j)];
    return c.ok ? c.v[0] : -1;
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
    const int rate = win_rate(sig[aw]);
    return (ybot - y) * (spg_frac(rate) * rate / 2.0) / (h - 1);
}

float spg_level(int i, int j, int r) {
    if (i < 0 || i > NWIN) return SPG_MIN;
    const spgimg& m = img[i];
    if (j < 0 || j >= m.w || r < 0 || r >= m.h) return SPG_MIN;
    return m.lev[size_t(m.h - 1 - r) * m.w + j];
}

float spg_top(int i) { return i >= 0 && i <= NWIN ? img[i].top : SPG_MIN; }

void reset_spectrogram() {
    for (int i = 0; i < NWIN; ++i) spg_on[i] = spg_narrow[i] = spg_fmt[i] = spg_pitch[i] = 0;
    for (spgimg& m : img) m = spgimg{};
    for (trkimg& t : fimg) t = trkimg{};
    for (trkimg& t : pimg) t = trkimg{};
    spg_count = spgcounts{};
}
