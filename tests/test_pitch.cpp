// Pitch: the track's figures, CALCULATE Pitch and SET Pitch, and the
// accuracy of the track against a known F0 (synthetic speech clean and in
// noise, and espeak-ng speech given a known contour) beside Praat's To
// Pitch (ac) on the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/calc.h"
#include "analysis/measure.h"
#include "analysis/pitch.h"
#include "audio/setup.h"
#include "files/loadfile.h"
#include "interop.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "testutil.h"

namespace {

const bool logged = log_capture("pitch");
int esc_at_end() { return K_ESC; }
const std::string src = TAMRO_SOURCE_DIR;

// A pulse train of period T samples (a sawtooth-like decaying pulse).
std::vector<float> pulses(long n, double T) {
    std::vector<float> x(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        const double ph = std::fmod(double(i), T) / T;
        x[size_t(i)] = float(1000 * std::exp(-6 * ph) * std::cos(2 * M_PI * 3 * ph));
    }
    return x;
}

TEST(PitchTrack, PeriodicSilentAndShort) {
    const double rate = 16000;
    for (double f0 : {80.0, 123.4, 250.0, 410.0}) {
        const auto x = pulses(16000, rate / f0);
        const pitch_stats s = pitch_summary(pitch_track(x.data(), long(x.size()), rate, pitch_opts{}));
        EXPECT_GT(s.frames, 90) << f0;
        EXPECT_EQ(s.voiced, s.frames) << f0;
        EXPECT_NEAR(s.median, f0, 0.002 * f0);
        EXPECT_NEAR(s.min, f0, 0.01 * f0);
        EXPECT_NEAR(s.max, f0, 0.01 * f0);
    }
    std::vector<float> quiet(16000, 0.0f);
    const pitch_stats q = pitch_summary(pitch_track(quiet.data(), 16000, rate, pitch_opts{}));
    EXPECT_GT(q.frames, 0);
    EXPECT_EQ(q.voiced, 0);
    EXPECT_EQ(q.median, 0);
    // Shorter than one frame (3 / floor = 40 ms), or nonsense options.
    EXPECT_TRUE(pitch_track(quiet.data(), 639, rate, pitch_opts{}).empty());
    EXPECT_EQ(pitch_track(quiet.data(), 640, rate, pitch_opts{}).size(), 1u);
    pitch_opts bad;
    bad.ceiling = 50;
    EXPECT_TRUE(pitch_track(quiet.data(), 16000, rate, bad).empty());
    // A ceiling below the F0: no frame reports it.
    const auto x = pulses(16000, rate / 300);
    pitch_opts low;
    low.ceiling = 200;
    for (const auto& p : pitch_track(x.data(), 16000, rate, low)) EXPECT_LE(p.f0, 200 * 1.01) << p.t;
}

// The autocorrelation the track takes: direct sums below PITCH_FFT_FROM
// multiply-adds (the very sums), by transform above (within rounding of
// them); lags at and past the frame's length are 0.
TEST(PitchAutocorr, TransformAgreesWithTheDirectSums) {
    struct item {
        long L, maxlag;
    } items[] = {
        {1, 0}, {10, 25}, {400, 133}, {4095, 4094},  // direct
        {6000, 3000}, {24000, 8000}, {70000, 300}, {5000, 9000},  // by transform
    };
    for (const item& it : items) {
        SCOPED_TRACE("L " + std::to_string(it.L) + " maxlag " + std::to_string(it.maxlag));
        std::vector<double> v(static_cast<size_t>(it.L));
        for (long i = 0; i < it.L; ++i) v[size_t(i)] = std::sin(0.01 * double(i * i % 9973)) * 1000 + double(i % 7);
        std::vector<double> want(size_t(it.maxlag) + 1, 0.0), got(size_t(it.maxlag) + 1, -1.0);
        for (long k = 0; k <= it.maxlag; ++k)
            for (long i = 0; i + k < it.L; ++i) want[size_t(k)] += v[size_t(i)] * v[size_t(i + k)];
        pitch_autocorr(v.data(), it.L, it.maxlag, got.data());
        const bool direct = double(it.L) * double(std::min(it.maxlag, it.L - 1) + 1) < PITCH_FFT_FROM;
        for (long k = 0; k <= it.maxlag; ++k) {
            if (k >= it.L) {
                ASSERT_EQ(got[size_t(k)], 0.0) << "lag " << k;
            } else if (direct) {
                ASSERT_EQ(got[size_t(k)], want[size_t(k)]) << "lag " << k;
            } else {
                ASSERT_NEAR(got[size_t(k)], want[size_t(k)], 1e-12 * want[0]) << "lag " << k;
            }
        }
    }
}

// A low floor makes long frames: the track ticks often enough that a stop
// is seen within a few frames (at most every 1024 frames it did before, so
// a track of 77 one-minute-long frames never ticked at all), and a stop
// ends it at once with an empty track.
TEST(PitchTrack, LongFramesTickEveryFewFramesAndStop) {
    const double rate = 8000;
    std::vector<float> x(size_t(60 * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(1000 * std::sin(2 * M_PI * 120 * double(i) / rate) + 300 * std::sin(2 * M_PI * 240 * double(i) / rate));
    pitch_opts o;
    o.floor = 1;  // 3 s frames, every 0.75 s: 77 frames
    long ticks = 0;
    o.tick = [&](double) {
        ++ticks;
        return false;
    };
    const std::vector<pitch_point> t = pitch_track(x.data(), long(x.size()), rate, o);
    ASSERT_EQ(t.size(), 77u);
    EXPECT_GE(ticks, 77);
    EXPECT_NEAR(pitch_summary(t).median, 120, 0.5);
    long calls = 0;
    o.tick = [&](double) { return ++calls == 3; };
    EXPECT_TRUE(pitch_track(x.data(), long(x.size()), rate, o).empty());
    EXPECT_EQ(calls, 3);
}

// A floor far below any voice (SET Pitch takes any floor above 0 Hz): the
// frame is longer than any signal, so there is no track, and nothing in
// its sizes overflows.  A floor of 1e-300 Hz once gave a frame of 3
// samples and lags sized from an overflowed conversion, and the track
// threw on the vector it could not make.
TEST(PitchTrack, AFloorBelowAnySignalGivesNoTrack) {
    const auto x = pulses(16000, 80);
    for (double floor : {1e-300, 1e-20, 1e-9}) {
        SCOPED_TRACE(floor);
        EXPECT_EQ(pitch_frame_length(16000, floor), PITCH_FRAME_CAP);
        pitch_opts o;
        o.floor = floor;
        EXPECT_TRUE(pitch_track(x.data(), long(x.size()), 16000, o).empty());
        std::vector<int16_t> s(639, 100);
        EXPECT_EQ(measure_pitch(s.data(), 639, 1, 0, 16000, floor, 600, nullptr).st, meas_status::too_few);
    }
    // Low but within reach of a long signal: an ordinary frame length.
    EXPECT_EQ(pitch_frame_length(16000, 0.001), 48000000);
}

TEST(PitchSummary, MedianFractionRange) {
    const std::vector<pitch_point> t = {{0, 100, 1}, {0, 0, 1}, {0, 120, 1}, {0, 90, 1}, {0, 0, 1}, {0, 130, 1}};
    const pitch_stats s = pitch_summary(t);
    EXPECT_EQ(s.frames, 6);
    EXPECT_EQ(s.voiced, 4);
    EXPECT_DOUBLE_EQ(s.fraction, 4.0 / 6);
    EXPECT_DOUBLE_EQ(s.median, 110);
    EXPECT_EQ(s.min, 90);
    EXPECT_EQ(s.max, 130);
}

void start(const std::string& script) {
    fresh_start();
    script_on_end(esc_at_end);
    ASSERT_EQ(script_text(script), 0) << script;
    new_msgs();
}

TEST(CalcPitch, MessagesAndSettings) {
    struct row {
        const char* what;
        std::function<int(long)> f;
        long n;
        const char* keys;
        std::string msg;
    } rows[] = {
        {"voiced", [](long i) { return int(8000 * std::exp(-6 * std::fmod(double(i), 80.0) / 80)); }, 16000, "P\n*\n",
         " Pitch: median 200.0 Hz, 100 % voiced, range 200.0-200.0 Hz "},
        {"silent", [](long) { return 0; }, 16000, "P\n*\n", " Pitch: no voiced frames: the segment is unvoiced or silent."},
        {"short", [](long i) { return int(i % 80); }, 500, "P\n*\n",
         " Pitch: segment shorter than one analysis frame (40 ms for a 75 Hz floor)."},
    };
    for (const auto& r : rows) {
        start(r.keys);
        put_signal(1, r.n, 1, 16000, 16, 0, [&](long i, int) { return r.f(i); });
        aw = 1;
        calcquery();
        EXPECT_TRUE(has_msg(new_msgs(), r.msg)) << r.what;
    }
    // A floor far below any voice: frames of 100 s and more, in seconds.
    struct low_row { double floor; std::string msg; } lows[] = {
        {1e-300, " Pitch: a 1e-300 Hz floor needs frames of 3e+300 s, longer than the segment."},
        {0.001, " Pitch: a 0.001 Hz floor needs frames of 3e+03 s, longer than the segment."},
        {0.04, " Pitch: segment shorter than one analysis frame (75000 ms for a 0.04 Hz floor)."},
    };
    for (const auto& r : lows) {
        start("P\n*\n");
        put_signal(1, 639, 1, 10000, 16, 0, [](long i, int) { return int(i % 80); });
        aw = 1;
        ptflo = r.floor;
        calcquery();
        const auto m = new_msgs();
        std::string all;
        for (const auto& l : m) all += l + "|";
        EXPECT_TRUE(has_msg(m, r.msg)) << r.floor << ": " << all;
        ptflo = 75;
    }
    // SET Pitch: the floor and ceiling, confirmed; a ceiling not above the
    // floor is refused; Esc keeps both.
    struct set_row { const char* keys; double flo, cei; std::string msg; } sets[] = {
        {"P\ntext 60\nEnter\ntext 400\nEnter\n", 60, 400, " Pitch has floor 60 Hz & ceiling 400 Hz."},
        {"P\nEnter\ntext 300\nEnter\n", 75, 300, " Pitch has floor 75 Hz & ceiling 300 Hz."},
        {"P\ntext 700\nEnter\nEnter\n", 75, 600, " Pitch ceiling 600 Hz is not above the floor 700 Hz: kept 75 - 600 Hz."},
        {"P\ntext x\nEnter\ntext -3\nEnter\n", 75, 600, " Pitch has floor 75 Hz & ceiling 600 Hz."},
        {"P\nEsc\n", 75, 600, ""},
    };
    for (const auto& r : sets) {
        start(r.keys);
        fill(1, std::vector<int16_t>(100));
        setup();
        EXPECT_EQ(ptflo, r.flo) << r.keys;
        EXPECT_EQ(ptcei, r.cei) << r.keys;
        const auto m = new_msgs();
        if (!r.msg.empty()) {
            EXPECT_TRUE(has_msg(m, r.msg)) << r.keys;
        }
    }
    // The settings reach CALCULATE Pitch: a ceiling of 150 Hz finds the
    // 100 Hz subharmonic of a 200 Hz pulse train at best, never 200 Hz.
    start("P\n*\n");
    put_signal(1, 16000, 1, 16000, 16, 0, [](long i, int) { return int(8000 * std::exp(-6 * std::fmod(double(i), 80.0) / 80)); });
    aw = 1;
    ptcei = 150;
    calcquery();
    bool said = false;
    for (const auto& m : new_msgs())
        if (m.rfind(" Pitch:", 0) == 0) {
            said = true;
            EXPECT_EQ(m.find("200.0"), std::string::npos) << m;
        }
    EXPECT_TRUE(said);
}

// Per millisecond: F0 of the truth (0 unvoiced).
std::vector<double> truth_of(const std::string& path) {
    std::vector<double> v;
    std::ifstream in(path);
    double t, f;
    while (in >> t >> f) v.push_back(f);
    return v;
}

struct score {
    long frames = 0, voicing_err = 0, both = 0, gross = 0;
    double fine = 0;
    double vde() const { return frames ? double(voicing_err) / double(frames) : 1; }
    double gpe() const { return both ? double(gross) / double(both) : 1; }
    double fpe() const { return both > gross ? fine / double(both - gross) : 1; }
};

// Frames whose centre lies within 30 ms of a voicing change are not
// scored: there a frame holds both.
score score_of(const std::vector<std::pair<double, double>>& track, const std::vector<double>& truth) {
    score s;
    for (const auto& [t, f] : track) {
        const long i = std::lround(t * 1000);
        if (i - 30 < 0 || i + 30 >= long(truth.size())) continue;
        bool mixed = false;
        for (long k = i - 30; k <= i + 30; ++k) mixed = mixed || ((truth[size_t(k)] > 0) != (truth[size_t(i)] > 0));
        if (mixed) continue;
        const double F = truth[size_t(i)];
        ++s.frames;
        if ((F > 0) != (f > 0)) ++s.voicing_err;
        if (F > 0 && f > 0) {
            ++s.both;
            const double e = std::fabs(f - F) / F;
            if (e > 0.2) ++s.gross;
            else s.fine += e;
        }
    }
    return s;
}

TEST(PitchCorpus, AgainstTheTruthAndPraat) {
    const std::string dir = temp_dir("pitchcorpus");
    RUN("/usr/bin/python3 " + src + "/tests/pitch_corpus.py " + dir);
    RUN("espeak-ng -v en -w " + dir + "/espeak_src.wav 'The north wind and the sun were disputing which was the stronger, when a traveller came along.'");
    RUN("praat --run " + src + "/tests/pitch_espeak.praat " + dir);
    const std::vector<std::string> names = {"pitch_clean", "pitch_30", "pitch_20", "pitch_10", "espeak"};
    std::string all;
    for (const auto& n : names) all += n + " ";
    RUN("praat --run " + src + "/tests/pitch_praat.praat " + dir + " '" + all + "'");
    std::printf("file         frames  voicing err Tamro / Praat   gross err Tamro / Praat   fine err Tamro / Praat\n");
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        const auto truth = truth_of(dir + "/" + (n == "espeak" ? "espeak_truth.txt" : "pitch_truth.txt"));
        ASSERT_GT(truth.size(), 3000u);
        std::vector<std::pair<double, double>> pr, tm;
        {
            std::ifstream in(dir + "/" + n + ".praat.txt");
            double t, f;
            while (in >> t >> f) pr.push_back({t, f});
        }
        fresh_start();
        loadfile((dir + "/" + n + ".wav").c_str(), 0);
        ASSERT_GT(sig[aw].nsamp, 0);
        for (const auto& p : pitch_track(sig[aw].data.get(), sig[aw].nsamp, 1, 0, sig[aw].adrate, pitch_opts{}))
            tm.push_back({p.t, p.f0});
        ASSERT_GT(pr.size(), 200u);
        ASSERT_GT(tm.size(), 200u);
        const score a = score_of(tm, truth), b = score_of(pr, truth);
        std::printf("%-12s %4ld/%4ld   %6.2f %% / %6.2f %%        %6.2f %% / %6.2f %%        %5.2f %% / %5.2f %%\n", n.c_str(),
                    a.frames, b.frames, 100 * a.vde(), 100 * b.vde(), 100 * a.gpe(), 100 * b.gpe(), 100 * a.fpe(), 100 * b.fpe());
        EXPECT_GT(a.frames, 150);
        EXPECT_LE(a.vde(), b.vde());
        EXPECT_LE(a.gpe(), b.gpe());
        if (n == "pitch_clean") {
            EXPECT_LT(a.fpe(), 0.01);
        }
    }
}

}  // namespace
