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

// Law f over the first n - n % 16 bytes, storing each value and keeping the
// smallest, largest and sum of those stored in r (r.mn, r.mx start from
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
    r.mn = r.mx = first;
    for (int j = 0; j < 16; j++) {
        r.mn = std::min(r.mn, static_cast<int>(a[j]));
        r.mx = std::max(r.mx, static_cast<int>(b[j]));
    }
    r.sum = sum;
    return i;
}
#endif
}  // namespace

int ulaw2linear(int byte) {
    int v = 255 - (byte & 0xff);
    int e = (v >> 4) & 7, m = v & 15;
    int mag = (m << (e + 3)) + exp_lut[e];
    return (v & 0x80) ? -mag : mag;
}

// A-law bytes are stored with their even bits inverted (xor 0x55); bit 7
// set means positive.  Segment 0 is linear, each higher segment doubles the
// step; the magnitude is the middle of the quantisation interval, scaled
// from 13 to 16 bits.
int alaw2linear(int byte) {
    int v = (byte & 0xff) ^ 0x55;
    int e = (v >> 4) & 7;
    int mag = (v & 15) << 4;
    mag += e == 0 ? 8 : 0x108;
    if (e > 1) mag <<= e - 1;
    return (v & 0x80) ? mag : -mag;
}

void ulaw_samples(const unsigned char* src, long n, int16_t* dst) {
    long i = 0;
#if defined(__SSE2__)
    if (simd_off == 0 && has_avx2()) i = g711_avx2<ulaw16>(src, n, dst);
    else if (simd_off != 1) i = g711_vec<ulaw8>(src, n, dst);
#endif
    for (; i < n; i++) dst[i] = static_cast<int16_t>(ulaw2linear(src[i]));
}

void alaw_samples(const unsigned char* src, long n, int16_t* dst) {
    long i = 0;
#if defined(__SSE2__)
    if (simd_off == 0 && has_avx2()) i = g711_avx2<alaw16>(src, n, dst);
    else if (simd_off != 1) i = g711_vec<alaw8>(src, n, dst);
#endif
    for (; i < n; i++) dst[i] = static_cast<int16_t>(alaw2linear(src[i]));
}

scan_sums bytes8_samples_scan(int type, const unsigned char* src, long n, int16_t* dst) {
    long i = 0;
    scan_sums r{0, 0, 0};
#if defined(__SSE2__)
    if (simd_off == 0 && has_avx2() && n >= 16) {
        const int first = type == DT_ULAW ? ulaw2linear(src[0]) : src[0];
        i = type == DT_ULAW ? scan8_avx2<ulaw16>(src, n, dst, first, r) : scan8_avx2<u8_16>(src, n, dst, first, r);
    }
#endif
    if (i < n) {
        if (type == DT_ULAW) ulaw_samples(src + i, n - i, dst + i);
        else
            for (long j = i; j < n; j++) dst[j] = src[j];
        scan_sums t = scan_values(dst + i, n - i);
        if (i == 0) return t;
        r.mn = std::min(r.mn, t.mn);
        r.mx = std::max(r.mx, t.mx);
        r.sum += t.sum;
    }
    return r;
}
