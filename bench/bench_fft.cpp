// Real FFT speed: rfft against FFTW's single-precision real-to-complex
// transform with FFTW_ESTIMATE and FFTW_MEASURE plans (made before the
// timing), at N = 2^10, 2^16, 2^20, 2^22.  Every run first copies the same
// input into the work array (rfft works in place), so both sides do the
// same extra copy.  Compare rfft with fftw_estimate of the same N in the
// same run.  Run: build/bench_fft
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>

#include "analysis/rfft.h"

namespace {

// The same random input for every run, in FFTW's aligned memory like the
// work arrays, so that the copies cost the same on both sides.
struct input {
    float* x;
    explicit input(long n) : x(fftwf_alloc_real(size_t(n))) {
        std::mt19937 g(1);
        std::uniform_real_distribution<float> u(-1, 1);
        for (long i = 0; i < n; ++i) x[i] = u(g);
    }
    ~input() { fftwf_free(x); }
    const float* data() const { return x; }
};

void BM_rfft(benchmark::State& st) {
    const long n = st.range(0);
    const auto in = input(n);
    float* x = fftwf_alloc_real(size_t(n) + 2);
    for (auto _ : st) {
        std::memcpy(x, in.data(), sizeof(float) * size_t(n));
        rfft(x, n);
        benchmark::DoNotOptimize(x[1]);
    }
    fftwf_free(x);
    st.SetItemsProcessed(st.iterations() * n);
}

// The SSE2 schedule that processors without AVX2 run.
void BM_rfft_sse2(benchmark::State& st) {
    rfft_no_avx2 = true;
    BM_rfft(st);
    rfft_no_avx2 = false;
}

void fftw(benchmark::State& st, unsigned flags) {
    const long n = st.range(0);
    const auto in = input(n);
    float* x = fftwf_alloc_real(size_t(n) + 2);
    fftwf_complex* y = fftwf_alloc_complex(size_t(n) / 2 + 1);
    fftwf_plan p = fftwf_plan_dft_r2c_1d(int(n), x, y, flags);
    for (auto _ : st) {
        std::memcpy(x, in.data(), sizeof(float) * size_t(n));
        fftwf_execute(p);
        benchmark::DoNotOptimize(y[1][0]);
    }
    fftwf_destroy_plan(p);
    fftwf_free(x);
    fftwf_free(y);
    st.SetItemsProcessed(st.iterations() * n);
}
void BM_fftw_estimate(benchmark::State& st) { fftw(st, FFTW_ESTIMATE); }
void BM_fftw_measure(benchmark::State& st) { fftw(st, FFTW_MEASURE); }

#define SIZES ->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 22)
BENCHMARK(BM_rfft) SIZES;
BENCHMARK(BM_rfft_sse2) SIZES;
BENCHMARK(BM_fftw_estimate) SIZES;
BENCHMARK(BM_fftw_measure) SIZES;

}  // namespace

BENCHMARK_MAIN();
