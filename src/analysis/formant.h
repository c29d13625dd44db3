// Formants of one frame from the roots of its predictor polynomial.
//
// A frame's samples are pre-emphasised and windowed, a predictor
// polynomial A(z) = a[0] + a[1] z^-1 + ... + a[p] z^-p is estimated, its
// roots are found, and the roots in the upper half plane that look like
// resonances of the vocal tract (the candidate rule below) become the
// formants, listed by frequency.  Each root z gives
//   frequency = arg(z) * rate / (2 pi),  bandwidth = -ln|z| * rate / pi.
//
// Contract: pure functions, no globals, no messages; they allocate their
// own small work arrays and return values.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

struct formant {
    double freq;  // Hz
    double bw;    // Hz, the -3 dB bandwidth of the pole
};

// How the predictor polynomial is estimated from the windowed frame.
enum class lp_method {
    autocorrelation,  // Levinson-Durbin on the frame's autocorrelation
    burg,             // Burg's lattice (forward and backward errors)
    weighted,         // weighted linear prediction: each squared error
                      // weighted by the energy of the p samples before it
};

// One frame's analysis: order p of the polynomial, first-difference
// emphasis, window (0 none, 1 Hamming, 2 Blackman: the editor's windows,
// t from -pi to pi over the frame) and the estimation method.
struct formant_opts {
    int order = 12;
    int emph = 1;
    int wtype = 1;
    lp_method method = lp_method::weighted;
};

// The estimation method the formant measurements use: the one that did
// best on the synthetic vowel corpus (see the README).
constexpr lp_method formant_method = lp_method::weighted;

// The predictor polynomial of x[0 .. n-1] (already emphasised and
// windowed): a[0 .. p] with a[0] = 1.  Returns false when there is no
// solution (no energy, fewer than p points, or p + 1 for Burg's method, a
// singular system); a is then unspecified.
bool lp_poly(const float* x, long n, int p, lp_method m, double* a);

// The p roots of a[0] z^p + a[1] z^(p-1) + ... + a[p] (the zeros of A(z)),
// a[0] != 0: up to degree 24 by Laguerre's iteration with deflation, each
// root polished on the whole polynomial (by the Aberth-Ehrlich iteration
// where that does not settle or two roots run together), above it (or when
// neither settles) as the eigenvalues of the balanced companion matrix
// (Eigen).  Trailing zero coefficients give roots at 0.
// Empty for p < 1, a[0] == 0 or a coefficient that is not finite.
std::vector<std::complex<double>> poly_roots(const double* a, int p);

// The candidate rule: roots with a positive imaginary part whose frequency
// lies between 50 Hz and rate/2 - 50 Hz and whose bandwidth is below
// formant_max_bw(frequency) (400 Hz, or a quarter of the frequency where
// that is more, at most 600 Hz), by rising frequency.
std::vector<formant> formant_candidates(const std::vector<std::complex<double>>& roots, double rate);
// The widest bandwidth a resonance at f Hz may have to count as a formant.
double formant_max_bw(double f);

// Formants of the frame s[0], s[stride], ... (n frames of 16-bit samples
// about the zero level) at rate Hz, or of the float frame x[0 .. n-1].
// Empty when the frame has no solution (too short, silent) or the order is
// outside 1 .. 63.
std::vector<formant> frame_formants(const int16_t* s, long n, int stride, int zero, double rate,
                                    const formant_opts& o);
std::vector<formant> frame_formants(const float* x, long n, double rate, const formant_opts& o);
