// MODIFY: the arithmetic of every worker in one table, then reverse, add the
// clip, change bits and the confirmation of zeroing the whole signal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/window.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/modify.h"
#include "testutil.h"

namespace {

// Esc whenever a test's script is used up, so a wrong extra prompt ends
// quietly instead of ending the run.
int esc_at_end() { return K_ESC; }

// ASSERT_EQ needs a void function, and when it fails it returns from this helper only: the calling
// test carries on with whatever script was loaded. Every test calls this before it sets aw,
// samples or marks.
void start(const std::string& script) {
    fresh_start();
    script_on_end(esc_at_end);
    ASSERT_EQ(script_text(script), 0) << script;
}

// The answer typed at the worker's prompt (nullptr: the worker asks nothing).
std::string typed(const char* answer) {
    // The null check comes first because the next line dereferences the pointer. An empty string
    // is a real answer, just Enter on a blank prompt: it skips the "text " line, while "2.9"
    // becomes "text 2.9", then "Enter".
    if (!answer) return "";
    return std::string(*answer ? "text " : "") + answer + "\nEnter\n";
}

TEST(ModifyArithmetic, EveryWorkerOverTheWholeSignal) {
    // zero is the sample value that stands for silence (128 in the 8-bit rows), and the workers
    // compute on the distance from it. in and out are stored values, so they include that bias.
    struct row {
        void (*worker)(int, int);
        const char* answer;
        int zero, bits;
        std::vector<int16_t> in, out;
    };
    // Offsets drop their fraction and wrap at 16 bits: 1e10 leaves 58368 modulo 65536, that is
    // -7168, and 10 becomes -7158. Rescaling 129 about 128 by 0.5 gives 128.5, cut to 128.
    // remove_dc rounds a half away from zero: the mean 1.5 counts as 2, so {1, 2} becomes {-1, 0}.
    // compress raises the fraction of full scale to the power given: 100 at 0.5 is sqrt(100 *
    // 32768), about 1810. At power 0 every nonzero sample reaches full scale, and +32768 wraps to
    // -32768.
    const row rows[] = {
        {offset, "2.9", 0, 16, {10, -5}, {12, -3}},
        {offset, "-2.9", 0, 16, {10}, {8}},
        {offset, "0", 0, 16, {10}, {10}},
        {offset, "", 0, 16, {10}, {10}},
        {offset, "1", 0, 16, {32767}, {-32768}},
        {offset, "65536", 0, 16, {7}, {7}},
        {offset, "1e10", 0, 16, {10}, {-7158}},
        {offset, "nan", 0, 16, {10}, {10}},
        {offset, "inf", 0, 16, {10}, {10}},
        {rescale, "0.5", 128, 8, {200, 0, 129}, {164, 64, 128}},
        {rescale, "-1", 0, 16, {-32768, 3}, {-32768, -3}},
        {rescale, "1e6", 0, 16, {100, -100}, {-7936, 7936}},
        {rescale, "0", 0, 16, {100}, {100}},
        {rescale, "-inf", 0, 16, {100}, {100}},
        {rescale, "1e308", 0, 16, {100}, {100}},
        {invert, nullptr, 0, 16, {-32768, 5, 0}, {-32768, -5, 0}},
        {invert, nullptr, 128, 8, {200, 128}, {56, 128}},
        {remove_dc, nullptr, 0, 16, {1, 2}, {-1, 0}},
        {remove_dc, nullptr, 0, 16, {-1, -2}, {1, 0}},
        {remove_dc, nullptr, 100, 16, {101, 103}, {99, 101}},
        {compress, "0.5", 0, 16, {100, -100, 32767, 0}, {1810, -1810, 32767, 0}},
        {compress, "0", 0, 16, {5, -5, 0}, {-32768, -32768, 0}},
        {compress, "", 128, 8, {129, 127, 128}, {256, 0, 128}},  // 16-bit storage: no wrap at 8 bits
        {compress, "1", 0, 16, {123, -7}, {123, -7}},
        {compress, "1.5", 0, 16, {100}, {100}},
        {compress, "-0.1", 0, 16, {100}, {100}},
        {compress, "nan", 0, 16, {100}, {100}},
        {centerclip, "10", 0, 16, {9, -9, 10, -10, 0}, {0, 0, 10, -10, 0}},
        {centerclip, "10", 128, 8, {137, 119, 138, 118}, {128, 128, 138, 118}},
        {centerclip, "9.5", 0, 16, {9, 10}, {0, 10}},
        {centerclip, "-10", 0, 16, {5}, {5}},
        {centerclip, "0", 0, 16, {0, 5}, {0, 5}},
        {zerowave, nullptr, 128, 8, {5, 200}, {128, 128}},
    };
    for (const row& r : rows) {
        start(typed(r.answer));
        aw = 1;
        fill(1, r.in, 1, r.zero, r.bits);
        r.worker(MK_HOME, MK_END);
        EXPECT_EQ(samples(1), r.out) << "answer '" << (r.answer ? r.answer : "-") << "' zero " << r.zero
                                     << " first sample " << r.in[0];
        // Storage holds one frame more than nsamp. The signal is mono here, so nsamp is also the
        // index of that frame, and a worker that ran one step too far would show up in it.
        EXPECT_EQ(sig[1].data[sig[1].nsamp], r.zero) << "end frame untouched";
        EXPECT_FALSE(script_pending()) << "the answer was read";
    }
}

TEST(ModifyArithmetic, OnlyTheSegmentChangesAndUnsetMarksDoNothing) {
    start(typed("5"));
    aw = 1;
    // Marks count frames, not samples, and the second one is exclusive: marks 1 and 2 select frame
    // 1 alone, samples 2 and 3, so 3 and 4 become 8 and 9.
    fill(1, {1, 2, 3, 4, 5, 6}, 2);  // three stereo frames
    sig[1].mark[0] = 1;
    sig[1].mark[1] = 2;
    offset(0, 1);
    EXPECT_EQ(samples(1), (std::vector<int16_t>{1, 2, 8, 9, 5, 6}));
    sig[1].mark[2] = 400;  // beyond the signal
    invert(0, 2);
    zerowave(2, 0);
    invert(0, 3);  // unset
    EXPECT_EQ(samples(1), (std::vector<int16_t>{1, 2, 8, 9, 5, 6}));
    zerowave(1, 0);  // either order
    EXPECT_EQ(samples(1), (std::vector<int16_t>{1, 2, 0, 0, 5, 6}));
}

TEST(ModifyArithmetic, AnEmptySegmentStillTakesTheAnswer) {
    // Both marks set at one frame: the worker asks its question as for any
    // segment (so the answer is not left for the command loop) and changes
    // no sample.
    const struct { void (*worker)(int, int); const char* answer; } rows[] = {
        {offset, "5"}, {rescale, "2"}, {compress, "0.5"}, {centerclip, "100"},
    };
    for (const auto& r : rows) {
        start(typed(r.answer));
        aw = 1;
        fill(1, {10, 20, 30});
        sig[1].mark[0] = 1;
        sig[1].mark[1] = 1;
        r.worker(0, 1);
        EXPECT_EQ(samples(1), (std::vector<int16_t>{10, 20, 30})) << r.answer;
        EXPECT_FALSE(script_pending()) << "answer " << r.answer << " left unread";
    }
}

// Within marks 10 and 20, frame i moves to 29 - i, and a mark inside follows its frame: 10 goes to
// 19 and 12 to 17. The mark at 20 is the exclusive end and the one at 5 lies outside, so both
// stay.
TEST(Modify, ReverseStereoMovesMarksWithinTheSegment) {
    start("");
    aw = 1;
    std::vector<int16_t> v;
    // Each value names its frame and its channel, so the checks below would catch left and right
    // being swapped along with the frames.
    for (int i = 0; i < 30; ++i) {
        v.push_back(static_cast<int16_t>(i));
        v.push_back(static_cast<int16_t>(1000 + i));
    }
    fill(1, v, 2);
    sig[1].mark[0] = 10;
    sig[1].mark[1] = 20;
    sig[1].mark[2] = 12;
    sig[1].mark[3] = 5;
    win[1].vstart = 15;
    win[1].vend = 18;
    reverse(0, 1);
    const int16_t* d = sig[1].data.get();
    EXPECT_EQ(d[20], 19);
    EXPECT_EQ(d[21], 1019);
    EXPECT_EQ(d[38], 10);
    EXPECT_EQ(d[39], 1010);
    EXPECT_EQ(d[40], 20);
    EXPECT_EQ(d[18], 9);
    EXPECT_EQ(sig[1].mark[0], 19);
    EXPECT_EQ(sig[1].mark[1], 20);
    EXPECT_EQ(sig[1].mark[2], 17);
    EXPECT_EQ(sig[1].mark[3], 5);
    // The view is not mirrored as the marks are: both of its ends come back as -1.
    EXPECT_EQ(win[1].vstart, -1);
    EXPECT_EQ(win[1].vend, -1);
}

TEST(Modify, AddTheClipCoversWhatRemains) {
    start("B\n");
    aw = 1;
    fill(1, std::vector<int16_t>(20, 1));
    // The clip has its own zero of 128, so each 130 adds only 2, and 1 becomes 3. From frame 10
    // only 10 of its 15 samples fit; the rest are dropped and the signal does not grow.
    fill(0, std::vector<int16_t>(15, 130), 1, 128, 8);
    sig[1].mark[1] = 10;
    addwin();
    std::vector<int16_t> want(20, 1);
    for (int i = 10; i < 20; ++i) want[i] = 3;
    EXPECT_EQ(samples(1), want);
}

TEST(Modify, AddTheClipInStorageOrderAcrossChannels) {
    start("A\n");
    aw = 1;
    fill(1, {0, 0, 0, 0, 0, 0}, 2);
    fill(0, {1, 2, 3, 4}, 1);
    // Frame 1 of a stereo signal begins at sample 2. The four mono samples go into consecutive
    // slots from there, filling two frames, rather than one sample per frame.
    sig[1].mark[0] = 1;
    addwave(clpwin);
    EXPECT_EQ(samples(1), (std::vector<int16_t>{0, 0, 1, 2, 3, 4}));
}

TEST(Modify, AddTheClipNeverIntoItselfNorFromAnEmptyClip) {
    start("A\n");
    aw = 0;
    fill(0, {1, 2});
    // The mark is valid, so the "A" in the script would be a usable answer: only a refusal before
    // the prompt leaves it pending. Adding the clip to itself would have given {2, 4}.
    sig[0].mark[0] = 0;
    addwave(clpwin);
    EXPECT_EQ(samples(0), (std::vector<int16_t>{1, 2}));
    EXPECT_TRUE(script_pending()) << "no mark was asked for";
}

TEST(Modify, ChangeBitsThroughItsMenu) {
    // The distance from zero is scaled by the difference in bits, truncating toward zero, then the
    // new zero is added. From 16 to 12 bits, -32767 / 16 gives -2047, plus 2048 is 1; from 8 to
    // 16, (255 - 128) * 256 is 32512. Esc and an unknown key change nothing.
    struct {
        const char* key;
        int bits, zero;
        std::vector<int16_t> in;
        int want_bits, want_zero;
        std::vector<int16_t> out;
    } cases[] = {
        {"A", 16, 0, {-32767, 0}, 16, 0, {-32767, 0}},
        {"B", 16, 0, {-32767, 0}, 12, 2048, {1, 2048}},
        {"c", 16, 0, {-32767, 0}, 8, 128, {1, 128}},
        {"A", 8, 128, {0, 255}, 16, 0, {-32768, 32512}},
        {"Esc", 8, 128, {0, 255}, 8, 128, {0, 255}},
        {"Z", 8, 128, {0, 255}, 8, 128, {0, 255}},
    };
    for (const auto& c : cases) {
        start(std::string(c.key) + "\n");
        aw = 1;
        fill(1, c.in, 1, c.zero, c.bits);
        chgbits();
        EXPECT_EQ(sig[1].bits, c.want_bits) << c.key;
        EXPECT_EQ(sig[1].zero, c.want_zero) << c.key;
        EXPECT_EQ(samples(1), c.out) << c.key;
    }
}

TEST(Modify, ZeroOfTheWholeSignalAsksFirst) {
    // The question depends on how the segment was named, not on its length. Marks A and B at 0 and
    // 3 cover all three frames too, yet no answer is scripted for them: a prompt there would
    // receive Esc and leave the samples as they were.
    struct { const char* script; bool zeroed; } cases[] = {
        {"Home\nEnd\nn\n", false}, {"Home\nEnd\nEsc\n", false}, {"*\ny\n", true},
        {"End\nHome\nY\n", true}, {"A\nB\n", true}};
    for (auto c : cases) {
        start(std::string("Z\n") + c.script);
        aw = 1;
        fill(1, {4, 5, 6});
        sig[1].mark[0] = 0;
        sig[1].mark[1] = 3;
        modquery();
        const std::vector<int16_t> want = c.zeroed ? std::vector<int16_t>(3, 0) : std::vector<int16_t>{4, 5, 6};
        EXPECT_EQ(samples(1), want) << c.script;
        EXPECT_FALSE(script_pending()) << c.script;
    }
}

TEST(Modify, MenuRunsTheSegmentCommands) {
    start("O\nA\nB\ntext 3\nEnter\nI\n*\n");
    aw = 1;
    fill(1, {1, 2, 3, 4});
    sig[1].mark[0] = 1;
    sig[1].mark[1] = 3;
    modquery();
    EXPECT_EQ(samples(1), (std::vector<int16_t>{1, 5, 6, 4}));
    modquery();
    EXPECT_EQ(samples(1), (std::vector<int16_t>{-1, -5, -6, -4}));
}

}  // namespace
