// Sampled-data file formats: ILS (with token files), TRN, SND, MAT, WAV, ADF
// and headerless, each a header reader ending in read_data and a header
// writer ending in write_data.
//
// Every header is read into or assembled in the shared `buffer` and taken
// apart field by field as little-endian values (get16/get32), so nothing
// depends on the host's struct layout.  Header values are untrusted: sizes,
// counts and offsets are checked against the file before they steer a seek,
// a loop or a frame count, and values that are not finite or do not fit are
// clamped before they are converted.
#include "files/formats.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <climits>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "audio/rap.h"  // rescale_value, the arithmetic of sigcon (inline)
#include "files/loadfile.h"
#include "files/savefile.h"
#include "platform/cpu.h"
#include "platform/dynlib.h"
#include "signal/edit.h"
#include "signal/report.h"

namespace {

// The host's byte order as a MAT machine digit: 0 little-endian, 1 big.
constexpr int host_lsb = std::endian::native == std::endian::little ? 0 : 1;

// A closed file and a message that waits for a key: the end of every
// refused header.
void refuse(int fd, const char* msg) {
    close(fd);
    report_wait(msg);
}

// A double as an int32: not finite gives 0, otherwise truncated toward zero
// and clamped to the int32 range.
int32_t clamp_i32(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v > 2147483647.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t getu32(const unsigned char* p) { return static_cast<uint32_t>(get32(p)); }

int32_t get32be(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

void put32be(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

float getf32(const unsigned char* p) {
    uint32_t u = getu32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// A-law bytes, which the eight data types lack (read as bytes).
void conv_alaw(const unsigned char* src, long n, int, int16_t* dst) { alaw_samples(src, n, dst); }
scan_sums scan_alaw(const unsigned char* src, long n, int, int16_t* dst) { return alaw_samples_scan(src, n, dst); }

// Float samples: +-1.0 is full scale; beyond it they are clamped and
// counted, so the reader can say how many.  NaN gives 0.
thread_local long wav_clamped = 0;
inline int16_t wav_float(double v, long& clamped) {
    bool out = v > 1.0 || v < -1.0;
    clamped += out;
    double c = out ? (v > 0 ? 1.0 : -1.0) : (v == v ? v : 0.0);
    double r = c * 32767.0;
    return static_cast<int16_t>(static_cast<int>(r + (r >= 0 ? 0.5 : -0.5)));  // rounded half away from 0
}
// A 32- or 64-bit sample as its bit pattern (swap: bytes reversed).
uint32_t ld32(const unsigned char* p, int swap) {
    uint32_t u = getu32(p);
    return swap ? __builtin_bswap32(u) : u;
}
uint64_t ld64(const unsigned char* p, int swap) {
    uint64_t u = getu32(p) | static_cast<uint64_t>(getu32(p + 4)) << 32;
    return swap ? __builtin_bswap64(u) : u;
}
#if defined(__SSE2__)
// Four floats as wav_float gives them, in one vector pass: NaN to 0 and the
// clamp to +-1.0 in floats (the lanes beyond it counted into cnt), then
// |c| * 32767 + 0.5 in doubles, where it is exact as in the scalar rule,
// truncated, and the sign put back: rounded half away from zero.
inline __m128i wav_f4(__m128 f, __m128i& cnt) {
    const __m128 one = _mm_set1_ps(1.0f), mone = _mm_set1_ps(-1.0f);
    __m128 out = _mm_or_ps(_mm_cmpgt_ps(f, one), _mm_cmplt_ps(f, mone));
    cnt = _mm_sub_epi32(cnt, _mm_castps_si128(out));
    __m128 c = _mm_and_ps(f, _mm_cmpord_ps(f, f));
    c = _mm_min_ps(_mm_max_ps(c, mone), one);
    __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), c);
    const __m128d k = _mm_set1_pd(32767.0), half = _mm_set1_pd(0.5);
    __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(a), k), half));
    __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), k), half));
    __m128i neg = _mm_srai_epi32(_mm_castps_si128(c), 31);
    return _mm_sub_epi32(_mm_xor_si128(_mm_unpacklo_epi64(lo, hi), neg), neg);
}
inline __m128i bswap32_4(__m128i v) {
    __m128i t = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // bytes within each half
    return _mm_shufflelo_epi16(_mm_shufflehi_epi16(t, 0xb1), 0xb1);       // the halves exchanged
}
inline long count_of(__m128i cnt) {
    alignas(16) int32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), cnt);
    return static_cast<long>(c[0]) + c[1] + c[2] + c[3];
}
// Eight floats at a time; returns the values done.
long wav_f32_sse2(const unsigned char* src, long n, int swap, int16_t* dst, long& clamped) {
    __m128i cnt = _mm_setzero_si128();
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 16));
        if (swap) {
            u0 = bswap32_4(u0);
            u1 = bswap32_4(u1);
        }
        __m128i a = wav_f4(_mm_castsi128_ps(u0), cnt), b = wav_f4(_mm_castsi128_ps(u1), cnt);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, b));
    }
    clamped += count_of(cnt);
    return i;
}

// The same rule sixteen floats a step, for processors with AVX2 and FMA
// (chosen at run time; the build itself assumes SSE2 only); rev: each
// float's bytes reversed first (big-endian files).
//
// Most values are rounded in floats: t = |c| * 32767 + 0.5 formed by one
// fused multiply-add lies within half a float step (at most 2^-9 below
// 2^15) of the exact sum, so its whole part is the exact one unless t falls
// within 2^-8 of a whole number.  A group of eight holding such a value, or
// a NaN, takes the exact double computation instead.
__attribute__((target("avx2,fma"))) inline __m256i wav_exact8(__m256 f) {
    const __m256 one = _mm256_set1_ps(1.0f), mone = _mm256_set1_ps(-1.0f);
    const __m256d k = _mm256_set1_pd(32767.0), half = _mm256_set1_pd(0.5);
    __m256 c = _mm256_and_ps(f, _mm256_cmp_ps(f, f, _CMP_ORD_Q));
    c = _mm256_min_ps(_mm256_max_ps(c, mone), one);
    __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), c);
    __m128i lo = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), k), half));
    __m128i hi = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), k), half));
    __m256i mag = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    __m256i neg = _mm256_srai_epi32(_mm256_castps_si256(c), 31);
    return _mm256_sub_epi32(_mm256_xor_si256(mag, neg), neg);
}
__attribute__((target("avx2,fma"))) inline __m256i rev32x8(__m256i v) {
    const __m256i m = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                       3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(v, m);
}
template <bool rev>
__attribute__((target("avx2,fma"))) long wav_f32_avx2(const unsigned char* src, long n, int16_t* dst, long& clamped) {
    const __m256 one = _mm256_set1_ps(1.0f), kf = _mm256_set1_ps(32767.0f), halff = _mm256_set1_ps(0.5f);
    const __m256 near0 = _mm256_set1_ps(1.0f / 256), near1 = _mm256_set1_ps(1.0f - 1.0f / 256);
    __m256i cnt = _mm256_setzero_si256();
    long i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i q[2];
        for (int h = 0; h < 2; h++) {
            __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i + 32 * h));
            if (rev) u = rev32x8(u);
            __m256 f = _mm256_castsi256_ps(u);
            __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), f);
            cnt = _mm256_sub_epi32(cnt, _mm256_castps_si256(_mm256_cmp_ps(a, one, _CMP_GT_OQ)));
            // min keeps its second operand when either is NaN: a NaN stays one.
            __m256 t = _mm256_fmadd_ps(_mm256_min_ps(one, a), kf, halff);
            __m256 fr = _mm256_sub_ps(t, _mm256_floor_ps(t));
            __m256 close = _mm256_or_ps(_mm256_cmp_ps(fr, near0, _CMP_NGE_UQ), _mm256_cmp_ps(fr, near1, _CMP_GT_OQ));
            // The sign of the float's pattern: negative values negated, and
            // +0.0 (pattern 0) gives 0, as it does anyway.
            q[h] = _mm256_movemask_ps(close) ? wav_exact8(f) : _mm256_sign_epi32(_mm256_cvttps_epi32(t), u);
        }
        // The pack works within each 128-bit half: put the quarters in order.
        __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(q[0], q[1]), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    }
    alignas(32) int32_t c[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(c), cnt);
    for (int k = 0; k < 8; k++) clamped += c[k];
    return i;
}
// The same sixteen floats a step in one AVX-512 register each, where the
// processor has it: the fraction of t by one reduce, the clamped lanes
// counted from a mask, the sign put back by a masked negation.
#define AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
template <bool rev>
AVX512 inline __m256 f32x8_at(const unsigned char* p) {
    __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_castsi256_ps(rev ? rev32x8(u) : u);
}
// (The zero-masking forms with every lane kept: GCC 12 warns of an
// uninitialised value in the plain forms' headers.)
template <bool rev>
AVX512 long wav_f32_avx512(const unsigned char* src, long n, int16_t* dst, long& clamped) {
    const __m512 one = _mm512_set1_ps(1.0f), kf = _mm512_set1_ps(32767.0f), halff = _mm512_set1_ps(0.5f);
    const __m512 near0 = _mm512_set1_ps(1.0f / 256), near1 = _mm512_set1_ps(1.0f - 1.0f / 256);
    const __m512i rmask = _mm512_set4_epi32(0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203);
    long cnt = 0, i = 0;
    for (; i + 16 <= n; i += 16) {
        __m512i u = _mm512_loadu_si512(src + 4 * i);
        if (rev) u = _mm512_shuffle_epi8(u, rmask);
        const __m512 a = _mm512_abs_ps(_mm512_castsi512_ps(u));
        cnt += __builtin_popcount(_mm512_cmp_ps_mask(a, one, _CMP_GT_OQ));
        // min keeps its second operand when either is NaN: a NaN stays one.
        const __m512 t = _mm512_fmadd_ps(_mm512_maskz_min_ps(0xffff, one, a), kf, halff);
        const __m512 fr = _mm512_reduce_ps(t, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);  // t - floor(t)
        const __mmask16 close = _mm512_cmp_ps_mask(fr, near0, _CMP_NGE_UQ) | _mm512_cmp_ps_mask(fr, near1, _CMP_GT_OQ);
        __m256i v;
        if (close) {
            __m256i x = wav_exact8(f32x8_at<rev>(src + 4 * i)), y = wav_exact8(f32x8_at<rev>(src + 4 * i + 32));
            v = _mm256_permute4x64_epi64(_mm256_packs_epi32(x, y), 0xd8);
        } else {
            const __m512i m = _mm512_maskz_cvttps_epi32(0xffff, t);
            v = _mm512_maskz_cvtsepi32_epi16(0xffff, _mm512_mask_sub_epi32(m, _mm512_movepi32_mask(u), _mm512_setzero_si512(), m));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    }
    clamped += cnt;
    return i;
}
#undef AVX512
#endif

void conv_wav_f32(const unsigned char* src, long n, int swap, int16_t* dst) {
    long clamped = 0, i = 0;
#if defined(__SSE2__)
    const bool rev = (swap != 0) == (std::endian::native == std::endian::little);
    if (simd_avx512()) {
        i = rev ? wav_f32_avx512<true>(src, n, dst, clamped) : wav_f32_avx512<false>(src, n, dst, clamped);
    } else if (simd_avx2() && has_fma()) {
        i = rev ? wav_f32_avx2<true>(src, n, dst, clamped) : wav_f32_avx2<false>(src, n, dst, clamped);
    } else if (simd_off != 1) {
        i = wav_f32_sse2(src, n, swap, dst, clamped);
    }
#endif
    for (; i < n; i++) {
        uint32_t u = ld32(src + 4 * i, swap);
        float f;
        std::memcpy(&f, &u, 4);
        dst[i] = wav_float(f, clamped);
    }
    wav_clamped += clamped;
}
#if defined(__SSE2__)
// Doubles as wav_float gives them, two to four at a time: NaN to 0, the
// clamp to +-1.0 (the lanes beyond it counted into cnt), r = c * 32767,
// r + 0.5 or r - 0.5 by its sign, truncated.  The same operations as the
// scalar rule, so the same values.
inline __m128i wav_d2(__m128d v, __m128i& cnt) {
    const __m128d one = _mm_set1_pd(1.0), mone = _mm_set1_pd(-1.0);
    __m128d out = _mm_or_pd(_mm_cmpgt_pd(v, one), _mm_cmplt_pd(v, mone));
    cnt = _mm_sub_epi64(cnt, _mm_castpd_si128(out));
    __m128d c = _mm_and_pd(v, _mm_cmpord_pd(v, v));
    c = _mm_min_pd(_mm_max_pd(c, mone), one);
    __m128d r = _mm_mul_pd(c, _mm_set1_pd(32767.0));
    __m128d ge = _mm_cmpge_pd(r, _mm_setzero_pd());
    __m128d h = _mm_or_pd(_mm_and_pd(ge, _mm_set1_pd(0.5)), _mm_andnot_pd(ge, _mm_set1_pd(-0.5)));
    return _mm_cvttpd_epi32(_mm_add_pd(r, h));  // two int32 in the low half
}
// Eight doubles at a time; returns the values done.
long wav_f64_sse2(const unsigned char* src, long n, int16_t* dst, long& clamped) {
    __m128i cnt = _mm_setzero_si128();
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i q[4];
        for (int k = 0; k < 4; k++) q[k] = wav_d2(_mm_loadu_pd(reinterpret_cast<const double*>(src + 8 * i + 16 * k)), cnt);
        __m128i a = _mm_unpacklo_epi64(q[0], q[1]), b = _mm_unpacklo_epi64(q[2], q[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, b));
    }
    alignas(16) int64_t c[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), cnt);
    clamped += static_cast<long>(c[0] + c[1]);
    return i;
}
__attribute__((target("avx2"))) inline __m128i wav_d4(__m256d v, __m256i& cnt) {
    const __m256d one = _mm256_set1_pd(1.0), mone = _mm256_set1_pd(-1.0);
    __m256d out = _mm256_or_pd(_mm256_cmp_pd(v, one, _CMP_GT_OQ), _mm256_cmp_pd(v, mone, _CMP_LT_OQ));
    cnt = _mm256_sub_epi64(cnt, _mm256_castpd_si256(out));
    __m256d c = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
    c = _mm256_min_pd(_mm256_max_pd(c, mone), one);
    __m256d r = _mm256_mul_pd(c, _mm256_set1_pd(32767.0));
    __m256d h = _mm256_blendv_pd(_mm256_set1_pd(-0.5), _mm256_set1_pd(0.5), _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_GE_OQ));
    return _mm256_cvttpd_epi32(_mm256_add_pd(r, h));
}
// Eight doubles at a time; returns the values done.
__attribute__((target("avx2"))) long wav_f64_avx2(const unsigned char* src, long n, int16_t* dst, long& clamped) {
    __m256i cnt = _mm256_setzero_si256();
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i a = wav_d4(_mm256_loadu_pd(reinterpret_cast<const double*>(src + 8 * i)), cnt);
        __m128i b = wav_d4(_mm256_loadu_pd(reinterpret_cast<const double*>(src + 8 * i + 32)), cnt);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(a, b));
    }
    alignas(32) int64_t c[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(c), cnt);
    clamped += static_cast<long>(c[0] + c[1] + c[2] + c[3]);
    return i;
}

// The high 16 bits of eight 32-bit integers (little-endian in memory).
inline __m128i s32_high8(const unsigned char* p) {
    __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 16);
    __m128i b = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), 16);
    return _mm_packs_epi32(a, b);  // each already in range: nothing saturates
}
__attribute__((target("avx2"))) long s32_high_avx2(const unsigned char* src, long n, int16_t* dst) {
    long i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i a = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i)), 16);
        __m256i b = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i + 32)), 16);
        // The pack works within each 128-bit half: put the quarters in order.
        __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    }
    return i;
}
// The same rule eight doubles to a register with AVX-512: the clamped
// lanes counted from a mask, NaN lanes zeroed by one, the half added with
// the sign of r chosen by one.  (Zero-masking forms with every lane kept:
// GCC 12 warns of an uninitialised value in the plain forms' headers.)
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
long wav_f64_avx512(const unsigned char* src, long n, int16_t* dst, long& clamped) {
    const __m512d one = _mm512_set1_pd(1.0), mone = _mm512_set1_pd(-1.0), k = _mm512_set1_pd(32767.0);
    const __m512d half = _mm512_set1_pd(0.5), mhalf = _mm512_set1_pd(-0.5), zero = _mm512_setzero_pd();
    long cnt = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d v = _mm512_loadu_pd(src + 8 * i);
        cnt += __builtin_popcount(_mm512_cmp_pd_mask(_mm512_abs_pd(v), one, _CMP_GT_OQ));
        __m512d c = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(v, v, _CMP_ORD_Q), v);
        c = _mm512_maskz_min_pd(0xff, _mm512_maskz_max_pd(0xff, c, mone), one);
        const __m512d r = _mm512_mul_pd(c, k);
        const __m512d h = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(r, zero, _CMP_GE_OQ), mhalf, half);
        const __m256i m = _mm512_maskz_cvttpd_epi32(0xff, _mm512_add_pd(r, h));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_maskz_cvtepi32_epi16(0xff, m));
    }
    clamped += cnt;
    return i;
}
#endif

void conv_wav_f64(const unsigned char* src, long n, int swap, int16_t* dst) {
    long clamped = 0, i = 0;
#if defined(__SSE2__)
    if (!swap && std::endian::native == std::endian::little) {
        if (simd_avx512()) i = wav_f64_avx512(src, n, dst, clamped);
        else if (simd_avx2()) i = wav_f64_avx2(src, n, dst, clamped);
        else if (simd_off != 1) i = wav_f64_sse2(src, n, dst, clamped);
    }
#endif
    for (; i < n; i++) {
        uint64_t u = ld64(src + 8 * i, swap);
        double d;
        std::memcpy(&d, &u, 8);
        dst[i] = wav_float(d, clamped);
    }
    wav_clamped += clamped;
}
// 32-bit integers keep their high 16 bits.
void conv_s32_high(const unsigned char* src, long n, int swap, int16_t* dst) {
    long i = 0;
#if defined(__SSE2__)
    if (!swap && std::endian::native == std::endian::little) {
        if (simd_avx2()) i = s32_high_avx2(src, n, dst);
        else if (simd_off != 1)
            for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s32_high8(src + 4 * i));
    }
#endif
    for (; i < n; i++) dst[i] = static_cast<int16_t>(ld32(src + 4 * i, swap) >> 16);
}

// Signed 8-bit samples at the level of 16-bit ones (the byte as the top
// half), as other readers of such files give them.
void conv_s8_high(const unsigned char* src, long n, int, int16_t* dst) {
    blockwise(n, [&](long i) { dst[i] = static_cast<int16_t>(static_cast<signed char>(src[i]) * 256); });
}

// A note of how many float samples the load clamped, when it loaded any.
void clamped_msg(load_job& j) {
    if (wav_clamped > 0 && j.s.nsamp > 0) {
        char m[80];
        std::snprintf(m, sizeof m, " %ld float samples beyond full scale were clamped. ", wav_clamped);
        j.notes.push_back({m, true});
    }
}

// Channel counts beyond this are refused (no format writes more).
constexpr int32_t WIDE_MAX = 65535;

// A file of fc > 8 channels: the first 8 channels of each frame are kept,
// read frame by frame in blocks, and the load says how many the file had.
// As read_data otherwise (frame limit, short file, finishing, closing).
void read_wide(load_job& j, int fd, int type, const read_hook& hook, long offset, long nframes, int fc, int swap,
               const char* msg) {
    sigrec& s = j.s;
    constexpr int nc = 8;
    s.nsamp = 0;
    long granted = newsize(j, nframes, nc);
    const long fb = static_cast<long>(fc) * bps[type];  // bytes of one file frame
    const long per = std::max(1L, 65536 / fb);            // frames per block
    std::unique_ptr<unsigned char[]> blk(granted > 0 ? new (std::nothrow) unsigned char[per * fb] : nullptr);
    std::unique_ptr<int16_t[]> vals(blk ? new (std::nothrow) int16_t[per * fc] : nullptr);
    if (granted <= 0 || !vals) {
        if (granted > 0) report_wait(" Memory allocation error. ");
        s.nsamp = 0;
        s.nchan = 0;
        close(fd);
        return;
    }
    report(msg);
    long done = 0;
    while (done < granted) {
        long want = std::min(per, granted - done);
        long got = rdat(fd, offset + done * fb, blk.get(), want * fb) / fb;
        if (got <= 0) break;
        if (hook.conv) hook.conv(blk.get(), got * fc, swap, vals.get());
        else cvt_samples(type, swap, blk.get(), got * fc, 1.0, vals.get());
        int16_t* d = s.data.get() + done * nc;
        for (long i = 0; i < got; i++) std::copy_n(vals.get() + i * fc, nc, d + i * nc);
        done += got;
        if (got < want) break;
    }
    s.nsamp = static_cast<int32_t>(done);
    s.nchan = nc;
    s.ftype = static_cast<uint8_t>(j.type);
    s.dtype = static_cast<uint8_t>(type);
    s.swap = static_cast<uint8_t>(swap ? 1 : 0);
    finish_signal(s);
    close(fd);
    if (done > 0) {
        char m[80];
        if (done < granted) {
            std::snprintf(m, sizeof m, " File ends after %ld of %ld frames. ", done, granted);
            j.notes.push_back({m, false});
        }
        std::snprintf(m, sizeof m, " Loaded channels 1-8 of %d. ", fc);
        j.notes.push_back({m, true});
    }
}

// Whether frames a..b-1 of s are unsigned 8-bit data that an 8-bit type
// holds exactly: the signal came from unsigned 8-bit samples, is still at
// their resolution and zero level, and every value lies in 0..255.  A
// signal that only looks 8-bit to the resolution guess (a quiet 16-bit
// recording) is not: it is written at 16 bits, unchanged.
bool unsigned8(const sigrec& s, long a, long b) {
    if (s.dtype != DT_U8 || s.bits != 8 || s.zero != 128 || !s.data) return false;
    const int16_t* v = s.data.get() + a * sig_nc(s);
    long n = (b - a) * sig_nc(s);
    bool fit = true;
    blockwise(n, [&](long i) { fit &= v[i] >= 0 && v[i] <= 255; });
    return fit;
}

// Bytes of the record image stored in ILS headers at file byte 134.
constexpr int ILS_IMAGE = 134;
constexpr int ILS_KEY = 128;

}  // namespace

bool held_unsigned8(const sigrec& s, long a, long b) { return unsigned8(s, a, b); }

// ---------------------------------------------------------------- ILS

void loadfile_ils(load_job& j, const char* path) {
    int fd = rbopen(j, path);
    if (fd < 0) return;
    sigrec& s = j.s;
    if (rdat(fd, 0, buffer, 512) < 512) return refuse(fd, " Error reading ILS file header. ");
    int r = get16(buffer + 122), k = get16(buffer + 120);
    long blocks = get16(buffer + 10);
    int nc = clamp_nc(get16(buffer + 116));
    bool tokens = get16(buffer + 126) == 11111;
    bool keyed = std::memcmp(buffer + ILS_KEY, zelt_key, 6) == 0;
    if (keyed) {
        const unsigned char* img = buffer + ILS_IMAGE;
        s.ctime = get32(img + 58);
        s.adrate = get32(img + 62);
        s.darate = get32(img + 66);
        for (int i = 0; i < NMARK; i++) s.mark[i] = get32(img + 70 + 4 * i);
        s.kind = img[202];
    } else if (r > 0) {
        double rate = r;
        if (k >= 1 && k <= 5) rate *= std::pow(10.0, k);
        s.adrate = s.darate = clamp_i32(rate);
    }

    long ntok = 0, step = 0;
    if (tokens && rdat(fd, (blocks + 1) * 512, buffer, 512) == 512) {
        ntok = get16(buffer);
        step = get16(buffer + 2);
    }
    long offset = 512, values;
    char msg[200];
    if (ntok == 0) {
        long len = file_len(fd);
        values = len > 512 ? (len - 512) / 2 : 0;
        std::snprintf(msg, sizeof msg, " Loading (ILS) file %s ... ", path);
    } else if (ntok < 0 || step <= 0) {
        return refuse(fd, " Bad token block in ILS file. ");
    } else if (ntok == 1) {
        values = step;
        std::snprintf(msg, sizeof msg, " Loading token 1 from file: %s ... ", path);
        setname(s, "[token 1]");
    } else {
        char prompt[60], ans[20] = "";
        std::snprintf(prompt, sizeof prompt, " Enter token number (1-%ld) or ALL: ", ntok);
        if (j.o.ask) j.o.ask(prompt, ans, sizeof ans);
        else std::snprintf(ans, sizeof ans, "%s", "all");
        char name[41];
        if (ans[0] == 'a' || ans[0] == 'A') {
            values = ntok * step;
            std::snprintf(msg, sizeof msg, " Loading token file %s ... ", path);
            std::snprintf(name, sizeof name, "%ld tokens", ntok);
        } else {
            long n = std::strtol(ans, nullptr, 10);  // saturates on overflow
            if (n < 1 || n > ntok) return refuse(fd, " Invalid token number.");
            offset = 512 + (n - 1) * step * 2;
            values = step;
            std::snprintf(msg, sizeof msg, " Loading token %ld from file: %s ... ", n, path);
            std::snprintf(name, sizeof name, "token %ld", n);
        }
        setname(s, name);
    }
    // Values, not frames: with several channels the count is divided, so
    // a file near the limit is not reported as truncated.
    read_data(j, fd, DT_S16, offset, values / nc, nc, 0, msg);
}

int savefile_ils(sigrec& s, int /*row*/, const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    int nc = sig_nc(s);
    long v = (b - a) * nc;
    std::memset(buffer, 0, 512);
    long blocks = (v - 1) / 256 + 1;
    // The header's block word is a signed 16-bit count; the file itself holds
    // every value and loads whole here (the length of the file decides).
    if (blocks > 32767) {
        char m[160];
        std::snprintf(m, sizeof m, " ILS block count %ld stored as 32767: readers that trust it see %ld of %ld values.",
                      blocks, 32767L * 256, v);
        if (save_log) save_log(m);
    }
    put16(buffer + 10, static_cast<int>(blocks > 32767 ? 32767 : blocks));
    put16(buffer + 114, 0);
    put16(buffer + 116, nc);
    int32_t r = s.adrate;
    int k = 0;
    while (r > 32000) {
        r /= 10;
        k++;
    }
    put16(buffer + 120, k);
    put16(buffer + 122, r);
    put16(buffer + 124, -32000);
    put16(buffer + 126, 32149);
    std::memcpy(buffer + ILS_KEY, zelt_key, 6);

    unsigned char* img = buffer + ILS_IMAGE;
    std::memcpy(img, s.name, strnlen(s.name, 40));
    put16(img + 40, s.tmag);
    put16(img + 42, s.smin);
    put16(img + 44, s.smax);
    put32(img + 54, static_cast<int32_t>(v));
    put32(img + 58, s.ctime);
    put32(img + 62, s.adrate);
    put32(img + 66, s.darate);
    for (int i = 0; i < NMARK; i++) put32(img + 70 + 4 * i, s.mark[i]);
    img[198] = s.ftype;
    img[199] = s.dtype;
    img[200] = s.swap;
    img[202] = s.kind;
    img[203] = static_cast<unsigned char>(s.nchan);

    wbwrite(fd, buffer, 512);
    write_data(s, fd, 3, 0, 512, a, b, nc);
    return wbclose(fd);
}

// ---------------------------------------------------------------- TRN

void loadfile_trn(load_job& j, const char* path) {
    int fd = rbopen(j, path);
    if (fd < 0) return;
    sigrec& s = j.s;
    if (rdat(fd, 0, buffer, 128) < 128) return refuse(fd, " Error reading TRN file header. ");
    long samples = get32(buffer + 4);
    s.adrate = get32(buffer + 8);
    s.darate = get32(buffer + 12);
    s.ctime = get32(buffer + 16);
    s.smin = get16(buffer + 20);
    s.smax = get16(buffer + 22);
    s.bits = 8;
    s.zero = 128;
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading (TRN) file %s ... ", path);
    read_data(j, fd, DT_U8, 128, samples, 1, 0, msg);
}

// ---------------------------------------------------------------- SND

void loadfile_snd(load_job& j, const char* path) {
    int fd = rbopen(j, path);
    if (fd < 0) return;
    sigrec& s = j.s;
    // Six header words; the annotation may be empty (data from byte 24).
    if (rdat(fd, 0, buffer, 24) < 24) return refuse(fd, " Error reading SND file header. ");
    int swap = 0;
    int32_t w[6];
    if (get32(buffer) == snd_key) {
        for (int i = 0; i < 6; i++) w[i] = get32(buffer + 4 * i);
    } else {
        for (int i = 0; i < 6; i++) w[i] = get32be(buffer + 4 * i);
        swap = 1;
        if (w[0] != snd_key) {
            char m[80];
            std::snprintf(m, sizeof m, "SND magic number wrong: %ld!=%ld", static_cast<long>(w[0]),
                          static_cast<long>(snd_key));
            close(fd);
            report(m);
            return;
        }
    }
    int32_t enc = w[3];
    read_hook hook;
    // Encodings whose samples are read at the level every other reader of
    // the format gives them: signed 8-bit and 32-bit integers by their top
    // 16 bits, floats with +-1.0 as full scale.
    switch (enc) {
    case 27:  // A-law
        enc = DT_ULAW;
        hook.conv = conv_alaw;
        hook.scan = scan_alaw;
        break;
    case DT_S8: hook.conv = conv_s8_high; break;
    case DT_S32: hook.conv = conv_s32_high; break;
    case DT_F32: hook.conv = conv_wav_f32; break;
    case DT_F64: hook.conv = conv_wav_f64; break;
    default: break;
    }
    if (enc < 0 || enc >= DT_COUNT) {
        char m[80];
        std::snprintf(m, sizeof m, " SND encoding %ld is not supported. ", static_cast<long>(enc));
        return refuse(fd, m);
    }
    long len = file_len(fd);
    long offset = static_cast<uint32_t>(w[1]);
    if (offset > len) return refuse(fd, " SND data offset lies beyond the end of the file. ");
    // The size field may be "unknown" (all ones): the samples end at the end
    // of the file.  A size larger than the file is what the file promised
    // (read_data says where it ends).
    long size = static_cast<uint32_t>(w[2]);
    if (size == 0xFFFFFFFFL) size = len - offset;
    if (w[5] > WIDE_MAX || w[5] < 0) return refuse(fd, " SND channel count is out of range. ");
    int fc = w[5] < 1 ? 1 : w[5];
    s.adrate = s.darate = w[4];
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading (SND) file %s ... ", path);
    wav_clamped = 0;
    if (fc > 8) {
        read_wide(j, fd, enc, hook, offset, size / bps[enc] / fc, fc, swap, msg);
    } else {
        j.hook = hook;
        read_data(j, fd, enc, offset, size / bps[enc] / fc, fc, swap, msg);
    }
    clamped_msg(j);
}

// Samples are written with their values unchanged, except unsigned 8-bit
// data (see unsigned8), which is brought to signed 16-bit on its way to the
// file, with the arithmetic of sigcon, so that it keeps its level.  The
// window keeps its samples.
int savefile_snd(sigrec& s, int row, const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    int nc = sig_nc(s);
    std::memset(buffer, 0, 28);
    std::memcpy(buffer, ".snd", 4);
    put32be(buffer + 4, 28);
    put32be(buffer + 8, static_cast<uint32_t>((b - a) * nc * 2));
    put32be(buffer + 12, 3);
    put32be(buffer + 16, static_cast<uint32_t>(s.adrate));
    put32be(buffer + 20, static_cast<uint32_t>(nc));
    buffer[24] = 'W';
    buffer[25] = static_cast<unsigned char>('0' + row);
    wbwrite(fd, buffer, 28);
    if (!seg_ok(s, a, b) || !unsigned8(s, a, b)) {
        write_data(s, fd, 3, 1, 28, a, b, nc);
        return wbclose(fd);
    }
    const int16_t* v = s.data.get() + a * nc;
    long count = (b - a) * nc;
    for (long i = 0; i < count; i += BUFSZ / 2) {
        long k = std::min<long>(count - i, BUFSZ / 2);
        for (long j = 0; j < k; j++) {
            uint16_t u = static_cast<uint16_t>(rescale_value(v[i + j], s.bits, s.zero, 16, 0));
            buffer[2 * j] = static_cast<unsigned char>(u >> 8);
            buffer[2 * j + 1] = static_cast<unsigned char>(u);
        }
        if (!wbwrite(fd, buffer, 2 * k)) break;
    }
    return wbclose(fd);
}

// ---------------------------------------------------------------- MAT

namespace {
// By precision digit: value width and the data type read_data is given
// (0 double, 1 single, 2 int32, 3 int16, 4 uint16, 5 uint8).
constexpr int MAT_NP = 6;
constexpr int bsz[MAT_NP] = {8, 4, 4, 2, 2, 1};
constexpr int dtp[MAT_NP] = {DT_F64, DT_F32, DT_S32, DT_S16, DT_S16, DT_U8};
}  // namespace

double rd_mat_val(int fd, int p, int swap) {
    if (p < 0 || p >= MAT_NP) return 0;
    unsigned char v[8] = {};
    int w = bsz[p];
    if (read(fd, v, w) != w) return 0;
    if (swap)
        for (int i = 0; i < w / 2; i++) std::swap(v[i], v[w - 1 - i]);
    double d = 0;
    switch (p) {
    case 0: std::memcpy(&d, v, 8); break;
    case 1: d = getf32(v); break;
    case 2: d = get32(v); break;
    case 3: d = get16(v); break;
    case 4: d = static_cast<uint16_t>(get16(v)); break;
    case 5: d = v[0]; break;
    }
    return std::isfinite(d) ? d : 0;
}

namespace {

// The matrix being loaded, for the conversion hooks below.

// One MAT value of precision p at q (bytes in the file's order; swap:
// reversed), as a double.
double mat_value(const unsigned char* q, int p, int swap) {
    unsigned char v[8];
    const int w = bsz[p];
    std::memcpy(v, q, w);
    if (swap) std::reverse(v, v + w);
    double d = 0;
    switch (p) {
    case 0: std::memcpy(&d, v, 8); break;
    case 1: d = getf32(v); break;
    case 2: d = get32(v); break;
    case 3: d = get16(v); break;
    case 4: d = static_cast<uint16_t>(get16(v)); break;
    default: d = v[0]; break;
    }
    return d;
}

// Numeric environments store sound as numbers of any precision: values
// that all are whole numbers within -32768..32767 are taken unchanged,
// whatever the precision.  Otherwise floats are scaled to their peak,
// int32 keeps its top 16 bits and uint16 is moved down by 32768 (the
// offset of unsigned data).
//
// Whether the count values of precision p at pos (those present, when the
// file is shorter) are all such whole numbers.
bool mat_whole(int fd, long pos, long count, int p, int swap) {
    static unsigned char blk[65536];
    const int w = bsz[p];
    while (count > 0) {
        long want = std::min<long>(count, static_cast<long>(sizeof blk) / w);
        long got = rdat(fd, pos, blk, want * w) / w;  // a short file: the values present
        bool whole = true;
        for (long i = 0; i < got; i++) {
            double v = mat_value(blk + i * w, p, swap);
            // Out of range and NaN become 0.5, which is not whole, so that
            // the conversion to int is always defined.
            double c = v >= -32768.0 && v <= 32767.0 ? v : 0.5;
            whole &= c == static_cast<double>(static_cast<int>(c));
        }
        if (!whole) return false;
        if (got < want) break;
        pos += want * w;
        count -= want;
    }
    return true;
}

// uint16 data beyond 32767: offset binary, moved down to signed.
void conv_u16_off(const unsigned char* src, long n, int swap, int16_t* dst) {
    blockwise(n, [&](long i) {
        unsigned lo = src[2 * i], hi = src[2 * i + 1];
        unsigned u = swap ? (lo << 8 | hi) : (hi << 8 | lo);
        dst[i] = static_cast<int16_t>(static_cast<int>(u) - 32768);
    });
}

// An N x channels matrix is stored column by column, one channel after the
// other: interleave it.  A short file keeps the frames present in every
// channel.
void mat_interleave(load_job& j) {
    sigrec& s = j.s;
    int nc = sig_nc(s);
    long n = j.mat_rows, stored = std::min(j.mat_present, n * nc);
    long frames = stored >= n * nc ? n : std::max(0L, stored - (nc - 1) * n);
    // The columns are copied aside first: into the unused second half of the
    // buffer when it has one, else into memory of their own (a refusal then
    // loads nothing rather than ending the program).
    int16_t* v = s.data.get();
    const std::size_t used = static_cast<std::size_t>(n + 1) * nc;
    std::unique_ptr<int16_t[]> own;
    int16_t* col = v + used;
    if (s.datalen < used + static_cast<std::size_t>(stored)) {
        own.reset(new (std::nothrow) int16_t[stored > 0 ? stored : 1]);
        if (!own) {
            s.nsamp = 0;
            report_wait(" Memory allocation error. ");
            return;
        }
        col = own.get();
    }
    std::copy_n(v, stored, col);
    for (long i = 0; i < frames; i++)
        for (int j = 0; j < nc; j++) v[i * nc + j] = col[j * n + i];
    s.nsamp = static_cast<int32_t>(frames);
}

// One matrix header at pos, with its name: false when it cannot be read or
// makes no sense.  The byte order is taken from the type word.
struct matrix {
    int32_t mrows, ncols, imagf, namlen;
    int p, t, swap;
    long values;   // position of the real part
    long count;    // mrows x ncols
    char name[81];
};
bool mat_read(int fd, long pos, long len, matrix& x) {
    if (pos < 0 || pos > len || rdat(fd, pos, buffer, 20) < 20) return false;
    bool rev = getu32(buffer) > 9999 || (get32(buffer) / 1000) % 10 != host_lsb;
    int32_t h[5];
    for (int i = 0; i < 5; i++) h[i] = rev ? get32be(buffer + 4 * i) : get32(buffer + 4 * i);
    int32_t type = h[0];
    x.mrows = h[1];
    x.ncols = h[2];
    x.imagf = h[3];
    x.namlen = h[4];
    int m = (type / 1000) % 10;
    x.t = type % 10;
    x.p = (type / 10) % 10;
    // A precision outside the table leaves the width of the values, and
    // so the place of the next matrix, unknown.
    if (type < 0 || x.p >= MAT_NP || x.namlen < 1 || x.mrows < 0 || x.ncols < 0) return false;
    x.swap = m != host_lsb;
    long held = x.namlen < 80 ? x.namlen : 80;
    if (rdat(fd, pos + 20, x.name, held) < held) return false;
    x.name[held] = 0;
    x.values = pos + 20 + static_cast<long>(x.namlen);
    if (x.values > len) return false;
    x.count = static_cast<long>(x.mrows) * x.ncols;
    return true;
}
// Where the matrix after x starts; -1 past the end of the file.
long mat_next(const matrix& x, long len) {
    if (x.count > len) return -1;  // more values than the file has bytes
    long next = x.values + x.count * bsz[x.p] * (x.imagf ? 2 : 1);
    return next > len ? -1 : next;
}
// Names that hold the sample rate ("fmax" half of it): the editor's own,
// libsndfile's and the usual ones of numeric environments.
constexpr const char* mat_rates[] = {"rate", "fmax", "samplerate", "fs", "Fs", "srate"};
bool mat_is_rate(const matrix& x) {
    if (x.count <= 0) return false;
    for (const char* r : mat_rates)
        if (!std::strcmp(x.name, r)) return true;
    return false;
}
int32_t mat_rate(int fd, const matrix& x) {
    lseek(fd, x.values, SEEK_SET);
    double v = std::trunc(rd_mat_val(fd, x.p, x.swap));
    return clamp_i32(!std::strcmp(x.name, "fmax") ? 2 * v : v);
}

// The channels and frames of a matrix taken as a signal.  A side of at
// most 8 is the channels when the other side is longer; when both are
// that small the rows are the channels.  Rows as channels are the
// editor's interleaving already (column by column); columns as channels
// (by_cols) are stored one channel after the other.  false: no side can be
// the channels.
bool mat_shape(const matrix& x, int& nc, long& frames, bool& by_cols) {
    by_cols = false;
    if (x.mrows >= 1 && x.mrows <= 8) {
        nc = x.mrows;
        frames = x.ncols;
        return true;
    }
    if (x.ncols >= 1 && x.ncols <= 8) {
        nc = x.ncols;
        frames = x.mrows;
        by_cols = nc > 1;
        return true;
    }
    return false;
}
// A full real matrix that holds samples (not a rate).
bool mat_numeric(const matrix& x) { return x.t == 0 && x.imagf == 0 && x.count > 0 && !mat_is_rate(x); }

}  // namespace

// The signal is the first full real matrix of more than one frame whose
// shape can be channels x frames; a file without one takes its first
// matrix of one frame that is not a rate.  A rate stored after the signal
// counts when none came before it.  When the file holds several such
// variables the load says which one it read; a matrix of no usable shape
// is refused with its shape.
void loadfile_mat(load_job& j, const char* path) {
    int fd = rbopen(j, path);
    if (fd < 0) return;
    sigrec& s = j.s;
    const char* bad = " Error reading MAT file header. ";
    long len = file_len(fd);
    int32_t rate = j.o.def_rate;
    const long maxframes = j.o.maxframes;
    bool rated = false, found = false, single = false, misshaped = false;
    long pos = 0;
    matrix x{}, one{}, odd{};
    for (;;) {
        if (pos == len && (single || misshaped)) break;  // the file ended without a longer signal
        if (!mat_read(fd, pos, len, x)) return refuse(fd, bad);
        if (mat_is_rate(x)) {
            rate = mat_rate(fd, x);
            rated = true;
        }
        int nc = 1;
        long frames = 0;
        bool by_cols = false;
        if (mat_numeric(x)) {
            if (!mat_shape(x, nc, frames, by_cols)) {
                if (!misshaped) odd = x;
                misshaped = true;
            } else if (frames > 1) {
                found = true;
                break;
            } else if (!single) {
                one = x;
                single = true;
            }
        }
        pos = mat_next(x, len);
        if (pos < 0) return refuse(fd, bad);
    }
    if (!found && !single) {
        char m[160];
        std::snprintf(m, sizeof m, " MAT variable %.40s is %ld x %ld: not a signal of 1 to 8 channels. ", odd.name,
                      static_cast<long>(odd.mrows), static_cast<long>(odd.ncols));
        return refuse(fd, m);
    }
    if (!found) x = one;
    // How many variables could have been the signal, and a rate after it.
    int vars = 0;
    {
        matrix y{};
        for (long q = 0; q >= 0 && q < len && mat_read(fd, q, len, y); q = mat_next(y, len)) {
            if (mat_numeric(y)) vars++;
            if (!rated && q > x.values && mat_is_rate(y)) {
                // Variables saved in name order often put the rate after the signal.
                rate = mat_rate(fd, y);
                rated = true;
            }
        }
    }
    int nc = 1;
    long frames = 0;
    bool by_cols = false;
    mat_shape(x, nc, frames, by_cols);
    read_hook hook;
    if (by_cols) {
        if (x.mrows > maxframes) {
            char m[160];
            std::snprintf(m, sizeof m, " MAT variable %.40s has %ld frames: more than %ld can be loaded. ", x.name,
                          static_cast<long>(x.mrows), static_cast<long>(maxframes));
            return refuse(fd, m);
        }
        j.mat_rows = x.mrows;
        j.mat_present = std::min(x.count, (len - x.values) / bsz[x.p]);
        hook.after = mat_interleave;
    }
    bool whole = x.p == 3 || x.p == 5 ||
                 mat_whole(fd, x.values, std::min<long>(x.count, static_cast<long>(maxframes) * nc), x.p, x.swap);
    if (x.p <= 1 && whole) hook.scale = 1;
    if (x.p == 2 && !whole) hook.conv = conv_s32_high;
    if (x.p == 4 && !whole) hook.conv = conv_u16_off;
    s.adrate = s.darate = rate;
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading %s from file %s ... ", x.name, path);
    j.hook = hook;
    read_data(j, fd, dtp[x.p], x.values, frames, nc, x.swap, msg);
    if (vars > 1 && s.nsamp > 0) {
        char m[160];
        std::snprintf(m, sizeof m, " Loaded variable %.40s (%ld x %ld), the first of %d in the file. ", x.name,
                      static_cast<long>(x.mrows), static_cast<long>(x.ncols), vars);
        j.notes.push_back({m, true});
    }
}

int wr_mat_hdr(int fd, int m, int p, const char* name, int ncols, int mrows) {
    int32_t namlen = static_cast<int32_t>(std::strlen(name)) + 1;
    int32_t h[5] = {1000 * m + 10 * p, mrows, ncols, 0, namlen};
    unsigned char hdr[20];
    std::memcpy(hdr, h, 20);  // host byte order
    if (!wbwrite(fd, hdr, 20) || !wbwrite(fd, name, namlen)) return 0;
    return 20 + namlen;
}

int savefile_mat(sigrec& s, int row, const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    int nc = sig_nc(s);
    wr_mat_hdr(fd, host_lsb, 0, "rate", 1, 1);
    double rate = s.adrate;
    wbwrite(fd, &rate, 8);
    char name[8];
    std::snprintf(name, sizeof name, "W%d", row);
    wr_mat_hdr(fd, host_lsb, 3, name, static_cast<int>(b - a), nc);
    long namlen = static_cast<long>(std::strlen(name)) + 1;
    write_data(s, fd, 3, 0, 25 + 8 + 20 + namlen, a, b, nc);
    return wbclose(fd);
}

// ---------------------------------------------------------------- WAV

namespace {

// Header fields of a WAV file: little-endian in "RIFF" files, big-endian in
// "RIFX" files (whose samples are then byte-swapped too).
thread_local bool wav_be = false;
uint32_t wav32(const unsigned char* p) { return wav_be ? static_cast<uint32_t>(get32be(p)) : getu32(p); }
int wav16(const unsigned char* p) { return wav_be ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8); }

// A chunk id: four printable characters.
bool chunk_id(const unsigned char* p) {
    for (int i = 0; i < 4; i++)
        if (p[i] < 0x20 || p[i] > 0x7e) return false;
    return true;
}

// Integer PCM by container width in bytes (1..4).
struct wav_width {
    int type;
    void (*conv)(const unsigned char*, long, int, int16_t*);
};
constexpr wav_width wav_pcm[5] = {{-1, nullptr}, {DT_U8, nullptr}, {DT_S16, nullptr}, {DT_S24, nullptr},
                                  {DT_S32, conv_s32_high}};
// The other encodings read: format tag, bits, data type, conversion (and
// the same with the scan, see read_hook).
struct wav_enc {
    int tag, bits;
    const char* name;
    int type;
    void (*conv)(const unsigned char*, long, int, int16_t*);
    scan_sums (*scan)(const unsigned char*, long, int, int16_t*);
};
constexpr wav_enc wav_encs[] = {
    {3, 32, "float", DT_F32, conv_wav_f32, nullptr},
    {3, 64, "float", DT_F64, conv_wav_f64, nullptr},
    {6, 8, "A-law", DT_U8, conv_alaw, scan_alaw},
    {7, 8, "mu-law", DT_ULAW, nullptr, nullptr},
};

}  // namespace

// The chunks may come in any order; the walk goes from chunk to chunk
// (odd sizes padded to even) until both "fmt " and "data" are found, never
// past the end of the file.  A data size of 0 or 0xFFFFFFFF (streamed
// output) and any size beyond the file take the data to the end of the file.
void loadfile_wav(load_job& j, const char* path) {
    int fd = rbopen(j, path);
    if (fd < 0) return;
    sigrec& s = j.s;
    const char* shrt = " Error reading WAV file header. ";
    long n = rdat(fd, 0, buffer, 12);
    if (n < 4) return refuse(fd, shrt);
    bool riff = !std::memcmp(buffer, "RIFF", 4), rifx = !std::memcmp(buffer, "RIFX", 4);
    if (!riff && !rifx) return refuse(fd, " Not a RIFF file. ");
    if (n < 12) return refuse(fd, shrt);
    if (std::memcmp(buffer + 8, "WAVE", 4)) return refuse(fd, " Not a WAVE file. ");
    wav_be = rifx;
    long len = file_len(fd);

    bool have_fmt = false, have_data = false;
    int tag = 0, chans = 0, align = 0, bits = 0;
    int32_t rate = 0;
    long offset = 0, d = 0;
    long pos = 12;
    while (!(have_fmt && have_data)) {
        unsigned char h[8];
        if (pos > len - 8 || rdat(fd, pos, h, 8) < 8) break;
        long size = wav32(h + 4);
        long body = pos + 8;
        char id[5] = {};
        std::memcpy(id, h, 4);
        if (!std::memcmp(h, "fmt ", 4)) {
            if (size < 16) return refuse(fd, " WAV fmt chunk is shorter than 16 bytes. ");
            if (size > len - body) return refuse(fd, shrt);
            unsigned char f[28];
            long want = size < 28 ? 16 : 28;
            if (rdat(fd, body, f, want) < want) return refuse(fd, shrt);
            tag = wav16(f);
            chans = wav16(f + 2);
            rate = static_cast<int32_t>(wav32(f + 4));
            align = wav16(f + 12);
            bits = wav16(f + 14);
            // An extensible fmt chunk names its real format in its sub-format.
            // (In RIFX the fields of the extension are big-endian: the tag
            // is the low half of the GUID's first 32-bit field, or, as some
            // writers put it, a 16-bit field of its own before two zeros.)
            if (tag == 0xFFFE && size >= 28) {
                tag = static_cast<int>(wav32(f + 24) & 0xFFFF);
                if (tag == 0) tag = wav16(f + 24);
            }
            have_fmt = true;
        } else if (!std::memcmp(h, "data", 4)) {
            offset = body;
            d = size;
            // A size beyond the file is what the file promised: read_data
            // reads what there is and says where the file ends.
            if (d == 0 || d == 0xFFFFFFFFL) d = len - body;
            have_data = true;
            if (!have_fmt && d >= len - body) break;  // nothing can follow the samples
            size = std::min(d, len - body);
        } else if (size > len - body) {
            if (!std::strcmp(id, "fact") || !chunk_id(h)) {
                char m[80];
                std::snprintf(m, sizeof m, " WAV %s chunk runs past the end of the file. ",
                              chunk_id(h) ? id : "(unnamed)");
                return refuse(fd, m);
            }
            break;
        }
        long next = body + size;
        if (size & 1) {
            // The pad byte of an odd-sized chunk, unless the writer left it
            // out and the next chunk starts right away.
            unsigned char a[4], b[4];
            bool padded = rdat(fd, next + 1, b, 4) == 4 && chunk_id(b);
            bool bare = rdat(fd, next, a, 4) == 4 && chunk_id(a);
            if (padded || !bare) next++;
        }
        pos = next;
    }
    if (!have_fmt) return refuse(fd, " WAV file has no fmt chunk. ");
    if (!have_data) return refuse(fd, " WAV file has no data chunk. ");

    if (chans > WIDE_MAX) return refuse(fd, " WAV channel count is out of range. ");
    int fc = chans < 1 ? 1 : chans;
    char m[80] = "";
    int type = -1;
    read_hook hook;
    wav_clamped = 0;
    if (tag == 1) {
        // Integer PCM: 8-bit is unsigned, wider samples signed.  A width
        // that is not a whole number of bytes (12, 20 bits) stands
        // left-justified in the container that block align / channels gives.
        int w = (bits + 7) / 8;
        int per = chans > 0 ? align / chans : align;
        if (bits % 8 && per >= w && per <= 4) w = per;
        if (bits >= 1 && bits <= 32) {
            type = wav_pcm[w].type;
            hook.conv = wav_pcm[w].conv;
        } else {
            std::snprintf(m, sizeof m, " WAV samples of %d bits are not supported. ", bits);
        }
    } else {
        std::snprintf(m, sizeof m, " WAV format tag %d is not supported. ", tag);
        for (const wav_enc& e : wav_encs) {
            if (e.tag != tag) continue;
            if (e.bits == bits) {
                type = e.type;
                hook.conv = e.conv;
                hook.scan = e.scan;
                break;
            }
            std::snprintf(m, sizeof m, " WAV %s samples of %d bits are not supported. ", e.name, bits);
        }
    }
    if (type < 0) return refuse(fd, m);
    long frames = d / bps[type] / fc;
    s.adrate = s.darate = rate;
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading file %s ... ", path);
    if (fc > 8) {
        read_wide(j, fd, type, hook, offset, frames, fc, rifx ? 1 : 0, msg);
    } else {
        j.hook = hook;
        read_data(j, fd, type, offset, frames, fc, rifx ? 1 : 0, msg);
    }
    clamped_msg(j);
}

int savefile_wav(sigrec& s, int /*row*/, const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    int nc = sig_nc(s);
    // One byte per sample only while the samples still are unsigned 8-bit
    // values that a byte holds exactly; everything else keeps all 16 bits.
    int B = seg_ok(s, a, b) && unsigned8(s, a, b) ? 1 : 2;
    long D = (b - a) * nc * B;
    std::memset(buffer, 0, 44);
    std::memcpy(buffer, "RIFF", 4);
    put32(buffer + 4, static_cast<int32_t>(D + D % 2 + 36));
    std::memcpy(buffer + 8, "WAVEfmt ", 8);
    put32(buffer + 16, 16);
    put16(buffer + 20, 1);
    put16(buffer + 22, nc);
    put32(buffer + 24, s.adrate);
    put32(buffer + 28, static_cast<int32_t>(static_cast<int64_t>(s.adrate) * nc * B));
    put16(buffer + 32, B * nc);
    put16(buffer + 34, 8 * B);
    std::memcpy(buffer + 36, "data", 4);
    put32(buffer + 40, static_cast<int32_t>(D));
    wbwrite(fd, buffer, 44);
    write_data(s, fd, B == 1 ? 0 : 3, 0, 44, a, b, nc);
    if (D % 2) {
        unsigned char pad = 0;
        wbwrite(fd, &pad, 1);
    }
    return wbclose(fd);
}

// ---------------------------------------------------------------- ADF

void loadfile_adf(load_job& j, const char* path) {
    int fd = rbopen(j, path);
    if (fd < 0) return;
    sigrec& s = j.s;
    if (rdat(fd, 0, buffer, 512) < 512) return refuse(fd, " Error reading ADF file header. ");
    long frames = get32(buffer + 8);
    int chans = static_cast<uint16_t>(get16(buffer + 16));
    double khz = getf32(buffer + 22);
    s.adrate = s.darate = clamp_i32(khz * 1000 + 0.5);
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading (ADF) file %s ... ", path);
    read_data(j, fd, DT_S16, 512, frames, chans, 0, msg);
}

int savefile_adf(sigrec& s, int /*row*/, const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    int nc = sig_nc(s);
    std::memset(buffer, 0, 512);
    std::memcpy(buffer, adf_key, 8);
    put32(buffer + 8, static_cast<int32_t>(b - a));
    put16(buffer + 16, nc);
    put16(buffer + 18, 16);
    float khz = static_cast<float>(s.adrate * 0.001);
    uint32_t u;
    std::memcpy(&u, &khz, 4);
    put32(buffer + 22, static_cast<int32_t>(u));
    wbwrite(fd, buffer, 512);
    write_data(s, fd, 3, 0, 512, a, b, nc);
    return wbclose(fd);
}

// ---------------------------------------------------------------- headerless

void loadfile_noh(load_job& j, const char* path) {
    int fd = rbopen(j, path);
    if (fd < 0) return;
    const load_opts& o = j.o;
    if (o.data_type < 0 || o.data_type >= DT_COUNT) return refuse(fd, " Unknown sample data type. ");
    long frames = (file_len(fd) - o.cust_head - o.cust_tail) / bps[o.data_type];
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading file %s ... ", path);
    read_data(j, fd, o.data_type, o.cust_head, frames, 1, o.byte_swap, msg);
}

int savefile_noh(sigrec& s, int /*row*/, const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    write_data(s, fd, 3, 0, 0, a, b, sig_nc(s));
    return wbclose(fd);
}

// ---------------------------------------------------------------- libsndfile

namespace {

// libsndfile, loaded at the first file that needs it (a container to read
// or detect, a FLAC to write): a run that touches none never maps it and
// the eight codec libraries it pulls in, which cost more than half of a
// window-less start-up.  Every function called is named once here; the
// table holds a pointer per name, typed from libsndfile's own header.
#define SF_FUNCTIONS(X) \
    X(sf_open) X(sf_open_fd) X(sf_close) X(sf_strerror) X(sf_command) X(sf_readf_short) X(sf_readf_int) \
    X(sf_readf_double) X(sf_read_raw) X(sf_writef_short)
struct sfapi {
    SF_FUNCTIONS(LIB_MEMBER)
};
sfapi sfl;
std::string sfl_error;  // why the library could not be had

// Loads the library and fills sfl, once; false (sfl_error set) when it or
// one of its functions cannot be found.
bool sf_lib() {
    if (sfl.sf_open) return true;
    if (!sfl_error.empty()) return false;
    sfapi t;
    if (!lib_load("the libsndfile library",
                  {
#ifdef TAMRO_SNDFILE_LIB
                      TAMRO_SNDFILE_LIB,
#endif
                      "libsndfile.so.1"},
                  [&](void* lib, const char*& missing) { SF_FUNCTIONS(LIB_FIND) }, sfl_error))
        return false;
    sfl = t;  // kept loaded for the rest of the run
    return true;
}
// libsndfile's reason for the last refusal, or why it is not there.
const char* sf_why() { return sfl.sf_strerror ? sfl.sf_strerror(nullptr) : sfl_error.c_str(); }

bool starts(const unsigned char* b, long n, long at, const char* key, long len) {
    return n >= at + len && std::memcmp(b + at, key, static_cast<size_t>(len)) == 0;
}
// An ID3v2 tag's length (its 10-byte header and its syncsafe size), 0 when
// b does not start with one.
long id3_len(const unsigned char* b, long n) {
    if (!starts(b, n, 0, "ID3", 3) || n < 10) return 0;
    return 10 + ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f));
}
bool sf_ircam(const unsigned char* b, long n) {
    static const unsigned char keys[8][4] = {{0x64, 0xa3, 1, 0}, {0, 1, 0xa3, 0x64}, {0x64, 0xa3, 2, 0}, {0, 2, 0xa3, 0x64},
                                             {0x64, 0xa3, 3, 0}, {0, 3, 0xa3, 0x64}, {0x64, 0xa3, 4, 0}, {0, 4, 0xa3, 0x64}};
    for (const auto& k : keys)
        if (n >= 4 && std::memcmp(b, k, 4) == 0) return true;
    return false;
}

// An HTK waveform file has no magic number: a 12-byte big-endian header
// (samples, sample period, sample size, kind 0 for a waveform) whose
// figures give exactly the file's length.
thread_local long sf_len = -1;  // length of the file whose bytes are tested
bool sf_htk(const unsigned char* b, long n) {
    if (n < 12 || sf_len < 12) return false;
    long samples = static_cast<uint32_t>(get32be(b)), period = get32be(b + 4);
    int size = b[8] << 8 | b[9], kind = b[10] << 8 | b[11];
    return kind == 0 && period > 0 && (size == 1 || size == 2 || size == 4) && samples > 0 &&
           12 + samples * size == sf_len;
}

// One row per container: its file type, the test of its first bytes, and
// whether that test is a mere shape (SDS's three bytes, HTK's length) that
// the bytes of a file in one of the editor's own types could also have.
struct sf_key {
    int type;
    bool (*is)(const unsigned char* b, long n);
    bool shape = false;
};
constexpr sf_key sf_keys[] = {
    {FT_AIFF, [](const unsigned char* b, long n) {
         return starts(b, n, 0, "FORM", 4) && (starts(b, n, 8, "AIFF", 4) || starts(b, n, 8, "AIFC", 4));
     }},
    {FT_SVX, [](const unsigned char* b, long n) {
         return starts(b, n, 0, "FORM", 4) && (starts(b, n, 8, "8SVX", 4) || starts(b, n, 8, "16SV", 4));
     }},
    {FT_FLAC, [](const unsigned char* b, long n) {
         long t = id3_len(b, n);
         return starts(b, n, t, "fLaC", 4);
     }},
    {FT_MP3, [](const unsigned char* b, long n) { return id3_len(b, n) > 0; }},
    {FT_CAF, [](const unsigned char* b, long n) { return starts(b, n, 0, "caff", 4); }},
    {FT_W64, [](const unsigned char* b, long n) {
         return starts(b, n, 0, "riff\x2e\x91\xcf\x11", 8) && starts(b, n, 24, "wave", 4);
     }},
    {FT_RF64, [](const unsigned char* b, long n) {
         return (starts(b, n, 0, "RF64", 4) || starts(b, n, 0, "BW64", 4)) && starts(b, n, 8, "WAVE", 4);
     }},
    {FT_NIST, [](const unsigned char* b, long n) { return starts(b, n, 0, "NIST_1A\n", 8); }},
    {FT_OGG, [](const unsigned char* b, long n) { return starts(b, n, 0, "OggS", 4); }},
    {FT_VOC, [](const unsigned char* b, long n) { return starts(b, n, 0, "Creative Voice File\x1a", 20); }},
    {FT_IRCAM, sf_ircam},
    {FT_PAF, [](const unsigned char* b, long n) { return starts(b, n, 0, " paf", 4) || starts(b, n, 0, "fap ", 4); }},
    {FT_AVR, [](const unsigned char* b, long n) { return starts(b, n, 0, "2BIT", 4); }},
    {FT_MAT5, [](const unsigned char* b, long n) { return n >= 128 && starts(b, n, 0, "MATLAB 5.0 MAT-file", 19); }},
    {FT_PVF, [](const unsigned char* b, long n) { return starts(b, n, 0, "PVF1\n", 5); }},
    {FT_XI, [](const unsigned char* b, long n) { return starts(b, n, 0, "Extended Instrument: ", 21); }},
    {FT_WVE, [](const unsigned char* b, long n) { return starts(b, n, 0, "ALawSoundFile", 13); }},
    {FT_SDS, [](const unsigned char* b, long n) { return n >= 21 && b[0] == 0xf0 && b[1] == 0x7e && b[3] == 0x01; },
     true},
    {FT_HTK, sf_htk, true},
};

// Encodings read as floats (+-1.0 full scale); every other one as 32-bit
// integers, whose top 16 bits are kept.
bool sf_floating(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III: return true;
    default: return false;
    }
}

// libsndfile opens the file by its name (the caller has checked that it is
// a regular file): given a descriptor, it closes it when it refuses the
// file, whatever it was told.
SNDFILE* sf_from(const char* path, SF_INFO& info) {
    info = SF_INFO{};
    return sf_lib() ? sfl.sf_open(path, SFM_READ, &info) : nullptr;
}

void sf_refused(const char* path) {
    char m[200];
    std::snprintf(m, sizeof m, " Can't read '%.80s': %.80s ", path, sf_why());
    report_wait(m);
}

}  // namespace

int sf_magic(const unsigned char* b, long n, long len, const char* path, bool shapes) {
    sf_len = len;
    for (const sf_key& k : sf_keys)
        if (k.shape == shapes && k.is(b, n)) return k.type;
    if (!shapes) return -1;
    // MPEG audio frames without a tag: a valid frame header at byte 0
    // (sync, version, layer, bit rate and sample rate not reserved), and
    // libsndfile takes the file for MPEG.
    if (n >= 4 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0 &&
        (b[2] >> 4) != 15 && (b[2] >> 4) != 0 && ((b[2] >> 2) & 3) != 3 && path && path[0]) {
        SF_INFO info{};
        if (SNDFILE* f = sf_from(path, info)) {
            sfl.sf_close(f);
            if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return FT_MP3;
        }
    }
    return -1;
}

bool sf_loadable(const char* path) {
    SF_INFO info;
    SNDFILE* f = sf_from(path, info);
    if (f) sfl.sf_close(f);
    else sf_refused(path);
    return f != nullptr;
}

void loadfile_sf(load_job& j, const char* path) {
    int fd = rbopen(j, path);
    if (fd < 0) return;
    sigrec& s = j.s;
    j.stopped = false;
    SF_INFO info;
    SNDFILE* f = sf_from(path, info);
    if (!f) {
        sf_refused(path);
        close(fd);
        return;
    }
    if (info.channels < 1 || info.channels > WIDE_MAX) {
        sfl.sf_close(f);
        return refuse(fd, " The file's channel count is out of range. ");
    }
    const int fc = info.channels, nc = std::min(fc, 8);
    s.adrate = s.darate = info.samplerate;
    s.nsamp = 0;
    long want_frames = info.frames > static_cast<sf_count_t>(LONG_MAX / 16) ? LONG_MAX / 16 : static_cast<long>(info.frames);
    long granted = newsize(j, want_frames, nc);
    // Frames per block: 16-bit samples are read straight into the signal
    // in large blocks; the others through a block of 4096 frames.
    const bool flt = sf_floating(info.format);
    const bool direct = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 && fc == nc;
    const long BLK = direct ? 1L << 18 : 4096;
    // Containers that hold 16-bit samples as plain PCM give their bytes as
    // they are; the rest (FLAC, SDS's 7-bit bytes, ...) decode through
    // sf_readf_short.
    bool raw = false;
    for (int major : {SF_FORMAT_AIFF, SF_FORMAT_W64, SF_FORMAT_RF64, SF_FORMAT_CAF, SF_FORMAT_NIST, SF_FORMAT_IRCAM,
                      SF_FORMAT_PAF, SF_FORMAT_SVX, SF_FORMAT_AVR, SF_FORMAT_HTK})
        raw |= direct && (info.format & SF_FORMAT_TYPEMASK) == major;
    const bool swap16 = raw && sfl.sf_command(f, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    std::unique_ptr<int32_t[]> ib(granted > 0 && !direct && !flt ? new (std::nothrow) int32_t[BLK * fc] : nullptr);
    std::unique_ptr<double[]> db(granted > 0 && flt ? new (std::nothrow) double[BLK * fc] : nullptr);
    if (granted <= 0 || (!direct && !ib && !db)) {
        if (granted > 0) report_wait(" Memory allocation error. ");
        sfl.sf_close(f);
        s.nsamp = 0;
        s.nchan = 0;
        close(fd);
        return;
    }
    char msg[200];
    std::snprintf(msg, sizeof msg, " Loading (%s) file %s ... ", ft(j.type), path);
    report(msg);
    long done = 0, clamped = 0;
    scan_sums sums{0, 0, 0};
    int16_t* out = s.data.get();
    while (done < granted) {
        long want = std::min(BLK, granted - done);
        long got;
        int16_t* d = out + done * nc;
        if (direct && !raw) {
            got = static_cast<long>(sfl.sf_readf_short(f, d, want));
        } else if (direct) {
            // 16-bit samples are taken as the file holds them and put in
            // the host's order here, in one pass.
            long bytes = static_cast<long>(sfl.sf_read_raw(f, d, static_cast<sf_count_t>(want) * nc * 2));
            got = bytes > 0 ? bytes / (2L * nc) : 0;
            if (swap16) {
                uint16_t* u = reinterpret_cast<uint16_t*>(d);
                blockwise(got * nc, [&](long i) { u[i] = static_cast<uint16_t>(u[i] >> 8 | u[i] << 8); });
            }
        } else if (flt) {
            got = static_cast<long>(sfl.sf_readf_double(f, db.get(), want));
            for (long i = 0; i < got; i++)
                for (int j = 0; j < nc; j++) d[i * nc + j] = wav_float(db[i * fc + j], clamped);
        } else {
            got = static_cast<long>(sfl.sf_readf_int(f, ib.get(), want));
            for (long i = 0; i < got; i++)
                for (int j = 0; j < nc; j++) d[i * nc + j] = static_cast<int16_t>(ib[i * fc + j] >> 16);
        }
        if (got <= 0) break;
        // Each block scanned while it is in the cache, for the resolution
        // guess, instead of a pass of its own.
        add_sums(sums, scan_values(d, got * nc), done == 0);
        done += got;
        if (got < want) break;
        // Esc stops a long load; the load command puts back what the
        // window held.
        if (done < granted && progress("LOADING", static_cast<double>(done) / granted)) {
            j.stopped = true;
            break;
        }
    }
    progress_done();
    sfl.sf_close(f);
    if (j.stopped) {
        s.nsamp = 0;
        s.nchan = 0;
        close(fd);
        return;
    }
    s.nsamp = static_cast<int32_t>(done);
    s.nchan = static_cast<int8_t>(nc);
    s.ftype = static_cast<uint8_t>(j.type);
    s.dtype = DT_S16;
    s.swap = 0;
    finish_signal(s, done > 0 ? &sums : nullptr);
    close(fd);
    if (done <= 0) return;
    // The notes, with the signal information once after the last.
    char m[96];
    const std::size_t first = j.notes.size();
    if (done < granted) {
        std::snprintf(m, sizeof m, " File ends after %ld of %ld frames. ", done, granted);
        j.notes.push_back({m, false});
    }
    if (fc > nc) {
        std::snprintf(m, sizeof m, " Loaded channels 1-8 of %d. ", fc);
        j.notes.push_back({m, false});
    }
    if (clamped > 0) {
        std::snprintf(m, sizeof m, " %ld float samples beyond full scale were clamped. ", clamped);
        j.notes.push_back({m, false});
    }
    if (j.notes.size() > first) j.notes.back().info = true;
}

int savefile_flac(sigrec& s, int /*row*/, const char* path, long a, long b) {
    int fd = wbopen(path);
    if (fd < 0) return 0;
    const int nc = sig_nc(s);
    SF_INFO info{};
    info.samplerate = s.adrate;
    info.channels = nc;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    // libsndfile gets a descriptor of its own for the output, which it
    // closes (also when it refuses to write); wbclose closes the first.
    int own = seg_ok(s, a, b) ? ::dup(fd) : -1;
    SNDFILE* f = own >= 0 && sf_lib() ? sfl.sf_open_fd(own, SFM_WRITE, &info, SF_TRUE) : nullptr;
    if (!f && own >= 0 && ::fcntl(own, F_GETFD) != -1) ::close(own);  // not closed after all
    if (!f) {
        char m[160];
        std::snprintf(m, sizeof m, " Can't write FLAC at %ld Hz: %.80s ", static_cast<long>(s.adrate), sf_why());
        report_wait(m);
        wbfail(fd);
        return wbclose(fd);
    }
    const bool u8 = unsigned8(s, a, b);
    constexpr long BLK = 4096;  // frames per block
    int16_t conv[BLK * 8];
    bool ok = true;
    for (long i = a; i < b && ok; i += BLK) {
        long k = std::min(BLK, b - i);
        const int16_t* v = s.data.get() + i * nc;
        if (u8) {
            for (long j = 0; j < k * nc; j++) conv[j] = rescale_value(v[j], 8, 128, 16, 0);
            v = conv;
        }
        ok = sfl.sf_writef_short(f, v, k) == k;
    }
    ok = sfl.sf_close(f) == 0 && ok;
    if (!ok) wbfail(fd);
    return wbclose(fd);
}
