// In-place real FFT of 2^m single-precision points.
//
// Contract: the kernels work on the caller's array and show no messages;
// failure is a return code.  The output is the packed real spectrum:
//   x[0]            X(0), the sum of the input
//   x[1]            X(n/2)
//   x[2k], x[2k+1]  real and imaginary part of X(k), k = 1 ... n/2 - 1
// with X(k) = sum_t x_t e^(-2 pi i k t / n), unscaled.
#pragma once

#include <cstdint>
#include <string_view>

// m when n = 2^m with 1 <= m < 32, else -1 (so n2pow(1) is -1).
int n2pow(int64_t n);
// The low m - 1 bits of j in reverse order; for m <= 1 the lowest bit of j.
int64_t bitrev(int64_t j, int m);

// Transforms x[0 .. n-1] in place into the packed spectrum.  Returns 0, or 1
// when n is not 2^m with 1 <= m <= 31 (x is then untouched).  Every value is
// within single-precision rounding of the exact DFT.
//
// Memory: for 128 <= n <= 2^24 rfft keeps a per-thread cache of the twiddle
// tables and a work array of n floats (about 2.5 n floats per size, the last
// three sizes; a size above 2^20 keeps only itself), because the fast
// schedule runs out of place in split real/imaginary form.  If that memory
// cannot be had, and for other sizes, it runs the in-place passes below and
// allocates nothing.  Safe to call from several threads at once.
//
// With pr, the transform reports how far it has got through progress()
// (signal/report.h) under pr->name, the fractions running from pr->from to
// pr->to, and stops when progress() says so: it then returns 2 and x holds
// no spectrum (the caller's input is gone; it keeps its own copy if it
// needs one).
struct rfft_progress {
    std::string_view name;
    double from = 0, to = 1;
};
int rfft(float* x, int64_t n, const rfft_progress* pr = nullptr);
// Test seam: true makes rfft use its SSE2 schedule on an AVX2 processor.
extern bool rfft_no_avx2;

// The passes of rfft, in the order it calls them.  They are exposed so the
// tests can check each step; callers want rfft.
//   rfft2(h, x): (x[i], x[i+h]) := (x[i] + x[i+h], x[i] - x[i+h]), i < h.
//   rfft4(a, L, x): one radix-4 pass over blocks of 4a elements, L = n / a.
//   rfftbr(m, x): reorders the passes' result into the packed spectrum.
void rfft2(int64_t h, float* x);
void rfft4(int64_t a, int64_t L, float* x);
void rfftbr(int m, float* x);
