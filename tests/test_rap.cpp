// Play, replay, record, the level meter and their messages, through the
// null device and the file device (whose WAV files show exactly what was
// played and feed exactly what is recorded).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/iod_djc.h"
#include "audio/rap.h"
#include "display/window.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "sound_files.h"
#include "testutil.h"
#include "ui/g_grx.h"

namespace {

const bool logging = log_capture("rap");

int esc_at_end() { return K_ESC; }

struct env_var {
    std::string name;
    env_var(const char* n, const std::string& v) : name(n) { setenv(n, v.c_str(), 1); }
    ~env_var() { unsetenv(name.c_str()); }
};

// A fresh program on device dev with the script given; the file device
// plays into dir/dac.wav and records from dir/adc.wav.
struct session {
    std::string dir;
    env_var dac, adc;
    session(int dev, const std::string& script, const std::string& tag = "rap")
        : dir(temp_dir(tag)), dac("TAMRO_DAC_FILE", dir + "/dac.wav"), adc("TAMRO_ADC_FILE", dir + "/adc.wav") {
        fresh_start();
        script_on_end(esc_at_end);
        iod_sel = dev;
        EXPECT_EQ(script_text(script), 0);
        new_msgs();
    }
    // The samples played so far; rate and channels of the file.
    std::vector<int16_t> played(int* rate = nullptr, int* nc = nullptr) const {
        std::string f = read_file(dir + "/dac.wav");
        if (f.size() < 44) return {};
        if (rate) *rate = static_cast<int>(at32(f, 24));
        if (nc) *nc = at16(f, 22);
        return raw16(f, 44);
    }
    void feed(const std::vector<int16_t>& v, int nc, int rate) const { put_file(dir + "/adc.wav", wav(v, nc, rate)); }
};

std::vector<int16_t> part(const std::vector<int16_t>& v, size_t a, size_t b) {
    return {v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b)};
}

// ---------------------------------------------------------------------------
// Play and replay

TEST(Play, AskedSegmentIsPlayedExactlyAtItsPlaybackRate) {
    session s(1, "A\nB\n");
    std::vector<int16_t> v = ramp(1000, 2);
    fill(1, v, 2);
    sig[1].darate = 22050;
    sig[1].mark[0] = 100;
    sig[1].mark[1] = 400;
    EXPECT_EQ(playquery(1), 1);
    EXPECT_TRUE(has_msg(new_msgs(), " Playing from A to B "));
    int rate = 0, nc = 0;
    EXPECT_EQ(s.played(&rate, &nc), part(v, 200, 800)) << "frames 100..399, both channels interleaved";
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(nc, 2);
    EXPECT_STREQ(lstmsg, "");
}

TEST(Play, ReplayFollowsTheLastPlayUnsortedAndFallsBackToTheWholeSignal) {
    session s(1, "B\nA\n");
    std::vector<int16_t> v = ramp(600);
    fill(1, v);
    sig[1].mark[0] = 100;
    sig[1].mark[1] = 400;
    EXPECT_EQ(playquery(0), 1) << "before any asked play";
    EXPECT_TRUE(has_msg(new_msgs(), " Playing from [Home] to [End] "));
    EXPECT_EQ(s.played(), v);

    EXPECT_EQ(playquery(1), 1);  // B to A: not sorted, so nothing is played
    replay();
    EXPECT_EQ(new_msgs(), (std::vector<std::string>{" Playing from B to A ", " Playing from B to A "}));
    EXPECT_EQ(s.played(), v) << "a reversed segment plays nothing";

    sig[1].mark[1] = -1;  // B deleted
    replay();
    EXPECT_TRUE(has_msg(new_msgs(), " Playing from [Home] to [End] "));
    std::vector<int16_t> twice = v;
    twice.insert(twice.end(), v.begin(), v.end());
    EXPECT_EQ(s.played(), twice);
}

// The play marks outlive the signal they were set on: a replay after a
// shorter signal came into the window must stay inside the new buffer.
TEST(Play, StalePlayMarksNeverReadOutsideTheBuffer) {
    session s(1, "A\nB\n");
    fill(1, ramp(5000));
    sig[1].mark[0] = 1000;
    sig[1].mark[1] = 4000;
    ASSERT_EQ(playquery(1), 1);
    std::vector<int16_t> shorter = ramp(50);
    fill(1, shorter);
    sig[1].mark[0] = 1000;  // a mark position the new signal cannot hold
    sig[1].mark[1] = 4000;
    replay();
    EXPECT_EQ(part(s.played(), 3000, 3050), shorter) << "the whole new signal, nothing beyond it";

    // playseg clamps what it is given and plays nothing for an empty span.
    std::vector<int16_t> before = s.played();
    playseg(-100, 100000);
    playseg(30, 10);
    playseg(50, 50);
    std::vector<int16_t> after = s.played();
    ASSERT_EQ(after.size(), before.size() + 50);
    EXPECT_EQ(part(after, before.size(), after.size()), shorter);
}

TEST(Play, EmptyWindowDoesNothing) {
    session s(1, "");
    EXPECT_EQ(playquery(1), 0);
    EXPECT_EQ(playquery(0), 0);
    EXPECT_TRUE(new_msgs().empty());
    EXPECT_EQ(iod_num, -1) << "no device was initialised";
}

TEST(Play, NullDeviceShowsTheMessageAndLeavesTheSignal) {
    session s(0, "");
    std::vector<int16_t> v = {4095, 0, 2048};
    fill(1, v, 1, 2048, 12);
    EXPECT_EQ(playquery(0), 1);
    EXPECT_TRUE(has_msg(new_msgs(), " Playing from [Home] to [End] "));
    EXPECT_EQ(samples(1), v);
    EXPECT_EQ(sig[1].bits, 12);
    EXPECT_EQ(sig[1].zero, 2048);
    EXPECT_EQ(play_dev, 0);
}

TEST(Play, DeviceFormatQuestionConvertsOnYesAndPlaysUnconvertedOnNo) {
    struct { const char* answer; std::vector<int16_t> signal, played; int bits; } cases[] = {
        {"y", {32752, -32768, 0}, {32752, -32768, 0}, 16},
        {"n", {4095, 0, 2048}, {4095, 0, 2048}, 12},
    };
    for (const auto& c : cases) {
        session s(1, std::string(c.answer) + "\n");
        fill(1, {4095, 0, 2048}, 1, 2048, 12);
        EXPECT_EQ(playquery(0), 1);
        EXPECT_TRUE(has_msg(new_msgs(), "Data format does not match.  Reformat data? (Y/N) ")) << c.answer;
        EXPECT_EQ(samples(1), c.signal) << c.answer;
        EXPECT_EQ(sig[1].bits, c.bits) << c.answer;
        EXPECT_EQ(s.played(), c.played) << c.answer;
    }
}

TEST(Play, DeviceIsInitialisedOnlyWhenItChanged) {
    session s(1, "");
    fill(1, ramp(10));
    ASSERT_EQ(playquery(0), 1);
    EXPECT_EQ(play_dev, 1);
    iod_sel = 0;  // chosen, but not yet initialised: play keeps the old one
    ASSERT_EQ(playquery(0), 1);
    EXPECT_EQ(iod_num, 1);
    EXPECT_EQ(s.played().size(), 20u);
    iod_num = -1;  // what SET Device does on a change
    ASSERT_EQ(playquery(0), 1);
    EXPECT_EQ(play_dev, 0);
    EXPECT_EQ(s.played().size(), 20u) << "the null device plays nothing";
}

TEST(Play, DeviceErrorIsShownAndAcknowledged) {
    session s(1, "x\nRight\n");
    unsetenv("TAMRO_DAC_FILE");
    fill(1, ramp(10));
    EXPECT_EQ(playquery(0), 1);
    EXPECT_TRUE(has_msg(new_msgs(), "Error in 'output_dac', error code = 6 "));
    EXPECT_EQ(lastevent(), 0);
    EXPECT_TRUE(script_pending()) << "one key acknowledges it";
}

// ---------------------------------------------------------------------------
// Record

TEST(Record, FileDeviceGivesExactlyTheFileUpToTopsamp) {
    struct { int topsamp, nc; size_t frames; const char* msg; } cases[] = {
        {2000, 1, 2000, " Record time = 125 msec"},  // 2000 frames at 16 kHz
        {5000, 1, 3000, " Record time = 187 msec"},  // the whole file, truncated ms
        {1000, 2, 1000, " Record time = 62 msec"},   // a stereo window from a stereo file
    };
    for (const auto& c : cases) {
        session s(1, "Space\nx\n");
        std::vector<int16_t> v = ramp(3000, c.nc);
        s.feed(v, c.nc, 16000);
        topsamp = c.topsamp;
        sig[1].nchan = static_cast<int8_t>(c.nc);
        sig[1].adrate = 16000;
        sig[1].mark[3] = 7;
        record();
        std::vector<std::string> m = new_msgs();
        EXPECT_TRUE(has_msg(m, " Press any key to begin recording ... "));
        EXPECT_TRUE(has_msg(m, " Recording from ADC ... "));
        EXPECT_TRUE(has_msg(m, c.msg)) << c.topsamp;
        EXPECT_EQ(sig[1].nsamp, static_cast<int>(c.frames));
        EXPECT_EQ(samples(1), part(v, 0, c.frames * c.nc)) << c.topsamp;
        EXPECT_EQ(sig[1].data[c.frames * c.nc], 0) << "end frame";
        EXPECT_EQ(sig[1].bits, 16);
        EXPECT_EQ(sig[1].zero, 0);
        EXPECT_EQ(sig[1].darate, 16000);
        EXPECT_EQ(sig[1].kind, 0);
        EXPECT_EQ(sig[1].mark[3], -1) << "letter marks blank";
        EXPECT_EQ(sig[1].mark[MK_END], static_cast<int>(c.frames));
        EXPECT_EQ(win[1].vend, static_cast<int>(c.frames));
        EXPECT_EQ(curspnt, static_cast<int>(std::min<size_t>(c.frames, 640) / 2));
        EXPECT_FALSE(script_pending());
    }
}

// Recording over a signal and changing its rates are undo steps: Ctrl-Z
// gives back the old samples, marks and rates; Ctrl-Y the recording.
// A file of another rate than the window's is recorded at the file's rate
// for the same record time in seconds, and the user is told the two rates.
TEST(Record, FileOfAnotherRateIsRecordedAtItsOwnRate) {
    session s(1, "Space\ny\nx\n");
    std::vector<int16_t> v = ramp(6000, 1);
    s.feed(v, 1, 16000);
    sig[1].nchan = 1;
    sig[1].adrate = 10000;
    topsamp = 2000;  // 0.2 s at 10 kHz
    record();
    std::vector<std::string> m = new_msgs();
    EXPECT_TRUE(has_msg(m, " Recording at 16000 Hz, the rate of the input file (not 10000 Hz) ... "));
    EXPECT_TRUE(has_msg(m, " Recorded at 16000 Hz, the rate of the input file (not 10000 Hz). "));
    EXPECT_TRUE(has_msg(m, " Record time = 200 msec"));
    ASSERT_EQ(sig[1].nsamp, 3200);
    EXPECT_EQ(sig[1].adrate, 16000);
    EXPECT_EQ(sig[1].darate, 16000);
    EXPECT_EQ(samples(1), part(v, 0, 3200));
    EXPECT_FALSE(script_pending());
}

// Live input from the file device comes at the file's rate, as from a
// microphone: three blocks of 0.1 s cannot all be there before 0.3 s have
// passed (a bound from below, which no machine's speed can break).
TEST(LiveInput, FileDeviceDeliversBlocksAtTheFilesRate) {
    session s(1, "");
    s.feed(ramp(16000, 1), 1, 16000);
    ASSERT_EQ(init_iod(), 0);
    std::vector<int16_t> buf(1600);
    const auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(input_adc(buf.data(), 1600, 16000, 1, 1), 0);
        ASSERT_EQ(adnpts, 1600);
        EXPECT_EQ(buf[0], ramp(16000, 1)[size_t(1600 * b)]);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, 0.3) << "delivered faster than the file's rate";
    input_end();
    // A plain recording is not paced: it takes the file as fast as it reads.
    ASSERT_EQ(init_iod(), 0);
    ASSERT_EQ(input_adc(buf.data(), 1600, 16000, 1, 0), 0);
    EXPECT_EQ(buf[0], ramp(16000, 1)[0]);
}

TEST(Record, RecordingOverASignalAndSetRatesAreUndone) {
    session s(1, "y\nSpace\n");
    std::vector<int16_t> rec = ramp(3000, 1), old = ramp(500, 1);
    for (int16_t& x : old) x = static_cast<int16_t>(-x);
    s.feed(rec, 1, 16000);
    fill(1, old, 1);
    sig[1].adrate = sig[1].darate = 16000;
    sig[1].mark[2] = 250;
    topsamp = 2000;
    record();
    ASSERT_EQ(sig[1].nsamp, 2000);
    auto cmd = [](const char* keys) {
        ASSERT_EQ(script_text(keys), 0);
        do wave_edit();
        while (script_pending());
    };
    cmd("C-z\n");
    EXPECT_TRUE(has_msg(new_msgs(), " Undone: Record of w1 (0:2000) ")) << "the step names the recording";
    EXPECT_EQ(sig[1].nsamp, 500);
    EXPECT_EQ(samples(1), old);
    EXPECT_EQ(sig[1].mark[2], 250);
    cmd("C-y\n");
    EXPECT_EQ(samples(1), part(rec, 0, 2000));
    EXPECT_EQ(sig[1].mark[2], -1);
    cmd("S\nR\nA\ntext 8000\nEnter\n");
    ASSERT_EQ(sig[1].adrate, 8000);
    cmd("C-z\n");
    EXPECT_EQ(sig[1].adrate, 16000);
    EXPECT_EQ(samples(1), part(rec, 0, 2000)) << "undoing the rates leaves the samples";
}

TEST(Record, NullDeviceAsksThenLeavesAnEmptyWindow) {
    session s(0, "y\nSpace\nx\n");
    fill(1, ramp(100), 1, 0, 12);
    record();
    std::vector<std::string> m = new_msgs();
    EXPECT_TRUE(has_msg(m, " DELETE current contents of window? (y/N) "));
    EXPECT_TRUE(has_msg(m, " Record time = 0 msec"));
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_EQ(sig[1].bits, 0);
    EXPECT_EQ(sig[1].zero, 0);
}

TEST(Record, DeclinedOrCancelledOrFailed) {
    struct { int dev; const char* script; bool no_file; int topsamp; int nsamp; const char* msg; } cases[] = {
        {0, "n\n", false, 10000, 100, nullptr},                                // keeps the signal
        {1, "y\nEsc\n", false, 10000, 0, nullptr},                             // deleted, not recorded
        {1, "y\nclick 10 10\n", false, 10000, 0, nullptr},                     // a left click cancels too
        {1, "y\nSpace\nx\n", true, 10000, 0, "Error in 'input_adc', error code = 7 "},
        {1, "y\nx\n", false, 0, 0, "Error in 'sigsize', error code = 0 "},
    };
    for (const auto& c : cases) {
        session s(c.dev, c.script);
        s.feed(ramp(50), 1, 10000);
        if (c.no_file) unsetenv("TAMRO_ADC_FILE");
        topsamp = c.topsamp;
        fill(1, ramp(100));
        record();
        std::vector<std::string> m = new_msgs();
        EXPECT_EQ(sig[1].nsamp, c.nsamp) << c.script;
        if (c.msg) {
            EXPECT_TRUE(has_msg(m, c.msg)) << c.script;
        }
        EXPECT_FALSE(has_msg(m, " Recording from ADC ... ") && !c.no_file) << c.script;
        EXPECT_FALSE(script_pending()) << c.script;
    }
}

TEST(Record, TimeMessage) {
    struct { long count, rate; const char* msg; } cases[] = {
        {2500, 10000, " Record time = 250 msec"},
        {1048576, 10000, " Record time = 104857 msec"},
        {1, 3, " Record time = 333 msec"},
        {100, 0, nullptr},
        {100, -5, nullptr},
    };
    for (const auto& c : cases) {
        session s(0, "x\n");
        time_msg(c.count, c.rate);
        std::vector<std::string> m = new_msgs();
        EXPECT_EQ(m, c.msg ? std::vector<std::string>{c.msg} : std::vector<std::string>{}) << c.rate;
        EXPECT_EQ(script_pending(), c.msg == nullptr) << "waits for a key only after a message";
    }
}

// ---------------------------------------------------------------------------
// The level meter

TEST(LevelMeter, ScaleForEachResolution) {
    struct { int bits; long full; } cases[] = {{16, 2048}, {13, 256}, {12, 2048}, {8, 128}, {1, 1}, {0, 1}};
    for (auto c : cases) {
        adbits = c.bits;
        EXPECT_EQ(level_full(), c.full) << c.bits;
    }
    reset_iod();
}

// The bar on a 16-bit device: it grows and shrinks between its old and new
// top only, and beeps from a peak of 32736 (2046 after the division by 16).
TEST(LevelMeter, BarFollowsThePeakAndBeepsWhenClipped) {
    session s(1, "");
    ASSERT_EQ(init_iod(), 0);
    xx1 = 308, xx2 = 392, yy1 = 1, yy2 = 443;
    g_bar(xx1, yy1, xx2, yy2, wnbgc);
    bar_top = yy2;
    const long full = level_full();
    struct { int peak; int top; bool beep; } steps[] = {
        {-32768, 1, true},    // full scale: the top row
        {16384, 222, false},  // 1024 of 2048: half way (443 - 1024 * 442 / 2048)
        {32736, 2, true},     // 2046: the clip threshold
        {32735, 2, false},    // 2045
        {0, 443, false},
    };
    for (auto st : steps) {
        std::vector<int16_t> blk(512, 3);
        blk[100] = static_cast<int16_t>(st.peak);
        g_count_reset();
        testing::internal::CaptureStderr();
        level_show(blk.data(), 512, full);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bar_top, st.top) << st.peak;
        EXPECT_EQ(err.find('\a') != std::string::npos, st.beep) << st.peak;
        EXPECT_EQ(g_count.bars, 1) << "one bar between the old and the new top";
        if (st.top < yy2) {
            EXPECT_EQ(gr_fb[st.top + 1][350], wavcol) << st.peak;
            EXPECT_EQ(gr_fb[yy2][350], wavcol) << st.peak;
        }
        if (st.top > yy1) {
            EXPECT_EQ(gr_fb[st.top - 1][350], wnbgc) << st.peak;
        }
        EXPECT_EQ(gr_fb[300][xx1 - 1], 0) << "nothing left of the bar";
    }
}

// The meter ends at the file's short last block, or at once on a key
// (which it discards), and leaves the normal screen as makescrn draws it.
TEST(LevelMeter, EndsAtTheFilesEndOrOnAKeyThenRebuildsTheScreen) {
    for (const char* script : {"", "wait 1\nx\n"}) {
        session s(1, script);
        std::vector<int16_t> v(512 * 3 + 10, 100);
        s.feed(v, 1, 10000);
        fill(2, ramp(200));
        levels();
        EXPECT_TRUE(has_msg(new_msgs(), " ADC Input Level    [ESC to exit]")) << script;
        EXPECT_EQ(lvly1, 0);
        EXPECT_EQ(lvly2, msgy - ln_sp - 1);
        EXPECT_EQ(yy2, lvly2 - 1);
        EXPECT_FALSE(script_pending()) << script;
        EXPECT_EQ(lastevent(), 0) << script;
        std::vector<uint8_t> after(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H);
        makescrn();
        EXPECT_EQ(after, std::vector<uint8_t>(&gr_fb[0][0], &gr_fb[0][0] + FB_W * FB_H)) << script;
    }
}

TEST(LevelMeter, NullDeviceDrawsItsFrameAndReturns) {
    session s(0, "");
    levels();
    EXPECT_TRUE(has_msg(new_msgs(), " ADC Input Level    [ESC to exit]"));
    EXPECT_EQ(xx1, lvlx1 + 8);
    EXPECT_EQ(xx2, lvlx2 - 8);
    EXPECT_EQ(yy1, 1);
}

}  // namespace
