// What the processor offers, asked of it the first time a kernel wants to
// know (platform/cpu.cpp, part of the core).
#pragma once

// Whether AVX2 instructions may be used (the processor has them and the
// operating system saves their registers).
bool has_avx2();
// Whether fused multiply-add instructions may be used as well (AVX2 and
// FMA both there).
bool has_fma();
