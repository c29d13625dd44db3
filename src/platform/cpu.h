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
