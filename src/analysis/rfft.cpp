// In-place real FFT.  The transform runs as an optional radix-2 pass, then
// floor(m/2) radix-4 passes of growing block size, then one reordering pass
// that brings the values into the packed order of rfft.h.  One cosine and
// one sine are evaluated per twiddle group.
#include "analysis/rfft.h"
#include "platform/cpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "signal/report.h"

namespace {
constexpr double tpi = 6.2831853071796;   // 2 pi
constexpr double srh = 0.70710678118655;  // sqrt(1/2)
constexpr int max = 32;                   // exponent bound of n2pow
}  // namespace

// How far a named transform has got: work is counted in values passed
// through, and progress() is called about every 2^18 of them.
struct rfft_ticker {
    const rfft_progress* pr = nullptr;
    int64_t total = 1, done = 0, next = 0;
    bool tick(int64_t work) {
        if (!pr) return false;
        done += work;
        if (done < next) return false;
        next = done + (int64_t(1) << 18);
        const double f = std::min(1.0, double(done) / double(total));
        return progress(pr->name, pr->from + (pr->to - pr->from) * f);
    }
};

namespace {
constexpr int64_t CHUNK = int64_t(1) << 16;  // values between two looks at the ticker
}  // namespace

int n2pow(int64_t n) {
    for (int m = 1; m < max; ++m)
        if (n == (int64_t(1) << m)) return m;
    return -1;
}

int64_t bitrev(int64_t j, int m) {
    if (m <= 1) return j & 1;
    int64_t r = 0;
    for (int b = 0; b < m - 1; ++b) {
        r = (r << 1) | (j & 1);
        j >>= 1;
    }
    return r;
}

static bool rfft2_t(int64_t h, float* x, rfft_ticker* tk) {
    for (int64_t i0 = 0; i0 < h; i0 += CHUNK) {
        const int64_t i1 = std::min(h, i0 + CHUNK);
        for (int64_t i = i0; i < i1; ++i) {
            float a = x[i], b = x[i + h];
            x[i] = a + b;
            x[i + h] = a - b;
        }
        if (tk && tk->tick(2 * (i1 - i0))) return false;
    }
    return true;
}

void rfft2(int64_t h, float* x) { rfft2_t(h, x, nullptr); }

static bool rfft4_t(int64_t a, int64_t L, float* x, rfft_ticker* tk) {
    const float th0 = float(tpi / double(L));
    const int e = n2pow(L / 4);
    const int64_t G = (L / 4 + 1) / 2;
    int64_t jr = 2, ji = 3, jl = 2;
    float* q0 = x;
    float* q1 = x + a;
    float* q2 = x + 2 * a;
    float* q3 = x + 3 * a;

    // Group 0: the first block has twiddle 1, the second (if any) the
    // eighth-turn twiddle.
    for (int64_t k0 = 0; k0 < a; k0 += CHUNK) {
        const int64_t k1 = std::min(a, k0 + CHUNK);
        for (int64_t k = k0; k < k1; ++k) {
            float r0 = q0[k], r1 = q1[k], r2 = q2[k], r3 = q3[k];
            float s02 = r0 + r2, s13 = r1 + r3;
            q0[k] = s02 + s13;
            q1[k] = s02 - s13;
            q2[k] = r0 - r2;
            q3[k] = r1 - r3;
        }
        if (tk && tk->tick(4 * (k1 - k0))) return false;
    }
    if (L > 4) {
        for (int64_t k0 = 4 * a; k0 < 5 * a; k0 += CHUNK) {
            const int64_t k1 = std::min(5 * a, k0 + CHUNK);
            for (int64_t k = k0; k < k1; ++k) {
                float r0 = q0[k], r1 = q1[k], r2 = q2[k], r3 = q3[k];
                float t0 = float((r1 - r3) * srh);
                float t1 = float((r1 + r3) * srh);
                q0[k] = r0 + t0;
                q1[k] = t1 - r2;
                q2[k] = r0 - t0;
                q3[k] = r2 + t1;
            }
            if (tk && tk->tick(4 * (k1 - k0))) return false;
        }
    }

    for (int64_t j = 1; j < G; ++j) {
        const double ang = double(bitrev(j, e)) * double(th0);
        const float c1 = float(std::cos(ang)), s1 = float(std::sin(ang));
        const float c2 = c1 * c1 - s1 * s1, s2 = 2 * c1 * s1;
        const float c3 = c1 * c2 - s1 * s2, s3 = c2 * s1 + s2 * c1;
        const int64_t k0 = 4 * a * jr, d = 4 * a * (ji - jr);
        for (int64_t k = k0; k < k0 + a; ++k) {
            const int64_t kp = k + d;
            float b0 = q0[k], b1 = q1[k], b2 = q2[k], b3 = q3[k];
            float b0p = q0[kp], b1p = q1[kp], b2p = q2[kp], b3p = q3[kp];
            float pr1 = b1 * c1 - b1p * s1, pi1 = b1p * c1 + b1 * s1;
            float pr2 = b2 * c2 - b2p * s2, pi2 = b2p * c2 + b2 * s2;
            float pr3 = b3 * c3 - b3p * s3, pi3 = b3p * c3 + b3 * s3;
            float u0 = b0 + pr2, u1 = pr1 + pr3;
            float v0 = b0p + pi2, v1 = pi1 + pi3;
            float w0 = b0 - pr2, w1 = pi1 - pi3;
            float t = b0p - pi2, z1 = pr1 - pr3;
            q0[k] = u0 + u1;
            q2[kp] = u0 - u1;
            q3[kp] = v0 + v1;
            q1[k] = v1 - v0;
            q2[k] = w0 - w1;
            q0[kp] = w0 + w1;
            q1[kp] = t + z1;
            q3[k] = z1 - t;
        }
        jr += 2;
        ji -= 2;
        if (ji <= jl) {
            ji = 2 * jr - 1;
            jl = jr;
        }
        if (tk && tk->tick(8 * a)) return false;
    }
    return true;
}

void rfft4(int64_t a, int64_t L, float* x) { rfft4_t(a, L, x, nullptr); }

static bool rfftbr_t(int m, float* x, rfft_ticker* tk) {
    const int64_t n = int64_t(1) << m;
    // The ticker is looked at once every CHUNK / 2 pairs of each step.
    auto look = [&](int64_t i) { return tk && (i & (CHUNK - 1)) == 0 && tk->tick(CHUNK / 2); };
    // Step 1, indices counted from 1: reverse the order inside each run of
    // the pairs the radix-4 passes left behind.
    int64_t j = 4, jl = 2;
    for (int64_t i = 4; i <= n; i += 2) {
        if (j > i) std::swap(x[i - 1], x[j - 1]);
        j -= 2;
        if (j <= jl) {
            j = 2 * i;
            jl = i;
        }
        if (look(i)) return false;
    }
    // Step 2: bit-reversed order of the pairs.
    for (int64_t i = 0; i <= n - 2; i += 2) {
        int64_t r = 2 * bitrev(i / 2, m);
        if (i < r) {
            std::swap(x[i], x[r]);
            std::swap(x[i + 1], x[r + 1]);
        }
        if (look(i)) return false;
    }
    // Step 3: the passes produce conjugates.
    for (int64_t i = 3; i <= n - 1; i += 2) x[i] = -x[i];
    return true;
}

void rfftbr(int m, float* x) { rfftbr_t(m, x, nullptr); }


// ------------------------------------------------------------------ fast path
//
// For 128 <= n <= 2^24 rfft runs a different schedule over the same
// mathematics: the n reals are taken as n/2 complex points z_j = x[2j] +
// i x[2j+1], transformed by self-sorting (Stockham) radix-8/4/2 passes in
// split real/imaginary form, so that every inner loop runs over contiguous
// floats in vectors of eight (AVX2, when the processor has it) or four
// (SSE2), and the two half-length spectra are then separated into the
// packed real spectrum.  The twiddle factors of each size and a work array
// of n floats are kept in a per-thread cache (see rfft.h).
namespace {

constexpr int64_t fast_min = 128;  // the first pass takes eight groups of eight
constexpr int64_t fast_max = int64_t(1) << 24;
}  // namespace

bool rfft_no_avx2 = false;

namespace {

struct plan {
    int64_t n = 0, M = 0;        // real and complex lengths
    int npass = 0;
    int radix[24] = {};
    size_t twoff[24] = {};       // pass twiddles: (r-1) * n' re, then as many im
    std::vector<float> tw;
    std::vector<float> post;     // W^k, k = 0 .. M/2: re[M/2 + 1], then im
    std::vector<float> work;     // 2M floats: re[M], im[M]
};

// The last few sizes used, most recent first.
thread_local plan plans[3];

bool make_plan(plan& pl, int64_t n) {
    const int64_t M = n / 2;
    int q = n2pow(M);
    // Passes: one radix-8 pass first (it reads the interleaved input), then
    // an even number of passes of at most 3 bits each, so that the result
    // lands in the work array.
    const int rest = q - 3;
    int extra = (rest + 2) / 3;
    if (extra % 2) ++extra;
    if (extra > rest) extra = rest;  // only for rest = 1: parity fixed by a copy
    pl.npass = 1 + extra;
    pl.radix[0] = 8;
    for (int i = 0; i < extra; ++i) pl.radix[1 + i] = 1 << (rest / extra + (i < rest % extra ? 1 : 0));
    try {
        size_t total = 0;
        int64_t len = M;
        for (int i = 0; i < pl.npass; ++i) {
            pl.twoff[i] = total;
            total += 2 * size_t(pl.radix[i] - 1) * size_t(len / pl.radix[i]);
            len /= pl.radix[i];
        }
        pl.tw.assign(total, 0.0f);
        len = M;
        for (int i = 0; i < pl.npass; ++i) {
            const int r = pl.radix[i];
            const int64_t np = len / r;
            float* re = pl.tw.data() + pl.twoff[i];
            float* im = re + size_t(r - 1) * size_t(np);
            for (int k = 1; k < r; ++k)
                for (int64_t p = 0; p < np; ++p) {
                    const double a = -2 * M_PI * double((p * k) % len) / double(len);
                    re[size_t(k - 1) * size_t(np) + size_t(p)] = float(std::cos(a));
                    im[size_t(k - 1) * size_t(np) + size_t(p)] = float(std::sin(a));
                }
            len = np;
        }
        const size_t h = size_t(M / 2) + 1;
        pl.post.assign(2 * h, 0.0f);
        for (size_t k = 0; k < h; ++k) {
            const double a = -2 * M_PI * double(k) / double(n);
            pl.post[k] = float(std::cos(a));
            pl.post[h + k] = float(std::sin(a));
        }
        pl.work.assign(size_t(n), 0.0f);
    } catch (const std::bad_alloc&) {
        pl = plan{};
        return false;
    }
    pl.n = n;
    pl.M = M;
    return true;
}

plan* get_plan(int64_t n) {
    for (int i = 0; i < 3; ++i)
        if (plans[i].n == n) {
            if (i) std::swap(plans[0], plans[i]);
            return &plans[0];
        }
    std::swap(plans[1], plans[2]);
    std::swap(plans[0], plans[1]);
    plans[0] = plan{};
    // A large size keeps no other size's tables alive beside its own.
    if (n > (int64_t(1) << 20)) plans[1] = plans[2] = plan{};
    if (!make_plan(plans[0], n)) return nullptr;
    return &plans[0];
}

constexpr float r2 = 0.70710678118654752f;

// Vectors of W floats (W = 8 for AVX2, 4 for SSE2) and their shuffle masks.
// The helpers are always inlined into the two drivers below, so the ABI
// note GCC gives for 32-byte vectors without AVX concerns no real call.
#pragma GCC diagnostic ignored "-Wpsabi"
#define TAMRO_INLINE static inline __attribute__((always_inline))
template <int W>
struct vt;
template <>
struct vt<8> {
    typedef float V __attribute__((vector_size(32)));
    typedef int I __attribute__((vector_size(32)));
    static constexpr I even = {0, 2, 4, 6, 8, 10, 12, 14}, odd = {1, 3, 5, 7, 9, 11, 13, 15};
    static constexpr I rev = {7, 6, 5, 4, 3, 2, 1, 0};
    static constexpr I lo = {0, 8, 1, 9, 2, 10, 3, 11}, hi = {4, 12, 5, 13, 6, 14, 7, 15};
};
template <>
struct vt<4> {
    typedef float V __attribute__((vector_size(16)));
    typedef int I __attribute__((vector_size(16)));
    static constexpr I even = {0, 2, 4, 6}, odd = {1, 3, 5, 7};
    static constexpr I rev = {3, 2, 1, 0};
    static constexpr I lo = {0, 4, 1, 5}, hi = {2, 6, 3, 7};
};
template <class V>
TAMRO_INLINE V ld(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
TAMRO_INLINE void st(float* p, const V& v) { std::memcpy(p, &v, sizeof v); }

// One complex value, or W of them, in split form.
template <class T>
struct cx {
    T r, i;
};
template <class T>
TAMRO_INLINE cx<T> add(const cx<T>& a, const cx<T>& b) { return {a.r + b.r, a.i + b.i}; }
template <class T>
TAMRO_INLINE cx<T> sub(const cx<T>& a, const cx<T>& b) { return {a.r - b.r, a.i - b.i}; }
template <class T, class S>
TAMRO_INLINE cx<T> mul(const cx<T>& a, const S& wr, const S& wi) { return {a.r * wr - a.i * wi, a.r * wi + a.i * wr}; }
template <class T>
TAMRO_INLINE cx<T> mul_mi(const cx<T>& a) { return {a.i, -a.r}; }  // a * -i

// In place: a[k] := sum_r a[r] e^(-2 pi i r k / R).
template <class T>
TAMRO_INLINE void dft2(cx<T>* a) {
    const cx<T> t = a[0];
    a[0] = add(t, a[1]);
    a[1] = sub(t, a[1]);
}
template <class T>
TAMRO_INLINE void dft4(cx<T>* a) {
    const cx<T> s02 = add(a[0], a[2]), d02 = sub(a[0], a[2]);
    const cx<T> s13 = add(a[1], a[3]), d13 = mul_mi(sub(a[1], a[3]));
    a[0] = add(s02, s13);
    a[2] = sub(s02, s13);
    a[1] = add(d02, d13);
    a[3] = sub(d02, d13);
}
template <class T>
TAMRO_INLINE void dft8(cx<T>* a) {
    cx<T> t[4], u[4];
    #pragma GCC unroll 8
    for (int r = 0; r < 4; ++r) {
        t[r] = add(a[r], a[r + 4]);
        u[r] = sub(a[r], a[r + 4]);
    }
    u[1] = {(u[1].r + u[1].i) * r2, (u[1].i - u[1].r) * r2};
    u[2] = mul_mi(u[2]);
    u[3] = {(u[3].i - u[3].r) * r2, -(u[3].r + u[3].i) * r2};
    dft4(t);
    dft4(u);
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
        a[2 * j] = t[j];
        a[2 * j + 1] = u[j];
    }
}
template <int R, class T>
TAMRO_INLINE void dft(cx<T>* a) {
    if constexpr (R == 2) dft2(a);
    else if constexpr (R == 4) dft4(a);
    else dft8(a);
}

// Lanes of a and b picked by m (m[k] < lanes: a's lane, else b's), as GCC's
// __builtin_shuffle does; clang (the fuzz build) has no such builtin and
// takes the lanes one by one.
template <class V, class I>
TAMRO_INLINE V shuf(V a, V b, I m) {
#if defined(__clang__)
    constexpr int n = sizeof(V) / sizeof(a[0]);
    V r;
    for (int k = 0; k < n; ++k) r[k] = m[k] < n ? a[m[k]] : b[m[k] - n];
    return r;
#else
    return __builtin_shuffle(a, b, m);
#endif
}

// Writes y[8j + k] := v[k][j] for j < W, k < 8 (v[k] holds output k of W
// consecutive transforms): the transpose that makes the first pass's output
// contiguous per transform.
TAMRO_INLINE void store_transposed(float* y, const vt<8>::V* v) {
    typedef vt<8>::V V;
    typedef vt<8>::I I;
    V a[8], b[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        a[i] = shuf(v[i], v[i + 1], I{0, 8, 1, 9, 4, 12, 5, 13});
        a[i + 1] = shuf(v[i], v[i + 1], I{2, 10, 3, 11, 6, 14, 7, 15});
    }
    #pragma GCC unroll 8
    for (int h = 0; h < 8; h += 4)
        #pragma GCC unroll 8
        for (int j = 0; j < 2; ++j) {
            b[h + 2 * j] = shuf(a[h + j], a[h + j + 2], I{0, 1, 8, 9, 4, 5, 12, 13});
            b[h + 2 * j + 1] = shuf(a[h + j], a[h + j + 2], I{2, 3, 10, 11, 6, 7, 14, 15});
        }
    #pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
        st(y + 8 * j, shuf(b[j], b[j + 4], I{0, 1, 2, 3, 8, 9, 10, 11}));
        st(y + 8 * (j + 4), shuf(b[j], b[j + 4], I{4, 5, 6, 7, 12, 13, 14, 15}));
    }
}
TAMRO_INLINE void store_transposed(float* y, const vt<4>::V* v) {
    typedef vt<4>::V V;
    typedef vt<4>::I I;
    #pragma GCC unroll 8
    for (int half = 0; half < 8; half += 4) {
        const V* w = v + half;
        const V t0 = shuf(w[0], w[1], I{0, 4, 1, 5}), t1 = shuf(w[0], w[1], I{2, 6, 3, 7});
        const V t2 = shuf(w[2], w[3], I{0, 4, 1, 5}), t3 = shuf(w[2], w[3], I{2, 6, 3, 7});
        st(y + half, shuf(t0, t2, I{0, 1, 4, 5}));
        st(y + 8 + half, shuf(t0, t2, I{2, 3, 6, 7}));
        st(y + 16 + half, shuf(t1, t3, I{0, 1, 4, 5}));
        st(y + 24 + half, shuf(t1, t3, I{2, 3, 6, 7}));
    }
}

// The first pass, radix 8 over all M points with stride 1: reads the
// interleaved complex input, W transforms at a time, and writes the split
// output y[8p + k].
template <int W>
TAMRO_INLINE void pass_first(const float* __restrict x, float* __restrict yr, float* __restrict yi, int64_t M,
                             const float* __restrict tw) {
    typedef typename vt<W>::V V;
    const int64_t np = M / 8;
    const float* twr = tw;
    const float* twi = tw + 7 * np;
    for (int64_t p = 0; p < np; p += W) {
        cx<V> a[8];
        #pragma GCC unroll 8
        for (int r = 0; r < 8; ++r) {
            const float* s = x + 2 * (p + r * np);
            const V u0 = ld<V>(s), u1 = ld<V>(s + W);
            a[r] = {shuf(u0, u1, vt<W>::even), shuf(u0, u1, vt<W>::odd)};
        }
        dft8(a);
        V vr[8], vi[8];
        vr[0] = a[0].r;
        vi[0] = a[0].i;
        #pragma GCC unroll 8
        for (int k = 1; k < 8; ++k) {
            const cx<V> b = mul(a[k], ld<V>(twr + (k - 1) * np + p), ld<V>(twi + (k - 1) * np + p));
            vr[k] = b.r;
            vi[k] = b.i;
        }
        store_transposed(yr + 8 * p, vr);
        store_transposed(yi + 8 * p, vi);
    }
}

// A later pass: len-point transforms interleaved with stride s >= 8, so the
// inner loop runs over s contiguous floats, W at a time.
template <int R, int W>
TAMRO_INLINE void pass(const float* __restrict xr, const float* __restrict xi, float* __restrict yr,
                       float* __restrict yi, int64_t len, int64_t s, const float* __restrict tw) {
    typedef typename vt<W>::V V;
    const int64_t np = len / R;
    const float* twr = tw;
    const float* twi = tw + (R - 1) * np;
    for (int64_t p = 0; p < np; ++p) {
        float wr[R], wi[R];
        #pragma GCC unroll 8
        for (int k = 1; k < R; ++k) {
            wr[k] = twr[(k - 1) * np + p];
            wi[k] = twi[(k - 1) * np + p];
        }
        const float* ar = xr + s * p;
        const float* ai = xi + s * p;
        float* br = yr + s * R * p;
        float* bi = yi + s * R * p;
        for (int64_t q = 0; q < s; q += W) {
            cx<V> a[R];
            #pragma GCC unroll 8
            for (int r = 0; r < R; ++r) a[r] = {ld<V>(ar + q + s * r * np), ld<V>(ai + q + s * r * np)};
            dft<R>(a);
            st(br + q, a[0].r);
            st(bi + q, a[0].i);
            #pragma GCC unroll 8
            for (int k = 1; k < R; ++k) {
                const cx<V> b = p ? mul(a[k], wr[k], wi[k]) : a[k];
                st(br + q + s * k, b.r);
                st(bi + q + s * k, b.i);
            }
        }
    }
}

// Separates Z = FFT(z) (split, M points) into the packed real spectrum of
// the 2M reals: X(k) = E(k) + W^k O(k), E = (Z(k) + conj Z(M-k)) / 2,
// O = -i (Z(k) - conj Z(M-k)) / 2, W = e^(-2 pi i / 2M).  k and M - k are
// done together: X(M-k) = conj(E(k) - W^k O(k)).
template <class T>
TAMRO_INLINE void split_pair(const T& ar, const T& ai, const T& br, const T& bi, const T& c, const T& s, T& xr,
                             T& xi, T& yr, T& yi) {
    const T er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
    const T or_ = 0.5f * (ai + bi), oi = 0.5f * (br - ar);
    const T tr = or_ * c - oi * s, ti = or_ * s + oi * c;
    xr = er + tr;
    xi = ei + ti;
    yr = er - tr;
    yi = ti - ei;
}
template <int W>
TAMRO_INLINE void separate(const float* __restrict zr, const float* __restrict zi, float* __restrict x, int64_t M,
                           const float* __restrict wr, const float* __restrict wi) {
    typedef typename vt<W>::V V;
    x[0] = zr[0] + zi[0];
    x[1] = zr[0] - zi[0];
    int64_t k = 1;
    for (; k + W - 1 <= M / 2; k += W) {
        const int64_t j = M - k - (W - 1);  // the block M-k-W+1 .. M-k, reversed
        const V zjr = ld<V>(zr + j), zji = ld<V>(zi + j);
        const V br = shuf(zjr, zjr, vt<W>::rev), bi = shuf(zji, zji, vt<W>::rev);
        V xr, xi, yr, yi;
        split_pair(ld<V>(zr + k), ld<V>(zi + k), br, bi, ld<V>(wr + k), ld<V>(wi + k), xr, xi, yr, yi);
        st(x + 2 * k, shuf(xr, xi, vt<W>::lo));
        st(x + 2 * k + W, shuf(xr, xi, vt<W>::hi));
        yr = shuf(yr, yr, vt<W>::rev);
        yi = shuf(yi, yi, vt<W>::rev);
        st(x + 2 * j, shuf(yr, yi, vt<W>::lo));
        st(x + 2 * j + W, shuf(yr, yi, vt<W>::hi));
    }
    for (; k <= M / 2; ++k) {
        const int64_t j = M - k;
        float xr, xi, yr, yi;
        split_pair(zr[k], zi[k], zr[j], zi[j], wr[k], wi[k], xr, xi, yr, yi);
        x[2 * k] = xr;
        x[2 * k + 1] = xi;
        x[2 * j] = yr;
        x[2 * j + 1] = yi;
    }
}

// The whole fast schedule with vectors of W floats.
template <int W>
TAMRO_INLINE bool run(const plan& pl, float* x, rfft_ticker* tk) {
    const int64_t M = pl.M;
    float* ar = const_cast<float*>(pl.work.data());
    float* ai = ar + M;
    float* br = x;  // the input's own room serves as the other buffer
    float* bi = x + M;
    pass_first<W>(x, ar, ai, M, pl.tw.data() + pl.twoff[0]);
    if (tk && tk->tick(2 * M)) return false;
    int64_t len = M / 8, s = 8;
    bool in_a = true;
    for (int i = 1; i < pl.npass; ++i) {
        const float* t = pl.tw.data() + pl.twoff[i];
        const float *sr = in_a ? ar : br, *si = in_a ? ai : bi;
        float *dr = in_a ? br : ar, *di = in_a ? bi : ai;
        switch (pl.radix[i]) {
        case 8: pass<8, W>(sr, si, dr, di, len, s, t); break;
        case 4: pass<4, W>(sr, si, dr, di, len, s, t); break;
        default: pass<2, W>(sr, si, dr, di, len, s, t); break;
        }
        len /= pl.radix[i];
        s *= pl.radix[i];
        in_a = !in_a;
        if (tk && tk->tick(2 * M)) return false;
    }
    if (!in_a) std::copy(x, x + 2 * M, ar);
    const size_t h = size_t(M / 2) + 1;
    separate<W>(ar, ai, x, M, pl.post.data(), pl.post.data() + h);
    return true;
}
__attribute__((target("avx2"))) bool run_avx2(const plan& pl, float* x, rfft_ticker* tk) { return run<8>(pl, x, tk); }
bool run_sse2(const plan& pl, float* x, rfft_ticker* tk) { return run<4>(pl, x, tk); }

// 0 done, 1 no plan (memory), 2 stopped.
int rfft_fast(float* x, int64_t n, rfft_ticker* tk) {
    static const bool avx2 = has_avx2();
    plan* pl = get_plan(n);
    if (!pl) return 1;
    if (tk) tk->total = n * (pl->npass + 1);
    const bool done = avx2 && !rfft_no_avx2 ? run_avx2(*pl, x, tk) : run_sse2(*pl, x, tk);
    return done ? 0 : 2;
}

}  // namespace

int rfft(float* x, int64_t n, const rfft_progress* pr) {
    const int m = n2pow(n);
    if (m <= 0) return 1;
    rfft_ticker ticker;
    ticker.pr = pr;
    rfft_ticker* tk = pr ? &ticker : nullptr;
    if (n >= fast_min && n <= fast_max) {
        const int r = rfft_fast(x, n, tk);
        if (r != 1) return r;
    }
    ticker.total = n * ((m & 1) + m / 2 + 1);
    int64_t L = 1;
    if (m & 1) {
        if (!rfft2_t(n / 2, x, tk)) return 2;
        L = 2;
    }
    for (int s = 0; s < m / 2; ++s) {
        L *= 4;
        if (!rfft4_t(n / L, L, x, tk)) return 2;
    }
    return rfftbr_t(m, x, tk) ? 0 : 2;
}
