// Long signals: the frame limit TAMRO_MAXFRAMES, and signals at its top
// (2^27 frames) kept, edited, undone, saved and loaded whole.  The
// eight-channel buffer is 4 GiB of address space of which only the frames
// a case touches become memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/trans.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/undo.h"
#include "testutil.h"

namespace {

[[maybe_unused]] const bool logging = log_capture("longsignal");

int esc_at_end() { return K_ESC; }

// The limit the run was started with comes back after each case.
struct LongSignal : ::testing::Test {
    int started = maxframes;
    void SetUp() override {
        fresh_start();
        script_on_end(esc_at_end);
        aw = 1;
    }
    void TearDown() override {
        maxframes = started;
        sig_free_all();
    }
};

// A value that differs from its neighbours and from one channel to the next.
int16_t val(long i, int j) { return static_cast<int16_t>((i * 7919 + j * 131) & 0x7fff); }

TEST_F(LongSignal, LimitFromTheEnvironment) {
    struct { const char* text; int want; } rows[] = {
        {"1048576", 1048576},     {"134217728", 134217728}, {"57600000", 57600000},
        {"1048575", 0},           {"134217729", 0},         {"0", 0},
        {"-2000000", 0},          {" 2000000", 0},          {"2000000x", 0},
        {"2e6", 0},               {"", 0},                  {"99999999999999999999999", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(parse_maxframes(r.text), r.want) << '"' << r.text << '"';
    EXPECT_EQ(parse_maxframes(nullptr), 0);

    const char* before = std::getenv("TAMRO_MAXFRAMES");
    std::string keep = before ? before : "";
    setenv("TAMRO_MAXFRAMES", "3000000", 1);
    maxframes_init();
    EXPECT_EQ(maxframes, 3000000);
    setenv("TAMRO_MAXFRAMES", "lots", 1);
    testing::internal::CaptureStderr();
    maxframes_init();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(maxframes, MAXFRAMES) << "a refused value keeps the default";
    EXPECT_NE(err.find("TAMRO_MAXFRAMES=lots refused"), std::string::npos) << err;
    if (before) setenv("TAMRO_MAXFRAMES", keep.c_str(), 1);
    else unsetenv("TAMRO_MAXFRAMES");
}

// The truncation says in the log how to load the rest; at the top limit
// there is nothing more to say.
TEST_F(LongSignal, TruncationNoteNamesTheVariable) {
    std::string p = temp_dir("longtrunc") + "/t.wav";
    maxframes = 1100000;
    put_signal(1, 1100000, 1, 16000, 16, 0, [](long i, int) { return val(i, 0); });
    ASSERT_EQ(savefile_wav(sig[aw], aw, p.c_str(), 0, 1100000), 1);
    for (int limit : {MAXFRAMES, MAXFRAMES_TOP}) {
        maxframes = limit;
        log_truncate();
        new_msgs();
        loadfile(p.c_str(), 0);
        std::vector<std::string> m = new_msgs();
        // The hint follows the truncation message on the message line.
        auto at = std::find(m.begin(), m.end(), " Truncating signal from 1100000 to 1048576 samples.");
        bool hinted = at != m.end() && at + 1 != m.end() && at[1] == " Set TAMRO_MAXFRAMES=1100000 to load all 1100000 frames. ";
        EXPECT_EQ(sig[aw].nsamp, std::min(1100000, limit));
        EXPECT_EQ(hinted, limit == MAXFRAMES) << read_file(std::getenv("TAMRO_LOG"));
    }
}

// With the limit raised, the commands that check a length against it take
// what lies past the default 1,048,576 frames: a paste that makes 1.4 M
// frames and the spectrum of 1.5 M frames.
TEST_F(LongSignal, PasteAndSpectrumPastTheDefaultLimit) {
    maxframes = 3000000;
    put_signal(1, 1000000, 1, 16000, 16, 0, [](long i, int) { return val(i, 0); });
    put_signal(clpwin, 400000, 1, 16000, 16, 0, [](long i, int) { return -val(i, 1); });
    sig[1].mark[0] = 600000;  // A: the clip goes in front of it
    new_msgs();
    ASSERT_EQ(script_text("A\n"), 0);
    pasteseg();
    EXPECT_FALSE(has_msg(new_msgs(), " Not enough room in signal buffer. "));
    ASSERT_EQ(sig[1].nsamp, 1400000);
    for (long i : {0L, 599999L, 600000L, 999999L, 1000000L, 1399999L}) {
        int16_t want = i < 600000 ? val(i, 0) : i < 1000000 ? -val(i - 600000, 1) : val(i - 400000, 0);
        EXPECT_EQ(sig[1].data[i], want) << "frame " << i;
    }

    put_signal(1, 1500000, 1, 16000, 16, 0, [](long i, int) { return val(i, 0) - 16384; });
    const int keep = ftspc, keep_pad = ftpad;
    ftspc = 1;  // the spectrum alone
    ftpad = 1;  // one doubling: 2^22 points
    EXPECT_EQ(fourier_transform(clpwin, MK_HOME, MK_END), 1);
    ftspc = keep;
    ftpad = keep_pad;
    EXPECT_EQ(sig[clpwin].nsamp, 1L << 21) << "2^22 points: a spectrum of 2^21 frames";
}

// A file longer than the highest limit can have: no hint that cannot be
// followed on the message line, the note in the log.
TEST_F(LongSignal, TruncationPastTheHighestLimitNotesTheHighest) {
    maxframes = MAXFRAMES;
    put_signal(1, 1000, 1, 16000);
    log_truncate();
    new_msgs();
    script_text("Space\nSpace\n");
    test_load L;
    EXPECT_EQ(newsize(L.j, MAXFRAMES_TOP + 1L, 1), MAXFRAMES);
    std::vector<std::string> m = new_msgs();
    EXPECT_TRUE(has_msg(m, " Truncating signal from 134217729 to 1048576 samples."));
    for (const std::string& t : m) EXPECT_EQ(t.find("to load all"), std::string::npos) << t;
    EXPECT_NE(read_file(std::getenv("TAMRO_LOG")).find("note  Set TAMRO_MAXFRAMES (at most 134217728)"),
              std::string::npos);
}

// A load whose buffer cannot be had says so and keeps the signal it was to
// replace in its window, with undo on and with undo off (no step to go back
// through).
TEST_F(LongSignal, LoadWithoutMemorySaysSoAndLosesNothing) {
    maxframes = 3000000;
    std::string p = temp_dir("longmem") + "/m.wav";
    put_signal(1, 2500000, 1, 16000, 16, 0, [](long i, int) { return val(i, 0); });
    ASSERT_EQ(savefile_wav(sig[aw], aw, p.c_str(), 0, 2500000), 1);
    for (long long budget : {256LL << 20, 0LL}) {
        SCOPED_TRACE(budget);
        undo_set_budget(budget);
        put_signal(1, 1000, 1, 8000, 16, 0, [](long i, int) { return static_cast<int>(i); });
        setname(sig[1], "old");
        sig[1].mark[2] = 300;
        new_msgs();
        sigsize_fail = 1;
        loadfile(p.c_str(), 0);
        EXPECT_TRUE(has_msg(new_msgs(), " Memory allocation error. "));
        ASSERT_EQ(sig[1].nsamp, 1000);
        EXPECT_STREQ(sig[1].name, "old");
        EXPECT_EQ(sig[1].adrate, 8000);
        EXPECT_EQ(sig[1].mark[2], 300);
        EXPECT_EQ(sig[1].data[999], 999);
        EXPECT_EQ(table_fault(), "");
    }
}

// 2^27 frames of 8 channels: 2 GiB of samples, positions past 2^31 bytes.
// Copy, cut, undo, paste and a save near the end, and the load back.
TEST_F(LongSignal, EightChannelsAtTheTopLimit) {
    maxframes = MAXFRAMES_TOP;
    const long n = MAXFRAMES_TOP;
    sigrec& s = sig[1];
    ASSERT_EQ(sigsize(1, n, 8), 1);
    s.nchan = 8;
    s.nsamp = static_cast<int32_t>(n);
    s.bits = 16;
    s.adrate = s.darate = 16000;
    const long tail = 4000;  // the frames written and checked: the last ones
    for (long i = n - tail; i < n; ++i)
        for (int j = 0; j < 8; ++j) s.data[i * 8 + j] = val(i, j);
    for (int j = 0; j < 8; ++j) s.data[n * 8 + j] = 0;
    for (int k = 0; k < NMARK; ++k) s.mark[k] = -1;
    s.mark[MK_HOME] = 0;
    s.mark[MK_END] = static_cast<int32_t>(n);
    s.mark[0] = static_cast<int32_t>(n - 3000);  // A
    s.mark[1] = static_cast<int32_t>(n - 1000);  // B
    win[1].vstart = 0;
    win[1].vend = static_cast<int32_t>(n);

    // Copy A..B into the clip.
    ASSERT_EQ(saveseg(0, 0, 1), 1);
    ASSERT_EQ(sig[0].nsamp, 2000);
    for (long i = 0; i < 2000; i += 333)
        for (int j = 0; j < 8; ++j) ASSERT_EQ(sig[0].data[i * 8 + j], val(n - 3000 + i, j)) << i << ',' << j;

    // Cut A..B as one undo step, and take it back.
    {
        undo_scope u("Cut", 1);
        undo_keep_marks(1, 0, 1);
        ASSERT_EQ(delewave(1, 0, 1), 1);
    }
    ASSERT_EQ(s.nsamp, n - 2000);
    EXPECT_EQ(s.data[(n - 3000) * 8 + 5], val(n - 1000, 5));
    EXPECT_EQ(s.data[(n - 2000) * 8 + 7], 0) << "the end frame follows the signal";
    EXPECT_GE(undo_bytes(), 2000LL * 8 * 2) << "the cut frames are kept, counted in bytes";
    int w = 0;
    long a = 0;
    char msg[120];
    ASSERT_EQ(undo_back(&w, &a, msg, sizeof msg), 1) << msg;
    ASSERT_EQ(s.nsamp, n);
    EXPECT_EQ(a, n - 3000);
    for (long i = n - tail; i < n; i += 7)
        for (int j = 0; j < 8; ++j) ASSERT_EQ(s.data[i * 8 + j], val(i, j)) << i << ',' << j;

    // Cut again and paste the clip back in front of A.
    ASSERT_EQ(delewave(1, 0, 1), 1);
    s.mark[2] = static_cast<int32_t>(n - 3000);  // C, where the cut was
    ASSERT_EQ(nsrtwave(0, -1, 2), 1);
    ASSERT_EQ(s.nsamp, n);
    for (long i = n - tail; i < n; i += 7)
        for (int j = 0; j < 8; ++j) ASSERT_EQ(s.data[i * 8 + j], val(i, j)) << i << ',' << j;

    // Save the last frames (byte 2^31 - 64000 onwards of the buffer) and load them back.
    std::string p = temp_dir("long8") + "/tail.wav";
    ASSERT_EQ(savefile_wav(sig[aw], aw, p.c_str(), n - tail, n), 1);
    std::string f = read_file(p);
    ASSERT_EQ(f.size(), 44u + tail * 8 * 2);
    aw = 2;
    loadfile(p.c_str(), 0);
    ASSERT_EQ(sig[2].nsamp, tail);
    ASSERT_EQ(sig[2].nchan, 8);
    for (long i = 0; i < tail; i += 13)
        for (int j = 0; j < 8; ++j) ASSERT_EQ(sig[2].data[i * 8 + j], val(n - tail + i, j));
}

// 2^27 frames of one channel go through each format that can hold them and
// come back whole.
TEST_F(LongSignal, MonoAtTheTopLimitSavesAndLoadsWhole) {
    maxframes = MAXFRAMES_TOP;
    const long n = MAXFRAMES_TOP;
    put_signal(1, n, 1, 16000, 16, 0, [](long i, int) { return val(i, 0) - 16384; });
    const std::string dir = temp_dir("long1");
    struct { const char* name; int (*save)(sigrec&, int, const char*, long, long); } rows[] = {
        {"l.wav", savefile_wav}, {"l.snd", savefile_snd}, {"l.mat", savefile_mat},
    };
    for (const auto& r : rows) {
        std::string p = dir + "/" + r.name;
        aw = 1;
        ASSERT_EQ(r.save(sig[aw], aw, p.c_str(), 0, n), 1) << r.name;
        aw = 2;
        new_msgs();
        loadfile(p.c_str(), 0);
        for (const auto& m : new_msgs()) EXPECT_EQ(m.find("Truncating"), std::string::npos) << m;
        ASSERT_EQ(sig[2].nsamp, n) << r.name;
        long bad = 0;
        for (long i = 0; i < n; ++i) bad += sig[2].data[i] != sig[1].data[i];
        EXPECT_EQ(bad, 0) << r.name;
        std::remove(p.c_str());
    }
}

}  // namespace
