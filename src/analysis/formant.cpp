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
    const int nc = wtype + 1;
    for (long i = 0; i < n; ++i) {
        const double t = (double(i) - double(n - 1) / 2) * tpi / double(n - 1);
        double w = 0;
        for (int j = 0; j < nc; ++j) w += wcoef[wtype][j] * std::cos(j * t);
        x[size_t(i)] *= float(w);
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
    auto at = [&](long i) { return i >= 0 && i < n ? double(x[i]) : 0.0; };
    Eigen::MatrixXd R = Eigen::MatrixXd::Zero(p + 1, p + 1);
    Eigen::VectorXd v(p + 1);
    double run = 0;
    for (long i = 0; i < L; ++i) {
        const double w = run + eps;  // energy of x[i-M .. i-1]
        for (int k = 0; k <= p; ++k) v(k) = at(i - k);
        R.selfadjointView<Eigen::Lower>().rankUpdate(v, w);
        run += at(i) * at(i) - at(i - M) * at(i - M);
        if (run < 0) run = 0;
    }
    R = R.selfadjointView<Eigen::Lower>();
    Eigen::LLT<Eigen::MatrixXd> llt(R.bottomRightCorner(p, p));
    if (llt.info() != Eigen::Success) return false;
    const Eigen::VectorXd sol = llt.solve(-R.col(0).tail(p));
    if (!sol.allFinite()) return false;
    a[0] = 1;
    for (int i = 1; i <= p; ++i) a[i] = sol(i - 1);
    return true;
}

// Value of c[0] z^p + ... + c[p] and its derivative (Horner).
void horner(const double* c, int p, std::complex<double> z, std::complex<double>& v, std::complex<double>& d) {
    v = c[0];
    d = 0;
    for (int i = 1; i <= p; ++i) {
        d = d * z + v;
        v = v * z + c[i];
    }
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

std::vector<std::complex<double>> poly_roots(const double* a, int p) {
    std::vector<std::complex<double>> z;
    if (p < 1 || a[0] == 0 || !std::isfinite(a[0])) return z;
    for (int i = 0; i <= p; ++i)
        if (!std::isfinite(a[i])) return z;
    // Trailing zeros are roots at 0; the rest is a polynomial of degree q.
    int q = p;
    while (q > 0 && a[q] == 0) --q;
    if (q >= 1) {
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
        for (int i = 0; i < q; ++i) {
            std::complex<double> r = ev(i), v, dv;
            horner(a, q, r, v, dv);
            // Newton steps on the polynomial itself, kept while they lower
            // its value.
            for (int it = 0; it < 3 && std::abs(v) > 0 && std::abs(dv) > 0; ++it) {
                const std::complex<double> r2 = r - v / dv;
                std::complex<double> v2, d2;
                horner(a, q, r2, v2, d2);
                if (!(std::abs(v2) < std::abs(v))) break;
                r = r2, v = v2, dv = d2;
            }
            z.push_back(r);
        }
    }
    for (int i = q; i < p; ++i) z.push_back(0);
    return z;
}

double formant_max_bw(double f) {
    // Chosen on the synthetic vowel corpus (README): wider roots model the
    // source and the window, not the vocal tract; at 600 Hz and above they
    // take the place of F1 or F2 at high F0.
    (void)f;
    return 400.0;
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
