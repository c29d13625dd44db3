// The measurement table (see table.h).
#include "analysis/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/measure.h"

namespace {

constexpr const char* NA = "NA";

struct group {
    unsigned bit;
    const char* name;
    const char* columns;
};
// The order here sets the column order of table_header, while table_row writes its cells in
// separate blocks in this same order. A group added, moved or given another number of columns
// needs the matching change there, or the cells slip under the wrong headings.
constexpr group groups[] = {
    {TB_RMS, "rms", "rms_lsb\tdc_lsb"},
    {TB_FORMANTS, "formants", "f1_hz\tb1_hz\tf2_hz\tb2_hz\tf3_hz\tb3_hz"},
    {TB_PITCH, "pitch", "f0_median_hz"},
    {TB_MOMENTS, "moments", "cog_hz\tsd_hz\tskewness\tkurtosis"},
};

// Indexed by the numeric value of table_at, and table_parse_at casts an index back to it, so the
// order must be that of the enumerators.
constexpr const char* at_names[] = {"mid", "start", "end", "mean"};

// A text cell: the tab and line breaks the format cannot hold become blanks.
std::string cell(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

// Frames a .. b of the signal, clamped into it.
struct span {
    // Half open: a is the first frame, b the one after the last, so b - a is the length and b may
    // equal s.n.
    long a, b;
};
span frames_of(const table_signal& s, double t0, double t1) {
    auto f = [&](double t) {
        // Rounds to the nearest frame, halves up: 0.5 s at rate 11025 is 5512.5 and gives frame
        // 5513. The clamp comes before the cast, so a time far outside the signal cannot overflow
        // long.
        const double x = std::floor(t * s.rate + 0.5);
        return static_cast<long>(std::clamp(x, 0.0, static_cast<double>(s.n)));
    };
    return {f(t0), f(t1)};
}

// The analysis frame centred on t.
span frame_at(const table_signal& s, double t, double len) { return frames_of(s, t - len / 2, t + len / 2); }

// The centres where the frame-wise measurements of start .. end are taken.
std::vector<double> centres(double start, double end, table_at at) {
    switch (at) {
    case table_at::start: return {start};
    case table_at::end: return {end};
    case table_at::mid: return {(start + end) / 2};
    case table_at::mean: break;
    }
    std::vector<double> c;
    // Centres lie 10 ms apart, the first 5 ms in: 0 .. 0.03 s gives 0.005, 0.015 and 0.025. An
    // interval of 5 ms or less gets none from the loop and falls back to its middle.
    for (double t = start + 0.005; t < end; t += 0.01) c.push_back(t);
    if (c.empty()) c.push_back((start + end) / 2);
    return c;
}

// Mean of the values that were measured (NaN when none was).
struct mean_of {
    double sum = 0;
    long count = 0;
    void add(double x) {
        // One unmeasured value must not turn the whole mean into NaN, so it counts neither in the
        // sum nor in the divisor.
        if (std::isfinite(x)) {
            sum += x;
            ++count;
        }
    }
    double value() const { return count ? sum / count : NAN; }
};

}  // namespace

std::string table_num(double x, int digits) {
    if (!std::isfinite(x)) return NA;
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, x, std::chars_format::fixed, digits);
    std::string out(b, r.ptr);
    // A small negative value rounds to a signed zero: -0.0004 with 3 digits prints as "-0.000".
    // Text made only of these characters is a zero and is rewritten without the sign.
    if (out.find_first_not_of("-0.") == std::string::npos) out = digits > 0 ? "0." + std::string(digits, '0') : "0";
    return out;
}

// Returns the union of the named groups' bits, or 0 for an empty list or as soon as one word is
// unknown, even after "all". An empty word between commas is unknown too, but a single trailing
// comma passes because the rest of the list is then empty.
unsigned table_parse_what(std::string_view list) {
    unsigned w = 0;
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view word = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (word == "all") {
            w |= TB_ALL;
            continue;
        }
        unsigned bit = 0;
        for (const group& g : groups)
            if (word == g.name) bit = g.bit;
        if (!bit) return 0;
        w |= bit;
    }
    return w;
}

std::string table_what_text(unsigned what) {
    std::string t;
    for (const group& g : groups)
        if (what & g.bit) t += (t.empty() ? "" : ",") + std::string(g.name);
    return t;
}

// Leaves at untouched when the word is unknown.
bool table_parse_at(std::string_view word, table_at& at) {
    for (int i = 0; i < 4; ++i)
        if (word == at_names[i]) {
            at = static_cast<table_at>(i);
            return true;
        }
    return false;
}

const char* table_at_text(table_at at) { return at_names[static_cast<int>(at)]; }

std::string table_header(const table_opts& o) {
    std::string h = "file\ttier\tlabel\tstart_s\tend_s\tduration_s";
    for (const group& g : groups)
        if (o.what & g.bit) h += std::string("\t") + g.columns;
    return h + "\n";
}

std::string table_row(std::string_view file, std::string_view tier, std::string_view label, double start, double end,
                      const table_signal& s, const table_opts& o) {
    std::string r = cell(file) + "\t" + cell(tier) + "\t" + cell(label) + "\t" + table_num(start, 6) + "\t" +
                    table_num(end, 6) + "\t" + table_num(end - start, 6);
    // Without a usable signal the row still gets its full set of cells, each measurement as NA, so
    // it stays in line with the header.
    const bool ok_signal = s.data && s.n > 0 && s.rate > 0;
    const int st = s.nc;
    auto put = [&](double x, int digits) { r += "\t" + table_num(x, digits); };
    // A point is measured over the analysis frame centred on it.
    const span whole = end > start ? frames_of(s, start, end) : frame_at(s, start, o.frame);
    if (o.what & TB_RMS) {
        double rms = NAN, dc = NAN;
        if (ok_signal && whole.b > whole.a) {
            const rms_result m = measure_rms(s.data + whole.a * st, whole.b - whole.a, st, s.zero);
            if (m.st == meas_status::ok) {
                rms = m.rms;
                dc = m.dc;
            }
        }
        put(rms, 3);
        put(dc, 3);
    }
    // Shared by the formant and moment blocks. A row whose end is not after its start uses its
    // middle, whatever o.at says.
    const std::vector<double> at = centres(start, end, end > start ? o.at : table_at::mid);
    if (o.what & TB_FORMANTS) {
        mean_of f[3], b[3];
        for (double t : at) {
            if (!ok_signal) break;
            const span fr = frame_at(s, t, o.frame);
            if (fr.b <= fr.a) continue;
            const formants_result m =
                measure_formants(s.data + fr.a * st, fr.b - fr.a, st, s.zero, s.rate, o.lp_order, o.lp_emph, o.lp_window);
            if (m.st != meas_status::ok) continue;
            // A frame may yield fewer than three formants, so each mean has its own count, and the
            // third may rest on fewer frames than the first.
            for (std::size_t k = 0; k < 3 && k < m.f.size(); ++k) {
                f[k].add(m.f[k].freq);
                b[k].add(m.f[k].bw);
            }
        }
        for (int k = 0; k < 3; ++k) {
            put(f[k].value(), 1);
            put(b[k].value(), 1);
        }
    }
    if (o.what & TB_PITCH) {
        double med = NAN;
        if (ok_signal) {
            // A point, or an interval shorter than one pitch frame, is
            // measured over one pitch frame centred on its middle.
            span p = whole;
            const long need = pitch_frame_length(s.rate, o.f0_floor);
            if (p.b - p.a < need) {
                const double mid = (start + end) / 2;
                // The extra frame keeps the length at need or more even if rounding the two ends
                // loses one. Near the edges of the signal the clamp can still leave fewer.
                p = frame_at(s, mid, static_cast<double>(need + 1) / s.rate);
            }
            if (p.b > p.a) {
                const pitch_result m =
                    measure_pitch(s.data + p.a * st, p.b - p.a, st, s.zero, s.rate, o.f0_floor, o.f0_ceiling);
                // With no voiced frames there is no median to report, so the cell stays NA.
                if (m.st == meas_status::ok && m.stats.voiced > 0) med = m.stats.median;
            }
        }
        put(med, 2);
    }
    if (o.what & TB_MOMENTS) {
        mean_of cog, sd, sk, ku;
        for (double t : at) {
            if (!ok_signal) break;
            const span fr = frame_at(s, t, o.frame);
            if (fr.b <= fr.a) continue;
            const moments_result m =
                measure_moments(s.data + fr.a * st, fr.b - fr.a, st, s.zero, s.rate, o.mom_window, o.mom_emph);
            if (m.st != meas_status::ok) continue;
            // The factor 1000 brings mean and sd to the Hz of the header; skewness and kurtosis
            // are written unscaled.
            cog.add(m.mean * 1000);
            sd.add(m.sd * 1000);
            sk.add(m.skew);
            ku.add(m.kurt);
        }
        put(cog.value(), 1);
        put(sd.value(), 1);
        put(sk.value(), 4);
        put(ku.value(), 4);
    }
    return r + "\n";
}

std::string table_rows(std::string_view file, const tier& t, const table_signal& s, const table_opts& o,
                       const std::function<bool(double)>& tick) {
    std::string out;
    const double dur = s.rate > 0 ? static_cast<double>(s.n) / s.rate : 0;
    const std::size_t items = tier_items(t);
    for (std::size_t i = 0; i < items; ++i) {
        // Only intervals are dropped for an empty label; unlabelled points keep their row. A
        // skipped interval also makes no tick call, so the last reported fraction can stay below
        // 1.
        if (t.kind == tier_kind::interval && t.labels[i].empty()) continue;
        out += table_row(file, t.name, t.labels[i], tier_start(t, i), tier_end(t, i, dur), s, o);
        // A true result from tick stops the work, and the rows so far, including the current one,
        // are returned. The third of 4 items reports 0.75.
        if (tick && tick(static_cast<double>(i + 1) / static_cast<double>(items))) break;
    }
    return out;
}
