// What the processor offers, asked of it the first time a kernel wants to
// know (platform/cpu.cpp, part of the core).
#pragma once

// Whether AVX2 instructions may be used (the processor has them and the
// operating system saves their registers).
bool has_avx2();
// Whether fused multiply-add may be used as well (implies has_avx2).
bool has_fma();
// Nonzero: the vector kernels take their plain one-value-at-a-time loops
// instead (so tests can compare both); 2 keeps SSE2 but not the AVX2 paths
// chosen at run time.  (Defined with the conversion kernels.)
extern int simd_off;
