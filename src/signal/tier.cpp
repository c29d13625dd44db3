// Annotation tiers (see tier.h).  Edits of an interval tier go through a
// list of intervals (start, end, label): every start and end is mapped to
// its new time, intervals left with no length vanish, and the boundaries
// are the starts of what remains.  That one rule gives cut, insert and trim
// the same behaviour at every edge.
#include "signal/tier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// An interval with both ends written out, where a tier stores only the boundary two neighbours
// share. An edit can thus move, shorten or split each span on its own before set_spans makes a
// tier of them again.
struct span {
    double a, b;
    std::string label;
};

constexpr double inf = std::numeric_limits<double>::infinity();
// Times made from frame positions by adding and taking off durations carry
// rounding errors far below a sample: two times closer than this are the
// same place for the edits.
constexpr double eps = 1e-9;

// The intervals of t; the last one ends at end (by default infinity: the
// signal's end, wherever it goes).
std::vector<span> spans_of(const tier& t, double end = inf) {
    // Neighbours repeat the shared boundary: times 1, 3 with labels A, B, C give (0, 1, A), (1, 3,
    // B), (3, end, C).
    std::vector<span> v;
    v.reserve(t.labels.size());
    for (std::size_t i = 0; i < t.labels.size(); ++i)
        v.push_back({i == 0 ? 0.0 : t.times[i - 1], i < t.times.size() ? t.times[i] : end, t.labels[i]});
    return v;
}

// Rebuilds t from intervals in order; those of no length are dropped.
void set_spans(tier& t, std::vector<span> v) {
    t.times.clear();
    t.labels.clear();
    for (span& s : v) {
        if (!(s.b > s.a + eps)) continue;
        // Only starts are stored, and the first kept interval begins at 0 whatever its a says. An
        // end serves only the length test above, so spans that overlap or leave a gap come out
        // joined at the later one's start.
        if (!t.labels.empty()) t.times.push_back(s.a);
        t.labels.push_back(std::move(s.label));
    }
    // Labels must outnumber boundaries by one, so one empty interval stays even when every span
    // has gone.
    if (t.labels.empty()) t.labels.emplace_back();
}

// keep_and_map gets each time by reference, may change it, and returns false to drop the point. It
// must keep the times in order, as nothing is sorted here.
template <class F>
void map_points(tier& t, F keep_and_map) {
    std::vector<double> times;
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < t.times.size(); ++i) {
        double x = t.times[i];
        if (!keep_and_map(x)) continue;
        if (!times.empty() && x <= times.back()) continue;  // two points never share a time
        times.push_back(x);
        labels.push_back(std::move(t.labels[i]));
    }
    t.times = std::move(times);
    t.labels = std::move(labels);
}

}  // namespace

tier tier_new(std::string_view name, tier_kind kind) {
    tier t;
    t.name = std::string(name);
    t.kind = kind;
    if (kind == tier_kind::interval) t.labels.emplace_back();
    return t;
}

double tier_start(const tier& t, std::size_t i) {
    if (t.kind == tier_kind::point) return t.times[i];
    return i == 0 ? 0.0 : t.times[i - 1];
}

double tier_end(const tier& t, std::size_t i, double dur) {
    if (t.kind == tier_kind::point) return t.times[i];
    return i < t.times.size() ? t.times[i] : dur;
}

long tier_at(const tier& t, double x) {
    if (t.kind == tier_kind::interval)
        return static_cast<long>(std::upper_bound(t.times.begin(), t.times.end(), x) - t.times.begin());
    return tier_nearest(t, x);
}

long tier_nearest(const tier& t, double x) {
    if (t.times.empty()) return -1;
    // The nearest is the first time at or after x or the one before it. A tie goes to the earlier:
    // with times 1 and 3, x = 2 gives 0.
    auto it = std::lower_bound(t.times.begin(), t.times.end(), x);
    long i = static_cast<long>(it - t.times.begin());
    if (i == static_cast<long>(t.times.size())) return i - 1;
    if (i > 0 && x - t.times[i - 1] <= t.times[i] - x) return i - 1;
    return i;
}

long tier_prev(const tier& t, double x) {
    auto it = std::lower_bound(t.times.begin(), t.times.end(), x);
    return it == t.times.begin() ? -1 : static_cast<long>(it - t.times.begin()) - 1;
}

long tier_next(const tier& t, double x) {
    auto it = std::upper_bound(t.times.begin(), t.times.end(), x);
    return it == t.times.end() ? -1 : static_cast<long>(it - t.times.begin());
}

bool tier_add(tier& t, double x, double dur) {
    if (!std::isfinite(x)) return false;
    auto it = std::lower_bound(t.times.begin(), t.times.end(), x);
    if (it != t.times.end() && *it == x) return false;
    const std::size_t i = static_cast<std::size_t>(it - t.times.begin());
    if (t.kind == tier_kind::interval) {
        if (!(x > 0 && x < dur)) return false;
        t.times.insert(it, x);
        // The new label goes after that of the interval being split: adding 1 to times {2} with
        // labels {A, B} gives times {1, 2} and labels {A, empty, B}.
        t.labels.insert(t.labels.begin() + static_cast<long>(i) + 1, std::string());
    } else {
        if (!(x >= 0 && x <= dur)) return false;
        t.times.insert(it, x);
        t.labels.insert(t.labels.begin() + static_cast<long>(i), std::string());
    }
    return true;
}

bool tier_remove(tier& t, long i) {
    if (i < 0 || i >= static_cast<long>(t.times.size())) return false;
    t.times.erase(t.times.begin() + i);
    if (t.kind == tier_kind::interval) {
        t.labels[i] += t.labels[i + 1];
        t.labels.erase(t.labels.begin() + i + 1);
    } else {
        t.labels.erase(t.labels.begin() + i);
    }
    return true;
}

// Stops at the first fault found. The bounds are exact, with no allowance for rounding, which is
// why an edit's result goes through tiers_fit first.
std::string tiers_fault(const tierset& ts, double dur) {
    if (ts.tiers.size() > static_cast<std::size_t>(MAXTIERS)) return "more than 16 tiers";
    if (!ts.tiers.empty() && (ts.active < 0 || ts.active >= static_cast<int>(ts.tiers.size())))
        return "active tier out of range";
    for (const tier& t : ts.tiers) {
        const std::size_t want = t.kind == tier_kind::interval ? t.times.size() + 1 : t.times.size();
        if (t.labels.size() != want) return "tier \"" + t.name + "\": labels do not match its times";
        for (std::size_t i = 0; i < t.times.size(); ++i) {
            const double x = t.times[i];
            if (!std::isfinite(x)) return "tier \"" + t.name + "\": a time that is not a number";
            if (i > 0 && !(x > t.times[i - 1])) return "tier \"" + t.name + "\": times not increasing";
            const bool inside = t.kind == tier_kind::interval ? (x > 0 && x < dur) : (x >= 0 && x <= dur);
            if (!inside) return "tier \"" + t.name + "\": a time outside the signal";
        }
        for (const std::string& l : t.labels)
            if (l.size() > TIER_MAXLABEL) return "tier \"" + t.name + "\": a label too long";
    }
    return {};
}

void tiers_cut(tierset& ts, double a, double b, double dur) {
    if (!(b > a)) return;
    const double d = b - a;
    // Times up to a stay, those inside the cut fall on a, and those from b on move back by d:
    // cutting 2 to 5 takes boundaries 1, 3, 7 to 1, 2, 4. An interval wholly inside gets both ends
    // at a, and set_spans drops it.
    auto f = [&](double x) { return x <= a + eps ? x : (x < b - eps ? a : x - d); };
    for (tier& t : ts.tiers) {
        if (t.kind == tier_kind::interval) {
            // The last interval needs a finite end: cutting 2 to 5 from a signal of 5 seconds
            // takes a last interval starting at 4 to (2, 2), which goes, while an infinite end
            // would keep it.
            std::vector<span> v = spans_of(t, std::max(dur, b));
            for (span& s : v) {
                s.a = f(s.a);
                s.b = f(s.b);
            }
            set_spans(t, std::move(v));
        } else {
            map_points(t, [&](double& x) {
                // A point at a goes, but one at b stays and lands on a, so the two cannot collide
                // there.
                if (x > a - eps && x < b - eps) return false;
                x = f(x);
                return true;
            });
        }
    }
}

tierset tiers_copy(const tierset& ts, double a, double b) {
    tierset out;
    out.active = ts.active;
    for (const tier& t : ts.tiers) {
        tier c = tier_new(t.name, t.kind);
        if (t.kind == tier_kind::interval) {
            // The last interval's infinite end is limited to b below, so no duration is needed.
            // Copying 2 to 5 from boundaries 1, 3, 7 with labels A, B, C, D gives one boundary at
            // 1 and labels B, C.
            std::vector<span> v = spans_of(t), w;
            for (const span& s : v) {
                double x = std::max(s.a, a), y = std::min(s.b, b);
                if (y > x + eps) w.push_back({x - a, y - a, s.label});
            }
            set_spans(c, std::move(w));
        } else {
            for (std::size_t i = 0; i < t.times.size(); ++i)
                if (t.times[i] > a - eps && t.times[i] < b - eps) {
                    // A point up to eps before a counts as inside, and would otherwise come out
                    // just below 0.
                    c.times.push_back(std::max(0.0, t.times[i] - a));
                    c.labels.push_back(t.labels[i]);
                }
        }
        out.tiers.push_back(std::move(c));
    }
    if (out.tiers.empty()) out.active = 0;
    return out;
}

void tiers_insert(tierset& ts, double at, double d, double old_dur, const tierset* clip) {
    if (!(d > 0)) return;
    // Missing tiers are added blank before the main loop, which then fills them from the clip like
    // the others.
    if (clip)
        for (const tier& c : clip->tiers)
            if (tiers_find(ts, c.name) < 0 && ts.tiers.size() < static_cast<std::size_t>(MAXTIERS))
                ts.tiers.push_back(tier_new(c.name, c.kind));
    // A boundary at the insertion point moves too, so without a clip the interval on its left
    // grows: 2 seconds inserted at boundary 3 move it to 5.
    auto g = [&](double x) { return x < at - eps ? x : x + d; };
    for (tier& t : ts.tiers) {
        const tier* c = nullptr;
        if (clip)
            if (int k = tiers_find(*clip, t.name); k >= 0 && clip->tiers[k].kind == t.kind) c = &clip->tiers[k];
        if (t.kind == tier_kind::interval) {
            // With old_dur as its end, the last interval does not reach past an insertion at the
            // signal's end, so the clip is appended there and not set inside it.
            std::vector<span> v = spans_of(t, old_dur), w;
            auto put_clip = [&] {
                for (const span& cs : spans_of(*c, d)) w.push_back({at + cs.a, at + std::min(cs.b, d), cs.label});
            };
            bool done = false;
            for (span& s : v) {
                if (c && !done && s.a < at - eps && s.b > at + eps) {
                    // The interval at the insertion point is split round the
                    // clip's intervals.
                    w.push_back({s.a, at, s.label});
                    put_clip();
                    // Both pieces keep the label: (0, 10, A) with 2 seconds of X inserted at 4
                    // becomes (0, 4, A), (4, 6, X), (6, 12, A).
                    w.push_back({at + d, g(s.b), s.label});
                    done = true;
                    continue;
                }
                // When a boundary lies at the insertion point, the clip goes in ahead of the
                // interval starting there. The interval before it was pushed with its end moved to
                // at + d, but set_spans goes by starts, so it still ends where the clip begins.
                if (c && !done && s.a >= at - eps) {
                    put_clip();
                    done = true;
                }
                w.push_back({g(s.a), g(s.b), s.label});
            }
            if (c && !done) put_clip();  // appended at the end
            set_spans(t, std::move(w));
        } else {
            std::vector<double> times;
            std::vector<std::string> labels;
            std::size_t i = 0;
            for (; i < t.times.size() && t.times[i] < at - eps; ++i) {
                times.push_back(t.times[i]);
                labels.push_back(t.labels[i]);
            }
            if (c)
                for (std::size_t j = 0; j < c->times.size(); ++j)
                    if (c->times[j] < d) {
                        // Clip points at d or later are left out, since at + d is where a point at
                        // the insertion point moves to.
                        times.push_back(at + c->times[j]);
                        labels.push_back(c->labels[j]);
                    }
            for (; i < t.times.size(); ++i) {
                times.push_back(t.times[i] + d);
                labels.push_back(t.labels[i]);
            }
            t.times.clear();
            t.labels.clear();
            // Rounding can bring neighbouring times together or out of order; the first is kept,
            // so the times stay strictly increasing.
            for (std::size_t j = 0; j < times.size(); ++j)
                if (t.times.empty() || times[j] > t.times.back()) {
                    t.times.push_back(times[j]);
                    t.labels.push_back(std::move(labels[j]));
                }
        }
    }
}

void tiers_scale(tierset& ts, double f) {
    // A factor of 0 or less would break the strict order of the times; a NaN fails the first test
    // as well.
    if (!(f > 0) || !std::isfinite(f)) return;
    for (tier& t : ts.tiers)
        for (double& x : t.times) x *= f;
}

void tiers_fit(tierset& ts, double dur) {
    // Times reached by adding and taking off durations may miss the signal's
    // ends by a rounding error: within eps they count as the end itself.
    const double eps = 1e-9 * std::max(1.0, dur);
    for (tier& t : ts.tiers) {
        if (t.kind == tier_kind::interval) {
            // A boundary at (or past) either end leaves an interval of no
            // length there, which goes.
            while (!t.times.empty() && !(t.times.front() > eps)) {
                t.times.erase(t.times.begin());
                t.labels.erase(t.labels.begin());
            }
            while (!t.times.empty() && !(t.times.back() < dur - eps)) {
                // Each boundary takes the label on its right with it: for 5 seconds, boundaries 3,
                // 5, 7 with labels A, B, C, D end as 3 with A, B.
                t.times.pop_back();
                t.labels.pop_back();
            }
        } else {
            map_points(t, [&](double& x) {
                if (x < -eps || x > dur + eps) return false;
                // Two points may be brought onto the same end here; map_points then keeps the
                // first.
                x = std::clamp(x, 0.0, dur);
                return true;
            });
        }
    }
}

int tiers_find(const tierset& ts, std::string_view name) {
    for (std::size_t i = 0; i < ts.tiers.size(); ++i)
        if (ts.tiers[i].name == name) return static_cast<int>(i);
    return -1;
}
