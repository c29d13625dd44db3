// What the processor offers, asked of it the first time a kernel wants to
// know (platform/cpu.cpp, part of the core).
#pragma once

// Whether AVX2 instructions may be used (the processor has them and the
// operating system saves their registers).
bool has_avx2();
// Whether fused multiply-add may be used as well (implies has_avx2).
bool has_fma();
