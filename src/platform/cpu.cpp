// What the processor offers; see cpu.h.  Part of the core: the FFT and the
// sample converters both ask.
#include "platform/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Asked of the processor the first time a kernel wants to know (two cpuid
// queries and the operating system's register state), not at start-up:
// the compiler's __builtin_cpu_supports brings in a constructor that runs
// a dozen cpuid queries before main, each a trap to the hypervisor on a
// virtual machine, a tenth of a window-less run's time.
bool has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        const bool osxsave = c & bit_OSXSAVE, avx = c & bit_AVX;
        if (!osxsave || !avx) return false;
        // The operating system saves the vector registers' upper halves.
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 6) != 6) return false;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return (b & bit_AVX2) != 0;
    }();
    return yes;
#else
    return false;
#endif
}

// Fused multiply-add beside AVX2 (every AVX2 processor so far has it, but
// the two are separate features).
bool has_fma() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = [] {
        unsigned a, b, c, d;
        return has_avx2() && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_FMA) != 0;
    }();
    return yes;
#else
    return false;
#endif
}

// AVX-512 beside FMA: leaf 7's feature bits, and the operating system's
// state of the mask registers and the upper halves of the 512-bit ones
// (XCR0 bits 5 to 7) beside that of the 256-bit registers.
bool has_avx512() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = [] {
        if (!has_fma()) return false;
        unsigned lo, hi;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 0xe6) != 0xe6) return false;
        unsigned a, b, c, d;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        const unsigned want_b = bit_AVX512F | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL;
        return (b & want_b) == want_b && (c & bit_AVX512VBMI) != 0;
    }();
    return yes;
#else
    return false;
#endif
}
