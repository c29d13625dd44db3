// A program built on tamro_core alone: no screen, no SDL, no editor.  It
// links every object of the core and runs a little of each part (the
// signal table, the summary, the sample arithmetic, the analysis kernels and
// the reports), so the core is shown to work for a batch program.  Exit status 0 when every
// result is right; each wrong one is named.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/lpc.h"
#include "analysis/rfft.h"
#include "analysis/trans.h"
#include "signal/arith.h"
#include "signal/edit.h"
#include "signal/report.h"
#include "signal/summary.h"

namespace {

int failures = 0;
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "tamro-core-check: %s\n", what);
        ++failures;
    }
}

std::string reported;
void keep_report(report_kind, std::string_view text) { reported += text; }

}  // namespace

int main() {
    // Reports go to the caller's hook, not to a message line.
    set_report(keep_report);
    sigsize_fail = 1;
    check(sigsize(1, 1000, 1) == 0, "a failed allocation must leave the entry unchanged");
    check(reported == " Memory allocation error. ", "a failed allocation must be reported");

    // The signal table: a tone in entry 1.
    const long n = 60000;
    const double pi = std::acos(-1.0);
    check(sigsize(1, n, 1) == 1, "sigsize must give a buffer");
    sigrec& s = sig[1];
    s.nsamp = int32_t(n);
    s.nchan = 1;
    uint32_t noise = 1;  // a little noise, so that the predictor is not singular
    for (long i = 0; i < n; ++i) {
        noise = noise * 1664525u + 1013904223u;
        s.data[i] = int16_t(std::lround(10000 * std::sin(2 * pi * i / 64.0)) + int(noise >> 23) - 256);
    }
    s.data[n] = 0;
    check(seg_ok(1, 0, n) && !seg_ok(1, 0, n + 1), "seg_ok must hold the signal's frames only");

    // The summary's columns against a scan of the samples.
    const sumchan* t = sum_get(1, 0);
    check(t != nullptr, "a long entry must have a summary");
    const int w = 600;
    std::vector<int> lo(w), hi(w), plo(w), phi(w);
    sum_columns(t, s.data.get(), 1, 0, n, w, lo.data(), hi.data());
    sum_columns(nullptr, s.data.get(), 1, 0, n, w, plo.data(), phi.data());
    check(lo == plo && hi == phi, "the summary's columns must equal the scan's");

    // The kernels: the tone is in bin 8 of a 512-point spectrum.
    std::vector<float> x(512);
    get_data(x.data(), s.data.get(), 512, 0, 0, 1, 1);
    check(rfft(x.data(), 512) == 0, "rfft must transform 512 points");
    dbmag(x.data(), 256);
    int peak = 0;
    for (int j = 1; j <= 256; ++j)
        if (x[j] > x[peak]) peak = j;
    check(peak == 8, "the tone must peak in bin 8");
    std::vector<float> a(11), k(10), r(11);
    float err = 0;
    get_data(x.data(), s.data.get(), 512, 0, 0, 1, 1);
    check(autoc(512, x.data(), 10, a.data(), &err, k.data(), r.data()) == 0 && err >= 0,
          "autoc must solve a tone's predictor");

    // The sample arithmetic on a buffer of the table: 12-bit unsigned to
    // 16-bit signed, then a cut of frames 1..2 with the marks following.
    int16_t v[4] = {4095, 0, 2048, 1};
    samp_rebits(v, 4, 12, 2048, 16, 0);
    check(v[0] == 32752 && v[1] == -32768 && v[2] == 0 && v[3] == -32752, "samp_rebits must convert 12 to 16 bits");
    int32_t m[3] = {0, 1, 3};
    frames_delete(v, 4, 1, 1, 3);
    marks_delete(m, 3, 1, 3);
    check(v[0] == 32752 && v[1] == -32752 && m[0] == 0 && m[1] == -1 && m[2] == 1,
          "frames_delete and marks_delete must close the gap");

    sig_free_all();
    if (failures == 0) std::printf("tamro-core-check: the core works without the screen\n");
    return failures == 0 ? 0 : 1;
}
