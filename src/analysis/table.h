// The measurement table: one row per labelled interval (or per point) of a
// tier, with the interval's times and the chosen measurements, as
// tab-separated text with one header line.  Numbers are written in the C
// locale whatever the program's locale is, each column's unit is in its
// name (f1_hz), and a cell that cannot be measured is NA, never a made-up
// number.  The editor's CALCULATE Table and the batch program tamro-measure
// both build their rows here, so the same inputs give the same bytes.
//
// Pure: the samples, rate and settings come in, text comes out.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "signal/tier.h"

// Groups of columns.
enum : unsigned {
    TB_RMS = 1,       // rms_lsb, dc_lsb: over the interval (16-bit sample units)
    TB_FORMANTS = 2,  // f1_hz b1_hz f2_hz b2_hz f3_hz b3_hz: from a frame at the chosen point
    TB_PITCH = 4,     // f0_median_hz: of the voiced frames of the interval's pitch track
    TB_MOMENTS = 8,   // cog_hz sd_hz skewness kurtosis: spectral moments of the frame
    TB_ALL = 15,
};

// Where in an interval the frame-wise measurements (formants, moments)
// are taken: a frame centred on its middle, start or end, or the mean over
// frames every 10 ms across it.
enum class table_at { mid, start, end, mean };

struct table_opts {
    unsigned what = TB_ALL;
    table_at at = table_at::mid;
    double frame = 0.025;  // s: the analysis frame of formants and moments
    // Formants, as CALCULATE Formant: order (<= 0: rate / 1000 + 2),
    // emphasis, window.
    int lp_order = 0, lp_emph = 1, lp_window = 1;
    // Moments, as CALCULATE Moments: window, emphasis.
    int mom_window = 1, mom_emph = 1;
    // Pitch, as CALCULATE Pitch.
    double f0_floor = 75, f0_ceiling = 600;
    bool operator==(const table_opts&) const = default;
};

// The names of the groups for --what and the SET item ("rms", "formants",
// "pitch", "moments"); parse_what reads a comma-separated list of them
// ("all" for every one), 0 when a name is unknown.
unsigned table_parse_what(std::string_view list);
std::string table_what_text(unsigned what);
// "mid", "start", "end", "mean"; false for another word.
bool table_parse_at(std::string_view word, table_at& at);
const char* table_at_text(table_at at);

// The header line (with its newline).
std::string table_header(const table_opts& o);

// The signal measured: n frames of nc interleaved channels (the first is
// measured), 16-bit about zero, at rate Hz.
struct table_signal {
    const int16_t* data = nullptr;
    long n = 0;
    int nc = 1;
    int zero = 0;
    int rate = 0;
};

// One row (with its newline) for the stretch start .. end seconds (a point
// when end == start) labelled label of tier tier in file.
std::string table_row(std::string_view file, std::string_view tier, std::string_view label, double start, double end,
                      const table_signal& s, const table_opts& o);
// The rows of tier t: every labelled interval, or every point.  tick, when
// given, is called after each row with the part done (0 .. 1); true stops
// the table there (the rows so far come back).
std::string table_rows(std::string_view file, const tier& t, const table_signal& s, const table_opts& o,
                       const std::function<bool(double)>& tick = {});

// A number in the C locale with the given digits after the point (NA when
// it is not finite).
std::string table_num(double x, int digits);
