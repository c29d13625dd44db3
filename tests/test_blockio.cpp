// The block reader and writer give exactly what the earlier small-block code
// gave: read_data against a copy of that reader (1024-byte blocks, one
// sample decoded at a time), the conversion kernel against the same
// per-sample decoding, and write_data and every byte writer against the
// 512-value writer, on random data of every type, byte order and channel
// count, at sizes that cross the block boundaries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/formats.h"
#include "files/loadfile.h"
#include "files/savefile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "testutil.h"

namespace {

using bytes = std::string;

// ------------------------------------------------------------------
// The earlier reader, kept here as the reference.

long ref_dtol(double x) {
    if (!std::isfinite(x)) return 0;
    if (x > 2147483647.0) return 2147483647L;
    if (x < -2147483648.0) return -2147483648L;
    return static_cast<long>(x);
}

void ref_reverse(unsigned char* p, int w) {
    for (int i = 0, j = w - 1; i < j; i++, j--) std::swap(p[i], p[j]);
}

long ref_decode(int t, const unsigned char* p, double scale) {
    float f;
    double d;
    switch (t) {
    case DT_U8: return p[0];
    case DT_ULAW: return ulaw2linear(p[0]);
    case DT_S8: return static_cast<signed char>(p[0]);
    case DT_S16: return static_cast<int16_t>(p[0] | p[1] << 8);
    case DT_S24: return static_cast<int16_t>(p[1] | p[2] << 8);
    case DT_S32: return static_cast<int16_t>(p[0] | p[1] << 8);
    case DT_F32: std::memcpy(&f, p, 4); return ref_dtol(f * scale);
    case DT_F64: std::memcpy(&d, p, 8); return ref_dtol(d * scale);
    }
    return 0;
}

// The values the earlier read_data stored for data bytes b (the file from
// the offset on), total values wanted.
std::vector<int16_t> ref_read(const bytes& b, int type, long total, int swap) {
    const int w = bps[type];
    const long block = type == DT_S24 ? 1023 : 1024;
    double scale = 1;
    if (type == DT_F32 || type == DT_F64) {
        double peak = 0;
        long seen = 0;
        for (long at = 0; seen < total && at < static_cast<long>(b.size()); at += 1024) {
            long got = std::min<long>(1024, static_cast<long>(b.size()) - at);
            for (long i = 0; i < got / w && seen < total; i++, seen++) {
                unsigned char s[8];
                std::memcpy(s, b.data() + at + i * w, static_cast<size_t>(w));
                if (swap) ref_reverse(s, w);
                double v;
                if (w == 8) {
                    std::memcpy(&v, s, 8);
                } else {
                    float f;
                    std::memcpy(&f, s, 4);
                    v = f;
                }
                if (std::isfinite(v) && std::fabs(v) > peak) peak = std::fabs(v);
            }
            if (got < 1024) break;
        }
        scale = peak > 0 ? 32767.0 / peak : 1.0;
    }
    std::vector<int16_t> out;
    for (long at = 0; static_cast<long>(out.size()) < total && at < static_cast<long>(b.size()); at += block) {
        long got = std::min<long>(block, static_cast<long>(b.size()) - at);
        for (long i = 0; i < got / w && static_cast<long>(out.size()) < total; i++) {
            unsigned char s[8];
            std::memcpy(s, b.data() + at + i * w, static_cast<size_t>(w));
            if (swap && w > 1) ref_reverse(s, w);
            out.push_back(static_cast<int16_t>(static_cast<uint16_t>(ref_decode(type, s, scale))));
        }
        if (got < block) break;
    }
    return out;
}

// The earlier resolution guess over values v: smin, smax, bits, zero.
std::vector<int> ref_scan(const std::vector<int16_t>& v) {
    int mn = v.empty() ? 0 : v[0], mx = mn;
    long long sum = 0;
    for (int16_t x : v) {
        mn = std::min<int>(mn, x);
        mx = std::max<int>(mx, x);
        sum += x;
    }
    long long mean = v.empty() ? 0 : sum / static_cast<long long>(v.size());
    int range = mx - mn, bits, zero;
    if (range > 4096 || (mean <= 1023 && mx > 2047)) {
        bits = 16;
        zero = 0;
    } else if (range > 256 || mean > 256) {
        bits = 12;
        zero = mean >= 1024 ? 2048 : 0;
    } else {
        bits = 8;
        zero = mean >= 64 ? 128 : 0;
    }
    return {mn, mx, bits, zero};
}

// Random sample bytes for type t: floats mostly ordinary values, with some
// zeros, infinities, NaNs and huge values among them; the integer types
// plain random bytes.
bytes random_samples(std::mt19937& rng, int t, long n, int swap) {
    bytes b;
    std::uniform_real_distribution<double> val(-3, 3);
    for (long i = 0; i < n; i++) {
        unsigned char s[8];
        int w = bps[t];
        if (t == DT_F32 || t == DT_F64) {
            double v = val(rng);
            switch (rng() % 40) {
            case 0: v = 0; break;
            case 1: v = INFINITY; break;
            case 2: v = -INFINITY; break;
            case 3: v = NAN; break;
            case 4: v = 1e-40; break;
            case 5: v = -0.0; break;
            case 6: v = -1e-45; break;  // the smallest float denormal
            case 7: v = 3.4e38; break;
            }
            if (t == DT_F32) {
                float f = static_cast<float>(v);
                std::memcpy(s, &f, 4);
            } else {
                std::memcpy(s, &v, 8);
            }
            if (swap) ref_reverse(s, w);
        } else {
            for (int k = 0; k < w; k++) s[k] = static_cast<unsigned char>(rng());
        }
        b.append(reinterpret_cast<char*>(s), static_cast<size_t>(w));
    }
    return b;
}

[[maybe_unused]] const bool logging = log_capture("blockio");

struct BlockIo : ::testing::Test {
    keep_cwd cwd;
    std::string dir;
    void SetUp() override {
        fresh_start();
        siginfmsg = 0;
        aw = 1;
        script_on_end([] { return int(K_ESC); });
        dir = temp_dir("blockio");
        chdir(dir.c_str());
    }
    void TearDown() override { script_on_end(nullptr); }
};

}  // namespace

// Every kernel has a plain loop, an SSE2 path and (where the processor has
// them) AVX2 and AVX-512 paths; simd_off forces each in turn (0 the widest,
// 1 plain, 2 SSE2, 3 AVX2).
constexpr int simd_levels[] = {0, 1, 2, 3};
struct simd_scope {
    explicit simd_scope(int level) { simd_off = level; }
    ~simd_scope() { simd_off = 0; }
};

TEST_F(BlockIo, ReadDataMatchesTheSmallBlockReader) {
  // Both ways of getting the bytes: the file mapped, and read() in blocks.
  for (int mapped : {1, 0})
  for (int level : simd_levels) {
    simd_scope force(level);
    map_off = !mapped;
    SCOPED_TRACE("simd_off " + std::to_string(level) + (mapped ? " mapped" : " read in blocks"));
    std::mt19937 rng(15);
    // Values in the file (the last case ends in part of a sample), frames
    // promised against frames present, and the offset of the data.
    struct size_case {
        long values;
        int extra_bytes;  // a partial sample after the last whole one
        long promised;    // frames asked for (0: exactly those present)
        long offset;
    } sizes[] = {
        {1, 0, 0, 0},
        {700, 1, 0, 3},
        {32768, 0, 0, 44},        // exactly one 64 KB block of 16-bit samples
        {65536 + 7, 2, 0, 28},    // across block boundaries for every width
        {90000, 0, 40000, 512},   // fewer frames promised than present
        {5000, 0, 100000, 1},     // more promised than present
        {300000, 0, 0, 44},       // the resolution scan past its first partial sums
    };
    // A mono load into a shown window builds its waveform summary while it
    // reads (summary 1): the same samples and figures, and the tables of
    // those samples.
    for (int t = 0; t < DT_COUNT; t++)
        for (int swap : {0, 1})
            for (int nc : {1, 3, 8})
              for (bool summary : {false, true})
                for (const size_case& c : sizes) {
                    if (summary && nc != 1) continue;
                    if (t == DT_F64 && c.values > 70000) continue;  // keeps the test quick
                    bytes data = random_samples(rng, t, c.values, swap) + bytes(static_cast<size_t>(c.extra_bytes), 'x');
                    bytes file = bytes(static_cast<size_t>(c.offset), 'h') + data;
                    put_file("d.raw", file);
                    long frames = c.promised ? c.promised : c.values / nc;
                    std::vector<int16_t> want = ref_read(data, t, frames * nc, swap);
                    want.resize(want.size() / static_cast<size_t>(nc) * static_cast<size_t>(nc));
                    test_load L;
                    L.j.o.summary = summary;
                    int fd = rbopen(L.j, "d.raw");
                    ASSERT_GE(fd, 0);
                    read_data(L.j, fd, t, c.offset, frames, nc, swap, " Loading ... ");
                    std::string what = "type " + std::to_string(t) + " swap " + std::to_string(swap) + " nc " +
                                       std::to_string(nc) + " values " + std::to_string(c.values) +
                                       (summary ? " with its summary" : "");
                    // The 8-bit types have their own one-pass scan and no summary.
                    const bool summed = summary && t != DT_U8 && t != DT_ULAW && !want.empty();
                    ASSERT_EQ(L.j.summed, summed) << what;
                    if (summed) {
                        sumchan fresh;
                        sum_build(fresh, want.data(), 1, static_cast<long>(want.size()));
                        EXPECT_EQ(L.j.sum.lo1, fresh.lo1) << what;
                        EXPECT_EQ(L.j.sum.hi1, fresh.hi1) << what;
                        EXPECT_EQ(L.j.sum.lo2, fresh.lo2) << what;
                        EXPECT_EQ(L.j.sum.hi2, fresh.hi2) << what;
                    }
                    L.place();
                    ASSERT_EQ(sig[aw].nsamp, static_cast<long>(want.size()) / nc) << what;
                    ASSERT_EQ(samples(aw), want) << what;
                    EXPECT_EQ(sig[aw].nchan, frames > 0 ? nc : 0) << what;  // no frames: " No signal."
                    if (!want.empty()) {
                        const sigrec& s = sig[aw];
                        EXPECT_EQ((std::vector<int>{s.smin, s.smax, s.bits, s.zero}), ref_scan(want)) << what;
                    }
                }
  }
  map_off = 0;
}

// Mappings of 64 MB and more give back their pages as the conversion (and a
// float file's peak scan) goes, and long reads run through many blocks:
// what such a load stores must still be what the small-block reader gives,
// to the last frame.
TEST_F(BlockIo, LongMappedFilesMatchTheSmallBlockReader) {
    const int limit = maxframes;
    maxframes = MAXFRAMES_TOP;
    std::mt19937 rng(27);
    struct long_case {
        int type, swap;
        long values;
        long offset;
    } cases[] = {
        {DT_F32, 0, 17000000 + 5, 44},  // 68 MB: the peak scan, then the conversion
        {DT_S16, 0, 34000000 + 3, 46},  // read straight into the buffer
        {DT_S16, 1, 34000000, 4097},    // bytes reversed through the staging area, off a page boundary
    };
    for (const long_case& c : cases) {
        bytes data;
        if (c.type == DT_F32) {
            // Below 1 in magnitude but for the very last value: a peak scan
            // that missed any part of the file would scale every value
            // differently.
            std::uniform_real_distribution<float> val(-1, 1);
            data.resize(static_cast<size_t>(c.values) * 4);
            for (long i = 0; i < c.values; i++) {
                float f = i == c.values - 1 ? 2.5f : val(rng);
                std::memcpy(&data[static_cast<size_t>(i) * 4], &f, 4);
            }
        } else {
            data = random_samples(rng, c.type, c.values, c.swap);
        }
        put_file("long.raw", bytes(static_cast<size_t>(c.offset), 'h') + data);
        std::vector<int16_t> want = ref_read(data, c.type, c.values, c.swap);
        data.clear();
        data.shrink_to_fit();
        test_load L;
        int fd = rbopen(L.j, "long.raw");
        ASSERT_GE(fd, 0);
        read_data(L.j, fd, c.type, c.offset, c.values, 1, c.swap, " Loading ... ");
        L.place();
        const std::string what = "type " + std::to_string(c.type) + " swap " + std::to_string(c.swap);
        ASSERT_EQ(sig[aw].nsamp, c.values) << what;
        ASSERT_TRUE(samples(aw) == want) << what;
        EXPECT_EQ((std::vector<int>{sig[aw].smin, sig[aw].smax, sig[aw].bits, sig[aw].zero}), ref_scan(want)) << what;
    }
    std::remove("long.raw");
    maxframes = limit;
}

TEST_F(BlockIo, ConversionKernelMatchesPerSampleDecoding) {
    // Scales far above those of a load make the clamp to the 32-bit range,
    // the low 16 bits of large values and products beyond the double range
    // count.  Counts that are not a multiple of the vector width and source
    // addresses off every alignment reach the tail loops and unaligned loads.
    for (int level : simd_levels) {
        simd_scope force(level);
        std::mt19937 rng(10);
        for (int t = 0; t < DT_COUNT; t++)
            for (int swap : {0, 1})
                for (double scale : {1.0, 65534.0, 1e9, 1e12, 1e308})
                    for (long n : {1000L, 37L}) {
                        int skew = static_cast<int>(rng() % 16);
                        bytes b = bytes(static_cast<size_t>(skew), 'x') + random_samples(rng, t, n, swap);
                        std::vector<int16_t> got(static_cast<size_t>(n));
                        cvt_samples(t, swap, reinterpret_cast<const unsigned char*>(b.data()) + skew, n, scale, got.data());
                        for (long i = 0; i < n; i++) {
                            unsigned char s[8];
                            int w = bps[t];
                            std::memcpy(s, b.data() + skew + i * w, static_cast<size_t>(w));
                            if (swap && w > 1) ref_reverse(s, w);
                            ASSERT_EQ(got[static_cast<size_t>(i)],
                                      static_cast<int16_t>(static_cast<uint16_t>(ref_decode(t, s, scale))))
                                << "simd_off " << level << " type " << t << " swap " << swap << " scale " << scale
                                << " at " << i;
                        }
                    }
    }
}

TEST_F(BlockIo, FloatProductsNextToWholeNumbersTruncateAsInDoubles) {
    // Floats whose scaled value lies within a few float steps of a whole
    // number, where a product formed in single precision would truncate to
    // the wrong side; both signs, for scales like those a peak gives.
    for (int level : simd_levels) {
        simd_scope force(level);
        for (double scale : {32767.0 / 0.9, 1.7, 12345.678, 32767.0 / 3e-5})
            for (int swap : {0, 1}) {
                bytes b;
                for (int k = 1; k < 32768; k += 5) {
                    float x = std::nextafter(std::nextafter(std::nextafter(static_cast<float>(k / scale), 0.0f), 0.0f), 0.0f);
                    for (int step = 0; step < 7; step++, x = std::nextafter(x, 1e30f))
                        for (float y : {x, -x}) {
                            unsigned char q[4];
                            std::memcpy(q, &y, 4);
                            if (swap) ref_reverse(q, 4);
                            b.append(reinterpret_cast<char*>(q), 4);
                        }
                }
                long n = static_cast<long>(b.size()) / 4;
                std::vector<int16_t> got(static_cast<size_t>(n));
                cvt_samples(DT_F32, swap, reinterpret_cast<const unsigned char*>(b.data()), n, scale, got.data());
                for (long i = 0; i < n; i++) {
                    unsigned char q[4];
                    std::memcpy(q, b.data() + 4 * i, 4);
                    if (swap) ref_reverse(q, 4);
                    ASSERT_EQ(got[static_cast<size_t>(i)], static_cast<int16_t>(ref_decode(DT_F32, q, scale)))
                        << "simd_off " << level << " scale " << scale << " at " << i;
                }
            }
    }
}

TEST_F(BlockIo, ByteExpansionWithScanGivesTheValuesAndTheirFigures) {
    // Mu-law, A-law and unsigned bytes stored and scanned in one pass against the
    // per-value decoding and the plain scan: random codes at lengths around
    // the vector width, the extreme first value that seeds the figures, and
    // a long run of the largest value past the point where lane sums are
    // added out.
    std::mt19937 rng(8);
    struct scan_case {
        long n;
        int fill;  // -1: random codes
    };
    const scan_case cases[] = {{1, -1}, {15, -1}, {16, -1}, {17, -1}, {33, -1}, {63, -1}, {64, -1}, {65, -1},
                               {129, -1}, {1000, -1}, {64, 0x00}, {40, 0xff}, {300001, 0x80}, {300001, 0x00},
                               {300001, 0xaa}, {1100000, 0x80}};
    constexpr int ALAW = -1;  // A-law codes, through their own function
    for (int level : simd_levels) {
        simd_scope force(level);
        for (int type : {int(DT_ULAW), ALAW, int(DT_U8)})
            for (const scan_case& c : cases) {
                std::vector<unsigned char> src(static_cast<size_t>(c.n));
                for (auto& b : src) b = static_cast<unsigned char>(c.fill < 0 ? rng() & 0xff : c.fill);
                // The extreme comes first.
                if (c.fill < 0 && c.n > 1) src[0] = type == DT_ULAW ? 0x00 : type == ALAW ? 0x2a : 0xff;
                std::vector<int16_t> got(src.size());
                scan_sums r = type == ALAW ? alaw_samples_scan(src.data(), c.n, got.data())
                                           : bytes8_samples_scan(type, src.data(), c.n, got.data());
                int mn = 1 << 20, mx = -(1 << 20);
                long long sum = 0;
                for (long i = 0; i < c.n; i++) {
                    const unsigned char b = src[static_cast<size_t>(i)];
                    int v = type == DT_ULAW ? ulaw2linear(b) : type == ALAW ? alaw2linear(b) : b;
                    ASSERT_EQ(got[static_cast<size_t>(i)], v) << "type " << type << " n " << c.n << " at " << i;
                    mn = std::min(mn, v);
                    mx = std::max(mx, v);
                    sum += v;
                }
                EXPECT_EQ((std::vector<long long>{r.lo, r.hi, r.sum}), (std::vector<long long>{mn, mx, sum}))
                    << "simd_off " << level << " type " << type << " n " << c.n;
            }
    }
}

TEST_F(BlockIo, G711ExpansionGivesEveryCodesValueOnEveryPath) {
    // All 256 codes twice over (so each stands in every vector lane), from
    // every byte offset, for both laws.
    bytes codes;
    for (int r = 0; r < 3; r++)
        for (int i = 0; i < 256; i++) codes += static_cast<char>((i * 37 + r) & 0xff);
    for (int level : simd_levels) {
        simd_scope force(level);
        for (int law = 0; law < 2; law++)
            for (int skew = 0; skew < 17; skew++) {
                const auto* src = reinterpret_cast<const unsigned char*>(codes.data()) + skew;
                long n = static_cast<long>(codes.size()) - skew;
                std::vector<int16_t> got(static_cast<size_t>(n));
                (law ? alaw_samples : ulaw_samples)(src, n, got.data());
                for (long i = 0; i < n; i++)
                    ASSERT_EQ(got[static_cast<size_t>(i)], law ? alaw2linear(src[i]) : ulaw2linear(src[i]))
                        << (law ? "A-law" : "mu-law") << " code " << int{src[i]} << " simd_off " << level;
            }
    }
    // The ends of both scales and the two zeros of mu-law.
    EXPECT_EQ(ulaw2linear(0x00), -32124);
    EXPECT_EQ(ulaw2linear(0x80), 32124);
    EXPECT_EQ(ulaw2linear(0xff), 0);
    EXPECT_EQ(ulaw2linear(0x7f), 0);
    EXPECT_EQ(alaw2linear(0xaa), 32256);
    EXPECT_EQ(alaw2linear(0x2a), -32256);
    EXPECT_EQ(alaw2linear(0xd5), 8);
    EXPECT_EQ(alaw2linear(0x55), -8);
}

namespace {

// The earlier float WAV rule: +-1.0 full scale, beyond it clamped and
// counted, NaN 0, rounded half away from zero.
int16_t ref_wav_float(double v, long& clamped) {
    if (v > 1.0 || v < -1.0) {
        clamped++;
        v = v > 0 ? 1.0 : -1.0;
    } else if (std::isnan(v)) {
        v = 0;
    }
    return static_cast<int16_t>(std::lround(v * 32767.0));
}

// A mono WAV of format tag and sample bits whose samples are the words
// (bits / 8 bytes each, RIFX: every field and sample big-endian).
std::string mono_wav(uint16_t tag, uint16_t bits, const std::vector<uint64_t>& words, bool rifx) {
    const int w = bits / 8;
    auto put = [&](uint64_t x, int k) {
        std::string s;
        for (int i = 0; i < k; i++) s += static_cast<char>(x >> (8 * (rifx ? k - 1 - i : i)));
        return s;
    };
    std::string data;
    for (uint64_t x : words) data += put(x, w);
    const uint32_t size = static_cast<uint32_t>(data.size());
    return std::string(rifx ? "RIFX" : "RIFF") + put(36 + size, 4) + "WAVEfmt " + put(16, 4) + put(tag, 2) +
           put(1, 2) + put(8000, 4) + put(8000u * w, 4) + put(w, 2) + put(bits, 2) + "data" + put(size, 4) + data;
}

// A mono 32-bit float WAV.
std::string float_wav(const std::vector<float>& v, bool rifx) {
    std::vector<uint64_t> words;
    for (float f : v) words.push_back(std::bit_cast<uint32_t>(f));
    return mono_wav(3, 32, words, rifx);
}

}  // namespace

TEST_F(BlockIo, FloatWavSamplesAndClampCountMatchThePerSampleRule) {
    // The values that decide the rule: the full-scale ends and just past
    // them, infinities, NaNs of both signs, denormals, both zeros, and the
    // floats nearest every rounding midpoint (k + 0.5) / 32767 (two steps
    // either side), mixed into random values past a block boundary.
    std::vector<float> special = {1.0f, -1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f),
                                  INFINITY, -INFINITY, NAN, -NAN, 1e-45f, -1e-45f, 1e-40f, 0.0f, -0.0f,
                                  3e38f, -3e38f, 0.5f, -0.5f, 1.0f / 65534, -1.0f / 65534};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> val(-1.2f, 1.2f);
    std::vector<float> v;
    while (v.size() < 40000) {
        v.push_back(val(rng));
        if (rng() % 4 == 0) v.push_back(special[rng() % special.size()]);
    }
    v.insert(v.begin() + 3, special.begin(), special.end());  // the specials also off the vector alignment
    for (int k = 0; k < 32767; k++) {
        float m = static_cast<float>((k + 0.5) / 32767.0);
        float lo = std::nextafter(std::nextafter(m, 0.0f), 0.0f);
        for (int step = 0; step < 5; step++, lo = std::nextafter(lo, 2.0f)) {
            v.push_back(lo);
            v.push_back(-lo);
        }
    }
    v.push_back(0.25f);  // an odd count: the tail loop
    long want_clamped = 0;
    std::vector<int16_t> want;
    for (float f : v) want.push_back(ref_wav_float(f, want_clamped));
    ASSERT_GT(want_clamped, 0);
    const std::string note =
        std::string(" ").append(std::to_string(want_clamped)).append(" float samples beyond full scale were clamped. ");
    for (int level : simd_levels)
        for (bool rifx : {false, true}) {
            SCOPED_TRACE("simd_off " + std::to_string(level) + (rifx ? " RIFX" : " RIFF"));
            simd_scope force(level);
            put_file("f.wav", float_wav(v, rifx));
            new_msgs();
            loadfile("f.wav", 0);
            ASSERT_EQ(samples(aw), want);
            EXPECT_TRUE(has_msg(new_msgs(), note));
        }
}

// 64-bit float and 32-bit integer WAV files, whose readers convert with
// rules of their own (full scale +-1.0 rounded half away from zero; the
// high 16 bits), give the one-value-at-a-time values on every path.
TEST_F(BlockIo, DoubleAndInt32WavSamplesMatchThePerSampleRule) {
    std::mt19937_64 rng(11);
    std::vector<double> d = {1.0, -1.0, std::nextafter(1.0, 2.0), std::nextafter(-1.0, -2.0), INFINITY, -INFINITY,
                             NAN, -NAN, 5e-324, -5e-324, 0.0, -0.0, 1e308, -1e308, 0.5, -0.5};
    std::uniform_real_distribution<double> val(-1.2, 1.2);
    for (int k = 0; k < 32767; k += 7) {
        double m = (k + 0.5) / 32767.0, lo = std::nextafter(std::nextafter(m, 0.0), 0.0);
        for (int step = 0; step < 5; step++, lo = std::nextafter(lo, 2.0)) {
            d.push_back(lo);
            d.push_back(-lo);
            d.push_back(val(rng));
        }
    }
    d.push_back(0.25);  // an odd count: the tail loop
    std::vector<uint64_t> dw, iw;
    std::vector<int16_t> dwant, iwant;
    long clamped = 0;
    for (double x : d) {
        dw.push_back(std::bit_cast<uint64_t>(x));
        // The rule as the reader states it, one value at a time.
        bool out = x > 1.0 || x < -1.0;
        clamped += out;
        double c = out ? (x > 0 ? 1.0 : -1.0) : (x == x ? x : 0.0), r = c * 32767.0;
        dwant.push_back(static_cast<int16_t>(static_cast<int>(r + (r >= 0 ? 0.5 : -0.5))));
    }
    for (int i = 0; i < 20001; i++) {
        uint32_t u = static_cast<uint32_t>(rng());
        if (i < 6) u = std::array<uint32_t, 6>{0, 0xffffffffu, 0x7fffffffu, 0x80000000u, 0xffff0000u, 0x0000ffffu}[i];
        iw.push_back(u);
        iwant.push_back(static_cast<int16_t>(static_cast<int32_t>(u) >> 16));
    }
    ASSERT_GT(clamped, 0);
    struct kind {
        const char* what;
        uint16_t tag, bits;
        const std::vector<uint64_t>& words;
        const std::vector<int16_t>& want;
        long clamped;  // the count the load reports (0: no report)
    };
    for (const kind& k : {kind{"double", 3, 64, dw, dwant, clamped}, kind{"int32", 1, 32, iw, iwant, 0}})
        for (int level : simd_levels)
            for (bool rifx : {false, true}) {
                SCOPED_TRACE(std::string(k.what) + " simd_off " + std::to_string(level) + (rifx ? " RIFX" : " RIFF"));
                simd_scope force(level);
                put_file("d.wav", mono_wav(k.tag, k.bits, k.words, rifx));
                new_msgs();
                loadfile("d.wav", 0);
                ASSERT_EQ(samples(aw), k.want);
                if (k.clamped) {
                    std::string said(" ");
                    said += std::to_string(k.clamped);
                    said += " float samples beyond full scale were clamped. ";
                    EXPECT_TRUE(has_msg(new_msgs(), said));
                }
            }
}

namespace {

// What the 512-value writer wrote for frames a..b-1 of entry aw.
bytes ref_write(int format, int swap, long a, long b, int nc) {
    bytes out;
    const int16_t* v = sig[aw].data.get() + a * nc;
    for (long i = 0; i < (b - a) * nc; i++) {
        int x = v[i];
        if (format == 0) {
            out += static_cast<char>(x & 0xff);
        } else {
            if (swap) x = ((x & 0xff) << 8) | ((x >> 8) & 0xff);
            out += static_cast<char>(x & 0xff);
            out += static_cast<char>((x >> 8) & 0xff);
        }
    }
    return out;
}

void random_signal(std::mt19937& rng, long n, int nc) {
    std::vector<int16_t> v(static_cast<size_t>(n * nc));
    for (auto& x : v) x = static_cast<int16_t>(rng());
    fill(aw, v, nc);
}

}  // namespace

TEST_F(BlockIo, WriteDataMatchesTheSmallBlockWriter) {
    std::mt19937 rng(3);
    random_signal(rng, 700000, 2);  // 2.8 MB of samples: several staging areas
    struct seg {
        long a, b;
    } segs[] = {{0, 1}, {5, 705}, {1, 700000}, {123457, 654321}};
    for (int format : {0, 3})
        for (int swap : {0, 1})
            for (const seg& g : segs)
                for (int head : {0, 5, 44}) {  // header bytes before the samples (odd: not word-aligned)
                    int fd = wbopen("w.raw");
                    ASSERT_GE(fd, 0);
                    if (head) {
                        ASSERT_EQ(wbwrite(fd, bytes(static_cast<size_t>(head), 'H').data(), head), 1);
                    }
                    ASSERT_EQ(write_data(sig[aw], fd, format, swap, head, g.a, g.b, 2), 1);
                    ASSERT_EQ(wbwrite(fd, "T", 1), 1);  // a trailer after the samples
                    ASSERT_EQ(wbclose(fd), 1);
                    bytes want = bytes(static_cast<size_t>(head), 'H') + ref_write(format, swap, g.a, g.b, 2) + "T";
                    ASSERT_EQ(read_file("w.raw"), want)
                        << "format " << format << " swap " << swap << " from " << g.a << " head " << head;
                }
}

TEST_F(BlockIo, EveryByteWriterStoresTheSamplesAsBefore) {
    // A 16-bit stereo signal at the frame limit, so the SND writer keeps it
    // as it is; each writer's samples stand at its data offset in its byte
    // order, and nothing follows them but the WAV pad byte (none here).
    std::mt19937 rng(14);
    random_signal(rng, MAXFRAMES, 2);
    sig[aw].adrate = 16000;
    struct row {
        int type;
        const char* name;
        long offset;
        int swap;
    } rows[] = {
        {FT_WAV, "o.wav", 44, 0}, {FT_SND, "o.snd", 28, 1}, {FT_ILS, "o.ils", 512, 0},
        {FT_ADF, "o.adf", 512, 0}, {FT_NOH, "o.noh", 0, 0},
        {FT_MAT, "o.mat", 56, std::endian::native == std::endian::big},
    };
    for (const row& r : rows) {
        file_type = r.type;
        ASSERT_EQ(ft_write(r.type, sig[aw], aw, r.name, 0, MAXFRAMES), 1) << r.name;
        bytes f = read_file(r.name);
        bytes want = ref_write(3, r.swap, 0, MAXFRAMES, 2);
        ASSERT_EQ(f.size(), static_cast<size_t>(r.offset) + want.size()) << r.name;
        EXPECT_TRUE(f.compare(static_cast<size_t>(r.offset), want.size(), want) == 0) << r.name;
    }
}

TEST_F(BlockIo, AReadersConversionHookSeesEveryBlockInOrder) {
    // A conversion of the reader's own (here: 24-bit groups, middle byte
    // times the first) takes every sample once, in order, across blocks.
    std::mt19937 rng(4);
    long n = 100000;
    bytes data = random_samples(rng, DT_S24, n, 0) + "xy";  // and a partial sample
    put_file("h.raw", "hdr" + data);
    test_load L;
    L.j.hook.conv = [](const unsigned char* src, long k, int, int16_t* dst) {
        for (long i = 0; i < k; i++) dst[i] = static_cast<int16_t>(src[3 * i + 1] * src[3 * i]);
    };
    static const load_job* after_job;
    after_job = nullptr;
    L.j.hook.after = [](load_job& j) { after_job = &j; };
    int fd = rbopen(L.j, "h.raw");
    ASSERT_GE(fd, 0);
    read_data(L.j, fd, DT_S24, 3, n + 50, 1, 0, " Loading ... ");
    EXPECT_EQ(after_job, &L.j);
    EXPECT_EQ(L.j.hook.conv, nullptr);  // taken and cleared
    L.place();
    std::vector<int16_t> want;
    for (long i = 0; i < n; i++)
        want.push_back(static_cast<int16_t>(static_cast<unsigned char>(data[3 * i + 1]) * static_cast<unsigned char>(data[3 * i])));
    EXPECT_EQ(samples(aw), want);
}

// A file shortened by another program while its samples are read (mapped,
// for floats scaled to their peak; read() in blocks otherwise): the load
// keeps what it had stored (a whole number of frames, the values of the
// file), the editor goes on, and SIGBUS is handled as before afterwards.
// The 16-bit copy, a converted type and a mapped one, at several sizes so
// that the shortening falls in the first block and in a later one.
TEST_F(BlockIo, AFileShortenedUnderTheMappingLoadsWhatWasRead) {
    static long cut_at;
    map_hook = [](int) { ASSERT_EQ(::truncate("cut.raw", cut_at), 0); };  // the fd is read-only
    std::mt19937 rng(4);
    for (int t : {int(DT_S16), int(DT_U8), int(DT_F32)})
        for (long keep : {100L, 300000L}) {
            const long values = 1000000;
            bytes data = random_samples(rng, t, values, 0);
            put_file("cut.raw", bytes(44, 'h') + data);
            cut_at = 44 + keep * bps[t];
            struct sigaction before {};
            ::sigaction(SIGBUS, nullptr, &before);  // the default, or a sanitizer's handler
            test_load L;
            int fd = rbopen(L.j, "cut.raw");
            ASSERT_GE(fd, 0);
            read_data(L.j, fd, t, 44, values, 2, 0, " Loading ... ");
            L.place();
            const std::string what = "type " + std::to_string(t) + " keep " + std::to_string(keep);
            const long n = sig[aw].nsamp;
            EXPECT_LE(n * 2, values) << what;
            if (t != DT_F32) {  // floats are scaled to a peak the shortened file no longer has
                // Read with read(), the load has every whole frame the shortened file holds.
                EXPECT_EQ(n, keep / 2) << what;
                std::vector<int16_t> want = ref_read(data, t, n * 2, 0), got = samples(aw);
                // Bytes past the new end within its last page read as zero.
                const long whole = std::min(n * 2, keep);
                ASSERT_EQ(std::vector<int16_t>(got.begin(), got.begin() + whole),
                          std::vector<int16_t>(want.begin(), want.begin() + whole)) << what;
            }
            EXPECT_EQ(sig[aw].data[n * 2], sig[aw].zero) << what << ": the end frame";
            struct sigaction now {};
            ::sigaction(SIGBUS, nullptr, &now);
            EXPECT_EQ(now.sa_handler, before.sa_handler) << what;
        }
    map_hook = nullptr;
}
