// Spectrograms: the grey ramp and its dither in the graphics layer, the
// short-time spectrum of a column (against numpy), the picture of a window
// (chirp, tones, silence), what the keys and redraws compute and draw, and
// scroll mode's shifted image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include "analysis/spectrogram.h"
#include "platform/pngout.h"
#include "platform/script.h"
#include "signal/mark.h"
#include "test_display.h"
#include "ui/mouse.h"

namespace {

constexpr double PI = 3.14159265358979323846;

int esc_at_end() { return K_ESC; }

// One key through the command loop, as typed.
void key(int code) {
    script_push(code);
    wave_edit();
}

// The start-up screen with signals in w1 (and w2 when n2 > 0) drawn.
void two_windows(long n1, long n2, const std::function<int(long, int)>& f1,
                 const std::function<int(long, int)>& f2 = nullptr) {
    display_start();
    script_on_end(esc_at_end);
    put_signal(1, n1, 1, 10000, 16, 0, f1);
    if (n2 > 0) put_signal(2, n2, 1, 10000, 16, 0, f2);
    showall();
}

int noise(long i, int) { return int((i * 7919 + (i * i) % 9973) % 16000) - 8000; }

// ---------------------------------------------------------------------------
// Graphics layer

TEST(GreyRamp, PaletteRunsFromBlackToWhiteAfterTheSixteenColours) {
    EXPECT_EQ(g_rgb(0), 0x000000u);
    EXPECT_EQ(g_rgb(15), 0xFFFFFFu);
    EXPECT_EQ(g_rgb(1), vga_rgb[1]);
    EXPECT_EQ(g_rgb(GREY0), 0x000000u);
    EXPECT_EQ(g_rgb(GREY0 + GREYS - 1), 0xFFFFFFu);
    for (int l = 1; l < GREYS; ++l) {
        const uint32_t a = g_rgb(GREY0 + l - 1), b = g_rgb(GREY0 + l);
        EXPECT_GT(b & 0xFF, a & 0xFF) << l;  // strictly brighter
        EXPECT_EQ(b >> 16, b & 0xFF);        // grey: red = green = blue
    }
}

TEST(GreyRamp, DefaultSchemeDrawsTheRampTwoColourSchemesADither) {
    struct scase {
        const char* what;
        int grfcrd, monoflg;
    } cases[] = {{"default", -1, 0}, {"-m", -1, 1}, {"-g cga", 2, 0}, {"-g hgc", 1, 0}};
    for (const scase& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_start();
        grfcrd = c.grfcrd;
        monoflg = c.monoflg;
        setcol();
        const bool ramp = c.grfcrd < 0 && !c.monoflg;
        // Three 8 x 8 blocks at levels 0, half and the top, one column at a time.
        const int levels[3] = {0, GREYS / 2, GREYS - 1};
        for (int b = 0; b < 3; ++b) {
            std::vector<uint8_t> lv(8, uint8_t(levels[b]));
            for (int x = 0; x < 8; ++x) g_greys(100 + 8 * b + x, 207, 8, lv.data());
        }
        EXPECT_EQ(g_count.greys, 3 * 64);
        for (int b = 0; b < 3; ++b) {
            int lit = 0;
            for (int y = 200; y < 208; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int p = gr_fb[y][100 + 8 * b + x];
                    if (ramp) {
                        EXPECT_EQ(p, GREY0 + levels[b]);
                    } else {
                        ASSERT_TRUE(p == wnbgc || p == wavcol) << p;
                        lit += p == wavcol;
                    }
                }
            if (!ramp) {
                EXPECT_EQ(lit, (b == 0 ? 0 : b == 1 ? 32 : 64)) << "level " << levels[b];
            }
        }
    }
}

TEST(GreyRamp, DitherIsFixedToTheScreenSoAShiftByCellsKeepsIt) {
    fresh_start();
    monoflg = 1;
    setcol();
    std::vector<uint8_t> lv(40);
    for (int r = 0; r < 40; ++r) lv[size_t(r)] = uint8_t(r * 3);
    for (int x = 0; x < 64; ++x) g_greys(x, 139, 40, lv.data());
    std::vector<uint8_t> before(gr_fb[100], gr_fb[100] + 64);
    gr_xshft(100, 139, 2);  // 16 columns to the right
    for (int x = 0; x < 64; ++x) g_greys(x, 139, 40, lv.data());
    for (int x = 16; x < 64; ++x) EXPECT_EQ(gr_fb[100][x], before[size_t(x)]) << x;
}

TEST(GreyRamp, XorFiguresOverGreysStandOutAndEraseThemselves) {
    fresh_start();
    std::vector<uint8_t> lv(100);
    for (int r = 0; r < 100; ++r) lv[size_t(r)] = uint8_t(r);
    g_greys(50, 199, 100, lv.data());
    std::vector<uint8_t> col;
    for (int y = 100; y < 200; ++y) col.push_back(gr_fb[y][50]);
    g_cursor_init(99, csrcol);
    g_cursor_move(50, 100);
    for (int y = 100; y < 200; ++y) {
        const int p = gr_fb[y][50], was = col[size_t(y - 100)];
        // A colour, not a grey: its tinted entry, whose red stands far
        // above its blue (a grey has all three equal).
        ASSERT_EQ(p, TINT0 + (was - GREY0)) << y;
        const uint32_t c = g_rgb(p);
        EXPECT_GE(int(c >> 16 & 255) - int(c & 255), 200) << y;
    }
    g_drawmark(50, 150, 3);  // a mark over the cursor: both erase in any order
    g_cursor_del();
    g_drawmark(50, 150, 3);
    for (int y = 100; y < 200; ++y) EXPECT_EQ(gr_fb[y][50], col[size_t(y - 100)]) << y;
    // The brightest greys, without a tint, are turned among themselves and
    // come back too.
    for (int l = TINTS; l < GREYS; ++l) {
        gr_fb[10][10] = uint8_t(GREY0 + l);
        g_line(10, 10, 10, 10, csrcol | XOR_FLAG);
        EXPECT_GE(gr_fb[10][10], GREY0 + TINTS) << l;
        g_line(10, 10, 10, 10, mkfgc | XOR_FLAG);
        EXPECT_EQ(gr_fb[10][10], GREY0 + l) << l;
    }
}

TEST(GreyRamp, SavedRegionGivesGreysBack) {
    fresh_start();
    for (int x = 0; x < FB_W; ++x) {
        std::vector<uint8_t> lv(FB_H, uint8_t(x % GREYS));
        g_greys(x, FB_H - 1, FB_H, lv.data());
    }
    std::vector<uint8_t> before(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
    ASSERT_EQ(g_savscr(0, 0, FB_W - 1, FB_H - 1), 0);  // the whole screen still fits
    g_bar(0, 0, FB_W - 1, FB_H - 1, 6);
    g_rstscr(0, 0, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), &gr_fb[0][0]));
}

TEST(GreyRamp, ScreenshotCarriesTheWholePalette) {
    fresh_start();
    for (int x = 0; x < FB_W; ++x)
        for (int y = 0; y < FB_H; ++y) gr_fb[y][x] = uint8_t(x < 16 ? x : GREY0 + (x + y) % GREYS);
    const std::string path = temp_dir("spgshot") + "/s.png";
    std::string err;
    ASSERT_TRUE(png_write(path.c_str(), &gr_fb[0][0], FB_W, FB_H, err)) << err;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr));
    for (int y = 0; y < FB_H; y += 7)
        for (int x = 0; x < FB_W; ++x) {
            const uint8_t* p = &buf[(size_t(y) * FB_W + x) * 3];
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            ASSERT_EQ(rgb, g_rgb(gr_fb[y][x])) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// The picture of a window

// w1 alone on the screen (222 rows, a band of 200) holding n frames of f at
// 10 kHz as a spectrogram in the band asked for.
void one_window(long n, const std::function<int(long, int)>& f, int narrow, int bits = 16, int zero = 0) {
    display_start();
    script_on_end(esc_at_end);
    lsw = 1;
    put_signal(1, n, 1, 10000, bits, zero, f);
    spg_on[1] = 1;
    spg_narrow[1] = narrow;
    showall();
}

int band_w() { return win[1].x2 - win[1].x1 - 6; }
int band_h() { return win[1].y2 - win[1].y1 - ln_sp - 5; }
// Centre frame of column j of w1's view.
long centre(int j) {
    const long span = long(win[1].vend) - win[1].vstart;
    return win[1].vstart + ((2L * j + 1) * span) / (2L * band_w());
}
// The row nearest to frequency f in w1's band.
double row_of(double f) { return f / 5000.0 * (band_h() - 1); }
// Whether the analysis of column j lies wholly inside the signal.
bool inside(int j) {
    const spgpar p = spg_param(10000, spg_narrow[1], band_h(), spg_emph(), spg_wtype());
    return centre(j) - p.nwin / 2 - 1 >= 0 && centre(j) + p.nwin / 2 < sig[1].nsamp;
}

TEST(SpectrogramAnalysis, LengthsFollowTheRateAndTheBand) {
    struct acase {
        int rate, narrow, rows, nwin, nfft;
    } cases[] = {
        {10000, 0, 201, 40, 512},   {10000, 1, 201, 300, 512},  {16000, 0, 66, 64, 256},
        {16000, 1, 66, 480, 512},   {44100, 1, 424, 1323, 2048}, {10000, 0, 2, 40, 64},
        {500, 0, 201, 4, 512},      {0, 1, 201, 300, 512},       {2000000, 1, 201, 32768, 32768},
    };
    for (const acase& c : cases) {
        const spgpar p = spg_param(c.rate, c.narrow, c.rows, 1, 1);
        EXPECT_EQ(p.nwin, c.nwin) << c.rate << " " << c.narrow << " " << c.rows;
        EXPECT_EQ(p.nfft, c.nfft) << c.rate << " " << c.narrow << " " << c.rows;
    }
    // A bad analysis is refused and leaves the output as it was.
    std::vector<float> w(64, 1.0f), work(64), pw(33, 7.0f);
    std::vector<int16_t> x(100, 5);
    const spgpar bad[] = {{40, 48, 1, 1}, {80, 64, 1, 1}, {0, 64, 1, 1}};
    for (const spgpar& p : bad) EXPECT_EQ(spg_frame(x.data(), 100, 1, 0, 50, p, w.data(), work.data(), pw.data()), 1);
    EXPECT_EQ(spg_frame(x.data(), 100, 0, 0, 50, spgpar{40, 64, 1, 1}, w.data(), work.data(), pw.data()), 1);
    EXPECT_EQ(pw[0], 7.0f);
}

TEST(SpectrogramPicture, ChirpRidgeWithinOneRow) {
    // 100 Hz to 4 kHz in 2 s.
    const long n = 20000;
    auto chirp = [n](long i, int) {
        const double t = i / 10000.0, T = n / 10000.0;
        return int(std::lround(12000 * std::sin(2 * PI * (100 * t + (3900 / (2 * T)) * t * t))));
    };
    for (int narrow : {0, 1}) {
        SCOPED_TRACE(narrow ? "narrowband" : "wideband");
        one_window(n, chirp, narrow);
        // Below the frequency whose period fills the analysis window (250 Hz
        // wideband, 33 Hz narrowband) a tone has no peak of its own apart
        // from 0 Hz; those columns are not asked about.
        const spgpar p = spg_param(10000, narrow, band_h(), spg_emph(), spg_wtype());
        int checked = 0;
        for (int j = 0; j < band_w(); ++j) {
            const double f = 100 + 3900.0 * centre(j) / n;
            if (!inside(j) || f < 10000.0 / p.nwin) continue;
            int best = 0;
            for (int r = 1; r < band_h(); ++r)
                if (spg_level(1, j, r) > spg_level(1, j, best)) best = r;
            EXPECT_LE(std::fabs(best - row_of(f)), 1.0) << "column " << j << " frame " << centre(j);
            ++checked;
        }
        EXPECT_GT(checked, narrow ? band_w() - 20 : band_w() - 40);
    }
}

TEST(SpectrogramPicture, TwoTonesTwoRidges) {
    auto tones = [](long i, int) {
        return int(std::lround(8000 * std::sin(2 * PI * 1000 * i / 10000.0) +
                               8000 * std::sin(2 * PI * 3200 * i / 10000.0)));
    };
    for (int narrow : {0, 1}) {
        SCOPED_TRACE(narrow ? "narrowband" : "wideband");
        one_window(10000, tones, narrow);
        const int r1 = int(std::lround(row_of(1000))), r2 = int(std::lround(row_of(3200)));
        for (int j = 0; j < band_w(); j += 7) {
            if (!inside(j)) continue;
            // The two local maxima that stand highest are the tones' rows.
            std::vector<std::pair<float, int>> peaks;
            for (int r = 1; r + 1 < band_h(); ++r) {
                const float l = spg_level(1, j, r);
                if (l >= spg_level(1, j, r - 1) && l > spg_level(1, j, r + 1)) peaks.push_back({l, r});
            }
            ASSERT_GE(peaks.size(), 2u);
            std::sort(peaks.rbegin(), peaks.rend());
            const int lo = std::min(peaks[0].second, peaks[1].second);
            const int hi = std::max(peaks[0].second, peaks[1].second);
            EXPECT_LE(std::abs(lo - r1), 1) << "column " << j;
            EXPECT_LE(std::abs(hi - r2), 1) << "column " << j;
            // Midway between them the level is far down.
            EXPECT_LT(spg_level(1, j, (r1 + r2) / 2), peaks[1].first - 20) << "column " << j;
        }
        // On the screen the ridges are light (the emphasis lifts 3.2 kHz
        // about 9 dB over 1 kHz), the middle dark.
        g_cursor_del();
        const int x = win[1].x1 + 3 + band_w() / 2, y = win[1].y2 - 3;
        EXPECT_EQ(gr_fb[y - r2][x], GREY0 + GREYS - 1);
        EXPECT_GE(gr_fb[y - r1][x], GREY0 + GREYS * 3 / 4);
        EXPECT_LT(gr_fb[y - (r1 + r2) / 2][x], GREY0 + GREYS / 2);
    }
}

TEST(SpectrogramPicture, SilenceIsTheFloor) {
    struct fcase {
        const char* what;
        int bits, zero, monoflg;
    } cases[] = {{"16-bit silence", 16, 0, 0},
                 {"12-bit unsigned at its zero level", 12, 2048, 0},
                 {"silence in the monochrome scheme", 16, 0, 1}};
    for (const fcase& c : cases) {
        SCOPED_TRACE(c.what);
        for (int narrow : {0, 1}) {
            display_start();
            monoflg = c.monoflg;
            setcol();
            one_window(5000, [&c](long, int) { return c.zero; }, narrow, c.bits, c.zero);
            monoflg = c.monoflg;
            setcol();
            showall();
            g_cursor_del();
            const int floor = c.monoflg ? wnbgc : GREY0;
            int wrong = 0;
            for (int y = win[1].y1 + ln_sp + 3; y <= win[1].y2 - 3; ++y)
                for (int x = win[1].x1 + 3; x <= win[1].x2 - 4; ++x) wrong += gr_fb[y][x] != floor;
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(SpectrogramPicture, OnlyTheFirstChannelIsShown) {
    // A tone in one channel, silence in the other.
    for (int ch : {0, 1}) {
        SCOPED_TRACE(ch);
        display_start();
        lsw = 1;
        put_signal(1, 8000, 2, 10000, 16, 0, [ch](long i, int j) {
            return j == ch ? int(std::lround(9000 * std::sin(2 * PI * 1500 * i / 10000.0))) : 0;
        });
        spg_on[1] = 1;
        showall();
        const int j = band_w() / 2, r = int(std::lround(row_of(1500)));
        if (ch == 0) {
            EXPECT_NEAR(spg_level(1, j, r), spg_top(1), 1.0);  // the loudest row
        } else {
            EXPECT_EQ(spg_top(1), SPG_MIN);
        }
    }
}

TEST(SpectrogramPicture, ZoomedInColumnsBlendTheirFrames) {
    // A tone that jumps from 1 kHz to 3 kHz at frame 2000, viewed over 100
    // frames: the columns lie between frames, and the 3 kHz level rises
    // steadily across the jump instead of in steps of whole frames only.
    one_window(4000, [](long i, int) {
        return int(std::lround(10000 * std::sin(2 * PI * (i < 2000 ? 1000 : 3000) * i / 10000.0)));
    }, 1);
    win[1].vstart = 1950;
    win[1].vend = 2050;
    showall();
    const int r = int(std::lround(row_of(3000)));
    int rises = 0, equal = 0;
    for (int j = 1; j < band_w(); ++j) {
        const float a = spg_level(1, j - 1, r), b = spg_level(1, j, r);
        EXPECT_GE(b, a - 0.01f) << j;
        rises += b > a;
        equal += b == a;
    }
    EXPECT_GT(rises, 100 * 3 / 2);  // more rises than frames: columns in between differ
}

// ---------------------------------------------------------------------------
// Against numpy

// Runs the numpy reference on the jobs; the levels of each job's rows.
std::vector<std::vector<double>> numpy_columns(const std::vector<int16_t>& x, const std::string& jobs) {
    const std::string dir = temp_dir("spgref");
    {
        std::ofstream f(dir + "/x.raw", std::ios::binary);
        f.write(reinterpret_cast<const char*>(x.data()), std::streamsize(x.size() * 2));
        std::ofstream j(dir + "/jobs.txt");
        j << jobs;
    }
    const std::string cmd = std::string("/usr/bin/python3 ") + TAMRO_SOURCE_DIR + "/tests/spectrogram_ref.py " +
                            dir + "/x.raw " + dir + "/jobs.txt " + dir + "/out.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::vector<double>> out;
    std::ifstream f(dir + "/out.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::vector<double> v;
        std::istringstream in(line);
        for (double d; in >> d;) v.push_back(d);
        out.push_back(v);
    }
    return out;
}

// Levels within the shown range agree within 1 dB (the range is 70 dB
// under the column's loudest row; below it everything is the floor).
void expect_close(const std::vector<float>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    const double top = *std::max_element(want.begin(), want.end());
    int compared = 0;
    for (size_t r = 0; r < want.size(); ++r) {
        if (want[r] < top - SPG_RANGE) continue;
        EXPECT_NEAR(got[r], want[r], 1.0) << what << " row " << r;
        ++compared;
    }
    EXPECT_GT(compared, int(want.size()) / 2) << what;
}

TEST(SpectrogramNumpy, KernelColumnsAgreeWithNumpy) {
    // A vowel-like buzz plus noise, with a DC offset, so the zero level and
    // the emphasis both matter.
    std::vector<int16_t> x(6000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(300 + 4000 * std::sin(2 * PI * 120 * i / 10000.0) +
                       2500 * std::sin(2 * PI * 710 * i / 10000.0 + 1) + (noise(long(i), 0) / 8));
    struct kcase {
        long c;
        int nwin, emph, wtype, rows;
    } cases[] = {
        {3000, 40, 1, 1, 201}, {3000, 40, 0, 1, 201}, {3000, 300, 1, 2, 201}, {3000, 300, 0, 0, 66},
        {3000, 300, 1, 1, 424}, {10, 300, 1, 1, 201},  // the frame runs off the start: zero level there
        {5990, 40, 0, 2, 201},                         // and off the end
    };
    std::string jobs;
    for (const kcase& c : cases) {
        const spgpar p = spg_param(10000, c.nwin == 300, c.rows, c.emph, c.wtype);
        ASSERT_EQ(p.nwin, c.nwin);
        jobs += std::to_string(c.c) + " " + std::to_string(p.nwin) + " " + std::to_string(p.nfft) + " " +
                std::to_string(c.emph) + " " + std::to_string(c.wtype) + " " + std::to_string(c.rows) + " 300\n";
    }
    const auto ref = numpy_columns(x, jobs);
    ASSERT_EQ(ref.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const kcase& c = cases[i];
        const spgpar p = spg_param(10000, c.nwin == 300, c.rows, c.emph, c.wtype);
        std::vector<float> win(size_t(p.nwin)), work(size_t(p.nfft)), pw(size_t(p.nfft / 2 + 1)), rows(size_t(c.rows));
        spg_wintab(win.data(), p.nwin, p.wtype);
        ASSERT_EQ(spg_frame(x.data(), long(x.size()), 1, 300, c.c, p, win.data(), work.data(), pw.data()), 0);
        spg_rows(pw.data(), p.nfft, c.rows, rows.data());
        expect_close(rows, ref[i], "job " + std::to_string(i));
    }
}

TEST(SpectrogramNumpy, WindowColumnsAgreeWithNumpy) {
    // The picture path: which frames each column analyses, with the
    // settings in force, for a zoomed-out view of a long signal.
    std::vector<int16_t> x(200000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(6000 * std::sin(2 * PI * (200 + 2000.0 * i / x.size()) * i / 10000.0) + noise(long(i), 0) / 4);
    for (int narrow : {0, 1}) {
        SCOPED_TRACE(narrow ? "narrowband" : "wideband");
        one_window(long(x.size()), [&x](long i, int) { return int(x[size_t(i)]); }, narrow);
        win[1].vstart = 12345;
        win[1].vend = 190000;
        showall();
        const spgpar p = spg_param(10000, narrow, band_h(), spg_emph(), spg_wtype());
        std::string jobs;
        const int cols[] = {0, 1, 100, 316, 317, 500, band_w() - 1};
        for (int j : cols)
            jobs += std::to_string(centre(j)) + " " + std::to_string(p.nwin) + " " + std::to_string(p.nfft) + " " +
                    std::to_string(p.emph) + " " + std::to_string(p.wtype) + " " + std::to_string(band_h()) + " 0\n";
        const auto ref = numpy_columns(x, jobs);
        ASSERT_EQ(ref.size(), std::size(cols));
        for (size_t i = 0; i < std::size(cols); ++i) {
            std::vector<float> got(static_cast<size_t>(band_h()));
            for (int r = 0; r < band_h(); ++r) got[size_t(r)] = spg_level(1, cols[i], r);
            expect_close(got, ref[i], "column " + std::to_string(cols[i]));
        }
    }
}

// ---------------------------------------------------------------------------
// Keys

// The band of window i on the screen holds grey pixels only (ramp entries).
bool band_is_grey(int i) {
    const winrec& w = win[i];
    for (int y = w.y1 + ln_sp + 3; y <= w.y2 - 3; ++y)
        for (int x = w.x1 + 3; x <= w.x2 - 4; ++x)
            if (gr_fb[y][x] < GREY0) return false;
    return true;
}

TEST(SpectrogramKeys, F7TogglesTheActiveWindowF8ItsBand) {
    two_windows(20000, 20000, noise, noise);
    key(K_F7);
    EXPECT_EQ(spg_on[1], 1);
    EXPECT_EQ(spg_on[2], 0);
    // The cursor line runs over the band: take it off to look under it.
    g_cursor_del();
    EXPECT_TRUE(band_is_grey(1));
    EXPECT_FALSE(band_is_grey(2));
    g_cursor_move(mappix(curspnt), curs_y);
    key(K_F8);
    EXPECT_EQ(spg_narrow[1], 1);
    key(K_F8);
    EXPECT_EQ(spg_narrow[1], 0);
    key(K_F7);
    EXPECT_EQ(spg_on[1], 0);
    g_cursor_del();
    EXPECT_FALSE(band_is_grey(1));
}

TEST(SpectrogramKeys, SpectrumAndEmptyWindowsBeepAndStayAsTheyAre) {
    struct kcase {
        const char* what;
        int kind, n, code;
    } cases[] = {{"F7 on a spectrum", 1, 256, K_F7},
                 {"F7 on an empty window", 0, 0, K_F7},
                 {"F8 on a waveform", 0, 2000, K_F8}};
    for (const kcase& c : cases) {
        SCOPED_TRACE(c.what);
        two_windows(1000, 0, noise);
        if (c.n > 0) {
            put_signal(2, c.n, 1, 10000);
            sig[2].kind = uint8_t(c.kind);
        }
        chaw(2);
        g_count_reset();
        testing::internal::CaptureStderr();
        key(c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\a");
        EXPECT_EQ(spg_on[2], 0);
        EXPECT_EQ(spg_narrow[2], 0);
        EXPECT_EQ(g_count.greys, 0);
        EXPECT_EQ(g_count.waves, 0);  // nothing redrawn
    }
}

TEST(SpectrogramKeys, ScrollModeTableHasF7AndF8) {
    two_windows(100000, 0, noise);
    curspnt = 5000;
    scroff = 320;
    sm_enter(1);
    ASSERT_EQ(sm_settle(), 1);
    sm_command(K_F7);
    EXPECT_EQ(spg_on[1], 1);
    // The scroll display is grey from the top row down to the mark strip.
    cursor_off();
    for (int y = d_ytop; y < d_ytop + d_yrng; ++y)
        for (int x = 0; x < FB_W; x += 5) ASSERT_GE(gr_fb[y][x], GREY0) << x << "," << y;
    sm_command(K_F8);
    EXPECT_EQ(spg_narrow[1], 1);
    sm_command(K_F7);
    EXPECT_EQ(spg_on[1], 0);
    EXPECT_LT(gr_fb[d_ytop + 5][100], GREY0);
    window_edit();
}

// ---------------------------------------------------------------------------
// What redraws compute and draw

TEST(SpectrogramRedraw, CursorMarksBoxAndTabDrawNoSpectrogramPixel) {
    two_windows(200000, 200000, noise, noise);
    key(K_F7);
    chaw(2);
    key(K_F7);
    chaw(1);
    struct rcase {
        const char* what;
        std::vector<int> keys;
    } cases[] = {
        {"cursor steps", {K_RIGHT, K_RIGHT, K_LEFT, K_CTRL_RIGHT, K_CTRL_LEFT, K_HOME, K_END, '6', '4'}},
        {"marks set and deleted", {'0', '0', K_DEL, 'A'}},
        {"F3 twice", {K_F3, K_F3}},
        {"Tab and back", {K_TAB, K_SHIFT_TAB}},
        {"a message cleared", {' '}},
        {"signal information", {K_F2}},
    };
    for (const rcase& c : cases) {
        SCOPED_TRACE(c.what);
        const spgcounts before = spg_count;
        g_count_reset();
        for (int k : c.keys) key(k);
        EXPECT_EQ(g_count.greys, 0);
        EXPECT_EQ(spg_count.transforms, before.transforms);
    }
}

TEST(SpectrogramRedraw, ZoomAndPanRecomputeOnlyTheWindowChanged) {
    two_windows(200000, 200000, noise, noise);
    key(K_F7);
    chaw(2);
    key(K_F7);
    chaw(1);
    const int w = win[1].x2 - win[1].x1 - 6;
    for (int code : {int('+'), int(K_PGDN), int(K_PGUP), int('-')}) {
        SCOPED_TRACE(code);
        const spgcounts before = spg_count;
        key(code);
        EXPECT_GT(spg_count.columns[1] - before.columns[1], 0);
        EXPECT_LE(spg_count.columns[1] - before.columns[1], w);
        EXPECT_EQ(spg_count.columns[2], before.columns[2]);
    }
    // A full redraw of everything copies both kept images.
    const spgcounts before = spg_count;
    g_count_reset();
    showall();
    EXPECT_EQ(spg_count.transforms, before.transforms);
    EXPECT_EQ(g_count.greys, 2L * w * (win[1].y2 - win[1].y1 - ln_sp - 5));
}

TEST(SpectrogramRedraw, ChangedSamplesRecomputeTheirColumnsOnly) {
    two_windows(100000, 0, noise);
    key(K_F7);
    const spgcounts before = spg_count;
    // One sample changed in the middle: the columns whose analysis frames
    // reach it, no others.
    sig[1].data[50000] = 12345;
    showdata();
    const long cols = spg_count.columns[1] - before.columns[1];
    EXPECT_GE(cols, 1);
    EXPECT_LE(cols, 2);  // 40 frames of analysis, about 158 frames per column
}

// ---------------------------------------------------------------------------
// Scroll mode

// The grey rows of the scroll display.
std::vector<uint8_t> sm_rows() {
    std::vector<uint8_t> v;
    for (int y = d_ytop; y < d_ytop + d_yrng; y++) v.insert(v.end(), gr_fb[y], gr_fb[y] + FB_W);
    return v;
}

TEST(SpectrogramScroll, PageStepShiftsTheImageAndComputesOnlyTheNewColumns) {
    two_windows(100000, 0, noise);
    key(K_F7);
    curspnt = 8000;
    scroff = 320;
    sm_enter(1);
    ASSERT_EQ(sm_settle(), 1);
    struct pcase {
        int key;
        long cols;
    } cases[] = {{K_PGDN, 320}, {K_PGDN, 320}, {K_PGUP, 320}, {'>', 0}};
    for (const pcase& c : cases) {
        SCOPED_TRACE(c.key);
        const spgcounts before = spg_count;
        g_count_reset();
        if (c.key == '>') {
            // Automatic scrolling: 8 frames a pass, one shift of one cell each.
            sm_command('>');
            sm_after();
            sm_settle();
            EXPECT_EQ(spg_count.columns[NWIN] - before.columns[NWIN], 8);
            scrollrate = 0;
            continue;
        }
        sm_command(c.key);
        sm_after();
        sm_settle();
        EXPECT_EQ(g_count.shifts, 1);
        EXPECT_EQ(spg_count.columns[NWIN] - before.columns[NWIN], c.cols);
    }
    // What the shifts left on the screen is what a full redraw of the same
    // page draws from the kept image, without computing anything.
    cursor_off();
    const std::vector<uint8_t> shifted = sm_rows();
    const spgcounts before = spg_count;
    showwindow_sm();
    cursor_off();
    EXPECT_EQ(spg_count.transforms, before.transforms);
    EXPECT_EQ(sm_rows(), shifted);
    window_edit();
}

// ---------------------------------------------------------------------------
// Readout

TEST(SpectrogramReadout, FrequencyUnderThePointerAfterTheReadout) {
    two_windows(20000, 0, noise);
    key(K_F7);
    const int bottom = win[1].y2 - 3, rows = win[1].y2 - win[1].y1 - ln_sp - 5;
    struct rcase {
        int x, y;
        const char* tail;  // "" : no frequency
    } cases[] = {
        {300, bottom, " 0.000 kHz"},
        {300, bottom - (rows - 1), " 5.000 kHz"},
        {10, bottom - (rows - 1) / 2, " 2.500 kHz"},
        {300, bottom + 1, ""},                 // below the band
        {300, win[1].y1 + 5, ""},               // on the title band
        {300, win[2].y1 + 40, ""},              // over another window
    };
    for (const rcase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The pointer goes there: over a spectrogram its move is an event of
        // the command loop, and the readout follows it; a cursor key after it
        // keeps the frequency.
        script_push(K_MOUSE_MOVE, c.x, c.y);
        wave_edit();
        key(K_RIGHT);
        const std::string s = lststs;
        EXPECT_LE(s.size(), 79u);
        if (*c.tail) {
            ASSERT_GE(s.size(), std::strlen(c.tail));
            EXPECT_EQ(s.substr(s.size() - std::strlen(c.tail)), c.tail) << s;
        } else {
            EXPECT_EQ(s.find("kHz"), std::string::npos) << s;
        }
    }
}

}  // namespace
