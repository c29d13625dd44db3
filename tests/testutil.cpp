/*
 * Drives the program's global state directly for the tests: resets it with a headless screen,
 * fills entries of sig and win with known samples, and reads the program's messages back from a
 * log file. The signal builders share one pattern: zero the frame count, get storage from sigsize,
 * write the samples, then an end frame behind them. Temporary directories and the log file live in
 * function statics and are removed by exit handlers. A test normally calls fresh_start before
 * building signals, while log_capture has to come before anything is logged.
 */
#include "testutil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "display/window.h"
#include "files/loadfile.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/summary.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

// In the tests a waveform summary found stale by the debug build's
// self-check ends the run, so that a sample change without its refresh
// fails the test that made it.
[[maybe_unused]] static const bool strict_summary = (sum_check_abort = 1, true);

void fresh_start() {
    setenv("TAMRO_VIDEO", "headless", 1);
    tamro_reset();
    g_init();
    init_wind();
    mouse_init();
}

// A file that can't be opened gives an empty string, so new_msgs finds no messages while the log
// doesn't exist yet.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void put_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// The directories made by temp_dir in this process, removed when it ends
// (only by the process that made them, not by children of death tests).
struct tempdirs {
    std::vector<std::string> paths;
    // Zero until the first temp_dir call, which sets it and registers the exit handler once.
    pid_t owner = 0;
};

tempdirs& temps() {
    // Constructed before temp_dir registers its exit handler; exit work runs in reverse order, so
    // the handler still finds the list alive.
    static tempdirs t;
    return t;
}

}  // namespace

keep_cwd::keep_cwd() : home(std::filesystem::current_path().string()) {}

keep_cwd::~keep_cwd() {
    // The error_code overload keeps a failed change of directory from throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::current_path(home, ec);
}

std::string temp_dir(const std::string& tag) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running side by side apart; the same tag used again in
    // one process gives the same path, emptied.
    fs::path p = fs::temp_directory_path() / ("tamro-test-" + std::to_string(getpid()) + "-" + tag);
    fs::remove_all(p);
    fs::create_directories(p);
    tempdirs& t = temps();
    if (t.owner == 0) {
        t.owner = getpid();
        std::atexit([] {
            if (getpid() != temps().owner) return;
            std::error_code ec;
            for (const auto& d : temps().paths) std::filesystem::remove_all(d, ec);
        });
    }
    t.paths.push_back(p.string());
    return p.string();
}

// ---------------------------------------------------------------- the log

namespace {

// Held in a function so that it is ready when a test file's initialiser,
// run before or after this file's, calls log_capture.
struct logstate {
    std::string path;
    pid_t owner = 0;
    // Byte offset in the log just past the last complete line read.
    size_t seen = 0;
};
logstate& logs() {
    static logstate s;
    return s;
}

}  // namespace

bool log_capture(const std::string& tag) {
    logstate& l = logs();
    l.path = (std::filesystem::temp_directory_path() /
              ("tamro-test-" + tag + "-" + std::to_string(getpid()) + ".log"))
                 .string();
    setenv("TAMRO_LOG", l.path.c_str(), 1);
    l.owner = getpid();
    // Children forked by death tests end too; only the owner removes it.
    std::atexit([] {
        if (getpid() == logs().owner) std::remove(logs().path.c_str());
    });
    // Constant, so that the call can initialise a namespace-scope variable.
    return true;
}

std::vector<std::string> new_msgs() {
    logstate& l = logs();
    std::string all = read_file(l.path);
    std::vector<std::string> out;
    size_t pos = l.seen < all.size() ? l.seen : all.size();
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        // With "msg a\nmsg b" the first call returns "a" and leaves seen at 6; "b" follows once
        // its newline is there.
        if (nl == std::string::npos) break;  // a line still being written
        std::string line = all.substr(pos, nl - pos);
        if (line.rfind("msg ", 0) == 0) out.push_back(line.substr(4));
        pos = nl + 1;
    }
    l.seen = pos;
    return out;
}

bool has_msg(const std::vector<std::string>& m, const std::string& text) {
    for (const auto& s : m)
        if (s == text) return true;
    return false;
}

void log_truncate() {
    std::ofstream(logs().path, std::ios::trunc).close();
    logs().seen = 0;
}

// ---------------------------------------------------------------- signals

void put_signal(int row, long n, int nc, int rate, int bits, int zero, std::function<int(long, int)> f) {
    sig[row].nsamp = 0;
    sig[row].nchan = static_cast<int8_t>(nc);
    // On failure ASSERT_EQ returns from this function only; the entry then still counts zero
    // frames.
    ASSERT_EQ(sigsize(row, n, nc), 1);
    sigrec& r = sig[row];
    r.nsamp = static_cast<int32_t>(n);
    r.adrate = rate;
    r.darate = rate;
    r.bits = static_cast<int16_t>(bits);
    r.zero = static_cast<int16_t>(zero);
    r.kind = 0;
    for (long i = 0; i < n; i++)
        for (int j = 0; j < nc; j++)
            r.data[i * nc + j] = static_cast<int16_t>(f ? f(i, j) : 0);
    // The end frame sits at index n, so storage must hold n + 1 frames: with n = 4 and nc = 2 it
    // takes slots 8 and 9.
    for (int j = 0; j < nc; j++) r.data[n * nc + j] = static_cast<int16_t>(zero);
    for (int k = 0; k < 26; k++) r.mark[k] = -1;
    r.mark[MK_HOME] = 0;
    r.mark[MK_END] = static_cast<int32_t>(n);
    win[row].vstart = -1;
    win[row].vend = -1;
}

void put_signal(int row, const std::vector<int16_t>& v, int nc, int rate) {
    sigrec& s = sig[row];
    s.nsamp = 0;
    // Seven values in two channels make 3 frames; the leftover at slot 6 is then overwritten by
    // the end frame.
    long n = static_cast<long>(v.size()) / nc;
    ASSERT_EQ(sigsize(row, n, nc), 1);
    std::copy(v.begin(), v.end(), s.data.get());
    s.nsamp = static_cast<int32_t>(n);
    s.nchan = static_cast<int8_t>(nc);
    s.adrate = s.darate = rate;
    // Must follow the samples and counts it scans, and precede the end frame, which uses the zero
    // level it finds.
    scan_signal(row);
    for (int j = 0; j < nc; j++) s.data[n * nc + j] = s.zero;
}

void fill(int row, int n, int nc, const std::vector<int16_t>& v, int zero, int bits) {
    sigrec& s = sig[row];
    s.nsamp = 0;
    s.nchan = static_cast<int8_t>(nc);
    s.bits = static_cast<int16_t>(bits);
    s.zero = static_cast<int16_t>(zero);
    s.adrate = s.darate = 10000;
    if (n > 0) {
        ASSERT_EQ(sigsize(row, n, nc), 1);
        s.nsamp = n;
        // v must hold at least n * nc values; further ones are ignored.
        for (int i = 0; i < n * nc; ++i) s.data[i] = v[i];
        for (int j = 0; j < nc; ++j) s.data[n * nc + j] = static_cast<int16_t>(zero);
    }
    blankmarks(row);
    win[row].vstart = 0;
    win[row].vend = n;
}

void fill(int row, const std::vector<int16_t>& v, int nc, int zero, int bits) {
    fill(row, static_cast<int>(v.size()) / nc, nc, v, zero, bits);
}

std::vector<int16_t> samples(int row) {
    const sigrec& s = sig[row];
    if (!s.data) return {};
    return {s.data.get(), s.data.get() + static_cast<long>(s.nsamp) * sig_nc(s)};
}


void test_load::place() {
    // The else branch moves the record out of the job, so j.s shouldn't be read afterwards.
    if (j.s.nsamp > 0 && j.s.data) load_place(aw, j);
    else sig[aw] = std::move(j.s);
}
