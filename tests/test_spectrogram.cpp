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

#include "display/spgview.h"
#include "platform/keycodes.h"
#include "platform/pngout.h"
#include "platform/workers.h"
#include "platform/script.h"
#include "audio/setup.h"
#include "display/tierband.h"
#include "signal/mark.h"
#include "signal/summary.h"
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

TEST(GreyRamp, BlockDrawsWhatColumnsDraw) {
    // The same levels drawn as a block and column by column give the same
    // pixels in every scheme, also where the block runs off the screen.
    struct scase {
        const char* what;
        int grfcrd, monoflg;
    } schemes[] = {{"default", -1, 0}, {"-m", -1, 1}, {"-g cga", 2, 0}};
    struct bcase {
        int x, y, w, h;
    } blocks[] = {{37, 101, 50, 40}, {-5, -3, 20, 30}, {FB_W - 13, FB_H - 9, 30, 20}};
    for (const scase& sc : schemes)
        for (const bcase& b : blocks) {
            SCOPED_TRACE(testing::Message() << sc.what << " block at " << b.x << "," << b.y);
            std::vector<uint8_t> lv(size_t(b.w) * b.h);
            for (size_t i = 0; i < lv.size(); ++i) lv[i] = uint8_t((i * 37 + i / 7) % 140);  // some above the top
            std::vector<std::vector<uint8_t>> shots;
            for (int way = 0; way < 2; ++way) {
                fresh_start();
                grfcrd = sc.grfcrd;
                monoflg = sc.monoflg;
                setcol();
                g_count_reset();
                if (way == 0) {
                    g_greyblock(b.x, b.y, b.w, b.h, lv.data(), b.w);
                } else {
                    std::vector<uint8_t> col(size_t(b.h));
                    for (int c = 0; c < b.w; ++c) {
                        for (int r = 0; r < b.h; ++r) col[size_t(r)] = lv[size_t(b.h - 1 - r) * b.w + c];
                        g_greys(b.x + c, b.y + b.h - 1, b.h, col.data());
                    }
                }
                shots.emplace_back(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
                shots.back().push_back(uint8_t(g_count.greys & 0xFF));
            }
            EXPECT_TRUE(shots[0] == shots[1]);
        }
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

TEST(SpectrogramAnalysis, ALowTopFrequencyKeepsTheTransformBoundedAndFillsEveryRow) {
    // A top frequency of a few hertz once asked for transforms of millions
    // of points per frame, so that one redraw took minutes.  The rows' bins
    // stop at SPG_ROWS_FFT points; a long window still gets its own length.
    struct pcase {
        int rate, narrow, rows;
        double frac;
        int nfft;
    } cases[] = {
        {10000, 0, 400, 0.0002, SPG_ROWS_FFT}, {10000, 1, 400, 0.001, SPG_ROWS_FFT},
        {44100, 1, 424, 0.02, SPG_ROWS_FFT},   {10000, 0, 201, 0.05, 8192},
        {2000000, 1, 201, 0.0001, 32768},
    };
    for (const pcase& c : cases) {
        const spgpar p = spg_param(c.rate, c.narrow, c.rows, 1, 1, c.frac);
        EXPECT_EQ(p.nfft, c.nfft) << c.rate << " " << c.rows << " " << c.frac;
    }
    // Fewer bins in the band than rows: every row shows a bin of the band
    // (the next one up), none is left at the floor, and the rows rise with
    // a rising spectrum.
    const int rows = 400;
    const double frac = 0.0002;
    const spgpar p = spg_param(10000, 0, rows, 1, 1, frac);
    std::vector<float> pw(size_t(p.nfft) / 2 + 1);
    for (size_t k = 0; k < pw.size(); ++k) pw[k] = float(k + 1);
    std::vector<float> out(rows);
    spg_rows(pw.data(), p.nfft, rows, out.data(), frac);
    const double bins = p.nfft / 2 * frac;  // about 1.6 bins in the band
    for (int r = 0; r < rows; ++r) {
        ASSERT_GT(out[size_t(r)], SPG_MIN) << "row " << r;
        if (r > 0) {
            EXPECT_GE(out[size_t(r)], out[size_t(r) - 1]) << "row " << r;
        }
        EXPECT_LE(out[size_t(r)], 10 * std::log10(bins + 2.0) + 1e-3) << "row " << r;
    }
}

TEST(SpectrogramAnalysis, MeanFromAutocorrelationsIsTheMeanOfTheTransforms) {
    // The mean of a run of frames from their summed autocorrelations (the
    // short window in a long transform), and from spg_mean's own transforms,
    // against the mean of the frames' single transforms, for each code the processor can run, with emphasis
    // or the zero level, each window, a second channel, frames off both
    // ends of the signal, and a count that is not a multiple of four.
    std::vector<int16_t> x(2 * 8000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(300 + 4000 * std::sin(2 * PI * 120 * i / 20000.0) +
                       2500 * std::sin(2 * PI * 710 * i / 20000.0 + 1) + (noise(long(i), 0) / 8));
    struct mcase {
        long c, count;
        int emph, wtype, rows, stride, zero;
    } cases[] = {
        {1000, 37, 1, 1, 201, 1, 300}, {1000, 37, 0, 1, 201, 1, 300}, {2000, 5, 0, 2, 424, 1, -77},
        {3000, 2, 1, 0, 201, 2, 0},    {-30, 9, 1, 1, 201, 1, 300},   {7900, 6, 0, 2, 201, 1, 300},
        {4000, 150, 1, 2, 424, 2, 12},
    };
    // A very low top frequency makes the longest transform the rows ask
    // for (16384 points): the mean then comes from the transforms, not from
    // a cosine table of 40 x 4100 doubles.
    EXPECT_FALSE(spg_lag_form(spg_param(10000, 0, 201, 1, 1, 0.01)));
    // Codes 2, 1, 0 of the autocorrelations, and -1: spg_mean's own
    // transforms of each frame.
    for (int simd : {2, 1, 0, -1})
        for (const mcase& c : cases) {
            SCOPED_TRACE("code " + std::to_string(simd) + ", frame " + std::to_string(c.c) + " count " +
                         std::to_string(c.count));
            const long nframes = long(x.size()) / c.stride;
            const spgpar p = spg_param(10000, 0, c.rows, c.emph, c.wtype);
            ASSERT_TRUE(spg_lag_form(p));
            const long hop = spg_hop(p);
            const size_t nb = size_t(p.nfft / 2 + 1);
            std::vector<float> win(size_t(p.nwin)), work(size_t(p.nfft)), pw(nb), got(nb);
            std::vector<double> acc(nb), want(nb, 0.0);
            spg_wintab(win.data(), p.nwin, p.wtype);
            for (long m = 0; m < c.count; ++m) {
                ASSERT_EQ(spg_frame(x.data(), nframes, c.stride, c.zero, c.c + m * hop, p, win.data(), work.data(),
                                    pw.data()), 0);
                for (size_t k = 0; k < nb; ++k) want[k] += pw[k] / double(c.count);
            }
            spg_lag_simd = std::max(simd, 0);
            spg_lag_off = simd < 0;
            ASSERT_EQ(spg_mean(x.data(), nframes, c.stride, c.zero, c.c, c.count, hop, p, win.data(), work.data(),
                               acc.data(), got.data()), 0);
            spg_lag_simd = 2;
            spg_lag_off = false;
            const double top = *std::max_element(want.begin(), want.end());
            for (size_t k = 0; k < nb; ++k) {
                if (want[k] < top * 1e-8) continue;  // 80 dB under the loudest bin
                ASSERT_NEAR(10 * std::log10(double(got[k])), 10 * std::log10(want[k]), 0.01) << "bin " << k;
            }
        }
}

TEST(SpectrogramAnalysis, PackedFramesAreTheSameAsFramesReadOneByOne) {
    // A channel read in packed steps (one channel, the frame inside the
    // signal) against the same samples as the first of two channels, read
    // one by one: the power of one frame and the mean of many, by the
    // transforms and by the summed autocorrelations, agree to the bit for
    // lengths that leave every tail, with and without emphasis.
    const long n = 6000;
    std::vector<int16_t> one(static_cast<size_t>(n)), two(static_cast<size_t>(2 * n));
    for (long i = 0; i < n; ++i) {
        one[size_t(i)] = int16_t(noise(i, 0) + int(std::lround(9000 * std::sin(0.3 * double(i)))));
        two[size_t(2 * i)] = one[size_t(i)];
        two[size_t(2 * i + 1)] = int16_t(-7 * i);
    }
    for (int nwin : {40, 41, 43, 44, 47, 300}) {
        for (int emph : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "nwin " << nwin << " emph " << emph);
            spgpar p = spg_param(10000, 0, 200, emph, 1);
            p.nwin = nwin;
            while (p.nfft < nwin) p.nfft *= 2;
            std::vector<float> win(static_cast<size_t>(nwin)), work(static_cast<size_t>(p.nfft));
            std::vector<float> a(static_cast<size_t>(p.nfft / 2 + 1)), b(a.size());
            std::vector<double> acc(a.size());
            spg_wintab(win.data(), nwin, 1);
            auto same = [&] { return std::memcmp(a.data(), b.data(), a.size() * 4) == 0; };
            ASSERT_EQ(spg_frame(one.data(), n, 1, 0, 2000, p, win.data(), work.data(), a.data()), 0);
            ASSERT_EQ(spg_frame(two.data(), n, 2, 0, 2000, p, win.data(), work.data(), b.data()), 0);
            EXPECT_TRUE(same()) << "one frame";
            for (bool off : {false, true}) {
                spg_lag_off = off;
                ASSERT_EQ(spg_mean(one.data(), n, 1, 0, 1000, 30, nwin / 2, p, win.data(), work.data(), acc.data(),
                                   a.data()), 0);
                ASSERT_EQ(spg_mean(two.data(), n, 2, 0, 1000, 30, nwin / 2, p, win.data(), work.data(), acc.data(),
                                   b.data()), 0);
                EXPECT_TRUE(same()) << (off ? "mean by transforms" : "mean by autocorrelations");
            }
            spg_lag_off = false;
        }
    }
}

TEST(SpectrogramAnalysis, LevelsInDecibelsAgreeWithLog10) {
    // Powers from the floor to beyond any 16-bit frame's, in steps that
    // meet every mantissa region; below the floor the level is SPG_MIN.
    std::vector<float> p;
    for (double x = 1e-10; x < 1e15; x *= 1.0137) p.push_back(float(x));
    for (float x : {0.0f, 1e-11f, 9.9999e-11f, 1.0f, 2.0f, 1.41421356f, 1.41421366f, 3e14f}) p.push_back(x);
    // Every lane count the loop can take (and a tail of every length) gives
    // the same bits as the plain loop.
    for (float x : {1e-38f, 1e30f, 5e-11f, 1e-10f, 7.0f}) p.push_back(x);
    std::vector<float> out(p.size()), plain(p.size());
    spg_db(p.data(), int(p.size()), out.data());
    spg_lag_simd = 0;
    spg_db(p.data(), int(p.size()), plain.data());
    spg_lag_simd = 2;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] < 1e-10f) {
            EXPECT_EQ(out[i], SPG_MIN) << p[i];
        } else {
            ASSERT_NEAR(out[i], 10 * std::log10(double(p[i])), 1e-4) << p[i];
        }
    }
    EXPECT_EQ(std::memcmp(out.data(), plain.data(), out.size() * 4), 0);
    for (int n = 1; n <= 17; ++n) {
        std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        spg_db(p.data() + 100, n, a.data());
        spg_lag_simd = 0;
        spg_db(p.data() + 100, n, b.data());
        spg_lag_simd = 2;
        EXPECT_EQ(std::memcmp(a.data(), b.data(), size_t(n) * 4), 0) << n;
    }
}

TEST(SpectrogramAnalysis, GreyLevelsRoundTheirPlaceInTheRange) {
    // Levels across the range and around every step of the ramp, for
    // reference levels and ranges met in use, and the ends: SPG_MIN, below
    // the range, far above the top.  Away from a step's edge the grey is the
    // exact rounding; within a rounding of an edge either neighbour is right.
    for (float top : {93.7f, 41.25f, -20.0f})
        for (double range : {70.0, 45.0, 100.0}) {
            SCOPED_TRACE(testing::Message() << "top " << top << " range " << range);
            std::vector<float> l;
            for (int g = 0; g < GREYS; ++g) {
                const float edge = float(top - range + (g - 0.5) * range / (GREYS - 1));
                for (float d : {-0.2f, -1e-5f, 0.0f, 1e-5f, 0.2f}) l.push_back(edge + d);
            }
            for (float e : {SPG_MIN, float(top - range - 5), top, top + 30}) l.push_back(e);
            std::vector<uint8_t> g(l.size());
            spg_greys(l.data(), int(l.size()), top, range, GREYS, g.data());
            for (size_t i = 0; i < l.size(); ++i) {
                const double v = (double(l[i]) - (double(top) - range)) / range * (GREYS - 1);
                const int want = l[i] <= SPG_MIN ? 0 : int(std::clamp(std::floor(v + 0.5), 0.0, GREYS - 1.0));
                if (std::fabs(v - std::floor(v) - 0.5) < 1e-3) {
                    EXPECT_LE(std::abs(int(g[i]) - want), 1) << l[i];
                } else {
                    EXPECT_EQ(int(g[i]), want) << l[i];
                }
            }
        }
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
                for (int x = win[1].x1 + 3 + SPG_TICKW; x <= win[1].x2 - 4; ++x) wrong += gr_fb[y][x] != floor;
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

// Every pixel of w1's band against the grey of its kept level under the
// kept reference, the range and the greys of the settings; the number of
// pixels that differ.
long band_mismatches() {
    g_cursor_del();
    const int x0 = win[1].x1 + 3, ybot = win[1].y2 - 3;
    long bad = 0;
    for (int j = SPG_TICKW; j < band_w(); ++j)  // right of the frequency ticks
        for (int r = 0; r < band_h(); ++r) {
            const int g = spg_grey(spg_level(1, j, r), spg_top(1), spgrange, GREYS);
            bad += gr_fb[ybot - r][x0 + j] != GREY0 + (spgdark ? GREYS - 1 - g : g);
        }
    g_cursor_move(mappix(curspnt), curs_y);
    return bad;
}

TEST(SpectrogramPicture, ScreenShowsTheGreyOfEveryKeptLevel) {
    // The kept grey image follows the levels through what changes them: a
    // first draw, a pan (new columns, a new reference), a louder sample
    // (two columns and the reference), a quieter one (two columns only), an
    // unchanged redraw, a zoom in to blended columns and the other band.
    two_windows(60000, 0, [](long i, int) {
        return int(std::lround(7000 * std::sin(2 * PI * (300 + i / 40.0) * i / 10000.0))) + noise(i, 0) / 6;
    });
    lsw = 1;
    key(K_F7);
    struct acase {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"first draw", [] {}},
        {"pan", [] { key(K_PGDN); }},
        {"a loud sample", [] { sig[1].data[30000] = 32000; sum_touch(1); showdata(); }},
        {"a quiet sample", [] { sig[1].data[30500] = 3; sum_touch(1); showdata(); }},
        {"unchanged redraw", [] { showall(); }},
        {"zoomed in", [] { win[1].vstart = 30000; win[1].vend = 30200; showall(); }},
        {"narrowband", [] { key(K_F8); }},
    };
    for (const acase& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        ASSERT_GT(spg_top(1), SPG_MIN);
        EXPECT_EQ(band_mismatches(), 0);
    }
}

TEST(SpectrogramPicture, SettingsRedrawTheKeptImage) {
    // Tones at 1 kHz and 3.2 kHz: under each setting of SET Spectrogram the
    // screen shows the levels under the range and greys asked for, the
    // loudest row of a column is the tone's row on the scale up to the top
    // frequency, and the ticks stand at whole kHz of that scale.
    auto tones = [](long i, int) {
        return int(std::lround(8000 * std::sin(2 * PI * 1000 * i / 10000.0) +
                               9000 * std::sin(2 * PI * 3200 * i / 10000.0)));
    };
    struct scase {
        int top, range, dark;
        double loud;  // Hz of the loudest row (the emphasis lifts 3.2 kHz)
        int ticks;    // the highest tick, kHz
    } cases[] = {{0, 70, 0, 3200, 5}, {0, 40, 1, 3200, 5}, {2500, 70, 0, 1000, 2}, {4000, 100, 1, 3200, 4}};
    for (const scase& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " range " << c.range << " dark " << c.dark);
        one_window(20000, tones, 0);
        spgtop = c.top;
        spgrange = c.range;
        spgdark = c.dark;
        showall();
        EXPECT_EQ(band_mismatches(), 0);
        const double top = c.top ? c.top : 5000;
        const int j = band_w() / 2;
        int best = 0;
        for (int r = 1; r < band_h(); ++r)
            if (spg_level(1, j, r) > spg_level(1, j, best)) best = r;
        EXPECT_LE(std::fabs(best - c.loud / top * (band_h() - 1)), 1.0);
        // Ticks: the line of each whole kHz at the left edge, nothing above.
        g_cursor_del();
        const int x0 = win[1].x1 + 3, ybot = win[1].y2 - 3;
        for (int k = 1; k <= c.ticks; ++k) {
            const int y = ybot - int(std::lround(k * 1000.0 / top * (band_h() - 1)));
            for (int x = x0; x <= x0 + 3; ++x) EXPECT_EQ(gr_fb[y][x], blfgc) << k << " kHz at " << x;
        }
        const int above = ybot - int(std::lround((c.ticks + 1) * 1000.0 / top * (band_h() - 1)));
        if (above > ybot - band_h()) {
            EXPECT_GE(gr_fb[above][x0], GREY0);
        }
        // The readout's frequency follows the scale.
        script_push(K_MOUSE_MOVE, 300, ybot - (band_h() - 1));
        key(K_RIGHT);
        const std::string st = lststs;
        char want[32];
        std::snprintf(want, sizeof want, " %.3f kHz", top / 1000);
        EXPECT_EQ(st.substr(st.size() - std::strlen(want)), want) << st;
    }
    spgtop = 0;
    spgrange = 70;
    spgdark = 0;
}

TEST(SpectrogramPicture, LongViewColumnsAverageTheirFrames) {
    // A tone that is on in 4 ms bursts every 16 ms: one analysis frame per
    // column would catch a burst in some columns and silence in others
    // (stripes); the mean of all frames in each column gives every column
    // nearly the same level at the tone's row.  A pan by one frame keeps
    // the columns (their frames lie on the signal's grid), a zoom does not.
    one_window(400000, [](long i, int) {
        return (i % 160) < 40 ? int(std::lround(9000 * std::sin(2 * PI * 2000 * i / 10000.0))) : 0;
    }, 0);
    const int r = int(std::lround(row_of(2000)));
    float lo = 1e9f, hi = -1e9f;
    for (int j = 2; j < band_w() - 2; ++j) {
        lo = std::min(lo, spg_level(1, j, r));
        hi = std::max(hi, spg_level(1, j, r));
    }
    EXPECT_LT(hi - lo, 1.0f);
    const spgpar p = spg_param(10000, 0, band_h(), spg_emph(), spg_wtype());
    const long per = 400000 / band_w() / (p.nwin / 2);  // frames averaged per column
    struct pcase {
        const char* what;
        int32_t d0, d1;  // the view's ends move by these
        long most;       // columns computed at most
        long transforms_least;
    } cases[] = {{"a pan by one frame", 1, 1, 40, 0}, {"a zoom", 1000, -1000, band_w(), band_w() * (per - 1)}};
    for (const pcase& c : cases) {
        SCOPED_TRACE(c.what);
        const spgcounts before = spg_count;
        win[1].vstart += c.d0;
        win[1].vend += c.d1;
        showall();
        EXPECT_LE(spg_count.columns[1] - before.columns[1], c.most);
        EXPECT_GE(spg_count.transforms - before.transforms, c.transforms_least);
    }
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
    // settings in force: a view long enough that each column is the mean of
    // the frames on the grid of hops inside it, the same under a lower top
    // frequency, and a shorter view of one frame per column.
    std::vector<int16_t> x(200000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int16_t(6000 * std::sin(2 * PI * (200 + 2000.0 * i / x.size()) * i / 10000.0) + noise(long(i), 0) / 4);
    struct vcase {
        const char* what;
        int narrow;
        long vstart, vend;
        int top;  // spgtop
    } cases[] = {
        {"wideband, long view", 0, 12345, 190000, 0},     {"narrowband, long view", 1, 12345, 190000, 0},
        {"wideband, top 3000 Hz", 0, 12345, 190000, 3000}, {"narrowband, top 1234 Hz", 1, 1000, 199000, 1234},
        {"wideband, short view", 0, 50001, 55001, 0},     {"narrowband, short view", 1, 50001, 110001, 0},
    };
    bool lags = false, transforms = false;  // both ways of a mean were compared
    for (const vcase& c : cases) {
        SCOPED_TRACE(c.what);
        one_window(long(x.size()), [&x](long i, int) { return int(x[size_t(i)]); }, c.narrow);
        spgtop = c.top;
        win[1].vstart = int32_t(c.vstart);
        win[1].vend = int32_t(c.vend);
        showall();
        const double frac = c.top ? c.top / 5000.0 : 1.0;
        const spgpar p = spg_param(10000, c.narrow, band_h(), spg_emph(), spg_wtype(), frac);
        const long hop = p.nwin / 2, span = c.vend - c.vstart, w = band_w();
        const bool mean = span >= w * hop;
        if (mean) (spg_lag_form(p) ? lags : transforms) = true;
        std::string jobs;
        const int cols[] = {0, 1, 100, 316, 317, 500, band_w() - 1};
        char fr[32];
        std::snprintf(fr, sizeof fr, "%.17g", frac);
        for (int j : cols) {
            long first = centre(j), count = 1;
            if (mean) {
                // Centres on multiples of the hop within frames a0 .. a1 - 1.
                const long a0 = c.vstart + j * span / w, a1 = c.vstart + (j + 1) * span / w;
                first = (a0 + hop - 1) / hop * hop;
                count = 0;
                for (long f = first; f < a1; f += hop) ++count;
            }
            jobs += std::to_string(first) + " " + std::to_string(p.nwin) + " " + std::to_string(p.nfft) + " " +
                    std::to_string(p.emph) + " " + std::to_string(p.wtype) + " " + std::to_string(band_h()) +
                    " 0 " + std::to_string(hop) + " " + std::to_string(count) + " " + fr + "\n";
        }
        const auto ref = numpy_columns(x, jobs);
        ASSERT_EQ(ref.size(), std::size(cols));
        for (size_t i = 0; i < std::size(cols); ++i) {
            std::vector<float> got(static_cast<size_t>(band_h()));
            for (int r = 0; r < band_h(); ++r) got[size_t(r)] = spg_level(1, cols[i], r);
            expect_close(got, ref[i], "column " + std::to_string(cols[i]));
        }
    }
    EXPECT_TRUE(lags);
    EXPECT_TRUE(transforms);
    spgtop = 0;
}

// ---------------------------------------------------------------------------
// Keys

// The band of window i on the screen holds grey pixels only (ramp entries).
bool band_is_grey(int i) {
    const winrec& w = win[i];
    for (int y = w.y1 + ln_sp + 3; y <= w.y2 - 3; ++y)
        for (int x = w.x1 + 3 + SPG_TICKW; x <= w.x2 - 4; ++x)  // right of the frequency ticks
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
    // One sample changed in the middle, reported as every worker that
    // writes samples reports it: the columns whose analysis frames reach
    // it, no others.
    sig[1].data[50000] = 12345;
    sum_touch(1);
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

// Scroll mode entered on the spectrogram of w1, 100000 frames of f, the
// cursor at frame 8000 in column 320.
void scroll_on(const std::function<int(long, int)>& f) {
    two_windows(100000, 0, f);
    key(K_F7);
    curspnt = 8000;
    scroff = 320;
    sm_enter(1);
}

TEST(SpectrogramScroll, PageStepShiftsTheImageAndComputesOnlyTheNewColumns) {
    scroll_on(noise);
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
// Workers

// What one drawing of w1 left: every kept level's bits, the reference
// level and the screen.
struct drawn {
    std::vector<float> lev;
    float top;
    std::vector<uint8_t> screen;
};

drawn take_drawn() {
    drawn d;
    for (int j = 0; j < band_w(); ++j)
        for (int r = 0; r < band_h(); ++r) d.lev.push_back(spg_level(1, j, r));
    d.top = spg_top(1);
    d.screen.assign(&gr_fb[0][0], &gr_fb[0][0] + sizeof gr_fb);
    return d;
}

// Byte for byte, so that a NaN or a sign of zero counts too.
bool same_bytes(const drawn& a, const drawn& b) {
    return a.lev.size() == b.lev.size() && std::memcmp(a.lev.data(), b.lev.data(), a.lev.size() * 4) == 0 &&
           std::memcmp(&a.top, &b.top, 4) == 0 && a.screen == b.screen;
}

// A chirp over noise with silent stretches, so that columns differ from
// their neighbours and some rows are at the floor.
int busy(long i, int) {
    const double t = double(i) / 10000.0;
    const int tone = int(std::lround(7000 * std::sin(2 * PI * (300 + 150 * t) * t)));
    return (i / 3000) % 7 == 3 ? 0 : tone + noise(i, 0) / 8;
}

// Window 1 drawn by the given number of workers.
drawn draw_with(int workers, long n, int32_t vs, int32_t ve, int narrow, bool lag_off, int dark) {
    workers_set(workers);
    spg_lag_off = lag_off;
    spgdark = dark;
    one_window(n, busy, narrow);
    win[1].vstart = vs;
    win[1].vend = ve;
    showall();
    drawn d = take_drawn();
    spg_lag_off = false;
    spgdark = 0;
    workers_set(0);
    return d;
}

TEST(SpectrogramWorkers, ImageIsTheSameWhateverTheNumberOfWorkers) {
    // Each view computed anew by one, two and eight workers: the levels,
    // the reference level and the screen agree to the bit.  The views take
    // every kind of column: the mean of many frames (by the summed
    // autocorrelations and by the transforms), one frame per column, two
    // frames blended, and a last column with fewer frames than the others.
    struct wcase {
        const char* what;
        long n;
        int32_t vs, ve;
        int narrow;
        bool lag_off;
        int dark;
    } cases[] = {
        {"wideband means, partial last column", 400000, 17, 399990, 0, false, 0},
        {"wideband means by transforms", 400000, 17, 399990, 0, true, 0},
        {"wideband, dark on light", 400000, 0, 400000, 0, false, 1},
        {"narrowband means, partial last column", 400000, 5, 399001, 1, false, 0},
        {"narrowband, dark on light", 400000, 5, 399001, 1, false, 1},
        {"one frame per column", 40000, 100, 4100, 0, false, 0},
        {"zoomed in: frames blended", 40000, 1000, 1300, 1, false, 0},
    };
    for (const wcase& c : cases) {
        SCOPED_TRACE(c.what);
        const drawn one = draw_with(1, c.n, c.vs, c.ve, c.narrow, c.lag_off, c.dark);
        ASSERT_EQ(one.lev.size(), size_t(band_w()) * band_h());
        const long lit = std::count_if(one.lev.begin(), one.lev.end(), [](float l) { return l > SPG_MIN; });
        EXPECT_GT(lit, long(one.lev.size() / 2)) << "a picture with something in it";
        for (int k : {2, 8}) {
            SCOPED_TRACE(k);
            const long helped = workers_helped();
            const drawn more = draw_with(k, c.n, c.vs, c.ve, c.narrow, c.lag_off, c.dark);
            EXPECT_GE(workers_started(), k - 1);
            EXPECT_GT(workers_helped(), helped) << "the threads computed columns";
            EXPECT_TRUE(same_bytes(one, more));
        }
    }
}

TEST(SpectrogramWorkers, ScrollPageIsTheSameWhateverTheNumberOfWorkers) {
    std::vector<uint8_t> rows[2];
    for (int k : {1, 8}) {
        const long helped = workers_helped();
        workers_set(k);
        scroll_on(busy);
        ASSERT_EQ(sm_settle(), 1);
        sm_command(K_PGDN);
        sm_after();
        sm_settle();
        cursor_off();
        rows[k > 1] = sm_rows();
        window_edit();
        workers_set(0);
        if (k > 1) {
            EXPECT_GT(workers_helped(), helped) << "the threads computed columns";
        }
    }
    EXPECT_GT(std::count_if(rows[0].begin(), rows[0].end(), [](uint8_t g) { return g > GREY0; }), 1000);
    EXPECT_EQ(rows[0], rows[1]);
}

TEST(SpectrogramWorkers, ThreadsRefusedByTheSystemLeaveFewerWorkersAndTheSamePicture) {
    // The threads already started end; then the system gives two threads,
    // then none: the drawing goes on with the caller and the threads it
    // has, and draws what one worker draws.
    const drawn one = draw_with(1, 400000, 17, 399990, 0, false, 0);
    struct fcase {
        int allowed, started;
    } cases[] = {{2, 2}, {0, 0}};
    for (const fcase& c : cases) {
        SCOPED_TRACE(c.allowed);
        workers_stop();
        ASSERT_EQ(workers_started(), 0);
        workers_fail_after = c.allowed;
        const drawn more = draw_with(8, 400000, 17, 399990, 0, false, 0);
        EXPECT_EQ(workers_started(), c.started);
        EXPECT_TRUE(same_bytes(one, more));
        workers_fail_after = -1;
    }
    workers_stop();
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

namespace {

// ---------------------------------------------------------------------------
// Tracks

// A vowel at 10 kHz: pulses at f0 Hz through resonators at 700, 1220 and
// 2600 Hz (bandwidths 80, 90, 120 Hz), for n frames; silent where quiet(i).
std::vector<int16_t> vowel(long n, double f0, const std::function<bool(long)>& quiet = nullptr) {
    const double fs = 10000, fr[3] = {700, 1220, 2600}, bw[3] = {80, 90, 120};
    std::vector<double> x(size_t(n), 0.0);
    for (double t = 0; t < n; t += fs / f0) x[size_t(t)] = 1.0;
    for (int k = 0; k < 3; ++k) {
        const double r = std::exp(-PI * bw[k] / fs), c = 2 * r * std::cos(2 * PI * fr[k] / fs);
        double y1 = 0, y2 = 0;
        for (long i = 0; i < n; ++i) {
            const double y = x[size_t(i)] + c * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            x[size_t(i)] = y;
        }
    }
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) s[size_t(i)] = quiet && quiet(i) ? 0 : int16_t(std::lround(x[size_t(i)] / peak * 20000));
    return s;
}

TEST(SpectrogramTracks, FormantsAndPitchOfAVowel) {
    // F1-F3 within 8 % and F0 within 2 % in the voiced columns; the silent
    // middle has no F0 and no formant points.
    const long n = 20000;
    const auto x = vowel(n, 150, [](long i) { return i >= 9000 && i < 11000; });
    one_window(n, [&x](long i, int) { return int(x[size_t(i)]); }, 0);
    key(K_F9);
    key(K_F10);
    ASSERT_EQ(spg_fmt[1], 1);
    ASSERT_EQ(spg_pitch[1], 1);
    const double truth[3] = {700, 1220, 2600};
    int voiced = 0, silent = 0;
    for (int j = 20; j < band_w() - 20; ++j) {
        const long c = centre(j);
        if (c > 8500 && c < 11500) {
            if (c > 9300 && c < 10700) {
                EXPECT_EQ(spg_f0(1, j), 0.0f) << j;
                EXPECT_EQ(spg_formant(1, j, 0), 0.0f) << j;
                ++silent;
            }
            continue;
        }
        EXPECT_NEAR(spg_f0(1, j), 150.0, 3.0) << j;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(spg_formant(1, j, k), truth[k], 0.08 * truth[k]) << j << " F" << k + 1;
        ++voiced;
    }
    EXPECT_GT(voiced, 400);
    EXPECT_GT(silent, 30);
    // On the screen: formant points at F2's row and the pitch line at
    // 150 Hz on the scale from 75 to 600 Hz, in the middle of the view.
    g_cursor_del();
    const int x1 = win[1].x1 + 3 + 100, ybot = win[1].y2 - 3;
    bool f2 = false, line = false;
    for (int d = -2; d <= 2; ++d) {
        f2 = f2 || gr_fb[ybot - int(std::lround(row_of(1220))) + d][x1] == 12;
        line = line || gr_fb[ybot - int(std::lround((150 - 75) / 525.0 * (band_h() - 1))) + d][x1] == 10;
    }
    EXPECT_TRUE(f2);
    EXPECT_TRUE(line);
}

// The vowel x in w1 as a spectrogram in the colour scheme of -g (grfcrd)
// and -m (monoflg), with the track of key track (F9, F10) drawn over it and
// no cursor line.
void track_in_scheme(const std::vector<int16_t>& x, int gcard, int mono, int track) {
    one_window(long(x.size()), [&x](long i, int) { return int(x[size_t(i)]); }, 0);
    grfcrd = gcard;
    monoflg = mono;
    setcol();
    showall();
    key(track);
    g_cursor_del();
}

// The pitch scale's figures are in the contour's colour on a background
// they stand out against, in every colour scheme: the top figure "600 Hz"
// at the band's right edge holds exactly two colours, far apart in
// brightness, the figures' one being the contour's.
TEST(SpectrogramTracks, PitchScaleStandsOutInEveryScheme) {
    struct scase {
        const char* what;
        int grfcrd, monoflg;
        int ink;  // the contour's palette entry: light green, or the scheme's foreground
    } cases[] = {{"default", -1, 0, 10}, {"-m", -1, 1, 0}, {"-g cga", 2, 0, 1}, {"-g hgc", 1, 0, 1}};
    const auto x = vowel(20000, 150);
    for (const scase& c : cases) {
        SCOPED_TRACE(c.what);
        track_in_scheme(x, c.grfcrd, c.monoflg, K_F10);
        ASSERT_EQ(spg_pitch[1], 1);
        const int x1 = win[1].x1 + 3 + band_w() - 1, ybot = win[1].y2 - 3;
        // The contour's colour: its pixel at 150 Hz in the middle of the view.
        const int y150 = ybot - int(std::lround((150 - 75) / 525.0 * (band_h() - 1)));
        int line = -1;
        for (int d = -2; d <= 2; ++d)
            if (gr_fb[y150 + d][win[1].x1 + 103] == c.ink) line = c.ink;
        ASSERT_EQ(line, c.ink) << "no contour at 150 Hz";
        // "600 Hz": six cells ending four columns left of the edge, in the
        // band's top rows.
        const int top = ybot - band_h() + 1, left = x1 - 4 - 6 * 8;
        std::vector<uint32_t> seen;
        long ink = 0;
        for (int y = top; y < top + 14; ++y)
            for (int xx = left; xx < x1 - 4; ++xx) {
                const uint32_t rgb = g_rgb(gr_fb[y][xx]);
                if (std::find(seen.begin(), seen.end(), rgb) == seen.end()) seen.push_back(rgb);
                ink += rgb == g_rgb(line);
            }
        ASSERT_EQ(seen.size(), 2u) << "the figures and their background only";
        EXPECT_GT(ink, 40) << "the figures are drawn in the contour's colour";
        auto luma = [](uint32_t v) { return (299 * int(v >> 16 & 255) + 587 * int(v >> 8 & 255) + 114 * int(v & 255)) / 1000; };
        EXPECT_GE(std::abs(luma(seen[0]) - luma(seen[1])), 100)
            << std::hex << seen[0] << " on " << seen[1];
    }
}

// The tracks stand out in every colour scheme: in the middle of a voiced
// stretch each column shows its formant points and the pitch contour in
// the scheme's track ink, which is light red and light green where the
// scheme has colours; on the two-colour and monochrome schemes, whose
// picture is a dither of two inks, the scheme's foreground with an edge of
// the background just above and below, which no dither gives along a
// whole row of columns.  Colours are compared as shown (g_rgb), so a
// colour the scheme shows as black on black fails.
TEST(SpectrogramTracks, TracksStandOutInEveryScheme) {
    struct scase {
        const char* what;
        int grfcrd, monoflg;
        uint32_t fmt, pitch;  // the inks as shown
        int edge;             // the edge's palette entry, -1 none
    } cases[] = {{"default", -1, 0, 0xFF5555, 0x55FF55, -1},
                 {"-m", -1, 1, 0x000000, 0x000000, 15},
                 {"-g cga", 2, 0, 0xFFFFFF, 0xFFFFFF, 0},
                 {"-g hgc", 1, 0, 0xFFFFFF, 0xFFFFFF, 0}};
    const auto x = vowel(20000, 150);
    for (const scase& c : cases) {
        SCOPED_TRACE(c.what);
        for (int track : {K_F9, K_F10}) {
            SCOPED_TRACE(track == K_F9 ? "formants" : "pitch");
            track_in_scheme(x, c.grfcrd, c.monoflg, track);
            const int ybot = win[1].y2 - 3, h = band_h();
            const uint32_t ink = track == K_F9 ? c.fmt : c.pitch;
            auto shown = [](int x, int y) { return g_rgb(gr_fb[y][x]); };
            if (c.edge >= 0) {
                ASSERT_NE(g_rgb(c.edge), ink) << "the edge differs from the ink";
            }
            int checked = 0;
            for (int j = 100; j < 160; ++j) {
                const int sx = win[1].x1 + 3 + j;
                // The rows of column j's figures: its formant points (two
                // rows, the lower at the formant), or its F0 on the pitch
                // scale (a flat contour: one row).
                std::vector<std::pair<int, int>> runs;
                if (track == K_F9) {
                    for (int k = 0; k < 3; ++k) {
                        const int y = ybot - int(std::lround(spg_formant(1, j, k) / 5000.0 * (h - 1)));
                        runs.emplace_back(y - 1, y);
                    }
                } else {
                    const float f0 = spg_f0(1, j), f1 = spg_f0(1, j + 1);
                    const int y = ybot - int(std::lround((f0 - 75) / 525.0 * (h - 1)));
                    if (y != ybot - int(std::lround((f1 - 75) / 525.0 * (h - 1)))) continue;  // a step
                    runs.emplace_back(y, y);
                }
                for (const auto& [y0, y1] : runs) {
                    for (int y = y0; y <= y1; ++y) EXPECT_EQ(shown(sx, y), ink) << "column " << j << " row " << y;
                    if (c.edge >= 0) {
                        EXPECT_EQ(shown(sx, y0 - 1), g_rgb(c.edge)) << "the edge above, column " << j;
                        EXPECT_EQ(shown(sx, y1 + 1), g_rgb(c.edge)) << "the edge below, column " << j;
                    }
                }
                ++checked;
            }
            EXPECT_GT(checked, 40);
        }
    }
}

TEST(SpectrogramTracks, OnlyChangedColumnsAreComputed) {
    const auto x = vowel(200000, 120);
    two_windows(200000, 0, [&x](long i, int) { return int(x[size_t(i)]); });
    lsw = 1;
    key(K_F7);
    key(K_F9);
    key(K_F10);
    const int w = band_w();
    struct tcase {
        const char* what;
        std::function<void()> act;
        long most;   // track columns computed at most (each track)
        bool draws;  // track points drawn
    } cases[] = {
        {"cursor steps", [] { key(K_RIGHT); key(K_LEFT); key('6'); }, 0, false},
        {"a mark", [] { key(K_INS); key('A'); }, 0, false},
        {"Ctrl-L", [] { key(K_CTRL_L); }, 0, true},
        {"a sample changed", [] { sig[1].data[100000] = 30000; sum_touch(1); showdata(); }, 6, true},
        {"zoom in", [] { key('+'); }, w, true},
        {"a pan", [] { key(K_PGDN); }, w, true},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        const spgcounts before = spg_count;
        c.act();
        EXPECT_LE(spg_count.fpoints - before.fpoints, c.most);
        EXPECT_LE(spg_count.ppoints - before.ppoints, c.most);
        if (c.most > 0) {
            EXPECT_GT(spg_count.fpoints - before.fpoints, 0);
        }
        EXPECT_EQ(spg_count.drawn > before.drawn, c.draws);
    }
}

TEST(SpectrogramTracks, KeysNeedASpectrogramAndWorkInScrollMode) {
    const auto x = vowel(100000, 120);
    two_windows(100000, 0, [&x](long i, int) { return int(x[size_t(i)]); });
    for (int k : {K_F9, K_F10}) {
        testing::internal::CaptureStderr();
        key(k);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\a");
    }
    EXPECT_EQ(spg_fmt[1] + spg_pitch[1], 0);
    key(K_F7);
    curspnt = 8000;
    scroff = 320;
    sm_enter(1);
    ASSERT_EQ(sm_settle(), 1);
    sm_command(K_F9);
    sm_command(K_F10);
    EXPECT_EQ(spg_fmt[1], 1);
    EXPECT_EQ(spg_pitch[1], 1);
    // A page step computes the tracks of the new columns only, and the
    // page's F0 is the vowel's.
    const spgcounts before = spg_count;
    sm_command(K_PGDN);
    sm_after();
    sm_settle();
    EXPECT_EQ(spg_count.fpoints - before.fpoints, 320);
    EXPECT_EQ(spg_count.ppoints - before.ppoints, 320);
    EXPECT_NEAR(spg_f0(NWIN, 400), 120.0, 2.5);
    window_edit();
}

}  // namespace

namespace {

TEST(SpectrogramPicture, StandsAboveTheTierBand) {
    // With the tier band shown the spectrogram's rows end above it: the
    // band's rows are not greys, the row above them is 0 Hz, and the image
    // is as many rows shorter as the band is high.
    one_window(20000, noise, 0);
    const int full = band_h();
    sig[1].tiers.tiers.push_back(tier_new("words", tier_kind::interval));
    band_on = 1;
    showall();
    const int tb = band_height(1);
    ASSERT_GT(tb, 0);
    g_cursor_del();
    const int x = win[1].x1 + 3 + 300, ybot = win[1].y2 - 3 - tb;
    EXPECT_GE(gr_fb[ybot][x], GREY0);
    for (int y = ybot + 1; y <= win[1].y2 - 3; ++y) EXPECT_LT(gr_fb[y][x], GREY0) << y;
    EXPECT_EQ(spg_level(1, 300, full - tb - 1) > SPG_MIN, true);
    EXPECT_EQ(spg_level(1, 300, full - tb), SPG_MIN);  // no such row
    script_push(512, x, ybot);
    key(K_RIGHT);
    const std::string st = lststs;
    EXPECT_EQ(st.substr(st.size() - 10), " 0.000 kHz") << st;
    band_on = 0;
}

}  // namespace
