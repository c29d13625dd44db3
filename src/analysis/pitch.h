// Pitch (F0) of a signal as a frame-wise track, and the figures of a track.
//
// Method: each frame of three periods of the pitch floor is windowed
// (Hann) and its autocorrelation divided by the window's own, so a
// periodic frame scores near 1 at its period whatever the window does to
// its edges.  The maxima of that normalised autocorrelation between the
// periods of the ceiling and the floor are the frame's voiced candidates
// (strength: the value, less a small cost per octave down), beside one
// unvoiced candidate that is strong in quiet frames and in frames without
// a clear period.  A path search through all frames then picks one
// candidate per frame, charging for octave jumps and for voicing changes,
// so single frames do not jump an octave or flicker between voiced and
// unvoiced.  The search runs on the signal low-passed and decimated to
// about four times the ceiling; each chosen period is then refined on the
// full-rate frame.
//
// Contract: pure functions, no globals, no messages; they allocate their
// own work arrays and return values.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct pitch_opts {
    double floor = 75;        // Hz: lowest F0 looked for; sets the frame (3 / floor s)
    double ceiling = 600;     // Hz: highest F0 looked for
    double step = 0;          // s between frame centres; 0: 0.75 / floor
    double silence = 0.03;    // frames below this fraction of the signal's peak count as silent
    double voicing = 0.45;    // normalised autocorrelation a voiced frame must reach
    double octave_cost = 0.01;      // per octave below the ceiling, in strength
    double octave_jump = 0.35;      // path cost per octave of change between frames
    double voiced_unvoiced = 0.14;  // path cost of a voicing change between frames
    int candidates = 15;      // per frame, the unvoiced one included
    // Called now and then with the part done (0 .. 1); true stops the track,
    // which then comes back empty.  Empty: never called.
    std::function<bool(double)> tick;
};

struct pitch_point {
    double t;         // s from the first sample to the frame centre
    double f0;        // Hz; 0 when the frame is unvoiced
    double strength;  // of the chosen candidate
};

// The track of x[0 .. n-1] (or of the 16-bit samples s[0], s[stride], ...
// about the zero level) at rate Hz.  Empty when the signal is shorter than
// one frame or the options make no sense (floor <= 0, ceiling <= floor,
// rate <= 0).
std::vector<pitch_point> pitch_track(const float* x, long n, double rate, const pitch_opts& o);
std::vector<pitch_point> pitch_track(const int16_t* s, long n, int stride, int zero, double rate,
                                     const pitch_opts& o);

// Frame length in samples that pitch_track needs at rate for floor; at
// most PITCH_FRAME_CAP (2^40 samples, longer than any signal), which a
// floor too low for any signal gets.
constexpr long PITCH_FRAME_CAP = 1L << 40;
long pitch_frame_length(double rate, double floor);

// The autocorrelation r[0 .. maxlag] of v[0 .. L-1] (v zero outside; r[k]
// is 0 for k >= L), as pitch_track takes it.  Direct sums while they cost
// under PITCH_FFT_FROM multiply-adds (the usual floors and rates: the
// values are those sums); above, by a double-precision transform, within
// rounding of them, so that a low floor's long frames and lags cost
// L log L instead of L times maxlag.
constexpr double PITCH_FFT_FROM = double(1L << 24);
void pitch_autocorr(const double* v, long L, long maxlag, double* r);

struct pitch_stats {
    long frames = 0;          // frames of the track
    long voiced = 0;          // of which voiced
    double fraction = 0;      // voiced / frames (0 without frames)
    double median = 0;        // Hz, of the voiced frames (0 without any)
    double min = 0, max = 0;  // Hz, of the voiced frames (0 without any)
};
pitch_stats pitch_summary(const std::vector<pitch_point>& t);
