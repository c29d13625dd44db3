// Annotation tiers of a signal: interval tiers (boundaries, with a label for
// each interval between them) and point tiers (times, each with a label).
//
// Times are seconds from the start of the signal.  An interval tier covers
// the whole signal: n boundaries, strictly increasing and strictly inside
// (0, duration), cut it into n + 1 intervals, and labels[i] is the label of
// interval i (from times[i-1], or 0, up to times[i], or the end).  A point
// tier holds strictly increasing times in 0 .. duration with one label each.
// Labels are UTF-8 text of any length up to TIER_MAXLABEL bytes.
//
// Everything here is pure: functions over the values they are given, no
// globals, no screen, no messages.  The editor keeps one tierset per signal
// entry (signal/edit.h), and its edits call the functions below so that the
// tiers move with the samples.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int MAXTIERS = 16;                       // tiers per signal
constexpr std::size_t TIER_MAXLABEL = 1 << 20;     // bytes of one label
constexpr std::size_t TIER_MAXNAME = 256;          // bytes of a tier name

enum class tier_kind : uint8_t { interval, point };

struct tier {
    std::string name;
    tier_kind kind = tier_kind::interval;
    std::vector<double> times;        // boundaries or points, strictly increasing
    std::vector<std::string> labels;  // interval: times.size() + 1; point: times.size()
    bool operator==(const tier&) const = default;
};

struct tierset {
    std::vector<tier> tiers;
    int active = 0;  // index of the tier the editor shows and edits
    bool operator==(const tierset&) const = default;
};

// An interval tier with one empty interval, or an empty point tier.
tier tier_new(std::string_view name, tier_kind kind);

// Number of intervals (interval tier) or points (point tier).
inline std::size_t tier_items(const tier& t) { return t.labels.size(); }
// Start and end of item i (a point: its time twice); end of the last
// interval is dur.
double tier_start(const tier& t, std::size_t i);
double tier_end(const tier& t, std::size_t i, double dur);

// The interval that holds time x (the one starting at x when x is a
// boundary), or for a point tier the point nearest x; -1 for an empty point
// tier.
long tier_at(const tier& t, double x);
// Index into times of the boundary or point nearest x, -1 when none.
long tier_nearest(const tier& t, double x);
// The last boundary or point before x / the first after x, or -1 when none.
long tier_prev(const tier& t, double x);
long tier_next(const tier& t, double x);

// Adds a boundary (interval tier; the interval it splits keeps its label on
// the left, the right part starts empty) or a point with an empty label at
// x.  False when x lies outside the signal (0 < x < dur for a boundary,
// 0 <= x <= dur for a point) or a boundary or point is already at x.
bool tier_add(tier& t, double x, double dur);
// Removes boundary or point i; the two intervals a boundary separated
// become one whose label joins both labels (nothing typed is lost).
bool tier_remove(tier& t, long i);

// The rule every stored tierset obeys for a signal of dur seconds; the text
// says what is wrong, empty when nothing is.
std::string tiers_fault(const tierset& ts, double dur);

// Edits of the signal, in seconds.
// Frames from a to b (a < b) of a signal of dur seconds removed: boundaries and points inside go, those
// after move back by b - a; an interval wholly inside vanishes, one that
// reaches into the cut is shortened and keeps its label.
void tiers_cut(tierset& ts, double a, double b, double dur);
// The tiers of the part a .. b of a signal, as a signal of b - a seconds of
// its own (the clip of a Copy or Cut).
tierset tiers_copy(const tierset& ts, double a, double b);
// d seconds inserted at time at (the signal grows from old_dur): boundaries
// and points at or after at move on by d.  With clip (the inserted part's
// own tiers, of d seconds) each tier of the same name gets the clip's
// intervals and points in the inserted part, and a clip tier the signal
// lacks is added (while there is room); without a clip, or for a tier the
// clip lacks, the interval at the insertion point grows over the new part.
void tiers_insert(tierset& ts, double at, double d, double old_dur, const tierset* clip);
// Every time multiplied by f (the same samples at another rate).
void tiers_scale(tierset& ts, double f);
// Makes ts obey the rule of a signal of dur seconds after an edit:
// boundaries and points that rounding left a hair outside the signal are
// put on its ends (an interval left with no length goes), and those past
// the end (a signal shortened at its end) are dropped.  Every edit of the
// editor ends with it, given the signal's new duration.
void tiers_fit(tierset& ts, double dur);

// Index of the tier called name, or -1.
int tiers_find(const tierset& ts, std::string_view name);
