// Linear-prediction kernels (see lpc.h for the contracts).
#include "analysis/lpc.h"

#include <cmath>

// Fits a predictor to a block of samples, filters single samples through an adaptive lattice, and
// picks peaks from a spectrum. The three functions do not call one another; streak is the one that
// carries state between calls, in the caller's st. Sums and intermediate products run in double,
// while the stored results are rounded to float, and later steps often reuse the rounded value.
int autoc(int64_t n, const float* x, int p, float* a, float* err, float* k, float* r) {
    a[0] = 1;
    // Lag sums in double: in float a long constant run gives r[1] > r[0].
    for (int i = 0; i <= p; ++i) {
        double s = 0;
        for (int64_t j = 0; j + i < n; ++j) s += double(x[j]) * double(x[j + i]);
        r[i] = float(s);
    }
    if (!(r[0] > 0)) return 1;
    k[0] = float(-double(r[1]) / double(r[0]));
    a[1] = k[0];
    double e = double(r[1]) * double(k[0]) + double(r[0]);
    // The error is checked at every order, the first included: a predictor
    // with a non-positive error is not a solution.
    if (!(e > 0)) {
        *err = float(e);
        return 1;
    }
    for (int m = 2; m <= p; ++m) {
        double s = 0;
        for (int i = 0; i < m; ++i) s += double(a[i]) * double(r[m - i]);
        const double km = -s / e;
        k[m - 1] = float(km);
        // The coefficients change in pairs from both ends, so both old values are read before
        // either is written. For m = 4, a[1] pairs with a[3] and a[2] is updated alone.
        for (int i = 1; i <= m / 2; ++i) {
            const double ai = a[i], ami = a[m - i];
            if (i == m - i) {
                a[i] = float(ai * (1 + double(k[m - 1])));
            } else {
                a[i] = float(ai + double(k[m - 1]) * ami);
                a[m - i] = float(ami + double(k[m - 1]) * ai);
            }
        }
        a[m] = k[m - 1];
        // As s = -e * km, this amounts to e * (1 - km^2), apart from the rounding of k.
        e += s * double(k[m - 1]);
        if (!(e > 0)) {
            *err = float(e);
            return 1;
        }
    }
    *err = float(e);
    return 0;
}

int streak(int s, int p, float* st) {
    double f = s;
    double b = st[0];
    st[0] = float(s);
    for (int m = 1; m <= p; ++m) {
        double d = f * f + b * b;
        // d is 0 just when both errors are 0; dividing by 1 then gives a coefficient of 0.
        if (d == 0) d = 1;
        const double kk = float(-2 * f * b / d);
        const double fn = f + kk * b;
        const double bn = b + kk * f;
        b = st[m];  // the delayed backward error of the next stage
        st[m] = float(bn);
        f = fn;
    }
    return int(std::trunc(f));
}

int findpk(const float* y, int n, double fs, float* fq, float* bw, int maxpk) {
    if (n < 5 || maxpk <= 0) return 0;
    const double df = float(fs / (2.0 * n));
    const double df2 = float(df * df);
    // A level start counts as rising. On a flat top the last of the equal points becomes q, since
    // only a strict fall ends the rise.
    bool rising = !(y[2] < y[1]);
    int np = 0;
    for (int i = 3; i <= n - 2; ++i) {
        if (!rising) {
            if (y[i] > y[i - 1]) rising = true;
            continue;
        }
        if (!(y[i] < y[i - 1])) continue;
        rising = false;
        const int q = i - 1;
        const double A = (double(y[q - 1]) - 2.0 * y[q] + y[q + 1]) / (2 * df2);
        const double B = (double(y[q + 1]) - y[q - 1]) / (2 * df);
        if (!(A < 0)) continue;
        const double P = y[q] - B * B / (4 * A);
        // Discriminant of the parabola set equal to P / 2; its roots lie sqrt(D) / -A apart.
        // Neighbours 1, 3, 1 with df = 1 give A = -2, B = 0, P = 3, D = 12 and a width of about
        // 1.73.
        const double D = B * B - 4 * A * (y[q] - P / 2);
        if (!(D >= 0)) continue;
        fq[np] = float(double(float(q * df)) - B / (2 * A));
        bw[np] = float(-std::sqrt(D) / A);
        if (++np == maxpk) break;
    }
    return np;
}
