// The SET menu: rates and the record length kept in seconds, the record
// time, the moment and linear-prediction settings, and the device choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/iod_djc.h"
#include "audio/setup.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "testutil.h"
#include "display/window.h"
#include "ui/g_grx.h"

namespace {

// Feeds the SET menu scripted keys and typed answers, then checks the settings, the messages and
// the input left over. Each case begins with start(), which resets the editor, queues the script
// and puts a signal in window 1; setup() then works through the script and the assertions read the
// resulting globals. These globals are shared by the whole process, so a value that a test wants
// preset has to be assigned between start() and setup(). The last test calls log_state() in place
// of setup() and reads the log file.
const bool logging = log_capture("setup");

// Answers with Esc once the script has run out, so a question that no scripted key answers is
// cancelled.
int esc_at_end() { return K_ESC; }

// A 10 kHz signal in window 1, one second of record time, and the script.
void start(const std::string& script) {
    fresh_start();
    script_on_end(esc_at_end);
    fill(1, std::vector<int16_t>(100));
    // A fatal assertion returns only from this helper, not from the calling test, so after a
    // script that is refused the test body still runs.
    ASSERT_EQ(script_text(script), 0) << script;
    // The result is dropped on purpose: the next call then reports what setup() put out, not
    // messages from the preparation.
    new_msgs();
}

TEST(SetRate, RatesAndTheRecordLengthInSeconds) {
    // The record length is kept in seconds, so topsamp follows the ADC rate: 10000 frames at
    // 10000/s are one second, which makes 16000 frames at 16000/s. A new DAC rate leaves topsamp
    // alone, while the default rate (F) sets both rates of the signal as well. A null prompt means
    // that the prompt is not checked.
    struct { const char* script; const char* prompt; int adrate, darate, def, top; } cases[] = {
        {"R\nA\ntext 20000\nEnter\n", "SET: ADC sample rate = (10000/s)  ", 20000, 10000, 10000, 20000},
        {"R\nD\ntext 20000\nEnter\n", "SET: DAC sample rate = (10000/s)  ", 10000, 20000, 10000, 10000},
        {"R\nF\ntext 8000\nEnter\n", "SET: default sample rate = (10000/s)  ", 8000, 8000, 8000, 8000},
        {"R\nA\ntext 16000x\nEnter\n", nullptr, 16000, 10000, 10000, 16000},  // digits up to the x
        {"R\nA\ntext 10000\nEnter\n", nullptr, 10000, 10000, 10000, 10000},
        // Unusable answers change nothing.
        {"R\nA\ntext 0\nEnter\n", nullptr, 10000, 10000, 10000, 10000},
        {"R\nA\ntext -5\nEnter\n", nullptr, 10000, 10000, 10000, 10000},
        {"R\nA\ntext abc\nEnter\n", nullptr, 10000, 10000, 10000, 10000},
        {"R\nA\ntext inf\nEnter\n", nullptr, 10000, 10000, 10000, 10000},
        {"R\nF\ntext nan\nEnter\n", nullptr, 10000, 10000, 10000, 10000},
        {"R\nA\ntext 1e30\nEnter\n", nullptr, 10000, 10000, 10000, 10000},
        {"R\nA\ntext 99999999999\nEnter\n", nullptr, 10000, 10000, 10000, 10000},
        {"R\nA\nEsc\n", nullptr, 10000, 10000, 10000, 10000},
        {"R\nEsc\n", nullptr, 10000, 10000, 10000, 10000},
    };
    for (const auto& c : cases) {
        start(c.script);
        setup();
        if (c.prompt) {
            EXPECT_TRUE(has_msg(new_msgs(), c.prompt)) << c.script;
        }
        EXPECT_EQ(sig[1].adrate, c.adrate) << c.script;
        EXPECT_EQ(sig[1].darate, c.darate) << c.script;
        EXPECT_EQ(def_rate, c.def) << c.script;
        EXPECT_EQ(topsamp, c.top) << c.script;
        // Nothing may be left over: a menu that stopped asking too early would leave keys in the
        // queue.
        EXPECT_FALSE(script_pending()) << c.script;
    }
}

// A new rate redraws the window: the title's duration and the readout's
// times are those of the new rate at once, without Ctrl-L.
TEST(SetRate, NewRateIsShownAtOnce) {
    start("R\nA\ntext 20000\nEnter\n");
    // Replaces the 100 frames from start(): 10000 frames last 1.0000 s at 10 kHz and 500.00 ms at
    // 20 kHz, so the status line tells the two rates apart.
    fill(1, std::vector<int16_t>(10000));
    showdata();
    const std::string before = lststs;
    ASSERT_NE(before.find("/1.0000 s"), std::string::npos) << before;
    // Clears the count after showdata() has drawn, so that only drawing done by setup() is
    // counted.
    g_count_reset();
    setup();
    EXPECT_NE(std::string(lststs).find("/500.00 ms"), std::string::npos) << lststs;
    EXPECT_GE(g_count.waves, 1) << "the window is drawn again, its title with it";
}

TEST(SetRate, RecordLengthIsClampedToTheLargestSignal) {
    start("R\nA\ntext 2000000\nEnter\n");
    topsamp = 100000;  // ten seconds at 10 kHz: 2e7 frames at the new rate
    setup();
    EXPECT_EQ(sig[1].adrate, 2000000);
    // 100000 frames at 10000/s are 10 s, and 10 s at 2000000/s would be 20000000 frames. The
    // expected value takes the smaller of that and maxframes, so the test holds for either order
    // of the two.
    EXPECT_EQ(topsamp, std::min(20000000, maxframes));
}

TEST(SetTime, RecordTime) {
    // The answer is in seconds and becomes frames at 10000/s: 0.5 gives 5000. The product is cut
    // to whole frames, so 0.00005 (half a frame) is accepted and gives 0, whereas an answer of 0
    // itself is refused and keeps 10000.
    struct { const char* answer; int top; } cases[] = {
        {"0.5", 5000}, {"200", std::min(2000000, maxframes)}, {"0.00005", 0}, {"1.000", 10000}, {"1", 10000},
        {"0", 10000},  {"-2", 10000},      {"", 10000},     {"x", 10000},     {"inf", 10000},
        {"nan", 10000}, {"1e30", 10000},
    };
    for (auto c : cases) {
        // An empty answer gets no text line at all, only Enter, which stands for accepting the
        // value shown.
        start(std::string("T\n") + (*c.answer ? std::string("text ") + c.answer + "\n" : "") + "Enter\n");
        setup();
        EXPECT_TRUE(has_msg(new_msgs(), "SET RECORD TIME = (1.000 s)  ")) << c.answer;
        EXPECT_EQ(topsamp, c.top) << c.answer;
    }
    start("T\ntext 2\nEnter\n");
    // Changes the ADC rate and the length together: 4000 frames at 8000/s are offered as 0.500 s,
    // and the answer 2 becomes 16000 frames. A conversion using the default rate of 10000/s would
    // miss both numbers.
    sig[1].adrate = 8000;
    topsamp = 4000;
    setup();
    EXPECT_TRUE(has_msg(new_msgs(), "SET RECORD TIME = (0.500 s)  "));
    EXPECT_EQ(topsamp, 16000);
}

TEST(SetMoment, WindowAndEmphasis) {
    // The window is stored as 0 rectangular, 1 Hamming or 2 Blackman, and the emphasis as 0 or 1.
    // Esc at a question keeps its setting, here 1 and 1. The closing x in each script is the key
    // that dismisses the confirmation.
    struct { const char* script; int w, h; const char* msg; } cases[] = {
        {"M\nEsc\nEsc\nx\n", 1, 1, " Frequency moments have Hamming window & 6 dB/oct high-freq. emphasis."},
        {"M\nR\nN\nx\n", 0, 0, " Frequency moments have Rectangular window & no high-freq. emphasis."},
        {"M\nB\nY\nx\n", 2, 1, " Frequency moments have Blackman window & 6 dB/oct high-freq. emphasis."},
    };
    for (const auto& c : cases) {
        start(c.script);
        setup();
        EXPECT_EQ(fmwnt, c.w) << c.script;
        EXPECT_EQ(fmhfe, c.h) << c.script;
        EXPECT_TRUE(has_msg(new_msgs(), c.msg)) << c.script;
        EXPECT_FALSE(script_pending()) << "the message waits for a key";
        EXPECT_EQ(lpwnt, 1) << "LPC settings untouched";
    }
}

TEST(SetLpc, CoefficientsWindowAndEmphasis) {
    // An answer of 0 gives 12, the count offered in the prompt, just as a bare Enter does. The
    // left column tells whether keys should remain unread afterwards.
    struct { const char* script; int nco, w, h; const char* msg; bool left; } cases[] = {
        {"L\nEnter\nEsc\nEsc\nx\n", 12, 1, 1, " Lin. pred. has 12 coef., Hamming window, & 6 dB/oct h.f.emph.", false},
        {"L\ntext 60\nEnter\nR\nN\nx\n", 60, 0, 0, " Lin. pred. has 60 coef., Rectangular window, & no h.f.emph.", false},
        {"L\ntext 0\nEnter\nB\nY\nx\n", 12, 2, 1, " Lin. pred. has 12 coef., Blackman window, & 6 dB/oct h.f.emph.", false},
        // Esc at the count ends the item: 12 is stored, nothing more is asked.
        {"L\ntext 30\nEsc\nR\n", 12, 1, 1, nullptr, true},
    };
    for (const auto& c : cases) {
        start(c.script);
        setup();
        // Fetched once and kept, because both the prompt and the confirmation are looked up in the
        // same batch.
        std::vector<std::string> m = new_msgs();
        EXPECT_TRUE(has_msg(m, "LINEAR PREDICTION:  Number of coefficients? (1-50) [12] ")) << c.script;
        EXPECT_EQ(lpnco, c.nco) << c.script;
        EXPECT_EQ(lpwnt, c.w) << c.script;
        EXPECT_EQ(lphfe, c.h) << c.script;
        if (c.msg) {
            EXPECT_TRUE(has_msg(m, c.msg)) << c.script;
        }
        // In the Esc case the R stays queued, which proves that the window question was never
        // asked.
        EXPECT_EQ(script_pending(), c.left) << c.script;
    }
    // A count once chosen is shown next time, whatever the rate.
    start("L\nEnter\nEsc\nEsc\nx\n");
    lpnco = 7;
    sig[1].adrate = 44100;
    setup();
    EXPECT_TRUE(has_msg(new_msgs(), "LINEAR PREDICTION:  Number of coefficients? (1-50) [7] "));
    EXPECT_EQ(lpnco, 7);
}

TEST(SetSpectrogram, TopFrequencyRangeAndGreys) {
    // The range must lie within 10 to 150 dB, so 5 and 151 both leave it at 70; a top frequency of
    // -3 or abc leaves 0. Esc at the last question keeps light on dark.
    struct {
        const char* script;
        int top, range, dark;
        const char* msg;  // nullptr: the item ended without a confirmation
    } cases[] = {
        {"S\nEnter\nEnter\nEsc\nx\n", 0, 70, 0,
         " Spectrogram shows 0 Hz to half the rate, 70 dB range, light on dark."},
        {"S\ntext 5000\nEnter\ntext 50\nEnter\nD\nx\n", 5000, 50, 1,
         " Spectrogram shows 0-5000 Hz, 50 dB range, dark on light."},
        // Answers that are no usable number keep the setting.
        {"S\ntext abc\nEnter\ntext 5\nEnter\nL\nx\n", 0, 70, 0,
         " Spectrogram shows 0 Hz to half the rate, 70 dB range, light on dark."},
        {"S\ntext -3\nEnter\ntext 151\nEnter\nL\nx\n", 0, 70, 0,
         " Spectrogram shows 0 Hz to half the rate, 70 dB range, light on dark."},
        // Esc at the first question ends the item, changing nothing.
        {"S\ntext 4000\nEsc\nD\n", 0, 70, 0, nullptr},
    };
    for (const auto& c : cases) {
        start(c.script);
        setup();
        std::vector<std::string> m = new_msgs();
        EXPECT_TRUE(has_msg(m, "SPECTROGRAM:  Top frequency? (Hz, 0 = half the rate) [0] ")) << c.script;
        EXPECT_EQ(spgtop, c.top) << c.script;
        EXPECT_EQ(spgrange, c.range) << c.script;
        EXPECT_EQ(spgdark, c.dark) << c.script;
        if (c.msg) {
            EXPECT_TRUE(has_msg(m, c.msg)) << c.script;
            EXPECT_FALSE(script_pending()) << "the message waits for a key";
        } else {
            // The D after Esc must still be unread; had the item gone on, a later question would
            // have taken it.
            EXPECT_TRUE(script_pending()) << c.script;
        }
    }
    // The settings in force are what the questions offer next time.
    start("S\nEnter\nEnter\nEsc\nx\n");
    // Set after start(), whose reset comes first. Two Enters accept the offered 3000 and 90, so
    // the confirmation has to repeat them.
    spgtop = 3000;
    spgrange = 90;
    setup();
    {
        std::vector<std::string> m = new_msgs();
        EXPECT_TRUE(has_msg(m, "SPECTROGRAM:  Top frequency? (Hz, 0 = half the rate) [3000] "));
        EXPECT_TRUE(has_msg(m, "SPECTROGRAM:  Dynamic range? (dB, 10-150) [90] "));
        EXPECT_TRUE(has_msg(m, " Spectrogram shows 0-3000 Hz, 90 dB range, light on dark."));
    }
}

TEST(SetDevice, ChoosesTheDeviceForTheNextInitialisation) {
    struct { const char* script; int sel; const char* msg; } cases[] = {
        {"D\nF\nx\n", 1, " Sound device: the WAV files of TAMRO_DAC_FILE and TAMRO_ADC_FILE."},
        {"D\nN\nx\n", 0, " Sound device: no sound (nothing is played or recorded)."},
        {"D\nS\nx\n", 2, " Sound device: the computer's sound."},
        {"D\nEsc\n", 2, nullptr},
    };
    for (const auto& c : cases) {
        start(c.script);
        iod_num = 2;  // as after a play on the computer's sound
        setup();
        EXPECT_EQ(iod_sel, c.sel) << c.script;
        // Only a change of device drops the initialised one: F and N set iod_num to -1, while S
        // and Esc leave the 2 in place.
        EXPECT_EQ(iod_num, c.sel == 2 ? 2 : -1) << "a new choice is initialised at the next play";
        std::vector<std::string> m = new_msgs();
        if (c.msg) {
            EXPECT_TRUE(has_msg(m, c.msg)) << c.script;
        }
        EXPECT_FALSE(script_pending()) << c.script;
    }
}

TEST(SetMenu, StateLineShowsTheSettings) {
    start("");
    iod_sel = 1;
    lpnco = 14;
    // Empties the log first, so that the text searched below comes from log_state() and not from
    // earlier output.
    log_truncate();
    log_state();
    std::string log = read_file(std::getenv("TAMRO_LOG"));
    // Matches the fields as one unbroken run up to the newline, so adding, renaming or reordering
    // a field in the state line means changing this string too. The two presets appear as
    // device=file and lpnco=14.
    EXPECT_NE(log.find("settings def_rate=10000 topsamp=10000 file_type=0 adbits=8 adzero=128 iod_num=-1 "
                       "device=file fmwnt=1 fmhfe=1 lpnco=14 lpwnt=1 lphfe=1 undo=0 redo=0 undo_bytes=0\n"),
              std::string::npos)
        << log;
}

}  // namespace
