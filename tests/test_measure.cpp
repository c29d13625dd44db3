// The measurement table and tamro-measure: the columns chosen, NA where
// nothing can be measured, numbers in the C locale under any locale, rows
// that agree with CALCULATE on the same intervals, the editor's table equal
// byte for byte to tamro-measure's, damaged files among good ones, bad
// usage, and parallel output equal to serial output.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/calc.h"
#include "audio/setup.h"
#include "analysis/measure.h"
#include "analysis/table.h"
#include "analysis/tablecmd.h"
#include "display/window.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "files/textgrid.h"
#include "interop.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "testutil.h"

namespace {

[[maybe_unused]] const bool logging = log_capture("measure");

int esc_at_end() { return K_ESC; }

// A vowel-like sound: a 120 Hz pulse train through two resonances, then
// silence, at 16 kHz; n frames.
std::vector<int16_t> vowel(long n, int rate, double f0 = 120) {
    std::vector<int16_t> v(n);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0, phase = 0;
    auto coef = [&](double f, double bw, double& a1, double& a2) {
        const double r = std::exp(-M_PI * bw / rate);
        a1 = 2 * r * std::cos(2 * M_PI * f / rate);
        a2 = -r * r;
    };
    double a1, a2, c1, c2;
    coef(700, 80, a1, a2);
    coef(1200, 90, c1, c2);
    for (long i = 0; i < n; ++i) {
        phase += f0 / rate;
        double x = 0;
        if (phase >= 1) {
            phase -= 1;
            x = 1;
        }
        const double y = x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        const double z = y + c1 * z1 + c2 * z2;
        z2 = z1;
        z1 = z;
        v[i] = static_cast<int16_t>(i < n * 3 / 4 ? std::clamp(z * 300, -30000.0, 30000.0) : 0);
    }
    return v;
}

// Entry 1 holds the vowel (1 s at 16 kHz, its last quarter silent) with a
// tier: "a" 0.1-0.4, "" 0.4-0.5, "i" 0.5-0.7, "sil" 0.8-0.95.
void begin_vowel() {
    fresh_start();
    script_on_end(esc_at_end);
    put_signal(1, vowel(16000, 16000), 1, 16000);
    tier w = tier_new("vowels", tier_kind::interval);
    w.times = {0.1, 0.4, 0.5, 0.7, 0.8, 0.95};
    w.labels = {"", "a", "", "i", "", "sil", ""};
    sig[1].tiers.tiers = {w};
    blankmarks(1);
    aw = 1;
    showall();
}

std::vector<std::vector<std::string>> cells(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> c;
        std::size_t p = 0;
        for (;;) {
            std::size_t t = line.find('\t', p);
            c.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
            if (t == std::string::npos) break;
            p = t + 1;
        }
        rows.push_back(c);
    }
    return rows;
}

TEST(Table, ColumnsRowsAndNA) {
    begin_vowel();
    const std::string text = table_text(1);
    auto rows = cells(text);
    ASSERT_EQ(rows.size(), 4u) << text;  // header and the three labelled intervals
    const std::vector<std::string> head = {"file", "tier", "label", "start_s", "end_s", "duration_s", "rms_lsb",
                                           "dc_lsb", "f1_hz", "b1_hz", "f2_hz", "b2_hz", "f3_hz", "b3_hz",
                                           "f0_median_hz", "cog_hz", "sd_hz", "skewness", "kurtosis"};
    EXPECT_EQ(rows[0], head);
    for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_EQ(rows[i].size(), head.size()) << i;
    EXPECT_EQ(rows[1][2], "a");
    EXPECT_EQ(rows[1][3], "0.100000");
    EXPECT_EQ(rows[1][5], "0.300000");
    // The voiced part: F1 near the first resonance, F0 near 120 Hz.
    EXPECT_NEAR(std::stod(rows[1][8]), 700, 80);
    EXPECT_NEAR(std::stod(rows[1][14]), 120, 3);
    // Silence: no formants, no pitch, no spectrum; RMS and DC are 0.
    EXPECT_EQ(rows[3][2], "sil");
    EXPECT_EQ(rows[3][6], "0.000");
    EXPECT_EQ(rows[3][7], "0.000");
    for (int c : {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}) EXPECT_EQ(rows[3][c], "NA") << head[c];

    // --what: only the chosen groups, in the fixed order.
    table_set.what = table_parse_what("pitch,rms");
    rows = cells(table_text(1));
    EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "tier", "label", "start_s", "end_s", "duration_s",
                                                 "rms_lsb", "dc_lsb", "f0_median_hz"}));
    EXPECT_EQ(table_parse_what("rms,volume"), 0u);
    EXPECT_EQ(table_parse_what("all"), static_cast<unsigned>(TB_ALL));
    // A point tier: one row per point, start = end.
    table_set.what = TB_ALL;
    tier p = tier_new("bells", tier_kind::point);
    p.times = {0.25, 0.9};
    p.labels = {"", "x"};
    sig[1].tiers.tiers.push_back(p);
    sig[1].tiers.active = 1;
    rows = cells(table_text(1));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][3], rows[1][4]);
    EXPECT_EQ(rows[1][5], "0.000000");
    EXPECT_NEAR(std::stod(rows[1][8]), 700, 80);
    EXPECT_EQ(rows[2][8], "NA");  // the point in the silence
}

// The numbers stay in the C locale when the program's locale writes a
// decimal comma.
TEST(Table, NumbersInTheCLocaleUnderAGermanLocale) {
    std::string dir = temp_dir("locale");
    int st = 0;
    std::string said = sh("localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8", &st);
    ASSERT_EQ(st, 0) << "localedef failed (package locales):\n" << said;
    ::setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char b[16];
    std::snprintf(b, sizeof b, "%.1f", 1.5);
    EXPECT_STREQ(b, "1,5");  // the locale is really in force
    EXPECT_EQ(table_num(1.5, 1), "1.5");
    EXPECT_EQ(table_num(-0.0001, 3), "0.000");
    EXPECT_EQ(table_num(NAN, 3), "NA");
    begin_vowel();
    const std::string text = table_text(1);
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    EXPECT_EQ(text.find(','), std::string::npos) << text;
}

// The rows agree with CALCULATE on the same stretch: RMS and Pitch over the
// interval (chosen with "#"), Formant over the frame at its middle.
TEST(Table, RowsEqualCalculateOnTheSameIntervals) {
    begin_vowel();
    const auto rows = cells(table_text(1));
    char want[160];
    curspnt = 3000;  // inside "a" (0.1 .. 0.4 s)
    log_truncate();
    ASSERT_EQ(script_text("key 35\nEnter\n"), 0);
    calc_rms();
    const rms_result r = measure_rms(sig[1].data.get() + 1600, 4800, 1, 0);
    std::snprintf(want, sizeof want, " RMS = %.1f,  DC = %.1f,  MIN = %d,  MAX = %d,  NSAMP = %ld.", r.rms, r.dc, r.min,
                  r.max, r.n);
    EXPECT_TRUE(has_msg(new_msgs(), want)) << want;
    EXPECT_EQ(rows[1][6], table_num(r.rms, 3));
    EXPECT_EQ(rows[1][7], table_num(r.dc, 3));
    ASSERT_EQ(script_text("key 35\nEnter\n"), 0);
    log_truncate();
    calc_pitch();
    std::snprintf(want, sizeof want, " Pitch: median %.1f Hz", std::stod(rows[1][14]));
    bool seen = false;
    for (const std::string& m : new_msgs()) seen = seen || m.rfind(want, 0) == 0;
    EXPECT_TRUE(seen) << want;
    // CALCULATE Formant from marks at the frame round the middle (0.25 s):
    // 25 ms, frames 3800 .. 4200.
    sig[1].mark[0] = 3800;
    sig[1].mark[1] = 4200;
    const formants_result f = measure_formants(sig[1].data.get() + 3800, 400, 1, 0, 16000, 0, 1, 1);
    ASSERT_EQ(f.st, meas_status::ok);
    // Two resonances: F3 and its bandwidth are NA.
    ASSERT_EQ(f.f.size(), 2u);
    EXPECT_EQ(rows[1][8], table_num(f.f[0].freq, 1));
    EXPECT_EQ(rows[1][9], table_num(f.f[0].bw, 1));
    EXPECT_EQ(rows[1][10], table_num(f.f[1].freq, 1));
    EXPECT_EQ(rows[1][11], table_num(f.f[1].bw, 1));
    EXPECT_EQ(rows[1][12], "NA");
    EXPECT_EQ(rows[1][13], "NA");
    log_truncate();
    ASSERT_EQ(script_text("A\nB\nEsc\n"), 0);
    calc_formant();
    // The information box lists the same first formant.
    std::snprintf(want, sizeof want, "%6.0f / %.0f", f.f[0].freq, f.f[0].bw);
    const std::string log = read_file(std::getenv("TAMRO_LOG"));
    EXPECT_NE(log.find(want), std::string::npos) << want;
}

// Saves entry 1 as NAME.wav with its tiers as NAME.TextGrid in dir.
void save_pair(const std::string& dir, const std::string& name) {
    ASSERT_EQ(savefile_wav(sig[aw], aw, (dir + "/" + name + ".wav").c_str(), 0, sig[1].nsamp), 1);
    std::string err;
    ASSERT_TRUE(annot_write_file(dir + "/" + name + ".TextGrid",
                                 textgrid_text(sig[1].tiers, static_cast<double>(sig[1].nsamp) / sig[1].adrate), &err))
        << err;
}

// Runs tamro-measure with args: its standard output, its standard error in
// *err, its wait status in *status.
std::string measure(const std::string& args, int* status, std::string* err = nullptr) {
    static const std::string errfile = temp_dir("measure_err") + "/err";
    std::string out;
    std::FILE* p = popen((std::string(TAMRO_MEASURE) + " " + args + " 2>" + errfile).c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char b[4096];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    *status = pclose(p);
    if (err) *err = read_file(errfile);
    return out;
}

// The vowel saved as vowel.wav with its TextGrid in a fresh directory
// (named after tag), which becomes the working one, and loaded into entry 1
// from there as the editor loads it.
void vowel_loaded(const std::string& tag, std::string& dir) {
    begin_vowel();
    dir = temp_dir(tag);
    save_pair(dir, "vowel");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    sigdel(1);
    loadfile("vowel.wav", 0);
    ASSERT_EQ(sig[1].tiers.tiers.size(), 1u);
}

TEST(TamroMeasure, EditorTableEqualsTamroMeasureByteForByte) {
    keep_cwd k;
    std::string dir;
    // The editor's table of the sound loaded from that file.
    ASSERT_NO_FATAL_FAILURE(vowel_loaded("measure_same", dir));
    const std::string editor = table_text(1);
    int st = 0;
    const std::string batch = measure(dir + "/vowel.wav", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(batch, editor);
    // Through CALCULATE Table too: the file written is the same text.
    ASSERT_EQ(script_text("Enter\nEsc\n"), 0);
    calc_table();
    EXPECT_EQ(read_file(dir + "/vowel.tsv"), editor);
    // --what and --at reach the same rows as the SET item.
    table_set.what = TB_FORMANTS | TB_RMS;
    table_set.at = table_at::mean;
    EXPECT_EQ(measure("--what formants,rms --at mean " + dir + "/vowel.wav", &st), table_text(1));
}

// The same byte for byte for every sampled format the editor writes: the
// files are read by the same readers, so the samples (and the zero level
// the resolution guess gives) are the same.  An unsigned 8-bit signal keeps
// its zero level 128 in both.
TEST(TamroMeasure, EditorTableEqualsTamroMeasureForEachFormat) {
    keep_cwd k;
    std::string dir = temp_dir("measure_formats");
    struct fc {
        const char* name;
        int (*writer)(sigrec&, int, const char*, long, long);
        bool unsigned8;
    } cases[] = {{"v.ils", savefile_ils, false}, {"v.mat", savefile_mat, false}, {"v.wav", savefile_wav, false},
                 {"v.snd", savefile_snd, false}, {"v.adf", savefile_adf, false}, {"v.flac", savefile_flac, false},
                 {"u8.wav", savefile_wav, true}};
    for (const fc& c : cases) {
        SCOPED_TRACE(c.name);
        begin_vowel();
        if (c.unsigned8) {
            sigrec& s = sig[1];
            for (long i = 0; i < s.nsamp; i++) s.data[i] = static_cast<int16_t>(128 + s.data[i] / 256);
            s.bits = 8;
            s.zero = 128;
            s.dtype = DT_U8;
        }
        const std::string sound = dir + "/" + c.name;
        ASSERT_EQ(c.writer(sig[aw], aw, sound.c_str(), 0, sig[1].nsamp), 1);
        std::string err;
        std::string grid = sound.substr(0, sound.rfind('.')) + ".TextGrid";
        ASSERT_TRUE(annot_write_file(grid, textgrid_text(sig[1].tiers, 1.0), &err)) << err;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        sigdel(1);
        loadfile(c.name, 0);
        ASSERT_EQ(sig[1].nsamp, 16000);
        ASSERT_EQ(sig[1].tiers.tiers.size(), 1u);
        if (c.unsigned8) {
            EXPECT_EQ(sig[1].zero, 128);
        }
        const std::string editor = table_text(1);
        int st = 0;
        EXPECT_EQ(measure(sound, &st), editor);
        EXPECT_EQ(WEXITSTATUS(st), 0);
    }
}

// SET's analysis settings have their options: a table made in the editor
// with other settings comes out of tamro-measure again, and the settings
// change the table (so the options cannot be ignored unseen).
TEST(TamroMeasure, AnalysisSettingsOfSetHaveTheirOptions) {
    keep_cwd k;
    std::string dir;
    ASSERT_NO_FATAL_FAILURE(vowel_loaded("measure_set", dir));
    const std::string plain = table_text(1);
    struct sc {
        const char* args;
        void (*set)();
    } cases[] = {
        {"--pitch-floor 150 --pitch-ceiling 400", [] { ptflo = 150, ptcei = 400; }},
        {"--lpc-order 10", [] { lpnco = 10; }},
        {"--lpc-window blackman --lpc-emphasis no", [] { lpwnt = 2, lphfe = 0; }},
        {"--moments-window rectangular --moments-emphasis no", [] { fmwnt = 0, fmhfe = 0; }},
    };
    for (const sc& c : cases) {
        SCOPED_TRACE(c.args);
        const int fw = fmwnt, fh = fmhfe, lo = lpnco, lw = lpwnt, lh = lphfe;
        const double pf = ptflo, pc = ptcei;
        c.set();
        const std::string editor = table_text(1);
        fmwnt = fw, fmhfe = fh, lpnco = lo, lpwnt = lw, lphfe = lh, ptflo = pf, ptcei = pc;
        EXPECT_NE(editor, plain);
        int st = 0;
        EXPECT_EQ(measure(std::string(c.args) + " " + dir + "/vowel.wav", &st), editor);
        EXPECT_EQ(WEXITSTATUS(st), 0);
    }
    for (const char* bad : {"--pitch-floor 0", "--pitch-floor 300 --pitch-ceiling 200", "--lpc-order 51",
                            "--lpc-window hann", "--moments-emphasis maybe"}) {
        int st = 0;
        EXPECT_EQ(measure(std::string(bad) + " " + dir + "/vowel.wav", &st), "") << bad;
        EXPECT_EQ(WEXITSTATUS(st), 2) << bad;
    }
}

TEST(TamroMeasure, DamagedFilesAmongGoodOnesAndBadUsage) {
    begin_vowel();
    std::string dir = temp_dir("measure_bad");
    save_pair(dir, "one");
    save_pair(dir, "two");
    save_pair(dir, "three");
    put_file(dir + "/noise.wav", "RIFF not really a sound");
    // A TextGrid whose second interval overlaps the first, on line 16.
    put_file(dir + "/two.TextGrid", "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n0\n1\n<exists>\n1\n"
                                    "\"IntervalTier\"\n\"w\"\n0\n1\n2\n0\n0.6\n\"a\"\n0.5\n1\n\"b\"\n");
    int st = 0;
    std::string err;
    const std::string out = measure(dir + "/one.wav " + dir + "/noise.wav " + dir + "/two.wav " + dir +
                                        "/missing.wav " + dir + "/three.wav",
                                    &st, &err);
    EXPECT_EQ(WEXITSTATUS(st), 1);
    auto rows = cells(out);
    ASSERT_EQ(rows.size(), 7u) << out;  // one header, three rows each of one and three
    EXPECT_EQ(rows[1][0], "one.wav");
    EXPECT_EQ(rows[4][0], "three.wav");
    EXPECT_NE(err.find(dir + "/noise.wav: "), std::string::npos) << err;
    EXPECT_NE(err.find(dir + "/two.TextGrid: line 15: interval 2"), std::string::npos) << err;
    EXPECT_NE(err.find(dir + "/missing.wav: "), std::string::npos) << err;
    // The errors come in the order of the arguments.
    EXPECT_LT(err.find("noise.wav"), err.find("two.TextGrid"));
    EXPECT_LT(err.find("two.TextGrid"), err.find("missing.wav"));
    // A tier name that is not there, and --points past the end.
    measure("--tier phones " + dir + "/one.wav", &st, &err);
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_NE(err.find("no tier called \"phones\""), std::string::npos) << err;
    const std::string pts = measure("--points 0.25,0.6 " + dir + "/one.wav", &st);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    rows = cells(pts);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][1], "points");
    EXPECT_EQ(rows[2][3], "0.600000");
    measure("--points 0.25,7 " + dir + "/one.wav", &st, &err);
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_NE(err.find("past the end"), std::string::npos) << err;
    // Bad usage: status 2 and no table.
    for (const char* args : {"", "--what volume x.wav", "--at top x.wav", "-j 0 x.wav", "--frobnicate x.wav",
                             "--points 1,a x.wav", "--tiers a.TextGrid x.wav y.wav", "-o"}) {
        std::string o = measure(args, &st, &err);
        EXPECT_EQ(WEXITSTATUS(st), 2) << args;
        EXPECT_EQ(o, "") << args;
        EXPECT_NE(err.find("tamro-measure: "), std::string::npos) << args;
    }
    std::string help = measure("--help", &st);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_NE(help.find("Usage: tamro-measure"), std::string::npos);
}

TEST(TamroMeasure, ParallelOutputEqualsSerialOutput) {
    begin_vowel();
    std::string dir = temp_dir("measure_par");
    std::string args;
    for (int i = 0; i < 12; ++i) {
        // Sounds of different lengths, so workers finish out of order.
        put_signal(1, vowel(4000 + 3000 * ((i * 7) % 12), 16000, 100 + 10 * i), 1, 16000);
        tier w = tier_new("v", tier_kind::interval);
        const double d = static_cast<double>(sig[1].nsamp) / 16000;
        w.times = {d * 0.1, d * 0.5, d * 0.6};
        w.labels = {"", "a" + std::to_string(i), "", "b"};
        sig[1].tiers.tiers = {w};
        save_pair(dir, "s" + std::to_string(i));
        args += " " + dir + "/s" + std::to_string(i) + ".wav";
    }
    args += " " + dir + "/none.wav";  // one failure among them
    int st1 = 0, st4 = 0;
    std::string e1, e4;
    const std::string serial = measure("-j 1" + args, &st1, &e1);
    const std::string parallel = measure("-j 4" + args, &st4, &e4);
    EXPECT_EQ(WEXITSTATUS(st1), 1);
    EXPECT_EQ(WEXITSTATUS(st4), 1);
    EXPECT_EQ(cells(serial).size(), 1u + 12 * 2);
    EXPECT_EQ(parallel, serial);
    EXPECT_EQ(e4, e1);
    // -o FILE holds the same table.
    std::string o = dir + "/all.tsv";
    measure("-j 3 -o " + o + args, &st4);
    EXPECT_EQ(read_file(o), serial);
}

}  // namespace
