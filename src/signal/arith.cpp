// Arithmetic on runs of samples and on mark positions (see arith.h).
#include "signal/arith.h"

#include <algorithm>
#include <cmath>

// Changes samples, whole frames and mark positions in place in arrays the caller owns, keeping no
// state between calls. Sample results pass through 16-bit wrapping, so a value beyond the range
// wraps round instead of clipping. Moving frames does not touch marks, lengths or the end frame:
// an edit pairs frames_insert or frames_delete with the matching marks function, using the same
// positions. Room in the buffer and valid frame bounds are the caller's job.
int16_t samp_trunc16(double x) {
    if (!std::isfinite(x)) return 0;
    // For 70000.7 this gives 70000, then 4464; for -40000 it gives 25536.
    return samp_low16(static_cast<long long>(std::fmod(std::trunc(x), 65536.0)));
}

bool samp_offset(int16_t* v, long n, double amount) {
    // An amount such as 0.5 passes this test, then truncates to 0: the samples stay as they are
    // and the result is true.
    if (!std::isfinite(amount) || amount == 0) return false;
    // Only the low 16 bits of the offset can change a 16-bit sample.
    const long long k = static_cast<long long>(std::fmod(std::trunc(amount), 65536.0));
    for (long i = 0; i < n; ++i) v[i] = samp_low16(v[i] + k);
    return true;
}

bool samp_scale(int16_t* v, long n, int zero, double f) {
    if (!std::isfinite(f) || f == 0 || std::fabs(f) > 1e300) return false;
    for (long i = 0; i < n; ++i) v[i] = samp_trunc16(zero + f * (v[i] - zero));
    return true;
}

void samp_invert(int16_t* v, long n, int zero) {
    // With zero 0, -32768 mirrors to 32768, which wraps back to -32768.
    for (long i = 0; i < n; ++i) v[i] = samp_low16(2LL * zero - v[i]);
}

long samp_rmdc(int16_t* v, long n, int zero) {
    if (n <= 0) return 0;
    double sum = 0;
    for (long i = 0; i < n; ++i) sum += v[i] - zero;
    const double m = sum / double(n);
    // The cast truncates, so the half is added with the sign of the mean: -2.5 becomes -3.
    const long dc = static_cast<long>(m >= 0 ? m + 0.5 : m - 0.5);  // half away from zero
    for (long i = 0; i < n; ++i) v[i] = samp_low16(v[i] - dc);
    return dc;
}

bool samp_compress(int16_t* v, long n, int zero, int bits, double e) {
    if (!std::isfinite(e) || e < 0 || e > 1) return false;
    // Full scale 2^(bits-1) maps to itself.
    const double k = std::pow(2.0, (1 - e) * (bits - 1));
    if (!std::isfinite(k)) return false;
    for (long i = 0; i < n; ++i) {
        const int d = v[i] - zero;
        // With bits 12 and e 0.5, a distance of 512 becomes 1024 while 2048 stays 2048. A distance
        // of 0 is skipped because pow(0, 0) is 1, which would throw silence to full scale when e
        // is 0.
        if (d > 0) v[i] = samp_trunc16(zero + k * std::pow(d, e));
        else if (d < 0) v[i] = samp_trunc16(zero - k * std::pow(-d, e));
    }
    return true;
}

bool samp_clip(int16_t* v, long n, int zero, double t) {
    if (!std::isfinite(t) || t == 0) return false;
    for (long i = 0; i < n; ++i) {
        const int d = v[i] - zero;
        if (-t < d && d < t) v[i] = static_cast<int16_t>(zero);
    }
    return true;
}

long samp_add(int16_t* t, long nt, const int16_t* f, long nf, int fzero) {
    const long n = std::max(0L, std::min(nt, nf));
    for (long i = 0; i < n; ++i) t[i] = samp_low16(t[i] + (f[i] - fzero));
    return n;
}

void samp_rebits(int16_t* v, long n, int ob, int oz, int bits, int zero) {
    for (long i = 0; i < n; ++i) v[i] = rescale_value(v[i], ob, oz, bits, zero);
}

void frames_reverse(int16_t* buf, long a, long b, int nc) {
    // For frames 0 to 4 this swaps 0 with 4 and 1 with 3; the middle frame stays.
    for (long i = a, j = b - 1; i < j; ++i, --j) std::swap_ranges(buf + i * nc, buf + (i + 1) * nc, buf + j * nc);
}

void frames_insert(int16_t* buf, long nd, int nc, long p, long n, const int16_t* src, int16_t fill) {
    if (n <= 0) return;
    // The ranges can overlap with the target higher, so copying runs from the last sample down; a
    // forward copy would overwrite frames not yet moved.
    std::copy_backward(buf + p * nc, buf + nd * nc, buf + (nd + n) * nc);
    if (src) std::copy_n(src, n * nc, buf + p * nc);
    else std::fill_n(buf + p * nc, n * nc, fill);
}

void frames_delete(int16_t* buf, long nd, int nc, long a, long b) {
    if (b <= a) return;
    // The target lies below the source, so a forward copy is right here.
    std::copy(buf + b * nc, buf + nd * nc, buf + a * nc);
}

void marks_insert(int32_t* m, int count, long p, long n) {
    for (int i = 0; i < count; ++i)
        if (m[i] >= 0 && m[i] >= p) m[i] += static_cast<int32_t>(n);
}

void marks_delete(int32_t* m, int count, long a, long b) {
    for (int i = 0; i < count; ++i) {
        if (m[i] < 0) continue;
        // With a 10 and b 20, position 9 stays, 15 becomes -1 and 20 becomes 10.
        if (m[i] >= a && m[i] < b) m[i] = -1;
        else if (m[i] >= b) m[i] -= static_cast<int32_t>(b - a);
    }
}

void marks_reverse(int32_t* m, int count, long a, long b) {
    for (int i = 0; i < count; ++i)
        if (m[i] >= a && m[i] < b) m[i] = static_cast<int32_t>(a + b - 1 - m[i]);
}
