// The measurements of a segment as values (see measure.h).
#include "analysis/measure.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/lpc.h"
#include "analysis/rfft.h"
#include "analysis/trans.h"

namespace {
constexpr double tpi = 6.2831853071796;
constexpr long lpc_max_points = 0x7FFF;
// Itself a power of two (16384), so padding a permitted segment never makes the transform longer
// than this.
constexpr long mom_max_points = 0x4000;
// Work arrays from anal_alloc (new[]), freed by the default delete[].
using fbuf = std::unique_ptr<float[]>;

// Smallest power of two that holds n points, and at least 2: 5 gives 8, 8 stays 8.
long pow2_at_least(long n) {
    long N = 2;
    while (N < n) N *= 2;
    return N;
}
}  // namespace

const char* meas_text(meas_status st) {
    switch (st) {
    case meas_status::ok: return "";
    case meas_status::no_points: return "No points in segment.";
    case meas_status::too_many: return "Too many points in segment.";
    case meas_status::too_few: return "Too few points in segment.";
    case meas_status::bad_order: return "Invalid number of coefficients.";
    case meas_status::singular: return "Singular autocorrelation matrix.";
    case meas_status::no_memory: return "Problem allocating memory for LPC.";
    case meas_status::no_sample_memory: return "Problem allocating memory for FFT.";
    case meas_status::no_energy: return " Moments: the segment has no spectral energy.";
    case meas_status::one_bin: return " Moments: all energy in one bin: no spread.";
    case meas_status::stopped: return " Stopped. ";
    }
    return "";
}

rms_result measure_rms(const int16_t* s, long n, int stride, int zero, const meas_tick& tick) {
    rms_result r;
    r.n = n;
    if (n <= 0) {
        r.st = meas_status::no_points;
        return r;
    }
    // Two passes (the mean, then the squares about it), each in blocks
    // between which a tick may stop the work; the sums run in the same
    // order as without blocks.
    const double all = 2.0 * double(n);
    // Progress counts frames over both passes, so the first runs up to 0.5 and the second from
    // there to 1. An empty tick yields false without being called.
    auto stop = [&](double done) { return tick && tick(done / all); };
    double sum = 0;
    // The extremes are kept as raw sample values, while the sum is taken about zero. Reading s[0]
    // relies on the n <= 0 return above.
    int mn = s[0], mx = s[0];
    for (long i0 = 0; i0 < n; i0 += MEAS_TICK_FRAMES) {
        const long i1 = std::min(n, i0 + MEAS_TICK_FRAMES);
        for (long i = i0; i < i1; ++i) {
            const int v = s[i * stride];
            sum += v - zero;
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        if (stop(double(i1))) {
            r.st = meas_status::stopped;
            return r;
        }
    }
    r.dc = sum / double(n);
    double sq = 0;
    for (long i0 = 0; i0 < n; i0 += MEAS_TICK_FRAMES) {
        const long i1 = std::min(n, i0 + MEAS_TICK_FRAMES);
        for (long i = i0; i < i1; ++i) {
            // The zero level cancels here, because r.dc was measured about it too; rms is
            // therefore the spread about the mean whatever zero is. Samples 1 and 3 with zero 0
            // give dc 2 and rms 1.
            const double d = (s[i * stride] - zero) - r.dc;
            sq += d * d;
        }
        if (stop(double(n) + double(i1))) {
            r.st = meas_status::stopped;
            // The first pass has already stored the mean; it is cleared so that a stopped result
            // carries no figures.
            r.dc = 0;
            return r;
        }
    }
    r.rms = std::sqrt(sq / double(n));
    r.min = mn;
    r.max = mx;
    return r;
}

duration_result measure_duration(long frames, int rate) {
    duration_result d;
    // The sign is dropped, so a span counted backwards gives the same length.
    d.frames = std::labs(frames);
    d.value = rate > 0 ? double(d.frames) * 1000.0 / rate : 0;
    // The limit is tested in milliseconds before the unit changes: 441000 frames at 44100 Hz make
    // 10000, shown as 10 sec.
    if (d.value >= 10000) {
        d.value /= 1000;
        d.unit = "sec";
    }
    return d;
}

// The count checks come first and leave *p untouched. A rejected order is still written to *p, so
// the caller must go by the status.
meas_status lpc_check(long n, int rate, int order, int* p) {
    if (n <= 0) return meas_status::no_points;
    if (n > lpc_max_points) return meas_status::too_many;
    *p = lpc_auto_order(order, rate);
    // The automatic order can fail here as well: at 16000 Hz it is 18, which a segment of 17
    // points cannot support.
    if (*p < 1 || *p > 50 || *p > n) return meas_status::bad_order;
    return meas_status::ok;
}

lpc_result measure_lpc(const int16_t* s, long n, int stride, int zero, int rate, int order, int emph, int wtype) {
    lpc_result r;
    if ((r.st = lpc_check(n, rate, order, &r.p)) != meas_status::ok) return r;
    const int p = r.p;
    fbuf x(anal_alloc(n));
    if (!x) {
        r.st = meas_status::no_sample_memory;
        return r;
    }
    // One block holds three arrays of p + 1 floats: the filter, the reflection coefficients (which
    // use p of them) and the lags. They share its lifetime, so results must be copied out before
    // returning.
    fbuf c(anal_alloc(3L * (p + 1)));
    if (!c) {
        r.st = meas_status::no_memory;
        return r;
    }
    float* a = c.get();
    float *k = a + (p + 1), *rr = k + (p + 1);
    get_data(x.get(), s, n, zero, emph, wtype, stride);
    // On failure a and k stay empty in the result, which tube_areas checks for. err keeps the
    // error that failed, or 0 when the lag-0 sum was not positive.
    if (autoc(n, x.get(), p, a, &r.err, k, rr)) {
        r.st = meas_status::singular;
        return r;
    }
    r.a.assign(a, a + p + 1);
    r.k.assign(k, k + p);
    return r;
}

// The division is between integers: 22050 Hz gives 22 + 2 = 24.
int lpc_auto_order(int order, int rate) { return order > 0 ? order : rate / 1000 + 2; }

void tube_products(const float* k, int p, double* area) {
    // From the lips inward: the last reflection coefficient first.
    double A = 1;
    for (int i = 1; i <= p; ++i) {
        const double kj = k[p - i];
        // Each area builds on the one before, so a coefficient scales its own section and those
        // further in. With k = {-0.5, 0.5} the last gives 1.5 / 0.5 = 3, then the first brings the
        // area back to about 1.
        A *= double(float((1 + kj) / (1 - kj)));
        area[i - 1] = A;
    }
}

std::vector<float> tube_areas(const lpc_result& r) {
    if (r.p <= 0 || r.k.size() < size_t(r.p)) return {};  // no coefficients (a failed measurement)
    std::vector<double> A(size_t(r.p));
    tube_products(r.k.data(), r.p, A.data());
    // The running product stays in double; the areas are narrowed to float only here.
    return std::vector<float>(A.begin(), A.end());
}

formants_result measure_formants(const int16_t* s, long n, int stride, int zero, int rate, int order, int emph,
                                 int wtype) {
    formants_result r;
    if ((r.st = lpc_check(n, rate, order, &r.p)) != meas_status::ok) return r;
    formant_opts o;
    // The order settled by lpc_check is passed on, so the order reported in r.p is the one
    // requested for the frame.
    o.order = r.p;
    o.emph = emph;
    o.wtype = wtype;
    o.method = formant_method;
    // A frame without a solution (silent, singular): nothing but zeros
    // once emphasised (a constant) or with the zero level removed.
    bool any = false;
    // The scan ends at the first sample that would be non-zero. With emphasis the first sample has
    // no predecessor to differ from, so a one-frame segment comes out singular.
    for (long i = 0; i < n && !any; ++i)
        any = emph ? i > 0 && s[i * stride] != s[(i - 1) * stride] : int(s[i * stride]) != zero;
    if (!any) {
        r.st = meas_status::singular;
        return r;
    }
    r.f = frame_formants(s, n, stride, zero, double(rate), o);
    return r;
}

moments_result measure_moments(const int16_t* s, long n, int stride, int zero, int rate, int wtype, int emph) {
    moments_result m;
    if (n <= 0) {
        m.st = meas_status::no_points;
        return m;
    }
    if (n > mom_max_points) {
        m.st = meas_status::too_many;
        return m;
    }
    // A single point is refused because the window position below divides by n - 1.
    if (n <= 1) {
        m.st = meas_status::too_few;
        return m;
    }
    const long N = pow2_at_least(n);
    fbuf x(anal_alloc(N));
    if (!x) {
        m.st = meas_status::no_memory;
        return m;
    }
    for (long i = 0; i < n; ++i) {
        // t runs from -pi to pi with 0 at the middle of the segment, hence the plus signs in the
        // cosine terms. The Hamming weight is 0.07672 at the ends and 1 at the centre; Blackman
        // falls to 0 at the ends.
        const double t = (double(i) - double(n - 1) / 2) * tpi / double(n - 1);
        const double w = wtype == 0 ? 1.0
                       : wtype == 1 ? 0.53836 + 0.46164 * std::cos(t)
                                    : 0.42 + 0.5 * std::cos(t) + 0.08 * std::cos(2 * t);
        const int v = s[i * stride];
        // A difference needs a previous sample, so the first point is set to 0 rather than reading
        // before the segment. The zero level would cancel in the difference and is left out.
        if (emph) x[i] = i == 0 ? 0.0f : float(w * (v - s[(i - 1) * stride]));
        else x[i] = float(w * (v - zero));
    }
    // The transform takes all N points, so the tail past the segment must be cleared.
    std::fill(x.get() + n, x.get() + N, 0.0f);
    rfft(x.get(), N);
    // Power at bins 0 .. N/2: the packed spectrum keeps 0 Hz in x[0] and
    // half the rate in x[1].
    const double df = rate * 0.001 / double(N);
    auto power = [&](long j) {
        if (j == 0) return double(x[0]) * x[0];
        if (j == N / 2) return double(x[1]) * x[1];
        return double(x[2 * j]) * x[2 * j] + double(x[2 * j + 1]) * x[2 * j + 1];
    };
    double s0 = 0, s1 = 0;
    for (long j = 0; j <= N / 2; ++j) {
        const double P = power(j);
        s0 += P;
        s1 += double(j) * df * P;
    }
    // Written as a negation so that a NaN sum is refused along with zero; the mean divides by s0.
    if (!(s0 > 0)) {
        m.st = meas_status::no_energy;
        return m;
    }
    m.mean = s1 / s0;
    double m2 = 0, m3 = 0, m4 = 0;
    // A second pass is needed because the higher moments are taken about the mean found by the
    // first. Dividing by s0 makes the powers weights that sum to 1.
    for (long j = 0; j <= N / 2; ++j) {
        const double P = power(j) / s0, d = double(j) * df - m.mean;
        m2 += d * d * P;
        m3 += d * d * d * P;
        m4 += d * d * d * d * P;
    }
    // Skewness and kurtosis divide by powers of m2, so zero spread has to leave here.
    if (!(m2 > 0)) {
        m.st = meas_status::one_bin;
        return m;
    }
    m.sd = std::sqrt(m2);
    m.skew = m3 / (m.sd * m.sd * m.sd);
    // Subtracting 3 puts a normal distribution at 0. Equal power in just two bins gives 1 - 3 =
    // -2.
    m.kurt = m4 / (m2 * m2) - 3;
    return m;
}

pitch_result measure_pitch(const int16_t* s, long n, int stride, int zero, int rate, double floor, double ceiling,
                           const meas_tick& tick) {
    pitch_result r;
    if (n <= 0) {
        r.st = meas_status::no_points;
        return r;
    }
    pitch_opts o;
    o.floor = floor;
    o.ceiling = ceiling;
    bool stopped = false;
    // The assignment is intended: it records the answer while passing it on. A stopped track comes
    // back empty, which by itself looks like a track without frames.
    if (tick) o.tick = [&](double done) { return stopped = tick(done); };
    // The rate needs its own test because pitch_frame_length returns 0 for a rate that is not
    // positive, and n is never below that. At 16000 Hz and a floor of 75 a frame is 3 / 75 * 16000
    // = 640 samples.
    if (n < pitch_frame_length(rate, floor) || rate <= 0) {
        r.st = meas_status::too_few;
        return r;
    }
    const std::vector<pitch_point> t = pitch_track(s, n, stride, zero, double(rate), o);
    if (stopped) {
        r.st = meas_status::stopped;
        return r;
    }
    r.stats = pitch_summary(t);
    return r;
}
