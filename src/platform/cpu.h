// What the processor offers, asked of it the first time a kernel wants to
// know (platform/cpu.cpp, part of the core).
#pragma once

// Whether AVX2 instructions may be used (the processor has them and the
// operating system saves their registers).
bool has_avx2();
// Whether fused multiply-add may be used as well (implies has_avx2).
bool has_fma();
// Whether the AVX-512 subsets the sample converters use may be used
// (F, BW, DQ, VL and VBMI, with the operating system saving the mask and
// 512-bit registers); implies has_fma.
bool has_avx512();
// Nonzero: the vector kernels (the conversions, the resolution scan, the
// summary's blocks) take their plain one-value-at-a-time loops instead (so
// tests can compare both); 2 keeps SSE2 but not the AVX2 paths chosen at
// run time, 3 keeps SSE2 and AVX2 but not the AVX-512 paths.  (Defined
// with the conversion kernels.)
extern int simd_off;
// The paths chosen at run time that simd_off leaves and the processor runs.
inline bool simd_avx2() { return (simd_off == 0 || simd_off == 3) && has_avx2(); }
inline bool simd_avx512() { return simd_off == 0 && has_avx512(); }
