// Min/max summaries of the signal entries; see summary.h.
#include "signal/summary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/cpu.h"
#include "signal/edit.h"

namespace {

// What a summary was built from: a summary is current only while all of it
// still describes the entry, and no sum_touch came since.
struct sumslot {
    bool ok = false;
    const int16_t* data = nullptr;
    std::size_t len = 0;
    long nsamp = 0;
    int nc = 0;
    std::vector<sumchan> ch;
};
sumslot slots[NWIN];
// The stamp of each entry's samples: a new number at every sum_touch, never
// one given before (so a reset or an exchange cannot make an old one valid).
uint64_t stamps[NWIN];
uint64_t next_stamp = 1;

// Signals shorter than this are drawn from their samples: a scan of them
// costs no more than the partial blocks of a table query.
constexpr long MIN_FRAMES = 4 * SUM_B2;

// Least and greatest of p[0], p[s], ..., p[(m - 1) s], folded into lo, hi.
// The loops keep 16-bit accumulators and no early exit, so that they become
// packed min/max instructions.
template <int S>
inline void scan(const int16_t* p, long m, int stride, int& lo, int& hi) {
    const long s = S ? S : stride;
    int16_t a = int16_t(lo), b = int16_t(hi);
    for (long k = 0; k < m; ++k) {
        const int16_t v = p[k * s];
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    lo = a;
    hi = b;
}

inline void scanp(const int16_t* p, long m, int stride, int& lo, int& hi) {
    if (stride == 1) scan<1>(p, m, 1, lo, hi);
    else scan<0>(p, m, stride, lo, hi);
}

// The same over table entries l[i0 .. i1 - 1] and h[i0 .. i1 - 1].
inline void fold(const std::vector<int16_t>& l, const std::vector<int16_t>& h, long i0, long i1,
                 int& lo, int& hi) {
    const int16_t* pl = l.data();
    const int16_t* ph = h.data();
    int16_t a = int16_t(lo), b = int16_t(hi);
    for (long i = i0; i < i1; ++i) {
        a = pl[i] < a ? pl[i] : a;
        b = ph[i] > b ? ph[i] : b;
    }
    lo = a;
    hi = b;
}

bool current(const sumslot& s, const sigrec& r) {
    return s.ok && s.data == r.data.get() && s.len == r.datalen && s.nsamp == r.nsamp &&
           s.nc == sig_nc(r);
}

bool same(const sumchan& x, const sumchan& y) {
    return x.lo1 == y.lo1 && x.hi1 == y.hi1 && x.lo2 == y.lo2 && x.hi2 == y.hi2;
}

bool build(sumslot& s, const sigrec& r) {
    s.ok = false;
    try {
        const int nc = sig_nc(r);
        s.ch.resize(size_t(nc));
        for (int j = 0; j < nc; ++j) sum_build(s.ch[size_t(j)], r.data.get() + j, nc, r.nsamp);
    } catch (const std::bad_alloc&) {
        s.ch.clear();
        return false;
    }
    s.data = r.data.get();
    s.len = r.datalen;
    s.nsamp = r.nsamp;
    s.nc = sig_nc(r);
    s.ok = true;
    return true;
}

// The blocks of sum_blocks one value at a time.
sum_figures blocks_plain(const int16_t* p, long nb, int16_t* lo, int16_t* hi) {
    sum_figures f{p[0], p[0], 0};
    for (long i = 0; i < nb; ++i) {
        const int16_t* q = p + i * SUM_B1;
        int l = *q, h = *q, s = 0;
        scan<1>(q, SUM_B1, 1, l, h);
        for (long k = 0; k < SUM_B1; ++k) s += q[k];
        lo[i] = int16_t(l);
        hi[i] = int16_t(h);
        f.lo = std::min(f.lo, l);
        f.hi = std::max(f.hi, h);
        f.sum += s;
    }
    return f;
}

#if defined(__x86_64__)
// A block is four 16-lane vectors: their least and greatest lanes folded
// to eight, then to one by the unsigned minimum-position instruction on
// the values reordered (x ^ 0x8000 keeps the order of signed values as
// unsigned ones, x ^ 0x7fff reverses it, so its minimum is the greatest).
// The sums go through 32-bit lanes, each taking at most 2^17 in magnitude
// per block, into the total every 4096 blocks (below 2^30).
__attribute__((target("avx2"))) sum_figures blocks_avx2(const int16_t* p, long nb, int16_t* lo, int16_t* hi) {
    static_assert(SUM_B1 == 64, "a block is four vectors of 16 values");
    const __m256i ones = _mm256_set1_epi16(1);
    const __m128i up = _mm_set1_epi16(int16_t(0x8000)), down = _mm_set1_epi16(0x7fff);
    __m128i all_lo = _mm_set1_epi16(p[0]), all_hi = all_lo;
    long long sum = 0;
    long i = 0;
    while (i < nb) {
        const long end = i + std::min(nb - i, 4096L);
        __m256i s0 = _mm256_setzero_si256(), s1 = s0;
        for (; i < end; ++i) {
            const __m256i* q = reinterpret_cast<const __m256i*>(p + i * SUM_B1);
            const __m256i a = _mm256_loadu_si256(q), b = _mm256_loadu_si256(q + 1);
            const __m256i c = _mm256_loadu_si256(q + 2), d = _mm256_loadu_si256(q + 3);
            const __m256i mn = _mm256_min_epi16(_mm256_min_epi16(a, b), _mm256_min_epi16(c, d));
            const __m256i mx = _mm256_max_epi16(_mm256_max_epi16(a, b), _mm256_max_epi16(c, d));
            s0 = _mm256_add_epi32(s0, _mm256_add_epi32(_mm256_madd_epi16(a, ones), _mm256_madd_epi16(b, ones)));
            s1 = _mm256_add_epi32(s1, _mm256_add_epi32(_mm256_madd_epi16(c, ones), _mm256_madd_epi16(d, ones)));
            const __m128i mn8 = _mm_min_epi16(_mm256_castsi256_si128(mn), _mm256_extracti128_si256(mn, 1));
            const __m128i mx8 = _mm_max_epi16(_mm256_castsi256_si128(mx), _mm256_extracti128_si256(mx, 1));
            all_lo = _mm_min_epi16(all_lo, mn8);
            all_hi = _mm_max_epi16(all_hi, mx8);
            lo[i] = int16_t(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(mn8, up))) ^ 0x8000);
            hi[i] = int16_t(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(mx8, down))) ^ 0x7fff);
        }
        alignas(32) int32_t l[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(l), _mm256_add_epi32(s0, s1));
        for (int j = 0; j < 8; ++j) sum += l[j];
    }
    const int16_t a = int16_t(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(all_lo, up))) ^ 0x8000);
    const int16_t b = int16_t(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(all_hi, down))) ^ 0x7fff);
    return {a, b, sum};
}
#endif

}  // namespace

sum_figures sum_blocks(const int16_t* p, long nb, int16_t* lo, int16_t* hi) {
    if (nb <= 0) return {0, 0, 0};
#if defined(__x86_64__)
    if (simd_avx2()) return blocks_avx2(p, nb, lo, hi);
#endif
    return blocks_plain(p, nb, lo, hi);
}

void sum_range(const sumchan& t, const int16_t* p, int stride, long a, long b, int& lo, int& hi) {
    lo = hi = p[a * stride];
    // Whole blocks i1 ... i2 - 1 lie inside a ... b; the frames before and
    // after them are read from the samples.
    const long i1 = (a + SUM_B1 - 1) / SUM_B1, i2 = (b + 1) / SUM_B1;
    if (i1 >= i2) {
        scanp(p + a * stride, b - a + 1, stride, lo, hi);
        return;
    }
    scanp(p + a * stride, i1 * SUM_B1 - a, stride, lo, hi);
    scanp(p + i2 * SUM_B1 * stride, b + 1 - i2 * SUM_B1, stride, lo, hi);
    constexpr long per = SUM_B2 / SUM_B1;
    const long g1 = (i1 + per - 1) / per, g2 = i2 / per;
    if (g1 >= g2) {
        fold(t.lo1, t.hi1, i1, i2, lo, hi);
        return;
    }
    fold(t.lo1, t.hi1, i1, g1 * per, lo, hi);
    fold(t.lo2, t.hi2, g1, g2, lo, hi);
    fold(t.lo1, t.hi1, g2 * per, i2, lo, hi);
}

void sum_columns(const sumchan* t, const int16_t* p, int stride, long first, long n, int w,
                 int* lo, int* hi) {
    if (w < 1 || n < 2L * w) return;
    const int16_t* origin = t ? p - first * stride : nullptr;
    long a = 0;
    for (long j = 1; j <= w; ++j) {
        // Column j - 1 is first reached at frame ceil((j - 1) n / w).
        const long b = j < w ? (j * n + w - 1) / w : n - 1;
        int& l = lo[j - 1];
        int& h = hi[j - 1];
        if (t && b - a >= 2 * SUM_B1) {
            sum_range(*t, origin, stride, first + a, first + b, l, h);
        } else if (b - a < 32) {
            // A few frames: a plain loop costs less than the packed one's set-up.
            int x = p[a * stride], y = x;
            for (long k = a + 1; k <= b; ++k) {
                const int v = p[k * stride];
                x = v < x ? v : x;
                y = v > y ? v : y;
            }
            l = x;
            h = y;
        } else {
            l = h = p[a * stride];
            scanp(p + a * stride + stride, b - a, stride, l, h);
        }
        a = b;
    }
}

void sum_build(sumchan& t, const int16_t* p, int stride, long n) {
    const long nb = n / SUM_B1;
    t.lo1.resize(size_t(nb));
    t.hi1.resize(size_t(nb));
    if (stride == 1) {
        sum_blocks(p, nb, t.lo1.data(), t.hi1.data());
    } else {
        for (long i = 0; i < nb; ++i) {
            const int16_t* q = p + i * SUM_B1 * stride;
            int lo = *q, hi = *q;
            scanp(q, SUM_B1, stride, lo, hi);
            t.lo1[size_t(i)] = int16_t(lo);
            t.hi1[size_t(i)] = int16_t(hi);
        }
    }
    sum_groups(t, n);
}

void sum_groups(sumchan& t, long n) {
    const long ng = n / SUM_B2;
    t.lo2.resize(size_t(ng));
    t.hi2.resize(size_t(ng));
    constexpr long per = SUM_B2 / SUM_B1;
    for (long g = 0; g < ng; ++g) {
        int lo = t.lo1[size_t(g * per)], hi = t.hi1[size_t(g * per)];
        fold(t.lo1, t.hi1, g * per, (g + 1) * per, lo, hi);
        t.lo2[size_t(g)] = int16_t(lo);
        t.hi2[size_t(g)] = int16_t(hi);
    }
}

void sum_touch(int row) {
    if (row >= 0 && row < NWIN) {
        slots[row].ok = false;
        stamps[row] = next_stamp++;
    }
}

void sum_swap(int a, int b) {
    if (a >= 0 && a < NWIN && b >= 0 && b < NWIN) {
        std::swap(slots[a], slots[b]);
        std::swap(stamps[a], stamps[b]);
    }
}

uint64_t sum_stamp(int row) { return row >= 0 && row < NWIN ? stamps[row] : 0; }

int sum_enabled = 1;
#ifdef TAMRO_SANITIZE
int sum_check_abort = 1;
#else
int sum_check_abort = 0;
#endif

const sumchan* sum_get(int row, int j) {
    if (!sum_enabled || row < 0 || row >= NWIN) return nullptr;
    const sigrec& r = sig[row];
    const int nc = sig_nc(r);
    if (!r.data || r.nsamp < MIN_FRAMES || j < 0 || j >= nc ||
        size_t(r.nsamp) * size_t(nc) > r.datalen)
        return nullptr;
    sumslot& s = slots[row];
#ifndef NDEBUG
    if (current(s, r)) {
        // A summary that claims to be current must equal a fresh one.
        sumchan fresh;
        sum_build(fresh, r.data.get() + j, nc, r.nsamp);
        if (!same(fresh, s.ch[size_t(j)])) {
            std::fprintf(stderr, "tamro: the waveform summary of entry %d was out of date "
                                 "(a sample change did not call sum_touch)\n", row);
            if (sum_check_abort) std::abort();
            s.ok = false;
        }
    }
#endif
    if (!current(s, r) && !build(s, r)) return nullptr;
    return &s.ch[size_t(j)];
}

void sum_adopt(int row, sumchan&& t) {
    if (row < 0 || row >= NWIN) return;
    const sigrec& r = sig[row];
    sumslot& s = slots[row];
    if (!r.data || sig_nc(r) != 1 || r.nsamp < MIN_FRAMES || size_t(r.nsamp) > r.datalen ||
        long(t.lo1.size()) != r.nsamp / SUM_B1 || long(t.hi1.size()) != r.nsamp / SUM_B1 ||
        long(t.lo2.size()) != r.nsamp / SUM_B2 || long(t.hi2.size()) != r.nsamp / SUM_B2)
        return;
    s.ch.resize(1);
    s.ch[0] = std::move(t);
    s.data = r.data.get();
    s.len = r.datalen;
    s.nsamp = r.nsamp;
    s.nc = 1;
    s.ok = true;
}

bool sum_stale(int row) {
    if (row < 0 || row >= NWIN) return false;
    const sigrec& r = sig[row];
    const sumslot& s = slots[row];
    if (!current(s, r)) return false;
    const int nc = sig_nc(r);
    for (int j = 0; j < nc; ++j) {
        sumchan fresh;
        sum_build(fresh, r.data.get() + j, nc, r.nsamp);
        if (!same(fresh, s.ch[size_t(j)])) return true;
    }
    return false;
}

void reset_summary() {
    for (sumslot& s : slots) s = sumslot{};
    for (uint64_t& t : stamps) t = next_stamp++;
    sum_enabled = 1;
}
