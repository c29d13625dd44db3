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
    const double *b0 = b[0], *b1 = b[1], *b2 = b[2], *b3 = b[3];
    v4d s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0, t0 = s0, t1 = s0, t2 = s0, t3 = s0;
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        v4d x, y, u, v, c0, c1, c2, c3, d0, d1, d2, d3;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&u, w + i, sizeof u);
        std::memcpy(&y, a + i + 4, sizeof y);
        std::memcpy(&v, w + i + 4, sizeof v);
        std::memcpy(&c0, b0 + i, sizeof c0);
        std::memcpy(&c1, b1 + i, sizeof c1);
        std::memcpy(&c2, b2 + i, sizeof c2);
        std::memcpy(&c3, b3 + i, sizeof c3);
        std::memcpy(&d0, b0 + i + 4, sizeof d0);
        std::memcpy(&d1, b1 + i + 4, sizeof d1);
        std::memcpy(&d2, b2 + i + 4, sizeof d2);
        std::memcpy(&d3, b3 + i + 4, sizeof d3);
        x *= u;
        y *= v;
        s0 += x * c0;
        s1 += x * c1;
        s2 += x * c2;
        s3 += x * c3;
        t0 += y * d0;
        t1 += y * d1;
        t2 += y * d2;
        t3 += y * d3;
    }
    const v4d u[4] = {s0 + t0, s1 + t1, s2 + t2, s3 + t3};
    for (int t = 0; t < 4; ++t) {
        double sum = (u[t][0] + u[t][1]) + (u[t][2] + u[t][3]);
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
    // One work array: the frame as doubles with p zeros on either side
    // (xd[p + i] = x_i), then the weights W_i, i = 0 .. L-1.
    const std::unique_ptr<double[]> work(new double[size_t(n + 2 * p) + size_t(L)]);
    double* xd = work.get();
    std::fill(xd, xd + p, 0.0);
    double t4[4] = {0, 0, 0, 0};  // the energy in four running sums
    for (long i = 0; i < n; ++i) {
        xd[p + i] = x[i];
        t4[i & 3] += double(x[i]) * x[i];
    }
    std::fill(xd + p + n, xd + n + 2 * p, 0.0);
    const double tot = (t4[0] + t4[1]) + (t4[2] + t4[3]);
    if (!(tot > 0)) return false;
    // A floor under the weights keeps the system regular where the frame
    // is silent.
    const double eps = 1e-9 * tot / double(n);
    // W_i = eps + the energy of x[i-M .. i-1], as a running sum in two
    // halves that run side by side (each starts from its own sum).
    double* W = xd + n + 2 * p;
    const long half = L / 2;
    double run0 = 0, run1 = 0;
    for (int m = 1; m <= M; ++m) run1 += xd[p + half - m] * xd[p + half - m];
    for (long i = 0; i < half; ++i) {
        const long h = half + i;
        W[i] = run0 + eps;
        if (h < L) W[h] = run1 + eps;
        const double in0 = xd[p + i], out0 = xd[p + i - M];  // M = p: inside the zeros before
        run0 += in0 * in0 - out0 * out0;
        if (run0 < 0) run0 = 0;
        if (h + 1 < L) {
            const double in1 = xd[p + h], out1 = xd[p + h - M];
            run1 += in1 * in1 - out1 * out1;
            if (run1 < 0) run1 = 0;
        }
    }
    if (L % 2) W[L - 1] = run1 + eps;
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

namespace {
typedef std::complex<double> cplx;

// P(x), P'(x) and P''(x) / 2 of c[0] x^q + ... + c[q], and the rounding
// bound eps * sum |c_i| |x|^(q-i) of the value.
struct peval { cplx v, d, f; double err; };
peval horner3(const double* c, int q, cplx x) {
    constexpr double eps = 2.220446049250313e-16;
    double vr = c[0], vi = 0, dr = 0, di = 0, fr = 0, fi = 0, m = std::fabs(c[0]);
    const double xr = x.real(), xi = x.imag(), ax = std::sqrt(xr * xr + xi * xi);
    for (int i = 1; i <= q; ++i) {
        const double tfr = fr * xr - fi * xi + dr, tfi = fr * xi + fi * xr + di;
        fr = tfr, fi = tfi;
        const double tdr = dr * xr - di * xi + vr, tdi = dr * xi + di * xr + vi;
        dr = tdr, di = tdi;
        const double tvr = vr * xr - vi * xi + c[i], tvi = vr * xi + vi * xr;
        vr = tvr, vi = tvi;
        m = m * ax + std::fabs(c[i]);
    }
    return {{vr, vi}, {dr, di}, {fr, fi}, 4 * eps * m};
}

// One root of c[0] x^q + ... + c[q] by Laguerre's iteration from x, which
// reaches a root from almost any start, cubically near a simple one; false
// when it has not settled in 80 steps.  A step that would not move x, or
// a value within rounding of zero, ends it; every tenth step is shortened
// to break a cycle.
// Complex quotient and square root in plain arithmetic: the library's
// versions guard against overflow at several times the cost, and these
// values are of modest size (an overflow shows as not finite).
inline cplx cdiv(cplx u, cplx t) {
    const double den = t.real() * t.real() + t.imag() * t.imag();
    return {(u.real() * t.real() + u.imag() * t.imag()) / den, (u.imag() * t.real() - u.real() * t.imag()) / den};
}
inline cplx cmul(cplx u, cplx t) {
    return {u.real() * t.real() - u.imag() * t.imag(), u.real() * t.imag() + u.imag() * t.real()};
}
inline cplx csqrt(cplx w) {
    const double a = w.real(), b = w.imag(), r = std::sqrt(a * a + b * b);
    if (r == 0) return 0;
    const double t = std::sqrt((r + std::fabs(a)) / 2);
    return a >= 0 ? cplx(t, b / (2 * t)) : cplx(std::fabs(b) / (2 * t), std::copysign(t, b));
}

bool laguerre(const double* c, int q, cplx& x) {
    static constexpr double frac[] = {0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};
    for (int it = 1; it <= 80; ++it) {
        const peval e = horner3(c, q, x);
        if (std::norm(e.v) <= e.err * e.err) return true;
        const cplx g = cdiv(e.d, e.v), g2 = cmul(g, g), h = g2 - 2.0 * cdiv(e.f, e.v);
        const cplx sq = csqrt(double(q - 1) * (double(q) * h - g2));
        cplx gp = g + sq;
        const cplx gm = g - sq;
        if (std::norm(gp) < std::norm(gm)) gp = gm;
        const cplx dx = std::norm(gp) > 0 ? cdiv(double(q), gp) : std::polar(1 + std::abs(x), double(it));
        const cplx x1 = x - dx;
        if (x1 == x) return true;
        if (!std::isfinite(x1.real()) || !std::isfinite(x1.imag())) return false;
        x = it % 10 ? x1 : x - frac[(it / 10) % 8] * dx;
    }
    return false;
}

// The q roots of a real polynomial c[0] x^q + ... + c[q] (c[q] != 0),
// q <= aberth_max_degree: Laguerre's iteration from 0 finds the root of
// least modulus, which is divided out (with its conjugate, as a real
// quadratic factor, when it is complex: both are roots of a real
// polynomial) so that the deflation stays stable; each root is then
// polished by Newton steps on the whole polynomial.  False, so that the
// caller takes the simultaneous iteration, when a step does not settle,
// when a polished root is not zero of P to within rounding, or when two
// polished roots have run together (in a cluster a polishing step can move
// a root onto its neighbour).
bool deflation_roots(const double* c, int q, double* zr, double* zi) {
    double d[aberth_max_degree + 1];
    for (int i = 0; i <= q; ++i) d[i] = c[i];
    int n = q, k = 0;
    while (n > 0) {
        cplx x;
        if (n == 1) {
            x = -d[1] / d[0];
        } else if (n == 2) {
            // The last two from the quadratic's formula, the larger first
            // (no cancellation), the other from their product.
            const double b = d[1] / d[0], cc = d[2] / d[0], disc = b * b - 4 * cc;
            if (disc >= 0) {
                const double r1 = -(b + std::copysign(std::sqrt(disc), b)) / 2;
                if (r1 == 0) return false;
                zr[k] = r1, zi[k++] = 0;
                zr[k] = cc / r1, zi[k++] = 0;
            } else {
                const double re = -b / 2, im = std::sqrt(-disc) / 2;
                zr[k] = re, zi[k++] = im;
                zr[k] = re, zi[k++] = -im;
            }
            break;
        } else if (!laguerre(d, n, x)) {
            return false;
        }
        constexpr double eps = 2.220446049250313e-16;
        if (std::fabs(x.imag()) <= 2 * eps * std::fabs(x.real()) || n == 1) {
            // A real root: divide by (z - r).
            const double r = x.real();
            for (int i = 1; i < n; ++i) d[i] += r * d[i - 1];
            zr[k] = r, zi[k++] = 0;
            n -= 1;
        } else {
            // A complex pair: divide by z^2 - s z + t.
            const double s = 2 * x.real(), t = std::norm(x);
            d[1] += s * d[0];
            for (int i = 2; i <= n - 2; ++i) d[i] += s * d[i - 1] - t * d[i - 2];
            zr[k] = x.real(), zi[k++] = x.imag();
            zr[k] = x.real(), zi[k++] = -x.imag();
            n -= 2;
        }
    }
    if (k != q) return false;
    // Polish on the whole polynomial; a pair's lower member is its upper
    // one's conjugate.
    for (int j = 0; j < q; ++j) {
        if (zi[j] < 0) continue;
        cplx x(zr[j], zi[j]);
        bool ok = false;
        for (int it = 0; it < 6; ++it) {
            const peval e = horner3(c, q, x);
            if (std::norm(e.v) <= e.err * e.err) {
                ok = true;
                break;
            }
            if (!(std::norm(e.d) > 0)) break;
            const cplx x1 = x - cdiv(e.v, e.d);
            if (!std::isfinite(x1.real()) || !std::isfinite(x1.imag())) return false;
            if (x1 == x) {
                ok = true;
                break;
            }
            x = x1;
        }
        if (!ok) {
            const peval e = horner3(c, q, x);
            if (!(std::norm(e.v) <= 4096 * e.err * e.err)) return false;
        }
        // A real root stays real; a pair keeps its members conjugate.
        const bool pair = zi[j] > 0;
        zr[j] = x.real();
        zi[j] = pair ? std::fabs(x.imag()) : 0.0;
        if (pair)
            for (int i = j + 1; i < q; ++i)
                if (zi[i] < 0) {
                    zr[i] = zr[j], zi[i] = -zi[j];
                    break;
                }
    }
    for (int i = 0; i < q; ++i)
        for (int j = i + 1; j < q; ++j) {
            const double dr = zr[i] - zr[j], di = zi[i] - zi[j];
            const double scale = std::max(1.0, std::max(std::fabs(zr[i]) + std::fabs(zi[i]), std::fabs(zr[j]) + std::fabs(zi[j])));
            if (dr * dr + di * di <= 1e-16 * scale * scale) return false;
        }
    return true;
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
        // Up to degree 24 (the orders of formant analysis) the iterations;
        // above it, polynomials can have coefficients so large that
        // evaluating P cannot tell clustered roots apart, while the
        // eigenvalues still can.
        if (q <= aberth_max_degree) {
            double zr[aberth_max_degree], zi[aberth_max_degree];
            if (deflation_roots(a, q, zr, zi) || aberth_roots(a, q, zr, zi)) {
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
    // of the frequency from 1600 Hz up to 600 Hz at 2400 Hz and above.
    // Wider roots low down model the source and the window, not the vocal
    // tract, and would take the place of F1 or F2 at high F0; a formant
    // between two harmonics of a high voice can come out broader than
    // 400 Hz and still be the only root there; roots broader than 600 Hz
    // high up shape the spectrum's slope, not a resonance.
    return std::min(600.0, std::max(400.0, f / 4));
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

namespace {
// Formants of the frame v (its samples about the zero level), prepared here
// in place.
std::vector<formant> formants_of(std::vector<float>& v, double rate, const formant_opts& o) {
    const long n = long(v.size());
    prepare(v, o.emph, o.wtype);
    double a[64];
    if (o.order < 1 || o.order >= 64 || !lp_poly(v.data(), n, o.order, o.method, a)) return {};
    return formant_candidates(poly_roots(a, o.order), rate);
}
}  // namespace

std::vector<formant> frame_formants(const float* x, long n, double rate, const formant_opts& o) {
    if (n < 1) return {};
    std::vector<float> v(x, x + n);
    return formants_of(v, rate, o);
}

std::vector<formant> frame_formants(const int16_t* s, long n, int stride, int zero, double rate,
                                    const formant_opts& o) {
    if (n < 1 || stride < 1) return {};
    std::vector<float> v(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) v[size_t(i)] = float(int(s[i * stride]) - zero);
    return formants_of(v, rate, o);
}
