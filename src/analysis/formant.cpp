// Formants from the roots of the predictor polynomial (see formant.h).
#include "analysis/formant.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "analysis/trans.h"  // window
#include "platform/cpu.h"

namespace {
constexpr double pi = 3.14159265358979323846;

// x := emphasised (first difference, x[0] = 0) or as given, then windowed
// by the segment reader's window (trans.h), so that a frame is weighted here
// exactly as CALCULATE LPC weights it.
void prepare(std::vector<float>& x, int emph, int wtype) {
    const long n = long(x.size());
    if (n == 0) return;
    if (emph) {
        for (long i = n - 1; i > 0; --i) x[size_t(i)] -= x[size_t(i - 1)];
        x[0] = 0;
    }
    window(x.data(), n, wtype);
}

bool lp_autocorrelation(const float* x, long n, int p, double* a) {
    std::vector<double> r(size_t(p) + 1, 0.0);
    for (int i = 0; i <= p; ++i)
        for (long j = 0; j + i < n; ++j) r[size_t(i)] += double(x[j]) * x[j + i];
    if (!(r[0] > 0)) return false;
    std::vector<double> t(size_t(p) + 1);
    a[0] = 1;
    for (int i = 1; i <= p; ++i) a[i] = 0;
    double e = r[0];
    for (int m = 1; m <= p; ++m) {
        double s = 0;
        for (int i = 0; i < m; ++i) s += a[i] * r[size_t(m - i)];
        const double k = -s / e;
        for (int i = 0; i <= m; ++i) t[size_t(i)] = a[i];
        for (int i = 1; i < m; ++i) a[i] = t[size_t(i)] + k * t[size_t(m - i)];
        a[m] = k;
        e *= 1 - k * k;
        if (!(e > 0)) return false;
    }
    return true;
}

bool lp_burg(const float* x, long n, int p, double* a) {
    std::vector<double> f(x, x + n), b(x, x + n), t(size_t(p) + 1);
    a[0] = 1;
    for (int i = 1; i <= p; ++i) a[i] = 0;
    for (int m = 1; m <= p; ++m) {
        double num = 0, den = 0;
        for (long i = m; i < n; ++i) {
            num += f[size_t(i)] * b[size_t(i - 1)];
            den += f[size_t(i)] * f[size_t(i)] + b[size_t(i - 1)] * b[size_t(i - 1)];
        }
        if (!(den > 0)) return false;
        const double k = -2 * num / den;
        for (int i = 0; i <= m; ++i) t[size_t(i)] = a[i];
        for (int i = 1; i < m; ++i) a[i] = t[size_t(i)] + k * t[size_t(m - i)];
        a[m] = k;
        for (long i = n - 1; i >= m; --i) {
            const double fi = f[size_t(i)];
            f[size_t(i)] = fi + k * b[size_t(i - 1)];
            b[size_t(i)] = b[size_t(i - 1)] + k * fi;
        }
    }
    return true;
}

// Weighted linear prediction (Ma, Kamp and Willems).  The error e_n,
// n = 0 .. n+p-1 (the frame is zero outside it), is weighted by W_n, the
// energy of the p samples before n, so the samples after a glottal closure,
// where the vocal tract rings freely, count most and the open phase least.
// The normal equations sum W_n x_(n-i) x_(n-j) are not Toeplitz, so A(z) may
// have roots outside the unit circle: formant_candidates mirrors them.
// The four sums over i = 0 .. n-1 of w[i] a[i] b[t][i], t = 0 .. 3, into
// out[0 .. 3].  Four at once share the loads of w and a; vectors of four
// doubles (two registers each without AVX).
typedef double v4d __attribute__((vector_size(32)));
__attribute__((always_inline)) inline void dots4_body(const double* w, const double* a, const double* const* b, long n,
                                                      double* out) {
    // Two sets of sums, for even and odd groups of four rows, so that each
    // addition waits for the one two groups back, not the one before.
    const v4d zero = {0, 0, 0, 0};
    v4d s[2][4] = {{zero, zero, zero, zero}, {zero, zero, zero, zero}};
    long i = 0;
    for (; i + 8 <= n; i += 8)
        for (int h = 0; h < 2; ++h) {
            v4d x, u;
            std::memcpy(&x, a + i + 4 * h, sizeof x);
            std::memcpy(&u, w + i + 4 * h, sizeof u);
            x *= u;
            for (int t = 0; t < 4; ++t) {
                v4d y;
                std::memcpy(&y, b[t] + i + 4 * h, sizeof y);
                s[h][t] += x * y;
            }
        }
    for (int t = 0; t < 4; ++t) {
        const v4d v = s[0][t] + s[1][t];
        double sum = (v[0] + v[1]) + (v[2] + v[3]);
        for (long j = i; j < n; ++j) sum += w[j] * a[j] * b[t][j];
        out[t] = sum;
    }
}
#if defined(__x86_64__) || defined(__i386__)
#define TAMRO_X86 1
__attribute__((target("avx2,fma"))) void dots4_fma(const double* w, const double* a, const double* const* b, long n,
                                                   double* out) {
    dots4_body(w, a, b, n, out);
}
#endif
void dots4_plain(const double* w, const double* a, const double* const* b, long n, double* out) {
    dots4_body(w, a, b, n, out);
}

// Solves S u = v for the symmetric positive definite q x q matrix S (rows
// of stride ld, only its upper triangle read; overwritten by its Cholesky
// factor) by S = U'U.  False when S is not positive definite.
bool cholesky_solve(double* S, int ld, int q, double* v) {
    for (int j = 0; j < q; ++j) {
        double* rj = S + j * ld;
        double d = rj[j];
        for (int k = 0; k < j; ++k) d -= S[k * ld + j] * S[k * ld + j];
        if (!(d > 0)) return false;
        d = std::sqrt(d);
        rj[j] = d;
        for (int i = j + 1; i < q; ++i) {
            double t = rj[i];
            for (int k = 0; k < j; ++k) t -= S[k * ld + j] * S[k * ld + i];
            rj[i] = t / d;
        }
    }
    for (int i = 0; i < q; ++i) {  // U' y = v
        double t = v[i];
        for (int k = 0; k < i; ++k) t -= S[k * ld + i] * v[k];
        v[i] = t / S[i * ld + i];
    }
    for (int i = q - 1; i >= 0; --i) {  // U u = y
        double t = v[i];
        for (int k = i + 1; k < q; ++k) t -= S[i * ld + k] * v[k];
        v[i] = t / S[i * ld + i];
    }
    return true;
}

// Weighted linear prediction (Ma, Kamp and Willems).  The error e_n,
// n = 0 .. n+p-1 (the frame is zero outside it), is weighted by W_n, the
// energy of the p samples before n, so the samples after a glottal closure,
// where the vocal tract rings freely, count most and the open phase least.
// The normal equations sum W_n x_(n-i) x_(n-j) are not Toeplitz, so A(z) may
// have roots outside the unit circle: formant_candidates mirrors them.
bool lp_weighted(const float* x, long n, int p, double* a) {
    const long L = n + p;
    const int M = p;
    double tot = 0;
    for (long i = 0; i < n; ++i) tot += double(x[i]) * x[i];
    if (!(tot > 0)) return false;
    // A floor under the weights keeps the system regular where the frame
    // is silent.
    const double eps = 1e-9 * tot / double(n);
    // One work array: the frame as doubles with p zeros on either side
    // (xd[p + i] = x_i), then the weights W_i, i = 0 .. L-1.
    const std::unique_ptr<double[]> work(new double[size_t(n + 2 * p) + size_t(L)]);
    double* xd = work.get();
    std::fill(xd, xd + p, 0.0);
    for (long i = 0; i < n; ++i) xd[p + i] = x[i];
    std::fill(xd + p + n, xd + n + 2 * p, 0.0);
    double* W = xd + n + 2 * p;
    double run = 0;
    for (long i = 0; i < L; ++i) {
        W[i] = run + eps;  // energy of x[i-M .. i-1]
        const double in = xd[p + i], out = xd[p + i - M];  // M = p: inside the zeros before
        run += in * in - out * out;
        if (run < 0) run = 0;
    }
    // The weighted covariance R(j, k) = sum_i W_i x_(i-j) x_(i-k), for
    // k >= j over the rows i = j .. j+n-1 where x_(i-j) can be nonzero; the
    // predictor solves R(1.., 1..) a = -R(1.., 0).  Four products at a time;
    // the last block of a row repeats its last column where fewer than four
    // are left.
    constexpr int maxp = 64;
    if (p >= maxp) return false;
    double R[maxp * maxp], rhs[maxp];
#ifdef TAMRO_X86
    const auto dots4 = has_fma() ? dots4_fma : dots4_plain;
#else
    const auto dots4 = dots4_plain;
#endif
    for (int j = 0; j <= p; ++j) {
        for (int k0 = std::max(j, 1); k0 <= p; k0 += 4) {
            const double* b[4];
            for (int t = 0; t < 4; ++t) b[t] = xd + p + j - std::min(k0 + t, p);  // x_(i-k) from row i = j
            double v[4];
            dots4(W + j, xd + p, b, n, v);
            for (int t = 0; t < 4 && k0 + t <= p; ++t) {
                const int k = k0 + t;
                if (j == 0) rhs[k - 1] = -v[t];
                else R[(j - 1) * maxp + (k - 1)] = v[t];
            }
        }
    }
    if (!cholesky_solve(R, maxp, p, rhs)) return false;
    a[0] = 1;
    for (int i = 1; i <= p; ++i) {
        if (!std::isfinite(rhs[i - 1])) return false;
        a[i] = rhs[i - 1];
    }
    return true;
}

}  // namespace

bool lp_poly(const float* x, long n, int p, lp_method m, double* a) {
    // Burg's lattice needs a sample beyond the order; the other two read
    // the frame as zero outside it and need only p samples.
    if (p < 1 || n < p || (m == lp_method::burg && n < p + 1)) return false;
    switch (m) {
    case lp_method::autocorrelation: return lp_autocorrelation(x, n, p, a);
    case lp_method::burg: return lp_burg(x, n, p, a);
    case lp_method::weighted: return lp_weighted(x, n, p, a);
    }
    return false;
}

namespace {
// The q roots of c[0] z^q + ... + c[q] (c[q] != 0) as the eigenvalues of
// the balanced companion matrix (Eigen).  No Newton steps after them: in a
// cluster of roots a step that lowers |P| can move a root onto its
// neighbour.
std::vector<std::complex<double>> companion_roots(const double* a, int q) {
    std::vector<std::complex<double>> z;
    Eigen::MatrixXd C = Eigen::MatrixXd::Zero(q, q);
    for (int j = 0; j < q; ++j) C(0, j) = -a[j + 1] / a[0];
    for (int i = 1; i < q; ++i) C(i, i - 1) = 1;
    // Balancing (Parlett and Reinsch): scale rows and columns by powers
    // of two until their norms match, which keeps the eigenvalues of
    // polynomials with coefficients of very different sizes accurate.
    Eigen::VectorXd d = Eigen::VectorXd::Ones(q);
    for (bool done = false; !done;) {
        done = true;
        for (int i = 0; i < q; ++i) {
            double c = 0, r = 0;
            for (int j = 0; j < q; ++j)
                if (j != i) {
                    c += std::fabs(C(j, i));
                    r += std::fabs(C(i, j));
                }
            if (c == 0 || r == 0) continue;
            double f = 1;
            const double s = c + r;
            while (c < r / 2) c *= 2, r /= 2, f *= 2;
            while (c >= r * 2) c /= 2, r *= 2, f /= 2;
            if ((c + r) < 0.95 * s) {
                done = false;
                d(i) *= f;
                C.row(i) /= f;
                C.col(i) *= f;
            }
        }
    }
    Eigen::EigenSolver<Eigen::MatrixXd> es(C, false);
    if (es.info() != Eigen::Success) return {};
    const Eigen::VectorXcd ev = es.eigenvalues();
    for (int i = 0; i < q; ++i) z.push_back(ev(i));
    return z;
}

// The q roots of c[0] z^q + ... + c[q] (c[q] != 0) by the Aberth-Ehrlich
// iteration: all roots at once, each corrected by its Newton step deflated
// by the others, z_k -= N_k / (1 - N_k sum_{j != k} 1 / (z_k - z_j)) with
// N_k = P(z_k) / P'(z_k), new values used as soon as they are made.  A root
// stops moving when |P(z_k)| is within rounding of the polynomial's size at
// z_k (sum |c_i| |z_k|^(q-i)): nothing more can be learned from P there.
// Starts on a circle of the roots' mean modulus.  Empty when some root has
// not settled after 200 sweeps (the caller then takes the companion matrix).
constexpr int aberth_max_degree = 24;
// The roots go into zr[0 .. q-1], zi[0 .. q-1] (real and imaginary parts
// apart, so that the sums over the other roots run as vector operations);
// false when some root has not settled.  Plain real arithmetic throughout:
// the library's complex product and quotient guard against overflow and
// not-a-number at a cost above the rest of the sweep, and these values are
// of modest size (an overflow shows as not finite).
__attribute__((always_inline)) inline bool aberth_body(const double* c, int q, double* zr, double* zi) {
    const double r0 = std::pow(std::fabs(c[q] / c[0]), 1.0 / q);
    for (int k = 0; k < q; ++k) {
        const double t = 2 * pi * (k + 0.25) / q + 0.4;
        zr[k] = r0 * std::cos(t);
        zi[k] = r0 * std::sin(t);
    }
    constexpr double eps = 2.220446049250313e-16;
    // A root is settled where P is zero to within rounding or once its
    // step is below rounding; settled roots stay where they are (their
    // pull on the others remains).
    int left = q;
    bool done[aberth_max_degree] = {};
    // P(z_k), P'(z_k) and the size m_k = sum |c_i| |z_k|^(q-i) for every
    // root at the start of a sweep: z_k changes only at its own turn, so
    // these are the values at that turn, and the roots' Horner recurrences,
    // independent of each other, run side by side.
    double Vr[aberth_max_degree], Vi[aberth_max_degree], Dr[aberth_max_degree], Di[aberth_max_degree],
        Mk[aberth_max_degree], Ax[aberth_max_degree];
    for (int sweep = 0; sweep < 200 && left > 0; ++sweep) {
        left = 0;
        for (int k = 0; k < q; ++k) {
            Vr[k] = c[0], Vi[k] = 0, Dr[k] = 0, Di[k] = 0, Mk[k] = std::fabs(c[0]);
            Ax[k] = std::sqrt(zr[k] * zr[k] + zi[k] * zi[k]);
        }
        for (int i = 1; i <= q; ++i) {
            const double ci = c[i], ai = std::fabs(c[i]);
            for (int k = 0; k < q; ++k) {
                const double xr = zr[k], xi = zi[k], vr = Vr[k], vi = Vi[k], dr = Dr[k], di = Di[k];
                Dr[k] = dr * xr - di * xi + vr;
                Di[k] = dr * xi + di * xr + vi;
                Vr[k] = vr * xr - vi * xi + ci;
                Vi[k] = vr * xi + vi * xr;
                Mk[k] = Mk[k] * Ax[k] + ai;
            }
        }
        for (int k = 0; k < q; ++k) {
            if (done[k]) continue;
            const double xr = zr[k], xi = zi[k], vr = Vr[k], vi = Vi[k], dr = Dr[k], di = Di[k], m = Mk[k], ax = Ax[k];
            if (vr * vr + vi * vi <= 16 * eps * eps * m * m) {
                done[k] = true;  // P is zero here to within rounding
                continue;
            }
            // N = P / P'; S = sum over the other roots of 1 / (x - z_j).
            double den = dr * dr + di * di;
            const double nr = (vr * dr + vi * di) / den, ni = (vi * dr - vr * di) / den;
            double sr = 0, si = 0;
            for (int j = 0; j < k; ++j) {
                const double er = xr - zr[j], ei = xi - zi[j];
                const double inv = 1 / (er * er + ei * ei);
                sr += er * inv;
                si -= ei * inv;
            }
            for (int j = k + 1; j < q; ++j) {
                const double er = xr - zr[j], ei = xi - zi[j];
                const double inv = 1 / (er * er + ei * ei);
                sr += er * inv;
                si -= ei * inv;
            }
            // w = N / (1 - N S)
            const double gr = 1 - (nr * sr - ni * si), gi = -(nr * si + ni * sr);
            den = gr * gr + gi * gi;
            const double wr = (nr * gr + ni * gi) / den, wi = (ni * gr - nr * gi) / den;
            if (!std::isfinite(wr) || !std::isfinite(wi)) return false;
            zr[k] = xr - wr;
            zi[k] = xi - wi;
            if (wr * wr + wi * wi > 16 * eps * eps * ax * ax) ++left;
            else done[k] = true;
        }
    }
    return left == 0;
}
// The iteration compiled twice: with AVX2, where the processor has it, the
// roots' Horner recurrences run four to a register instead of two.
#ifdef TAMRO_X86
__attribute__((target("avx2"))) bool aberth_avx2(const double* c, int q, double* zr, double* zi) {
    return aberth_body(c, q, zr, zi);
}
#endif
bool aberth_plain(const double* c, int q, double* zr, double* zi) { return aberth_body(c, q, zr, zi); }
bool aberth_roots(const double* c, int q, double* zr, double* zi) {
#ifdef TAMRO_X86
    if (has_avx2()) return aberth_avx2(c, q, zr, zi);
#endif
    return aberth_plain(c, q, zr, zi);
}
}  // namespace

std::vector<std::complex<double>> poly_roots(const double* a, int p) {
    std::vector<std::complex<double>> z;
    if (p < 1 || a[0] == 0 || !std::isfinite(a[0])) return z;
    for (int i = 0; i <= p; ++i)
        if (!std::isfinite(a[i])) return z;
    // Trailing zeros are roots at 0; the rest is a polynomial of degree q.
    int q = p;
    while (q > 0 && a[q] == 0) --q;
    if (q >= 1) {
        // Up to degree 24 (the orders of formant analysis) the iteration;
        // above it, polynomials can have coefficients so large that
        // evaluating P cannot tell clustered roots apart, while the
        // eigenvalues still can.
        if (q <= aberth_max_degree) {
            double zr[aberth_max_degree], zi[aberth_max_degree];
            if (aberth_roots(a, q, zr, zi)) {
                z.reserve(size_t(p));
                for (int k = 0; k < q; ++k) z.emplace_back(zr[k], zi[k]);
            }
        }
        if (z.empty()) z = companion_roots(a, q);
        if (z.empty()) return z;
    }
    for (int i = q; i < p; ++i) z.push_back(0);
    return z;
}

double formant_max_bw(double f) {
    // Chosen on the synthetic vowel corpus (README): 400 Hz, or a quarter
    // of the frequency above 1600 Hz.  Wider roots low down model the
    // source and the window, not the vocal tract, and would take the place
    // of F1 or F2 at high F0; higher up a formant between two harmonics of
    // a high voice can come out broader than 400 Hz and still be the only
    // root there.
    return std::max(400.0, f / 4);
}

std::vector<formant> formant_candidates(const std::vector<std::complex<double>>& roots, double rate) {
    std::vector<formant> out;
    if (!(rate > 0)) return out;
    for (std::complex<double> z : roots) {
        if (!(z.imag() > 0)) continue;
        // A root outside the unit circle has the frequency of its mirror
        // image inside it; its bandwidth is that of the mirror.
        const double r = std::abs(z);
        if (!(r > 0) || !std::isfinite(r)) continue;
        const double f = std::arg(z) * rate / (2 * pi);
        const double bw = std::fabs(std::log(r)) * rate / pi;
        if (f <= 50 || f >= rate / 2 - 50) continue;
        if (!(bw < formant_max_bw(f))) continue;
        out.push_back({f, bw});
    }
    std::sort(out.begin(), out.end(), [](const formant& x, const formant& y) { return x.freq < y.freq; });
    return out;
}

std::vector<formant> frame_formants(const float* x, long n, double rate, const formant_opts& o) {
    if (n < 1) return {};
    std::vector<float> v(x, x + n);
    prepare(v, o.emph, o.wtype);
    std::vector<double> a(size_t(std::max(o.order, 0)) + 1);
    if (!lp_poly(v.data(), n, o.order, o.method, a.data())) return {};
    return formant_candidates(poly_roots(a.data(), o.order), rate);
}

std::vector<formant> frame_formants(const int16_t* s, long n, int stride, int zero, double rate,
                                    const formant_opts& o) {
    if (n < 1 || stride < 1) return {};
    std::vector<float> v(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) v[size_t(i)] = float(int(s[i * stride]) - zero);
    return frame_formants(v.data(), n, rate, o);
}
