// The sample and mark arithmetic of signal/arith.h, on plain buffers: each
// function against a model written the plain way (wide integers, vectors of
// frames), over seeded random runs and the values at the edges of the
// 16-bit range.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "signal/arith.h"

namespace {

using run = std::vector<int16_t>;
// NaN and infinity stand among the arguments that the operations below must refuse, returning
// false with the buffer unchanged.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_v = std::numeric_limits<double>::infinity();

// The 16-bit value congruent to x modulo 65536.
int16_t wrap(int64_t x) {
    // In C++ the remainder takes the sign of x, so 65536 is added and a second remainder taken
    // before the upper half is folded down. For x = -3 the steps give -3, 65533, 65533 and, after
    // the fold, -3; 40000 becomes -25536.
    int64_t r = ((x % 65536) + 65536) % 65536;
    return static_cast<int16_t>(r >= 32768 ? r - 65536 : r);
}
// A real result truncated toward zero, then wrapped (|x| < 2^62 here).
int16_t wrap_real(double x) { return wrap(static_cast<int64_t>(std::trunc(static_cast<long double>(x)))); }

// Random runs of several lengths (0, 1, odd, long), with the extremes.
std::vector<run> runs(unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> any(-32768, 32767), small(-300, 300);
    std::vector<run> out;
    for (long n : {0L, 1L, 2L, 7L, 1000L}) {
        run r(static_cast<size_t>(n));
        // Indices 0, 3, 6 and so on draw from the narrow range and the rest from the full one, so
        // each run of three or more mixes values near zero with values likely to wrap.
        for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<int16_t>(i % 3 ? any(g) : small(g));
        out.push_back(r);
    }
    out.push_back({-32768, 32767, 0, -1, 1, 128, 2048});
    return out;
}

// Each case copies the input twice, passing v to the function and want to the model. The model
// changes want only when the arguments are acceptable, so the same comparison also proves that a
// refused call left the buffer alone.
TEST(SampleArithmetic, ValueFunctionsAgainstTheModel) {
    const int zeros[] = {0, 128, 2048, -7};
    for (const run& in : runs(1)) {
        // offset: refused for 0 and what is not finite, else trunc(amount).
        for (double k : {2.9, -2.9, 1.0, -1.0, 0.4, 65535.5, 65536.0, 1e6, -1e9, 1e10, 0.0, nan_v, inf_v}) {
            run v = in, want = in;
            // An amount of 0.4 counts as accepted although it truncates to 0: the call must return
            // true and change nothing.
            const bool ok = std::isfinite(k) && k != 0;
            if (ok)
                for (auto& s : want) s = wrap(s + static_cast<int64_t>(std::trunc(k)));
            EXPECT_EQ(samp_offset(v.data(), long(v.size()), k), ok) << k;
            EXPECT_EQ(v, want) << "offset " << k << " of " << v.size();
        }
        for (int z : zeros) {
            for (double f : {0.5, -1.0, 2.0, -3.7, 1e-3, 1e6, 0.0, 1e301, -inf_v, nan_v}) {
                run v = in, want = in;
                // The factor has a magnitude limit besides being finite and nonzero, so 1e301 is
                // refused. The accepted factors here stop at 1e6, which keeps the products within
                // the range wrap_real can convert; 1e300 itself has a row in the edge table.
                const bool ok = std::isfinite(f) && f != 0 && std::fabs(f) <= 1e300;
                if (ok)
                    for (auto& s : want) s = wrap_real(z + f * (s - z));
                EXPECT_EQ(samp_scale(v.data(), long(v.size()), z, f), ok) << f;
                EXPECT_EQ(v, want) << "scale " << f << " zero " << z;
            }
            run v = in, want = in;
            // Reflection about z: with z = 128, a sample of 100 becomes 156. The sum is formed in
            // 64 bits, so -32768 about 0 reaches 32768 before it wraps back to -32768.
            for (auto& s : want) s = wrap(2 * int64_t{z} - s);
            samp_invert(v.data(), long(v.size()), z);
            EXPECT_EQ(v, want) << "invert zero " << z;

            // remove DC: the mean rounded half away from zero, in integers.
            v = in;
            want = in;
            int64_t sum = 0, n = int64_t(in.size()), dc = 0;
            for (auto s : in) sum += s - z;
            // Adding n before dividing by 2n rounds a half upward in magnitude, and the sign is
            // applied afterwards so both signs behave alike. A sum of 3 over 2 samples gives (6 +
            // 2) / 4 = 2, and -3 gives -2. An empty run skips the division and expects 0.
            if (n > 0) dc = (sum >= 0 ? 1 : -1) * ((2 * (sum >= 0 ? sum : -sum) + n) / (2 * n));
            for (auto& s : want) s = wrap(s - dc);
            EXPECT_EQ(samp_rmdc(v.data(), long(v.size()), z), dc) << "mean of " << n;
            EXPECT_EQ(v, want) << "remove dc zero " << z;

            for (double t : {10.0, 9.5, 300.0, 1e9, -10.0, 0.0, nan_v}) {
                v = in;
                want = in;
                // A negative threshold is accepted, but no distance is below it, so nothing
                // changes. The comparison is strict: at 10.0 a sample 10 away from z stays, and
                // one 9 away becomes z.
                const bool ok = std::isfinite(t) && t != 0;
                if (ok)
                    for (auto& s : want)
                        if (std::fabs(double(s - z)) < t) s = int16_t(z);
                EXPECT_EQ(samp_clip(v.data(), long(v.size()), z, t), ok) << t;
                EXPECT_EQ(v, want) << "centre-clip " << t << " zero " << z;
            }
            for (int bits : {16, 12, 8}) {
                for (double e : {0.5, 0.0, 1.0, 0.25, -0.1, 1.5, nan_v}) {
                    v = in;
                    want = in;
                    // Both comparisons are false for NaN, so this one test refuses it together
                    // with exponents outside 0 to 1.
                    const bool ok = e >= 0 && e <= 1;
                    // K is chosen so that a distance of 2^(bits - 1) maps to itself for every e.
                    // At e = 1 it is 1 and samples keep their values; with 16 bits and e = 0.5 it
                    // is about 181.02, which takes a distance of 100 to 1810.
                    const double K = std::pow(2.0, (1 - e) * (bits - 1));
                    if (ok)
                        for (auto& s : want) {
                            const int d = s - z;
                            // A sample equal to z must be skipped: at e = 0 the power of a zero
                            // distance is 1, which would push it a full K away.
                            if (d != 0) s = wrap_real(z + (d > 0 ? 1 : -1) * K * std::pow(std::abs(d), e));
                        }
                    EXPECT_EQ(samp_compress(v.data(), long(v.size()), z, bits, e), ok) << e;
                    EXPECT_EQ(v, want) << "compress " << e << " bits " << bits << " zero " << z;
                }
            }
        }
    }
}

TEST(SampleArithmetic, ValuesAtTheEdges) {
    // The worked figures of each operation, the 16-bit wrap included.
    struct row {
        const char* what;
        run in, out;
        // Returns whether the call answered as expected, not always the call's own result: a row
        // that expects a refusal negates it, and the mean rows compare the returned mean.
        bool (*op)(run&);
    };
    // The wrapped figures can be checked by hand. 1e10 leaves 58368 modulo 65536, which is -7168
    // as a signed value, and adding 10 gives -7158. Likewise 100 * 1e6 leaves 57600, or -7936.
    const row rows[] = {
        {"offset 1 of 32767", {32767}, {-32768}, [](run& v) { return samp_offset(v.data(), 1, 1); }},
        {"offset 1e10", {10}, {-7158}, [](run& v) { return samp_offset(v.data(), 1, 1e10); }},
        {"scale 0.5 about 128", {200, 0, 129}, {164, 64, 128},
         [](run& v) { return samp_scale(v.data(), 3, 128, 0.5); }},
        {"scale 1e6", {100, -100}, {-7936, 7936}, [](run& v) { return samp_scale(v.data(), 2, 0, 1e6); }},
        {"scale 1e300 reduces in floating point", {1}, {0}, [](run& v) { return samp_scale(v.data(), 1, 0, 1e300); }},
        {"invert -32768", {-32768, 5}, {-32768, -5}, [](run& v) { samp_invert(v.data(), 2, 0); return true; }},
        {"remove dc 1, 2", {1, 2}, {-1, 0}, [](run& v) { return samp_rmdc(v.data(), 2, 0) == 2; }},
        {"remove dc -1, -2", {-1, -2}, {1, 0}, [](run& v) { return samp_rmdc(v.data(), 2, 0) == -2; }},
        {"compress 0.5", {100, -100, 32767, 0}, {1810, -1810, 32767, 0},
         [](run& v) { return samp_compress(v.data(), 4, 0, 16, 0.5); }},
        {"compress 0 goes one past full scale", {5, -5}, {-32768, -32768},
         [](run& v) { return samp_compress(v.data(), 2, 0, 16, 0); }},
        {"compress with bits beyond double's exponent", {5}, {5},
         [](run& v) { return !samp_compress(v.data(), 1, 0, 5000, 0); }},
        {"centre-clip 10", {9, -9, 10, -10}, {0, 0, 10, -10}, [](run& v) { return samp_clip(v.data(), 4, 0, 10); }},
        {"centre-clip -10 changes nothing", {5}, {5}, [](run& v) { return samp_clip(v.data(), 1, 0, -10); }},
    };
    for (const row& r : rows) {
        run v = r.in;
        EXPECT_TRUE(r.op(v)) << r.what;
        EXPECT_EQ(v, r.out) << r.what;
    }
    // Truncation goes toward zero, where a floor would give -3. The next two lines show that the
    // wrap comes after it: 65537.5 becomes 65537, then 1.
    EXPECT_EQ(samp_trunc16(-2.9), -2);
    EXPECT_EQ(samp_trunc16(65537.5), 1);
    EXPECT_EQ(samp_trunc16(-65537.5), -1);
    EXPECT_EQ(samp_trunc16(nan_v), 0);
    EXPECT_EQ(samp_low16(40000), 40000 - 65536);
    EXPECT_EQ(samp_low16(-65536LL * 1000 - 3), -3);
}

TEST(SampleArithmetic, AddCoversTheShorterRun) {
    for (const run& t0 : runs(2))
        for (const run& f : runs(3))
            for (int fz : {0, 128, -3}) {
                run t = t0, want = t0;
                const size_t n = std::min(t.size(), f.size());
                // Only the added run's zero level is subtracted, so the target keeps its own: 100
                // plus 130 with fz = 128 gives 102. Samples past the shorter length keep their old
                // values in want.
                for (size_t i = 0; i < n; ++i) want[i] = wrap(int64_t{t[i]} + f[i] - fz);
                EXPECT_EQ(samp_add(t.data(), long(t.size()), f.data(), long(f.size()), fz), long(n));
                EXPECT_EQ(t, want) << t.size() << " + " << f.size() << " zero " << fz;
            }
    run t{1, 2};
    const run f{5};
    EXPECT_EQ(samp_add(t.data(), -4, f.data(), 1, 0), 0) << "a negative count changes nothing";
    EXPECT_EQ(t, (run{1, 2}));
}

// Each format is a pair of resolution in bits and zero level, and every ordered pair of formats is
// tried, including a format to itself. The odd widths, such as -20 to 48, force shifts of up to 68
// places in either direction.
TEST(SampleArithmetic, ResolutionChangeAgainstTheModel) {
    // (v - oz) scaled by a power of two in long double, which holds every
    // product and quotient here exactly, then truncated and wrapped.
    const int formats[][2] = {{16, 0}, {12, 2048}, {8, 128}, {16, 100}, {1, 0}, {40, 0}, {48, -5}, {-20, 0}};
    for (const run& in : runs(4))
        for (const auto& from : formats)
            for (const auto& to : formats) {
                run v = in, want = in;
                for (auto& s : want) {
                    const long double d = static_cast<long double>(s) - from[1];
                    const long double r = std::trunc(std::ldexp(d, to[0] - from[0]));
                    // Products beyond 2^62 have their low 16 bits zero.
                    const int64_t q = std::fabs(r) >= 0x1p62L ? 0 : static_cast<int64_t>(r);
                    s = wrap(to[1] + q);
                }
                samp_rebits(v.data(), long(v.size()), from[0], from[1], to[0], to[1]);
                EXPECT_EQ(v, want) << from[0] << "/" << from[1] << " to " << to[0] << "/" << to[1];
            }
    // Evaluated at compile time: 4095 - 2048 = 2047, times 16 is 32752.
    static_assert(rescale_value(4095, 12, 2048, 16, 0) == 32752);
    // -1 / 256 truncates to 0, leaving the new zero level 128; a plain arithmetic right shift
    // would round down and give 127.
    static_assert(rescale_value(-1, 16, 0, 8, 128) == 128);
}

// Frames as a vector of nc-sample arrays, for the frame moves.
using frame = std::array<int16_t, 8>;
std::vector<frame> frames_of(const run& buf, int nc, long n) {
    // The frames start out zeroed and only the first nc samples of each are filled, so comparing
    // whole arrays is valid for fewer than 8 channels. nc must not exceed 8, and buf must hold at
    // least n * nc samples.
    std::vector<frame> f(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) std::copy_n(buf.begin() + i * nc, nc, f[size_t(i)].begin());
    return f;
}
run buffer(unsigned seed, long frames, int nc) {
    std::mt19937 g(seed);
    run b(static_cast<size_t>(frames * nc));
    for (auto& s : b) s = static_cast<int16_t>(g());
    return b;
}

TEST(FrameMoves, ReverseInsertAndDeleteAgainstVectorsOfFrames) {
    for (int nc : {1, 2, 3, 8}) {
        const long nd = 37;
        const run base = buffer(5 + nc, nd, nc);
        // Segments are half-open, a up to but not including b: the whole run, a middle part,
        // single frames inside and at both ends, and the empty 7 .. 7, which must change nothing.
        const std::pair<long, long> segments[] = {{0, nd}, {10, 20}, {5, 6}, {7, 7}, {0, 1}, {36, 37}};
        for (auto [a, b] : segments) {
            run v = base;
            std::vector<frame> want = frames_of(base, nc, nd);
            std::reverse(want.begin() + a, want.begin() + b);
            frames_reverse(v.data(), a, b, nc);
            EXPECT_EQ(frames_of(v, nc, nd), want) << "reverse " << a << ".." << b << " of " << nc;

            v = base;
            want = frames_of(base, nc, nd);
            want.erase(want.begin() + a, want.begin() + b);
            frames_delete(v.data(), nd, nc, a, b);
            // Only the frames that remain are compared. The buffer keeps its old size, and what
            // lies in the freed tail is left unchecked.
            EXPECT_EQ(frames_of(v, nc, nd - (b - a)), want) << "delete " << a << ".." << b << " of " << nc;
        }
        for (long p : {0L, 1L, 20L, nd})
            for (long n : {0L, 1L, 5L, 40L})
                for (bool with_src : {true, false}) {
                    run v = base;
                    // The caller provides the room for the inserted frames. The value -999 in the
                    // new slots makes a frame that was never written show up in the comparison.
                    v.resize(static_cast<size_t>((nd + n) * nc), -999);
                    const run src = buffer(99, n, nc);
                    std::vector<frame> want = frames_of(base, nc, nd), ins = frames_of(src, nc, n);
                    // Without a source the inserted frames take the fill value, 128 here. Only nc
                    // samples are set, so the unused rest of each array stays zero as frames_of
                    // leaves it.
                    if (!with_src)
                        for (auto& f : ins) std::fill_n(f.begin(), nc, int16_t(128));
                    want.insert(want.begin() + p, ins.begin(), ins.end());
                    frames_insert(v.data(), nd, nc, p, n, with_src ? src.data() : nullptr, 128);
                    EXPECT_EQ(frames_of(v, nc, nd + n), want)
                        << "insert " << n << " at " << p << " of " << nc << (with_src ? " from a run" : " filled");
                }
    }
}

TEST(FrameMoves, MarksFollowTheFrames) {
    // Marks at every position around a segment 10 .. 20, and unset ones.
    std::vector<int32_t> base;
    for (int32_t m = -1; m <= 30; ++m) base.push_back(m);
    base.push_back(-1);
    const long a = 10, b = 20;
    // Applies a rule to the set marks alone; negative entries mean unset and pass through
    // unchanged.
    auto model = [&](auto rule) {
        std::vector<int32_t> m = base;
        for (auto& x : m)
            if (x >= 0) x = rule(x);
        return m;
    };
    std::vector<int32_t> m = base;
    marks_insert(m.data(), int(m.size()), a, 5);
    // A mark on the insertion frame itself moves too, because its frame now stands after the new
    // ones: 10 becomes 15 and 9 stays.
    EXPECT_EQ(m, model([&](int32_t x) { return x >= a ? x + 5 : x; })) << "insert 5 at 10";
    m = base;
    marks_delete(m.data(), int(m.size()), a, b);
    // Marks inside the removed segment become unset, and later ones close the gap: 19 becomes -1,
    // and 20 becomes 10.
    EXPECT_EQ(m, model([&](int32_t x) { return x < a ? x : x < b ? -1 : int32_t(x - (b - a)); })) << "delete 10..20";
    m = base;
    marks_reverse(m.data(), int(m.size()), a, b);
    // The mirror of x is a + b - 1 - x, since b is exclusive: 10 and 19 change places, and 20
    // stays.
    EXPECT_EQ(m, model([&](int32_t x) { return x >= a && x < b ? int32_t(a + b - 1 - x) : x; })) << "reverse 10..20";
    m = base;
    marks_insert(m.data(), int(m.size()), 0, 3);
    EXPECT_EQ(m, model([](int32_t x) { return x + 3; })) << "insert at frame 0 moves every set mark, no unset one";
}

}  // namespace
