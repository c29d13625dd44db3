// G.711 mu-law and A-law expansion to 16-bit linear samples: one value at a
// time, and whole blocks in vector registers.
#include "files/loadfile.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

int simd_off = 0;

bool has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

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
__attribute__((target("avx2"))) inline __m256i ulaw16(__m256i x) {
    __m256i h = _mm256_sub_epi16(_mm256_set1_epi16(0x46fc),
                                 _mm256_slli_epi16(_mm256_and_si256(x, _mm256_set1_epi16(0x7f)), 3));
    __m256i mag = _mm256_sub_epi16(g711_float16(h), _mm256_set1_epi16(132));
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
