// Frame-wise pitch track (see pitch.h for the method).
#include "analysis/pitch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>
#include <unsupported/Eigen/FFT>

namespace {
constexpr double pi = 3.14159265358979323846;

struct cand {
    double lag;       // period in samples at the full rate; 0: unvoiced
    double strength;
    bool refined;     // lag and strength measured on the full-rate frame
};

// Hann window over L points.
std::vector<double> hann(long L) {
    std::vector<double> w(static_cast<size_t>(L));
    for (long i = 0; i < L; ++i) w[size_t(i)] = 0.5 - 0.5 * std::cos(2 * pi * (double(i) + 0.5) / double(L));
    return w;
}

// Frames cheap enough to tick for together: a tick about every 2^24
// multiply-adds of work (at most every 1024 frames), so that Esc is seen
// within a fraction of a second however long the frames are.
long tick_every(double per_frame) {
    const double k = double(1L << 24) / std::max(1.0, per_frame);
    return k >= 1024 ? 1024 : std::max(1L, long(k));
}
}  // namespace

void pitch_autocorr(const double* v, long L, long maxlag, double* r) {
    if (L <= 0 || maxlag < 0) return;
    const long top = std::min(maxlag, L - 1);
    for (long k = top + 1; k <= maxlag; ++k) r[k] = 0;
    if (double(L) * double(top + 1) >= PITCH_FFT_FROM) {
        // By transform: |X|^2 of v zero-padded past L + top, back again.
        try {
            long N = 1;
            while (N < L + top + 1) N <<= 1;
            std::vector<double> x(static_cast<size_t>(N), 0.0);
            std::copy(v, v + L, x.begin());
            Eigen::FFT<double> fft;
            fft.SetFlag(Eigen::FFT<double>::HalfSpectrum);
            std::vector<std::complex<double>> X;
            fft.fwd(X, x);
            for (std::complex<double>& c : X) c = std::norm(c);
            fft.inv(x, X);
            std::copy(x.begin(), x.begin() + top + 1, r);
            return;
        } catch (const std::bad_alloc&) {
            // The direct sums below need no memory of their own.
        }
    }
    for (long k = 0; k <= top; ++k) {
        double s = 0;
        for (long i = 0; i + k < L; ++i) s += v[i] * v[i + k];
        r[k] = s;
    }
}

namespace {

// x low-passed below a little under fs / (2 D) and taken every D-th sample:
// a Blackman-windowed sinc of 16 D + 1 taps, unit gain at 0 Hz.  A tick that
// says stop (given the part done) ends it early; *stopped then tells.
std::vector<double> decimate(const float* x, long n, int D, const std::function<bool(double)>& tick, bool* stopped) {
    if (D <= 1) return std::vector<double>(x, x + n);
    const int K = 16 * D + 1, h0 = K / 2;
    const double fc = 0.85 / (2.0 * D);
    std::vector<double> h(static_cast<size_t>(K));
    double sum = 0;
    for (int k = 0; k < K; ++k) {
        const double m = k - h0;
        const double s = m == 0 ? 2 * fc : std::sin(2 * pi * fc * m) / (pi * m);
        const double w = 0.42 - 0.5 * std::cos(2 * pi * k / (K - 1)) + 0.08 * std::cos(4 * pi * k / (K - 1));
        h[size_t(k)] = s * w;
        sum += s * w;
    }
    for (double& v : h) v /= sum;
    const long nd = (n + D - 1) / D;
    std::vector<double> y(static_cast<size_t>(nd));
    for (long j = 0; j < nd; ++j) {
        if (tick && (j & 0xFFFF) == 0xFFFF && tick(double(j) / double(nd))) {
            *stopped = true;
            return {};
        }
        const long c = j * D;
        const long k0 = std::max<long>(0, h0 - c), k1 = std::min<long>(K, n - c + h0);
        double s = 0;
        for (long k = k0; k < k1; ++k) s += h[size_t(k)] * x[c + k - h0];
        y[size_t(j)] = s;
    }
    return y;
}

// The windowed frame of L samples of v from start (zero outside 0 .. n-1),
// its mean removed first; the largest distance from that mean in *peak.
void frame_of(const double* v, long n, long start, long L, const std::vector<double>& w, double* out, double* peak) {
    double mean = 0;
    long cnt = 0;
    for (long i = 0; i < L; ++i)
        if (start + i >= 0 && start + i < n) mean += v[start + i], ++cnt;
    mean = cnt ? mean / double(cnt) : 0;
    double pk = 0;
    for (long i = 0; i < L; ++i) {
        const double d = start + i >= 0 && start + i < n ? v[start + i] - mean : 0;
        pk = std::max(pk, std::fabs(d));
        out[i] = d * w[size_t(i)];
    }
    if (peak) *peak = pk;
}

// Vertex of the parabola through (-1, a), (0, b), (1, c): offset and value.
void parabola(double a, double b, double c, double* off, double* val) {
    const double den = a - 2 * b + c;
    if (den >= 0) {
        *off = 0;
        *val = b;
        return;
    }
    *off = 0.5 * (a - c) / den;
    *val = b - 0.25 * (a - c) * *off;
}
}  // namespace

long pitch_frame_length(double rate, double floor) {
    if (!(rate > 0) || !(floor > 0)) return 0;
    // A floor so low that the frame is past any signal (or past what a
    // long holds: lround would give nonsense) gets the cap, which no signal
    // reaches and which a frame index can still be added to.
    const double len = 3.0 / floor * rate;
    if (!(len < double(PITCH_FRAME_CAP))) return PITCH_FRAME_CAP;
    return std::max<long>(3, std::lround(len));
}

std::vector<pitch_point> pitch_track(const float* x, long n, double rate, const pitch_opts& o) {
    std::vector<pitch_point> out;
    if (!(rate > 0) || !(o.floor > 0) || !(o.ceiling > o.floor) || n <= 0) return out;
    const long L = pitch_frame_length(rate, o.floor);
    if (n < L) return out;
    const double dt = o.step > 0 ? o.step : 0.75 / o.floor;
    const long nfr = long(std::floor((double(n - L) / rate) / dt)) + 1;
    const double t1 = (double(n) / rate - double(nfr - 1) * dt) / 2;

    double mean = 0;
    for (long i = 0; i < n; ++i) mean += x[i];
    mean /= double(n);
    double gpeak = 0;
    for (long i = 0; i < n; ++i) gpeak = std::max(gpeak, std::fabs(x[i] - mean));

    const int D = std::max(1, int(std::floor(rate / (8 * o.ceiling))));
    const double fd = rate / D;
    // The part done: decimation up to 0.2, the frames' candidates up to 0.9,
    // the chosen periods' refinement the rest.
    bool stopped = false;
    auto part = [&](double from, double to) {
        return std::function<bool(double)>([&, from, to](double f) { return o.tick(from + (to - from) * f); });
    };
    const std::vector<double> y = decimate(x, n, D, o.tick ? part(0, 0.2) : nullptr, &stopped);
    if (stopped) return out;
    const long nd = long(y.size());
    const long Ld = std::max<long>(3, std::lround(double(L) / D));
    const long lo = std::max<long>(2, long(std::floor(fd / o.ceiling)));
    const long hi = std::min<long>(Ld - 2, long(std::ceil(fd / o.floor)));
    const std::vector<double> wd = hann(Ld);
    std::vector<double> rw(size_t(hi) + 2), r(size_t(hi) + 2), fr(static_cast<size_t>(Ld));
    pitch_autocorr(wd.data(), Ld, hi + 1, rw.data());

    // The full-rate frame, its window's autocorrelation and the refinement
    // of a lag on it: a climb to the nearest maximum of the normalised
    // autocorrelation, then the vertex of the parabola through it.
    std::vector<double> xd(x, x + n);
    const std::vector<double> wf = hann(L);
    const long hf = std::min<long>(L - 2, long(std::ceil(rate / o.floor)) + D + 2);
    std::vector<double> rwf(static_cast<size_t>(hf) + 1), ff(static_cast<size_t>(L));
    pitch_autocorr(wf.data(), L, hf, rwf.data());
    double r0f = 0;
    auto nrf = [&](long k) {
        double s = 0;
        for (long i = 0; i + k < L; ++i) s += ff[size_t(i)] * ff[size_t(i + k)];
        return (s / r0f) / (rwf[size_t(k)] / rwf[0]);
    };
    auto full_frame = [&](double tc) {
        frame_of(xd.data(), n, std::lround(tc * rate - double(L) / 2), L, wf, ff.data(), nullptr);
        r0f = 0;
        for (long i = 0; i < L; ++i) r0f += ff[size_t(i)] * ff[size_t(i)];
    };
    auto strength = [&](double lag, double val) {
        return std::min(val, 1.0) - o.octave_cost * std::log2(o.floor * lag / rate);
    };
    auto refine = [&](cand& c) {
        c.refined = true;
        if (D == 1 || !(r0f > 0)) return;
        long k = std::clamp<long>(std::lround(c.lag), 2, hf - 1);
        double vm = nrf(k - 1), v0 = nrf(k), vp = nrf(k + 1);
        for (int step = 0; step <= D; ++step) {
            if (vp > v0 && k + 1 < hf - 1) {
                ++k;
                vm = v0, v0 = vp, vp = nrf(k + 1);
            } else if (vm > v0 && k - 1 > 2) {
                --k;
                vp = v0, v0 = vm, vm = nrf(k - 1);
            } else {
                break;
            }
        }
        double off, val;
        parabola(vm, v0, vp, &off, &val);
        c.lag = double(k) + off;
        c.strength = strength(c.lag, val);
    };

    const int maxc = std::max(2, o.candidates);
    constexpr int nrefine = 4;  // strongest candidates refined before the path search
    std::vector<std::vector<cand>> cs(static_cast<size_t>(nfr));
    const std::function<bool(double)> tick_frames = o.tick ? part(0.2, 0.9) : nullptr;
    const long frames_per_tick = tick_every(double(Ld) * double(hi + 2) + double(L) * nrefine * (D + 3));
    for (long f = 0; f < nfr; ++f) {
        if (tick_frames && f % frames_per_tick == frames_per_tick - 1 && tick_frames(double(f) / double(nfr)))
            return out;
        const double tc = t1 + double(f) * dt;
        const long sd = std::lround((tc * rate - double(L) / 2) / D);
        double lpeak = 0;
        frame_of(y.data(), nd, sd, Ld, wd, fr.data(), nullptr);
        // The frame's loudness from the full-rate samples.
        const long s0 = std::lround(tc * rate - double(L) / 2);
        for (long i = std::max<long>(0, s0); i < std::min(n, s0 + L); ++i) lpeak = std::max(lpeak, std::fabs(x[i] - mean));
        std::vector<cand>& c = cs[size_t(f)];
        const double uv = o.voicing + std::max(0.0, 2 - (gpeak > 0 ? lpeak / gpeak : 0) / (o.silence / (1 + o.voicing)));
        c.push_back({0, uv, true});
        if (hi <= lo) continue;
        pitch_autocorr(fr.data(), Ld, hi + 1, r.data());
        if (!(r[0] > 0)) continue;
        auto nr = [&](long k) { return (r[size_t(k)] / r[0]) / (rw[size_t(k)] / rw[0]); };
        std::vector<cand> v;
        for (long k = lo; k <= hi; ++k) {
            const double a = nr(k - 1), b = nr(k), cc = nr(k + 1);
            if (!(b > a && b >= cc && b > 0)) continue;
            double off, val;
            parabola(a, b, cc, &off, &val);
            const double lag = (double(k) + off) * D;  // in full-rate samples
            const double f0 = rate / lag;
            if (f0 < o.floor || f0 > o.ceiling) continue;
            v.push_back({lag, strength(lag, val), false});
        }
        auto stronger = [](const cand& p, const cand& q) { return p.strength > q.strength; };
        std::sort(v.begin(), v.end(), stronger);
        if (!v.empty() && D > 1) {
            full_frame(tc);
            for (size_t i = 0; i < v.size() && i < size_t(nrefine); ++i) refine(v[i]);
            std::sort(v.begin(), v.end(), stronger);
        }
        if (long(v.size()) > maxc - 1) v.resize(size_t(maxc - 1));
        c.insert(c.end(), v.begin(), v.end());
    }

    // Path search: the best total of strengths less transition costs.
    const double corr = 0.01 / dt;
    auto cost = [&](const cand& p, const cand& q) {
        const bool pv = p.lag > 0, qv = q.lag > 0;
        if (!pv && !qv) return 0.0;
        if (pv != qv) return o.voiced_unvoiced * corr;
        return o.octave_jump * std::fabs(std::log2(p.lag / q.lag)) * corr;
    };
    std::vector<std::vector<double>> score(static_cast<size_t>(nfr));
    std::vector<std::vector<int>> from(static_cast<size_t>(nfr));
    for (long f = 0; f < nfr; ++f) {
        const auto& c = cs[size_t(f)];
        score[size_t(f)].resize(c.size());
        from[size_t(f)].assign(c.size(), 0);
        for (size_t j = 0; j < c.size(); ++j) {
            if (f == 0) {
                score[0][j] = c[j].strength;
                continue;
            }
            const auto& pc = cs[size_t(f - 1)];
            double best = -1e300;
            int bi = 0;
            for (size_t i = 0; i < pc.size(); ++i) {
                const double s = score[size_t(f - 1)][i] - cost(pc[i], c[j]);
                if (s > best) best = s, bi = int(i);
            }
            score[size_t(f)][j] = best + c[j].strength;
            from[size_t(f)][j] = bi;
        }
    }
    std::vector<int> pick(static_cast<size_t>(nfr));
    {
        const auto& last = score[size_t(nfr - 1)];
        pick[size_t(nfr - 1)] = int(std::max_element(last.begin(), last.end()) - last.begin());
        for (long f = nfr - 1; f > 0; --f) pick[size_t(f - 1)] = from[size_t(f)][size_t(pick[size_t(f)])];
    }

    // A chosen period not yet refined is refined now.
    out.reserve(size_t(nfr));
    const std::function<bool(double)> tick_refine = o.tick ? part(0.9, 1.0) : nullptr;
    const long refines_per_tick = tick_every(double(L) * (D + 3));
    for (long f = 0; f < nfr; ++f) {
        if (tick_refine && f % refines_per_tick == refines_per_tick - 1 && tick_refine(double(f) / double(nfr)))
            return {};
        const double tc = t1 + double(f) * dt;
        cand c = cs[size_t(f)][size_t(pick[size_t(f)])];
        if (!(c.lag > 0)) {
            out.push_back({tc, 0, c.strength});
            continue;
        }
        if (!c.refined) {
            full_frame(tc);
            refine(c);
        }
        out.push_back({tc, rate / c.lag, c.strength});
    }
    return out;
}

std::vector<pitch_point> pitch_track(const int16_t* s, long n, int stride, int zero, double rate,
                                     const pitch_opts& o) {
    if (n <= 0 || stride < 1) return {};
    std::vector<float> v(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) v[size_t(i)] = float(int(s[i * stride]) - zero);
    return pitch_track(v.data(), n, rate, o);
}

pitch_stats pitch_summary(const std::vector<pitch_point>& t) {
    pitch_stats s;
    s.frames = long(t.size());
    std::vector<double> v;
    for (const pitch_point& p : t)
        if (p.f0 > 0) v.push_back(p.f0);
    s.voiced = long(v.size());
    s.fraction = s.frames ? double(s.voiced) / double(s.frames) : 0;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}
