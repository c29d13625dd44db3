// Formants from the roots of the predictor polynomial (see formant.h).
#include "analysis/formant.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
// 2 pi as the editor's analysis windows use it, so that a frame is
// windowed here exactly as the segment reader windows it.
constexpr double tpi = 6.2831853;
constexpr double wcoef[3][3] = {{1.0}, {0.53836, 0.46164}, {0.42, 0.5, 0.08}};

// x := emphasised (first difference, x[0] = 0) or as given, then windowed.
void prepare(std::vector<float>& x, int emph, int wtype) {
    const long n = long(x.size());
    if (n == 0) return;
    if (emph) {
        for (long i = n - 1; i > 0; --i) x[size_t(i)] -= x[size_t(i - 1)];
        x[0] = 0;
    }
    if (wtype < 1 || wtype > 2 || n == 1) return;
    // The weights of the segment reader's window (see window() in trans):
    // one per symmetric pair of points, cos(0) taken as 1.
    const int nc = wtype + 1;
    for (long i = 0, j = n - 1; i <= j; ++i, --j) {
        const double t = (double(i) - double(n - 1) / 2) * tpi / double(n - 1);
        double w = wcoef[wtype][0];
        for (int k = 1; k < nc; ++k) w += wcoef[wtype][k] * std::cos(k * t);
        x[size_t(i)] *= float(w);
        if (j != i) x[size_t(j)] *= float(w);
    }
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
bool lp_weighted(const float* x, long n, int p, double* a) {
    const long L = n + p;
    const int M = p;
    double tot = 0;
    for (long i = 0; i < n; ++i) tot += double(x[i]) * x[i];
    if (!(tot > 0)) return false;
    // A floor under the weights keeps the system regular where the frame
    // is silent.
    const double eps = 1e-9 * tot / double(n);
    // xp[i + p] = x[i], zero for i outside the frame (p zeros before it,
    // p after it).
    std::vector<double> xp(static_cast<size_t>(L + p), 0.0);
    for (long i = 0; i < n; ++i) xp[size_t(i + p)] = x[i];
    // Column k of Y holds sqrt(W_i) x_(i-k), i = 0 .. L-1; R = Y'Y is the
    // weighted covariance sum W_i x_(i-j) x_(i-k).
    std::vector<double> sw(static_cast<size_t>(L));
    double run = 0;
    for (long i = 0; i < L; ++i) {
        sw[size_t(i)] = std::sqrt(run + eps);  // energy of x[i-M .. i-1]
        const double in = xp[size_t(i + p)], out = i - M >= 0 ? xp[size_t(i - M + p)] : 0.0;
        run += in * in - out * out;
        if (run < 0) run = 0;
    }
    Eigen::MatrixXd Y(L, p + 1);
    for (int k = 0; k <= p; ++k) {
        double* col = Y.col(k).data();
        const double* src = xp.data() + p - k;
        for (long i = 0; i < L; ++i) col[i] = sw[size_t(i)] * src[i];
    }
    const Eigen::MatrixXd R = Y.transpose() * Y;
    Eigen::LLT<Eigen::MatrixXd> llt(R.bottomRightCorner(p, p));
    if (llt.info() != Eigen::Success) return false;
    const Eigen::VectorXd sol = llt.solve(-R.col(0).tail(p));
    if (!sol.allFinite()) return false;
    a[0] = 1;
    for (int i = 1; i <= p; ++i) a[i] = sol(i - 1);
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
std::vector<std::complex<double>> aberth_roots(const double* c, int q) {
    const double r0 = std::pow(std::fabs(c[q] / c[0]), 1.0 / q);
    std::vector<std::complex<double>> z(static_cast<size_t>(q));
    for (int k = 0; k < q; ++k) z[size_t(k)] = std::polar(r0, 2 * pi * (k + 0.25) / q + 0.4);
    constexpr double eps = 2.220446049250313e-16;
    // A root is settled where P is zero to within rounding or once its
    // step is below rounding; settled roots stay where they are (their
    // pull on the others remains).
    int left = q;
    std::vector<char> done(static_cast<size_t>(q), 0);
    for (int sweep = 0; sweep < 200 && left > 0; ++sweep) {
        left = 0;
        for (int k = 0; k < q; ++k) {
            if (done[size_t(k)]) continue;
            const std::complex<double> x = z[size_t(k)];
            std::complex<double> v = c[0], d = 0;
            double m = std::fabs(c[0]);
            const double ax = std::sqrt(std::norm(x));
            for (int i = 1; i <= q; ++i) {
                d = d * x + v;
                v = v * x + c[i];
                m = m * ax + std::fabs(c[i]);
            }
            if (std::norm(v) <= 16 * eps * eps * m * m) {
                done[size_t(k)] = 1;  // P is zero here to within rounding
                continue;
            }
            // Plain complex division: the library's guards against
            // overflow cost more than the rest of the sweep, and these
            // values are of modest size (an overflow shows as not finite).
            auto div = [](std::complex<double> u, std::complex<double> t) {
                const double den = t.real() * t.real() + t.imag() * t.imag();
                return std::complex<double>((u.real() * t.real() + u.imag() * t.imag()) / den,
                                            (u.imag() * t.real() - u.real() * t.imag()) / den);
            };
            const std::complex<double> nk = div(v, d);
            double sr = 0, si = 0;
            for (int j = 0; j < q; ++j) {
                if (j == k) continue;
                const double dr = x.real() - z[size_t(j)].real(), di = x.imag() - z[size_t(j)].imag();
                const double inv = 1 / (dr * dr + di * di);
                sr += dr * inv;
                si -= di * inv;
            }
            const std::complex<double> w = div(nk, 1.0 - nk * std::complex<double>(sr, si));
            if (!std::isfinite(w.real()) || !std::isfinite(w.imag())) return {};
            z[size_t(k)] = x - w;
            if (std::norm(w) > 16 * eps * eps * ax * ax) ++left;
            else done[size_t(k)] = 1;
        }
    }
    if (left > 0) return {};
    return z;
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
        if (q <= aberth_max_degree) z = aberth_roots(a, q);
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
