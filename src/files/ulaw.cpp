// G.711 mu-law and A-law expansion to 16-bit linear samples: one value at a
// time, and whole blocks in vector registers; mu-law and unsigned 8-bit
// bytes also expanded and scanned in one pass (bytes8_samples_scan).
#include "files/loadfile.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

int simd_off = 0;

namespace {
// 132 * (2^e - 1): the bias of each exponent segment.
constexpr int exp_lut[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};

constexpr int ulaw_value(int byte) {
    int v = 255 - (byte & 0xff);
    int e = (v >> 4) & 7, m = v & 15;
    int mag = (m << (e + 3)) + exp_lut[e];
    return (v & 0x80) ? -mag : mag;
}

// A-law bytes are stored with their even bits inverted (xor 0x55); bit 7
// set means positive.  Segment 0 is linear, each higher segment doubles the
// step; the magnitude is the middle of the quantisation interval, scaled
// from 13 to 16 bits.
constexpr int alaw_value(int byte) {
    int v = (byte & 0xff) ^ 0x55;
    int e = (v >> 4) & 7;
    int mag = (v & 15) << 4;
    mag += e == 0 ? 8 : 0x108;
    if (e > 1) mag <<= e - 1;
    return (v & 0x80) ? mag : -mag;
}

// The three kinds of 8-bit code expanded here.
enum law8 { L8_ULAW, L8_ALAW, L8_U8 };

// In both laws a code with bit 7 set is positive and the code with bit 7
// cleared is its negative: the magnitude depends on the low seven bits
// alone.  The low and high bytes of the 128 magnitudes, for byte lookups.
struct g711_table {
    alignas(64) unsigned char lo[128];
    alignas(64) unsigned char hi[128];
};
constexpr g711_table g711_make(int (*value)(int)) {
    g711_table t{};
    for (int k = 0; k < 128; k++) {
        const int v = value(k | 0x80);
        t.lo[k] = static_cast<unsigned char>(v & 0xff);
        t.hi[k] = static_cast<unsigned char>(v >> 8);
    }
    return t;
}
constexpr g711_table ulaw_table = g711_make(ulaw_value), alaw_table = g711_make(alaw_value);

#if defined(__SSE2__)
// Both laws store a magnitude (2m + 33) * 2^(e + 2) for exponent e and
// mantissa m (mu-law with a bias of 132 on top): that is a float with
// exponent e + 7 and mantissa bits m, 1, whose upper half is built here
// from the code's low seven bits in 16-bit lanes and then converted.
inline __m128i g711_float(__m128i h) {
    const __m128i z = _mm_setzero_si128();
    __m128i a = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_unpacklo_epi16(z, h)));
    __m128i b = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_unpackhi_epi16(z, h)));
    return _mm_packs_epi32(a, b);
}
inline __m128i g711_mag(__m128i v) {
    return g711_float(_mm_add_epi16(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x7f)), 3), _mm_set1_epi16(0x4304)));
}

// neg: all ones where the value is negative.
inline __m128i apply_sign(__m128i mag, __m128i neg) { return _mm_sub_epi16(_mm_xor_si128(mag, neg), neg); }

// Mu-law stores 255 - v, so the upper half is 0x4304 + (0x7f - b) * 8 for
// byte b, and bit 7 clear means negative.
inline __m128i ulaw8(__m128i x) {
    __m128i h = _mm_sub_epi16(_mm_set1_epi16(0x46fc), _mm_slli_epi16(_mm_and_si128(x, _mm_set1_epi16(0x7f)), 3));
    __m128i mag = _mm_sub_epi16(g711_float(h), _mm_set1_epi16(132));
    return apply_sign(mag, _mm_cmpgt_epi16(_mm_set1_epi16(0x80), x));
}

inline __m128i alaw8(__m128i x) {
    __m128i v = _mm_xor_si128(x, _mm_set1_epi16(0x55));
    // Segment 0 is linear: 16m + 8.
    __m128i lin = _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(15)), 4), _mm_set1_epi16(8));
    __m128i seg0 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x70)), _mm_setzero_si128());
    __m128i mag = _mm_or_si128(_mm_and_si128(seg0, lin), _mm_andnot_si128(seg0, g711_mag(v)));
    return apply_sign(mag, _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x80)), _mm_setzero_si128()));
}

// Sixteen bytes at a time through law f; returns the values done.
template <__m128i (*f)(__m128i)>
long g711_vec(const unsigned char* p, long n, int16_t* d) {
    const __m128i z = _mm_setzero_si128();
    long i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), f(_mm_unpacklo_epi8(b, z)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), f(_mm_unpackhi_epi8(b, z)));
    }
    return i;
}

// The same sixteen lanes wide, for processors with AVX2 (chosen at run time).
__attribute__((target("avx2"))) inline __m256i g711_float16(__m256i h) {
    const __m256i z = _mm256_setzero_si256();
    // Unpacking and packing stay within each 128-bit half, so the order holds.
    __m256i a = _mm256_cvttps_epi32(_mm256_castsi256_ps(_mm256_unpacklo_epi16(z, h)));
    __m256i b = _mm256_cvttps_epi32(_mm256_castsi256_ps(_mm256_unpackhi_epi16(z, h)));
    return _mm256_packs_epi32(a, b);
}
__attribute__((target("avx2"))) inline __m256i g711_mag16(__m256i v) {
    return g711_float16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x7f)), 3),
                                         _mm256_set1_epi16(0x4304)));
}
__attribute__((target("avx2"))) inline __m256i apply_sign16(__m256i mag, __m256i neg) {
    return _mm256_sub_epi16(_mm256_xor_si256(mag, neg), neg);
}
// Mu-law in whole-number lanes: for v = 255 - b, exponent e = v >> 4 & 7 and
// mantissa m = v & 15, the magnitude is (8m + 132) * 2^e - 132.  2^e comes
// from a 16-entry byte table indexed by b >> 4 (the high byte's index has
// bit 7 set, so it reads 0), and 8m + 132 = 252 - 8 (b & 15).
__attribute__((target("avx2"))) inline __m256i ulaw16(__m256i x) {
    const __m256i pow2 = _mm256_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1,
                                          -128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    __m256i p = _mm256_shuffle_epi8(pow2, _mm256_or_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi16(-32768)));
    __m256i m = _mm256_sub_epi16(_mm256_set1_epi16(252), _mm256_and_si256(_mm256_slli_epi16(x, 3), _mm256_set1_epi16(0x78)));
    __m256i mag = _mm256_sub_epi16(_mm256_mullo_epi16(m, p), _mm256_set1_epi16(132));
    return apply_sign16(mag, _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), x));
}
__attribute__((target("avx2"))) inline __m256i alaw16(__m256i x) {
    __m256i v = _mm256_xor_si256(x, _mm256_set1_epi16(0x55));
    __m256i lin = _mm256_add_epi16(_mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(15)), 4),
                                   _mm256_set1_epi16(8));
    __m256i seg0 = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x70)), _mm256_setzero_si256());
    __m256i mag = _mm256_or_si256(_mm256_and_si256(seg0, lin), _mm256_andnot_si256(seg0, g711_mag16(v)));
    return apply_sign16(mag, _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x80)), _mm256_setzero_si256()));
}
template <__m256i (*f)(__m256i)>
__attribute__((target("avx2"))) long g711_avx2(const unsigned char* p, long n, int16_t* d) {
    long i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), f(v));
    }
    return i;
}

// Unsigned bytes as they are: 0..255.
__attribute__((target("avx2"))) inline __m256i u8_16(__m256i x) { return x; }

// The figures of a vector scan: the least of the lane minima mn and the
// greatest of the lane maxima mx (each of lanes values) and first, and sum.
scan_sums lane_figures(const int16_t* mn, const int16_t* mx, int lanes, int first, long long sum) {
    scan_sums r{first, first, sum};
    for (int j = 0; j < lanes; j++) {
        r.lo = std::min(r.lo, static_cast<int>(mn[j]));
        r.hi = std::max(r.hi, static_cast<int>(mx[j]));
    }
    return r;
}

// Law f over the first n - n % 16 bytes, storing each value and keeping the
// smallest, largest and sum of those stored in r (r.lo, r.hi start from
// d[0]'s value, which the caller gives as first).  Returns the values done.
template <__m256i (*f)(__m256i)>
__attribute__((target("avx2"))) long scan8_avx2(const unsigned char* p, long n, int16_t* d, int first, scan_sums& r) {
    __m256i vmn = _mm256_set1_epi16(static_cast<int16_t>(first)), vmx = vmn;
    const __m256i ones = _mm256_set1_epi16(1);
    // Each 32-bit lane adds at most 2 * 32768 per group: summed out every
    // 16384 groups, before it could overflow.
    constexpr long FLUSH = 16384;
    long long sum = 0;
    long i = 0;
    while (i + 16 <= n) {
        const long end = std::min(n - n % 16, i + 16 * FLUSH);
        __m256i vs = _mm256_setzero_si256(), vs1 = vs, vmn1 = vmn, vmx1 = vmx;
        // Two groups a step, each with its own figures, so that the steps
        // do not wait on each other.
        for (; i + 32 <= end; i += 32) {
            __m256i v = f(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
            __m256i w = f(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16))));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 16), w);
            vmn = _mm256_min_epi16(vmn, v);
            vmx = _mm256_max_epi16(vmx, v);
            vs = _mm256_add_epi32(vs, _mm256_madd_epi16(v, ones));
            vmn1 = _mm256_min_epi16(vmn1, w);
            vmx1 = _mm256_max_epi16(vmx1, w);
            vs1 = _mm256_add_epi32(vs1, _mm256_madd_epi16(w, ones));
        }
        for (; i < end; i += 16) {
            __m256i v = f(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), v);
            vmn = _mm256_min_epi16(vmn, v);
            vmx = _mm256_max_epi16(vmx, v);
            vs = _mm256_add_epi32(vs, _mm256_madd_epi16(v, ones));
        }
        vmn = _mm256_min_epi16(vmn, vmn1);
        vmx = _mm256_max_epi16(vmx, vmx1);
        alignas(32) int32_t l[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(l), _mm256_add_epi32(vs, vs1));
        for (int j = 0; j < 8; j++) sum += l[j];
    }
    alignas(32) int16_t a[16], b[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(a), vmn);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b), vmx);
    r = lane_figures(a, b, 16, first, sum);
    return i;
}

#define AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
// Sixty-four codes a step with AVX-512: the magnitude's two bytes looked up
// in the 128-entry tables (one two-register byte permutation each, which
// reads the code's low seven bits), the bytes interleaved into words in
// order, and the words of codes with bit 7 cleared negated.  Unsigned bytes
// are widened as they are.  With scan, the smallest, largest and sum of
// the values stored go into r (r.lo and r.hi start from first, d[0]'s
// value).  Returns the values done (a multiple of 64).
template <law8 law, bool scan>
AVX512 long bytes8_avx512(const unsigned char* p, long n, int16_t* d, int first, scan_sums& r) {
    const g711_table& t = law == L8_ALAW ? alaw_table : ulaw_table;
    const __m512i lo0 = _mm512_load_si512(t.lo), lo1 = _mm512_load_si512(t.lo + 64);
    const __m512i hi0 = _mm512_load_si512(t.hi), hi1 = _mm512_load_si512(t.hi + 64);
    // Word k of the first half: byte k of the low bytes, then byte k of the
    // high ones (index 64 + k: the second register); the second half the
    // same from byte 32 on.
    alignas(64) unsigned char ix[2][64];
    for (int k = 0; k < 32; k++)
        for (int h = 0; h < 2; h++) {
            ix[h][2 * k] = static_cast<unsigned char>(32 * h + k);
            ix[h][2 * k + 1] = static_cast<unsigned char>(64 + 32 * h + k);
        }
    const __m512i ix0 = _mm512_load_si512(ix[0]), ix1 = _mm512_load_si512(ix[1]);
    const __m512i zero = _mm512_setzero_si512(), ones = _mm512_set1_epi16(1);
    __m512i vmn = _mm512_set1_epi16(static_cast<int16_t>(first)), vmx = vmn;
    long long sum = 0;
    // Each 32-bit lane of a sum adds two values (at most 2 * 32768) a step:
    // summed out every 16384 steps, before it could overflow.
    constexpr long FLUSH = 16384;
    long i = 0;
    while (i + 64 <= n) {
        const long end = std::min(n - n % 64, i + 64 * FLUSH);
        __m512i s0 = zero, s1 = zero;
        for (; i < end; i += 64) {
            __m512i w0, w1;
            if (law == L8_U8) {
                w0 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
                w1 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
            } else {
                const __m512i x = _mm512_loadu_si512(p + i);
                const __m512i lo = _mm512_permutex2var_epi8(lo0, x, lo1), hi = _mm512_permutex2var_epi8(hi0, x, hi1);
                w0 = _mm512_permutex2var_epi8(lo, ix0, hi);
                w1 = _mm512_permutex2var_epi8(lo, ix1, hi);
                const __mmask64 pos = _mm512_movepi8_mask(x);
                w0 = _mm512_mask_sub_epi16(w0, static_cast<__mmask32>(~pos), zero, w0);
                w1 = _mm512_mask_sub_epi16(w1, static_cast<__mmask32>(~pos >> 32), zero, w1);
            }
            _mm512_storeu_si512(d + i, w0);
            _mm512_storeu_si512(d + i + 32, w1);
            if (scan) {
                vmn = _mm512_min_epi16(vmn, _mm512_min_epi16(w0, w1));
                vmx = _mm512_max_epi16(vmx, _mm512_max_epi16(w0, w1));
                s0 = _mm512_add_epi32(s0, _mm512_madd_epi16(w0, ones));
                s1 = _mm512_add_epi32(s1, _mm512_madd_epi16(w1, ones));
            }
        }
        if (scan) {
            alignas(64) int32_t l[2][16];
            _mm512_store_si512(l[0], s0);
            _mm512_store_si512(l[1], s1);
            for (int j = 0; j < 16; j++) sum += static_cast<long long>(l[0][j]) + l[1][j];
        }
    }
    if (scan) {
        alignas(64) int16_t a[32], b[32];
        _mm512_store_si512(a, vmn);
        _mm512_store_si512(b, vmx);
        r = lane_figures(a, b, 32, first, sum);
    }
    return i;
}
#undef AVX512
#endif

// The value of code b of kind law.
inline int16_t law8_value(law8 law, unsigned char b) {
    return static_cast<int16_t>(law == L8_ULAW ? ulaw_value(b) : law == L8_ALAW ? alaw_value(b) : b);
}

// n codes of kind law expanded into dst by the widest path simd_off
// leaves; with scan, the figures of the values stored are returned.
template <bool scan>
scan_sums bytes8(law8 law, const unsigned char* src, long n, int16_t* dst) {
    long i = 0, scanned = 0;  // values stored; those whose figures r holds
    scan_sums r{0, 0, 0};
    if (n <= 0) return r;
#if defined(__SSE2__)
    const int first = law8_value(law, src[0]);
    if (simd_avx512()) {
        i = law == L8_ULAW   ? bytes8_avx512<L8_ULAW, scan>(src, n, dst, first, r)
            : law == L8_ALAW ? bytes8_avx512<L8_ALAW, scan>(src, n, dst, first, r)
                             : bytes8_avx512<L8_U8, scan>(src, n, dst, first, r);
        if (scan) scanned = i;
    } else if (scan && simd_avx2() && n >= 16) {
        i = law == L8_ULAW   ? scan8_avx2<ulaw16>(src, n, dst, first, r)
            : law == L8_ALAW ? scan8_avx2<alaw16>(src, n, dst, first, r)
                             : scan8_avx2<u8_16>(src, n, dst, first, r);
        scanned = i;
    } else if (law == L8_U8) {
        // Widened by the plain loop below.
    } else if (simd_avx2()) {
        i = law == L8_ULAW ? g711_avx2<ulaw16>(src, n, dst) : g711_avx2<alaw16>(src, n, dst);
    } else if (simd_off != 1) {
        i = law == L8_ULAW ? g711_vec<ulaw8>(src, n, dst) : g711_vec<alaw8>(src, n, dst);
    }
#endif
    for (; i < n; i++) dst[i] = law8_value(law, src[i]);
    if (!scan || scanned == n) return r;
    add_sums(r, scan_values(dst + scanned, n - scanned), scanned == 0);
    return r;
}
}  // namespace

int ulaw2linear(int byte) { return ulaw_value(byte); }
int alaw2linear(int byte) { return alaw_value(byte); }

void ulaw_samples(const unsigned char* src, long n, int16_t* dst) { bytes8<false>(L8_ULAW, src, n, dst); }
void alaw_samples(const unsigned char* src, long n, int16_t* dst) { bytes8<false>(L8_ALAW, src, n, dst); }
scan_sums alaw_samples_scan(const unsigned char* src, long n, int16_t* dst) { return bytes8<true>(L8_ALAW, src, n, dst); }
scan_sums bytes8_samples_scan(int type, const unsigned char* src, long n, int16_t* dst) {
    return bytes8<true>(type == DT_ULAW ? L8_ULAW : L8_U8, src, n, dst);
}
