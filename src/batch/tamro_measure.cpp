// tamro-measure: the measurement table of many sounds from the command
// line, with no window.  Each SOUND is read with the editor's readers (the
// same types by content, the same samples), its tiers come from the
// TextGrid of the same base name (or --tiers FILE), and the rows of one
// tier (the first, or --tier NAME) go to standard output (or -o FILE) under
// one header line.  Files are measured by -j N worker threads; the output
// keeps the order of the arguments, and a worker holds one sound at a
// time.  A file that fails is reported on standard error with its name
// (and the line, for a TextGrid) and the others go on; the exit status is
// 1 when any failed, 2 for bad usage.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/table.h"
#include "files/readsound.h"
#include "files/textgrid.h"
#include "signal/tier.h"

namespace {

constexpr const char* usage_text =
    "Usage: tamro-measure [OPTION]... SOUND...\n"
    "Measures every labelled interval (or point) of a tier of each SOUND and\n"
    "writes one tab-separated table with a header line.\n"
    "\n"
    "  -o FILE          write the table to FILE instead of standard output\n"
    "  --tiers FILE     read the tiers from FILE (a TextGrid, or an Audacity\n"
    "                   label file ending in .txt); only with one SOUND.\n"
    "                   Default: the TextGrid of the same base name as SOUND\n"
    "  --tier NAME      measure the tier called NAME (default: the first)\n"
    "  --what LIST      the measurements, a comma-separated list of rms,\n"
    "                   formants, pitch, moments, or all (the default)\n"
    "  --at WHERE       where formants and moments are taken: mid (default),\n"
    "                   start, end, or mean (of frames every 10 ms)\n"
    "  --points T,T,... measure at these times (seconds), without a TextGrid\n"
    "  -j N             measure N files at a time (default: the processors it\n"
    "                   may run on)\n"
    "\n"
    "The analysis settings of the editor's SET menu (defaults as there):\n"
    "  --pitch-floor HZ     lowest pitch looked for (75)\n"
    "  --pitch-ceiling HZ   highest pitch looked for (600)\n"
    "  --lpc-order N        linear-prediction order of the formants, 1 to 50\n"
    "                       (default: the rate in kHz + 2)\n"
    "  --lpc-window W       rectangular, hamming or blackman (hamming)\n"
    "  --lpc-emphasis Y     high-frequency emphasis of the formants: yes or no (yes)\n"
    "  --moments-window W   window of the spectral moments (hamming)\n"
    "  --moments-emphasis Y emphasis of the spectral moments (yes)\n"
    "  -h, --help       show this help and exit\n"
    "\n"
    "Numbers are written in the C locale, with units in the column names;\n"
    "NA marks a cell that could not be measured.  Exit status: 0 when every\n"
    "file was measured, 1 when any failed (the others are still in the\n"
    "table), 2 for bad usage.\n";

struct options {
    std::string out, tiers, tier;
    bool have_tier = false;
    table_opts table;
    std::vector<double> points;
    bool have_points = false;
    unsigned jobs = 0;
    std::vector<std::string> sounds;
};

[[noreturn]] void bad_usage(const std::string& why) {
    std::fprintf(stderr, "tamro-measure: %s\nTry 'tamro-measure --help'.\n", why.c_str());
    std::exit(2);
}

bool parse_double(std::string_view s, double& x) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(x);
}

// The window types of the SET menu by name (their numbers there).
constexpr const char* window_names[] = {"rectangular", "hamming", "blackman"};
int parse_window(const std::string& w) {
    for (int k = 0; k < 3; ++k)
        if (w == window_names[k]) return k;
    return -1;
}
int parse_yes_no(const std::string& w) { return w == "yes" ? 1 : w == "no" ? 0 : -1; }

// The processors this process may run on (taskset, a batch system's
// cpuset), not all the machine has: more workers than those only take
// turns on them.
unsigned usable_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

options parse(int argc, char** argv) {
    options o;
    auto value = [&](int& i, const char* name) -> std::string {
        if (i + 1 >= argc) bad_usage(std::string(name) + " needs a value");
        return argv[++i];
    };
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (only_files || a.empty() || a[0] != '-' || a == "-") {
            o.sounds.push_back(a);
        } else if (a == "--") {
            only_files = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (a == "-o") {
            o.out = value(i, "-o");
        } else if (a == "--tiers") {
            o.tiers = value(i, "--tiers");
        } else if (a == "--tier") {
            o.tier = value(i, "--tier");
            o.have_tier = true;
        } else if (a == "--what") {
            const std::string w = value(i, "--what");
            o.table.what = table_parse_what(w);
            if (!o.table.what) bad_usage("--what " + w + ": give rms, formants, pitch, moments or all, separated by commas");
        } else if (a == "--at") {
            const std::string w = value(i, "--at");
            if (!table_parse_at(w, o.table.at)) bad_usage("--at " + w + ": give mid, start, end or mean");
        } else if (a == "--points") {
            const std::string w = value(i, "--points");
            std::string_view rest = w;
            o.have_points = true;
            while (!rest.empty()) {
                std::size_t c = rest.find(',');
                double t = 0;
                if (!parse_double(rest.substr(0, c), t) || t < 0)
                    bad_usage("--points " + w + ": give times in seconds, 0 or more, separated by commas");
                o.points.push_back(t);
                rest = c == std::string_view::npos ? std::string_view() : rest.substr(c + 1);
            }
            if (o.points.empty()) bad_usage("--points needs at least one time");
        } else if (a == "--pitch-floor" || a == "--pitch-ceiling") {
            const std::string w = value(i, a.c_str());
            double hz = 0;
            if (!parse_double(w, hz) || hz <= 0) bad_usage(a + " " + w + ": give a frequency in Hz above 0");
            (a == "--pitch-floor" ? o.table.f0_floor : o.table.f0_ceiling) = hz;
        } else if (a == "--lpc-order") {
            const std::string w = value(i, "--lpc-order");
            int n = 0;
            auto r = std::from_chars(w.data(), w.data() + w.size(), n);
            if (w.empty() || r.ec != std::errc() || r.ptr != w.data() + w.size() || n < 1 || n > 50)
                bad_usage("--lpc-order " + w + ": give an order from 1 to 50");
            o.table.lp_order = n;
        } else if (a == "--lpc-window" || a == "--moments-window") {
            const std::string w = value(i, a.c_str());
            const int k = parse_window(w);
            if (k < 0) bad_usage(a + " " + w + ": give rectangular, hamming or blackman");
            (a == "--lpc-window" ? o.table.lp_window : o.table.mom_window) = k;
        } else if (a == "--lpc-emphasis" || a == "--moments-emphasis") {
            const std::string w = value(i, a.c_str());
            const int k = parse_yes_no(w);
            if (k < 0) bad_usage(a + " " + w + ": give yes or no");
            (a == "--lpc-emphasis" ? o.table.lp_emph : o.table.mom_emph) = k;
        } else if (a == "-j" || a.rfind("-j", 0) == 0) {
            const std::string w = a == "-j" ? value(i, "-j") : a.substr(2);
            unsigned n = 0;
            auto r = std::from_chars(w.data(), w.data() + w.size(), n);
            if (w.empty() || r.ec != std::errc() || r.ptr != w.data() + w.size() || n < 1 || n > 1024)
                bad_usage("-j " + w + ": give a number of workers from 1 to 1024");
            o.jobs = n;
        } else {
            bad_usage("unknown option " + a);
        }
    }
    if (o.sounds.empty()) bad_usage("no SOUND given");
    if (!o.tiers.empty() && o.sounds.size() > 1) bad_usage("--tiers goes with one SOUND only");
    if (!o.tiers.empty() && o.have_points) bad_usage("--tiers and --points do not go together");
    if (o.table.f0_ceiling <= o.table.f0_floor)
        bad_usage("the pitch ceiling " + table_num(o.table.f0_ceiling, 1) + " Hz is not above the floor " +
                  table_num(o.table.f0_floor, 1) + " Hz");
    if (o.jobs == 0) o.jobs = usable_cpus();
    return o;
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

struct result {
    std::string rows, error;
    bool ok = false;
};

// The rows of one sound, or its error.
result measure_one(const std::string& path, const options& o) {
    result r;
    sound snd;
    std::string why;
    if (!read_sound(path.c_str(), snd, why)) {
        r.error = path + ": " + why;
        return r;
    }
    if (snd.rate <= 0) {
        r.error = path + ": no sampling rate";
        return r;
    }
    const double dur = static_cast<double>(snd.frames) / snd.rate, tol = 0.5 / snd.rate;
    tier t;
    if (o.have_points) {
        t = tier_new("points", tier_kind::point);
        for (double x : o.points) {
            if (x > dur + tol) {
                r.error = path + ": the point " + table_num(x, 6) + " s lies past the end of the signal (" +
                          table_num(dur, 6) + " s)";
                return r;
            }
            t.times.push_back(std::min(x, dur));
            t.labels.emplace_back();
        }
    } else {
        const std::string tg = o.tiers.empty() ? textgrid_beside(path) : o.tiers;
        tg_result g = annot_load(tg, dur, tol);
        if (!g.ok) {
            r.error = g.error;
            return r;
        }
        if (g.tiers.tiers.empty()) {
            r.error = tg + ": no tiers";
            return r;
        }
        int k = 0;
        if (o.have_tier) {
            k = tiers_find(g.tiers, o.tier);
            if (k < 0) {
                r.error = tg + ": no tier called \"" + o.tier + "\"";
                return r;
            }
        }
        t = std::move(g.tiers.tiers[k]);
    }
    const table_signal s{snd.samples.data(), snd.frames, snd.channels, snd.zero, snd.rate};
    r.rows = table_rows(base_name(path), t, s, o.table);
    r.ok = true;
    return r;
}

// A stream of its own on a copy of standard output's descriptor.
std::FILE* own_stdout() {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!f && fd >= 0) ::close(fd);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const options o = parse(argc, argv);
    std::FILE* out = o.out.empty() ? own_stdout() : std::fopen(o.out.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "tamro-measure: %s: %s\n", o.out.empty() ? "standard output" : o.out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // The table goes to its own stream, and standard output becomes a copy
    // of standard error: some of libsndfile's readers (SDS) print a notice
    // on standard output for every damaged packet they meet, which would
    // otherwise land among the table's rows.
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    const std::size_t n = o.sounds.size();
    std::vector<std::optional<result>> results(n);
    std::mutex m;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= n) return;
            result r = measure_one(o.sounds[i], o);
            std::lock_guard<std::mutex> g(m);
            results[i] = std::move(r);
            ready.notify_all();
        }
    };
    std::vector<std::thread> workers;
    const unsigned nw = static_cast<unsigned>(std::min<std::size_t>(o.jobs, n));
    for (unsigned k = 0; k < nw; ++k) workers.emplace_back(work);
    // Written in the order of the arguments as each becomes ready; a
    // written result is dropped at once.
    bool failed = false, write_error = false;
    write_error = std::fputs(table_header(o.table).c_str(), out) < 0;
    for (std::size_t i = 0; i < n; ++i) {
        result r;
        {
            std::unique_lock<std::mutex> g(m);
            ready.wait(g, [&] { return results[i].has_value(); });
            r = std::move(*results[i]);
            results[i].reset();
        }
        if (!r.ok) {
            failed = true;
            std::fprintf(stderr, "tamro-measure: %s\n", r.error.c_str());
            continue;
        }
        if (!r.rows.empty() && std::fwrite(r.rows.data(), 1, r.rows.size(), out) != r.rows.size()) write_error = true;
    }
    for (std::thread& w : workers) w.join();
    if (std::fflush(out) != 0 || std::fclose(out) != 0) write_error = true;
    if (write_error) {
        std::fprintf(stderr, "tamro-measure: %s: %s\n", o.out.empty() ? "standard output" : o.out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return failed ? 1 : 0;
}
