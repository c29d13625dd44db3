// The tier model: boundaries and points, and how the signal's edits move
// them.  The edits are checked against a model of their own: a label for
// every frame (interval tiers) and a label at a frame (point tiers), on
// which a cut removes frames and an insert adds them, so the rule the tiers
// must follow is written once here in the plainest terms.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "signal/tier.h"

namespace {

constexpr double rate = 100;  // frames per second of the model signals

// Interval tier: the label of each of n frames.  Point tier: frame -> label.
struct model {
    std::vector<std::string> frames;
    std::map<long, std::string> points;
};

std::vector<std::string> frame_labels(const tier& t, long n) {
    std::vector<std::string> v;
    for (long i = 0; i < n; ++i) v.push_back(t.labels[tier_at(t, (i + 0.5) / rate)]);
    return v;
}

std::map<long, std::string> point_labels(const tier& t) {
    std::map<long, std::string> m;
    for (std::size_t i = 0; i < t.times.size(); ++i) m[std::lround(t.times[i] * rate)] = t.labels[i];
    return m;
}

// A tier from a frame model: a boundary wherever the label changes.
tier from_frames(const std::vector<std::string>& f) {
    tier t = tier_new("words", tier_kind::interval);
    t.labels[0] = f[0];
    for (std::size_t i = 1; i < f.size(); ++i)
        if (f[i] != f[i - 1]) {
            t.times.push_back(i / rate);
            t.labels.push_back(f[i]);
        }
    return t;
}

// A random model of n frames with runs of distinct labels.
std::vector<std::string> random_frames(std::mt19937& g, long n, const std::string& tag) {
    std::vector<std::string> f;
    int k = 0;
    while (static_cast<long>(f.size()) < n) {
        long run = 1 + static_cast<long>(g() % 12);
        std::string lab = tag + std::to_string(k++);
        for (long i = 0; i < run && static_cast<long>(f.size()) < n; ++i) f.push_back(lab);
    }
    return f;
}

TEST(TierModel, AddRemoveAndFindKeepLabels) {
    tier t = tier_new("w", tier_kind::interval);
    t.labels[0] = "all";
    ASSERT_TRUE(tier_add(t, 1.0, 3.0));
    ASSERT_TRUE(tier_add(t, 2.0, 3.0));
    EXPECT_FALSE(tier_add(t, 2.0, 3.0));  // a boundary there already
    EXPECT_FALSE(tier_add(t, 0.0, 3.0));  // the start is no boundary
    EXPECT_FALSE(tier_add(t, 3.0, 3.0));  // nor the end
    EXPECT_EQ(t.times, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(t.labels, (std::vector<std::string>{"all", "", ""}));
    t.labels = {"a", "b", "c"};
    struct {
        double x;
        long at, nearest, prev, next;
    } cases[] = {
        {0.2, 0, 0, -1, 0}, {1.0, 1, 0, -1, 1}, {1.4, 1, 0, 0, 1}, {1.6, 1, 1, 0, 1}, {2.5, 2, 1, 1, -1}, {9, 2, 1, 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tier_at(t, c.x), c.at) << c.x;
        EXPECT_EQ(tier_nearest(t, c.x), c.nearest) << c.x;
        EXPECT_EQ(tier_prev(t, c.x), c.prev) << c.x;
        EXPECT_EQ(tier_next(t, c.x), c.next) << c.x;
    }
    // Removing a boundary joins the two labels: nothing typed is lost.
    ASSERT_TRUE(tier_remove(t, 0));
    EXPECT_EQ(t.times, (std::vector<double>{2.0}));
    EXPECT_EQ(t.labels, (std::vector<std::string>{"ab", "c"}));
    EXPECT_FALSE(tier_remove(t, 5));

    tier p = tier_new("p", tier_kind::point);
    EXPECT_TRUE(tier_add(p, 0.0, 3.0));
    EXPECT_TRUE(tier_add(p, 3.0, 3.0));
    EXPECT_FALSE(tier_add(p, 3.5, 3.0));
    EXPECT_TRUE(tier_add(p, 1.0, 3.0));
    EXPECT_EQ(p.times, (std::vector<double>{0.0, 1.0, 3.0}));
    EXPECT_EQ(p.labels.size(), 3u);
    EXPECT_EQ(tiers_fault(tierset{{t, p}, 0}, 3.0), "");
}

TEST(TierModel, FaultsNamed) {
    tier t = tier_new("w", tier_kind::interval);
    t.times = {1.0, 0.5};
    t.labels = {"a", "b", "c"};
    EXPECT_NE(tiers_fault(tierset{{t}, 0}, 3.0).find("not increasing"), std::string::npos);
    t.times = {1.0, 3.0};
    EXPECT_NE(tiers_fault(tierset{{t}, 0}, 3.0).find("outside"), std::string::npos);
    t.times = {1.0};
    EXPECT_NE(tiers_fault(tierset{{t}, 0}, 3.0).find("labels"), std::string::npos);
    EXPECT_NE(tiers_fault(tierset{{tier_new("x", tier_kind::point)}, 1}, 3.0).find("active"), std::string::npos);
}

// Cut, copy and insert against the frame model, over many random cases:
// cuts at the start, the end, on boundaries and inside one interval,
// inserts with and without a clip, at boundaries and at the end.
TEST(TierModel, EditsMoveTiersAsFramesMove) {
    std::mt19937 g(12345);
    for (int round = 0; round < 400; ++round) {
        const long n = 20 + static_cast<long>(g() % 60);
        model m;
        m.frames = random_frames(g, n, "w");
        for (long i = 0; i <= n; ++i)
            if (g() % 7 == 0) m.points[i] = "p" + std::to_string(i);
        tierset ts;
        ts.tiers.push_back(from_frames(m.frames));
        tier p = tier_new("bells", tier_kind::point);
        for (auto& [f, lab] : m.points) {
            p.times.push_back(f / rate);
            p.labels.push_back(lab);
        }
        ts.tiers.push_back(p);
        ASSERT_EQ(tiers_fault(ts, n / rate), "");

        long a = static_cast<long>(g() % (n + 1)), b = static_cast<long>(g() % (n + 1));
        if (a > b) std::swap(a, b);
        if (a == b) b = std::min(n, a + 1);
        if (a == b) continue;
        const std::string at = "round " + std::to_string(round) + " n " + std::to_string(n) + " cut " +
                               std::to_string(a) + ".." + std::to_string(b);

        // Copy: the clip holds frames a..b-1 and the points in a..b-1.
        tierset clip = tiers_copy(ts, a / rate, b / rate);
        ASSERT_EQ(tiers_fault(clip, (b - a) / rate), "") << at;
        std::vector<std::string> cf(m.frames.begin() + a, m.frames.begin() + b);
        EXPECT_EQ(frame_labels(clip.tiers[0], b - a), cf) << at;
        std::map<long, std::string> cp;
        for (auto& [f, lab] : m.points)
            if (f >= a && f < b) cp[f - a] = lab;
        EXPECT_EQ(point_labels(clip.tiers[1]), cp) << at;

        // Cut.
        tierset cut = ts;
        tiers_cut(cut, a / rate, b / rate, n / rate);
        const long nc = n - (b - a);
        tiers_fit(cut, nc / rate);  // as the editor does after every edit
        ASSERT_EQ(tiers_fault(cut, nc / rate), "") << at;
        std::vector<std::string> f2 = m.frames;
        f2.erase(f2.begin() + a, f2.begin() + b);
        EXPECT_EQ(frame_labels(cut.tiers[0], nc), f2) << at;
        std::map<long, std::string> p2;
        for (auto& [f, lab] : m.points)
            if (f < a) p2[f] = lab;
            else if (f >= b) p2[f - (b - a)] = lab;
        EXPECT_EQ(point_labels(cut.tiers[1]), p2) << at;

        // Paste the clip back at a random place of the cut signal.
        const long q = static_cast<long>(g() % (nc + 1));
        tierset pasted = cut;
        tiers_insert(pasted, q / rate, (b - a) / rate, nc / rate, &clip);
        tiers_fit(pasted, n / rate);
        ASSERT_EQ(tiers_fault(pasted, n / rate), "") << at << " paste at " << q;
        std::vector<std::string> f3 = f2;
        f3.insert(f3.begin() + q, cf.begin(), cf.end());
        EXPECT_EQ(frame_labels(pasted.tiers[0], n), f3) << at << " paste at " << q;
        std::map<long, std::string> p3;
        for (auto& [f, lab] : p2) p3[f < q ? f : f + (b - a)] = lab;
        for (auto& [f, lab] : cp) p3[f + q] = lab;
        EXPECT_EQ(point_labels(pasted.tiers[1]), p3) << at << " paste at " << q;
        // Pasted back where it was cut from: the tiers are as before.
        if (q == a) {
            tierset back = cut;
            tiers_insert(back, a / rate, (b - a) / rate, nc / rate, &clip);
            EXPECT_EQ(frame_labels(back.tiers[0], n), m.frames) << at;
        }

        // Silence (no clip): the frames inserted take the label of the
        // interval before the insertion point (of the first one at 0).
        tierset sil = ts;
        const long k = b - a;
        tiers_insert(sil, a / rate, k / rate, n / rate, nullptr);
        tiers_fit(sil, (n + k) / rate);
        ASSERT_EQ(tiers_fault(sil, (n + k) / rate), "") << at;
        std::vector<std::string> f4 = m.frames;
        f4.insert(f4.begin() + a, k, a > 0 ? m.frames[a - 1] : m.frames[0]);
        EXPECT_EQ(frame_labels(sil.tiers[0], n + k), f4) << at;
    }
}

TEST(TierModel, InsertAddsClipTiersAndScaleKeepsFrames) {
    tierset ts;  // a signal without tiers gets the clip's
    tier c = tier_new("words", tier_kind::interval);
    c.times = {0.25};
    c.labels = {"x", "y"};
    tierset clip{{c}, 0};
    tiers_insert(ts, 1.0, 0.5, 2.0, &clip);
    ASSERT_EQ(ts.tiers.size(), 1u);
    EXPECT_EQ(ts.tiers[0].times, (std::vector<double>{1.0, 1.25, 1.5}));
    EXPECT_EQ(ts.tiers[0].labels, (std::vector<std::string>{"", "x", "y", ""}));
    tiers_scale(ts, 2.0);
    EXPECT_EQ(ts.tiers[0].times, (std::vector<double>{2.0, 2.5, 3.0}));
    tiers_fit(ts, 2.5);
    EXPECT_EQ(ts.tiers[0].times, (std::vector<double>{2.0}));
    EXPECT_EQ(ts.tiers[0].labels, (std::vector<std::string>{"", "x"}));
}

}  // namespace
