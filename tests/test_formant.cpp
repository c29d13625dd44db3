// Formants from the roots of the predictor polynomial: the root finder
// against numpy, the candidate rule, the worked examples through CALCULATE
// Formant, and the synthetic vowel corpus against the truth and against
// Praat's To Formant (burg).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/calc.h"
#include "analysis/formant.h"
#include "analysis/measure.h"
#include "files/loadfile.h"
#include "interop.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "testutil.h"

namespace {

const bool logged = log_capture("formant");

int esc_at_end() { return K_ESC; }

const std::string src = TAMRO_SOURCE_DIR;

TEST(PolyRoots, AgreeWithNumpyOnRandomPolynomials) {
    // numpy writes, per polynomial, its order, coefficients and roots, each
    // root with its distance from the true root where the polynomial was
    // made from known roots (0 for random coefficients).  Polynomials made
    // from roots close together on a circle are ill-conditioned: there a
    // Tamro root may differ from numpy's by numpy's own error.
    const std::string dir = temp_dir("roots");
    const std::string py =
        "import numpy as np\n"
        "g = np.random.default_rng(5)\n"
        "with open('" + dir + "/r.txt', 'w') as f:\n"
        "  for p in range(2, 51):\n"
        "    for rep in range(4):\n"
        "      c = g.normal(size=p + 1)\n"
        "      t = None\n"
        "      if rep == 3:\n"
        "        z = 0.97 * np.exp(1j * g.uniform(0.05, 3.0, p // 2))\n"
        "        t = np.concatenate([z, z.conj(), g.uniform(-0.9, 0.9, p % 2)])\n"
        "        c = np.poly(t).real\n"
        "      r = np.roots(c)\n"
        "      if t is None: t = r\n"
        "      f.write(str(p) + ' ' + ' '.join(repr(v) for v in c) + ' ' + ' '.join(repr(v.real) + ' ' + repr(v.imag) for v in np.concatenate([r, t])) + '\\n')\n";
    std::ofstream(dir + "/r.py") << py;
    RUN("/usr/bin/python3 " + dir + "/r.py");
    std::ifstream in(dir + "/r.txt");
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream is(line);
        int p;
        is >> p;
        std::vector<double> c(size_t(p) + 1);
        for (double& v : c) is >> v;
        std::vector<std::complex<double>> np_roots(static_cast<size_t>(p)), truth(static_cast<size_t>(p));
        for (auto* v : {&np_roots, &truth})
            for (auto& z : *v) {
                double re, im;
                is >> re >> im;
                z = {re, im};
            }
        const auto got = poly_roots(c.data(), p);
        ASSERT_EQ(got.size(), size_t(p)) << line;
        // Random coefficients: each numpy root within 1e-8 of a Tamro root.
        // Polynomials made from roots close together on a circle are
        // ill-conditioned, and there a root is judged by its backward
        // error |P(z)| / sum |c_i| |z|^(p-i): each Tamro root's no more than
        // ten times the worst of numpy's (or 1e-13).
        auto nearest = [](const std::vector<std::complex<double>>& v, std::complex<double> z) {
            double d = 1e300;
            for (const auto& w : v) d = std::min(d, std::abs(w - z));
            return d;
        };
        auto backward = [&](std::complex<double> z) {
            std::complex<long double> v = 0;
            long double m = 0;
            const std::complex<long double> zl(z.real(), z.imag());
            for (double ci : c) {
                v = v * zl + (long double)ci;
                m = m * std::abs(zl) + std::fabs((long double)ci);
            }
            return double(std::abs(v) / m);
        };
        const bool made_from_roots = nearest(np_roots, truth[0]) > 0;
        if (!made_from_roots) {
            for (const auto& z : np_roots) EXPECT_LT(nearest(got, z), 1e-8 * std::max(1.0, std::abs(z))) << "order " << p << " root " << z;
        } else {
            double worst = 0;
            for (const auto& z : np_roots) worst = std::max(worst, backward(z));
            for (const auto& z : got) EXPECT_LT(backward(z), std::max(1e-13, 10 * worst)) << "order " << p << " root " << z;
        }
        // And they are all the roots, not one found twice: the polynomial
        // rebuilt from them, c[0] prod (z - z_k), has the coefficients c,
        // as nearly as numpy's roots rebuild them (or to 1e-10).
        auto rebuild = [&](const std::vector<std::complex<double>>& r) {
            std::vector<std::complex<long double>> q = {(long double)c[0]};
            for (const auto& z : r) {
                q.push_back(0);
                for (size_t i = q.size() - 1; i > 0; --i) q[i] -= std::complex<long double>(z.real(), z.imag()) * q[i - 1];
            }
            long double e = 0, n = 0;
            for (size_t i = 0; i < c.size(); ++i) e += std::norm(q[i] - (long double)c[i]), n += (long double)c[i] * c[i];
            return double(std::sqrt(e / n));
        };
        EXPECT_LT(rebuild(got), std::max(1e-10, 10 * rebuild(np_roots))) << "order " << p;
        ++count;
    }
    EXPECT_EQ(count, 49 * 4);
}

TEST(PolyRoots, DegenerateInputs) {
    const double none[] = {0, 1, 2};
    EXPECT_TRUE(poly_roots(none, 2).empty());
    const double lin[] = {2, -1};  // 2z - 1
    auto r = poly_roots(lin, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].real(), 0.5, 1e-12);
    const double zeros[] = {1, -1, 0, 0};  // z^3 - z^2: roots 1, 0, 0
    r = poly_roots(zeros, 3);
    ASSERT_EQ(r.size(), 3u);
    std::sort(r.begin(), r.end(), [](auto a, auto b) { return a.real() < b.real(); });
    EXPECT_EQ(r[0], std::complex<double>(0));
    EXPECT_EQ(r[1], std::complex<double>(0));
    EXPECT_NEAR(r[2].real(), 1, 1e-12);
}

// The root of a resonance at f Hz with bandwidth b Hz at rate.
std::complex<double> pole(double f, double b, double rate) {
    return std::polar(std::exp(-M_PI * b / rate), 2 * M_PI * f / rate);
}

TEST(FormantCandidates, Rule) {
    const double rate = 10000;
    struct { std::complex<double> z; bool kept; const char* why; } rows[] = {
        {pole(500, 60, rate), true, "a plain formant"},
        {std::conj(pole(500, 60, rate)), false, "lower half plane"},
        {pole(213, 4000, rate), false, "broad: the source, not a formant"},
        {pole(1500, 399, rate), true, "just under the bandwidth limit"},
        {pole(1500, 401, rate), false, "just over the bandwidth limit"},
        {pole(2400, 590, rate), true, "broad high up: under a quarter of its frequency"},
        {pole(2400, 610, rate), false, "over a quarter of its frequency"},
        {pole(1000, 450, rate), false, "low down the 400 Hz limit holds"},
        {pole(4000, 590, rate), true, "high up: under 600 Hz"},
        {pole(4000, 700, rate), false, "high up: never 600 Hz or more"},
        {pole(49, 20, rate), false, "below 50 Hz"},
        {pole(4951, 20, rate), false, "within 50 Hz of half the rate"},
        {-0.9, false, "real root"},
        {1.0 / std::conj(pole(2500, 100, rate)), true, "outside the unit circle: its mirror"},
    };
    for (const auto& r : rows) {
        const auto c = formant_candidates({r.z}, rate);
        EXPECT_EQ(c.size(), r.kept ? 1u : 0u) << r.why;
    }
    // Frequency and bandwidth of a root, and the order of the list.
    const auto c = formant_candidates({pole(2500, 100, rate), pole(700, 80, rate), 1.0 / std::conj(pole(1200, 90, rate))}, rate);
    ASSERT_EQ(c.size(), 3u);
    const double f[] = {700, 1200, 2500}, b[] = {80, 90, 100};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(c[size_t(i)].freq, f[i], 1e-9);
        EXPECT_NEAR(c[size_t(i)].bw, b[i], 1e-9);
    }
}

TEST(LpPoly, WeightedPredictorOfAResonanceAndRefusals) {
    // White noise through a resonance at 1000 Hz (rate 10 kHz): an
    // order-2 process, whose pole every method finds.
    std::vector<float> x(4000);
    const auto z = pole(1000, 50, 10000);
    {
        std::mt19937 g(9);
        std::normal_distribution<double> u(0, 100);
        double y1 = 0, y2 = 0;
        for (auto& v : x) {
            const double y = u(g) + 2 * z.real() * y1 - std::norm(z) * y2;
            y2 = y1, y1 = y, v = float(y);
        }
    }
    for (lp_method m : {lp_method::autocorrelation, lp_method::burg, lp_method::weighted}) {
        double a[3];
        ASSERT_TRUE(lp_poly(x.data(), long(x.size()), 2, m, a)) << int(m);
        EXPECT_EQ(a[0], 1.0);
        const auto c = formant_candidates(poly_roots(a, 2), 10000);
        ASSERT_EQ(c.size(), 1u) << int(m);
        EXPECT_NEAR(c[0].freq, 1000, 10) << int(m);
    }
    std::vector<float> zero(100, 0.0f);
    double a[13];
    for (lp_method m : {lp_method::autocorrelation, lp_method::burg, lp_method::weighted}) {
        EXPECT_FALSE(lp_poly(zero.data(), 100, 12, m, a)) << "silence " << int(m);
        EXPECT_FALSE(lp_poly(x.data(), 11, 12, m, a)) << "fewer than p points " << int(m);
        EXPECT_EQ(lp_poly(x.data(), 12, 12, m, a), m != lp_method::burg) << "p points " << int(m);
    }
}

void start(const std::string& script) {
    fresh_start();
    script_on_end(esc_at_end);
    ASSERT_EQ(script_text(script), 0) << script;
    log_truncate();
}

std::vector<std::string> logged_box() {
    std::istringstream in(read_file(std::getenv("TAMRO_LOG")));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        if (l.rfind("box ", 0) == 0) out.push_back(l.substr(4));
    return out;
}

// The frequencies in the formant box.
std::vector<double> box_formants() {
    std::vector<double> f;
    const auto box = logged_box();
    EXPECT_FALSE(box.empty());
    if (box.empty()) return f;
    EXPECT_EQ(box[0], "Formant: frequency / bandwidth (Hz)");
    for (size_t i = 1; i < box.size(); ++i) {
        int k = 0;
        double fq = 0, bw = 0;
        EXPECT_EQ(std::sscanf(box[i].c_str(), "%d%lf / %lf", &k, &fq, &bw), 3) << box[i];
        f.push_back(fq);
    }
    return f;
}

// The corpus of synthetic vowels, made once for the whole program.
const std::string& corpus() {
    static std::string dir;
    if (dir.empty()) {
        dir = temp_dir("vowels");
        int st = 0;
        const std::string out = sh("/usr/bin/python3 " + src + "/tests/vowel_corpus.py " + dir, &st);
        EXPECT_EQ(st, 0) << out;
    }
    return dir;
}

TEST(CalcFormant, Examples) {
    // The female /a/ of the corpus at F0 220 Hz, 10 kHz, its 25 ms centre
    // frame: F1 - F3 are the first three entries, each within 5 %.  The
    // examples' vowel.wav (a glottal flow without radiation, so its source
    // has a peak of its own near 300 Hz, which the list also shows) on
    // frames 6400:7206: each formant appears in the list, F2 and F3 within
    // 5 %, F1 within 8 %.
    struct want { double f, tol; };
    struct row {
        const char* file;  // in the corpus, or examples/
        long a, b;         // frames; -1: the 25 ms centre frame
        bool first;        // the formants are the first entries
        std::vector<want> w;
    } rows[] = {
        {"corpus/f_a_220_10k.wav", -1, -1, true, {{850, 0.05}, {1220, 0.05}, {2810, 0.05}}},
        {"examples/vowel.wav", 6400, 7206, false, {{700, 0.08}, {1220, 0.05}, {2600, 0.05}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string path = std::string(r.file).rfind("corpus/", 0) == 0 ? corpus() + "/" + (r.file + 7) : src + "/" + r.file;
        start("a\nb\n");
        loadfile(path.c_str(), 0);
        ASSERT_GT(sig[aw].nsamp, 0);
        long a = r.a, b = r.b;
        if (a < 0) {
            const long n = std::lround(0.025 * sig[aw].adrate);
            a = (sig[aw].nsamp - n) / 2;
            b = a + n;
        }
        sig[aw].mark[0] = int32_t(a);
        sig[aw].mark[1] = int32_t(b);
        log_truncate();
        calc_formant();
        const auto f = box_formants();
        ASSERT_GE(f.size(), r.w.size());
        for (size_t i = 0; i < r.w.size(); ++i) {
            const double t = r.w[i].f;
            double best = f[i];
            if (!r.first)
                for (double g : f)
                    if (std::fabs(g - t) < std::fabs(best - t)) best = g;
            EXPECT_NEAR(best, t, r.w[i].tol * t) << "F" << i + 1;
        }
    }
    // A whole signal: no formant from the ripple of a long segment's
    // spectrum (nothing under 50 Hz, no two within 20 Hz of each other).
    start("*\n");
    loadfile((src + "/examples/vowel.wav").c_str(), 0);
    log_truncate();
    calc_formant();
    const auto f = box_formants();
    ASSERT_FALSE(f.empty());
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_GT(f[i], 50);
        if (i) {
            EXPECT_GT(f[i] - f[i - 1], 20) << f[i - 1] << " " << f[i];
        }
    }
}

TEST(FormantCorpus, AgainstTheTruthAndPraat) {
    const std::string dir = corpus();
    RUN("praat --run " + src + "/tests/vowel_formants.praat " + dir);
    std::map<std::string, std::vector<double>> praat;
    {
        std::ifstream in(dir + "/praat.txt");
        for (std::string line; std::getline(in, line);) {
            std::istringstream is(line);
            std::string name, w;
            is >> name;
            std::vector<double> v;
            while (is >> w) v.push_back(w.find("undefined") != std::string::npos ? NAN : std::atof(w.c_str()));
            praat[name] = v;
        }
    }
    ASSERT_EQ(praat.size(), 48u);
    struct acc { double t = 0, p = 0; int n = 0; };
    std::map<int, acc> rows;
    double bw_t = 0, bw_p = 0;
    int nb_t = 0, nb_p = 0, gross = 0;
    std::ifstream truth(dir + "/truth.txt");
    for (std::string line; std::getline(truth, line);) {
        std::istringstream is(line);
        std::string name;
        int rate, f0;
        double F[3], B[3];
        is >> name >> rate >> f0 >> F[0] >> F[1] >> F[2] >> B[0] >> B[1] >> B[2];
        fresh_start();
        loadfile((dir + "/" + name + ".wav").c_str(), 0);
        ASSERT_EQ(sig[aw].adrate, rate) << name;
        const long n = std::lround(0.025 * rate), a = (sig[aw].nsamp - n) / 2;
        // CALCULATE Formant's defaults: order rate/1000 + 2, first
        // difference, Hamming window.
        const formants_result r = measure_formants(sig[aw].data.get() + a, n, 1, 0, rate, 0, 1, 1);
        ASSERT_EQ(r.st, meas_status::ok) << name;
        const auto& pv = praat[name];
        ASSERT_EQ(pv.size(), 6u) << name;
        for (int k = 0; k < 3; ++k) {
            const double t = size_t(k) < r.f.size() ? r.f[size_t(k)].freq : 0;
            const double et = std::fabs(t - F[k]) / F[k];
            const double ep = std::isnan(pv[size_t(2 * k)]) ? 1.0 : std::fabs(pv[size_t(2 * k)] - F[k]) / F[k];
            rows[f0].t += et;
            rows[f0].p += ep;
            rows[f0].n++;
            if (et > 0.3 && ep <= 0.3) {
                ++gross;
                ADD_FAILURE() << name << " F" << k + 1 << ": " << t << " Hz for " << F[k] << " (Praat " << pv[size_t(2 * k)] << ")";
            }
            if (size_t(k) < r.f.size()) bw_t += std::fabs(r.f[size_t(k)].bw - B[k]), ++nb_t;
            if (!std::isnan(pv[size_t(2 * k + 1)])) bw_p += std::fabs(pv[size_t(2 * k + 1)] - B[k]), ++nb_p;
        }
    }
    std::printf("F0 row   Tamro   Praat   (mean |error| of F1-F3)\n");
    for (const auto& [f0, a] : rows) {
        std::printf("%4d Hz %6.2f %% %6.2f %%\n", f0, 100 * a.t / a.n, 100 * a.p / a.n);
        EXPECT_EQ(a.n, 36) << f0;
        EXPECT_LE(a.t, a.p) << "F0 " << f0 << " Hz: Tamro " << 100 * a.t / a.n << " %, Praat " << 100 * a.p / a.n << " %";
    }
    std::printf("bandwidth mean |error|: Tamro %.1f Hz, Praat %.1f Hz\n", bw_t / nb_t, bw_p / nb_p);
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(gross, 0);
    EXPECT_LE(bw_t / nb_t, bw_p / nb_p);
    EXPECT_LE(bw_t / nb_t, 30.0);
}

}  // namespace

namespace {
TEST(FrameFormants, EveryOrderGivesSortedFiniteFormantsInTheBand) {
    // Noise, a click, a square wave, a constant with a step, at every order
    // from 1 to 50: whatever the frame, the list is sorted, finite, inside
    // 50 Hz .. rate/2 - 50 Hz and under the bandwidth limit, at most p/2 long.
    std::mt19937 g(23);
    std::normal_distribution<double> u(0, 3000);
    const std::vector<std::function<int(int)>> frames = {
        [&](int) { return int(u(g)); },
        [](int i) { return i == 100 ? 30000 : 0; },
        [](int i) { return (i / 20) % 2 ? 8000 : -8000; },
        [](int i) { return i < 150 ? 5 : 6; },
    };
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<int16_t> s;
        for (int i = 0; i < 400; ++i) s.push_back(int16_t(frames[f](i)));
        for (int p = 1; p <= 50; ++p) {
            for (double rate : {8000.0, 16000.0, 48000.0}) {
                formant_opts o;
                o.order = p;
                const auto r = frame_formants(s.data(), long(s.size()), 1, 0, rate, o);
                EXPECT_LE(r.size(), size_t(p / 2)) << f << " " << p;
                for (size_t i = 0; i < r.size(); ++i) {
                    EXPECT_TRUE(std::isfinite(r[i].freq) && std::isfinite(r[i].bw)) << f << " " << p;
                    EXPECT_GT(r[i].freq, 50);
                    EXPECT_LT(r[i].freq, rate / 2 - 50);
                    EXPECT_GE(r[i].bw, 0);
                    EXPECT_LT(r[i].bw, formant_max_bw(r[i].freq));
                    if (i) {
                        EXPECT_LE(r[i - 1].freq, r[i].freq);
                    }
                }
            }
        }
    }
}
}  // namespace
