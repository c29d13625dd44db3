// Conversion of a whole signal between resolutions and zero levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/rap.h"
#include "platform/script.h"
#include "signal/edit.h"
#include "testutil.h"

namespace {

// Checks sigcon() by filling a window with known samples, converting them and comparing every
// stored value, the end frame included, with a worked result. The cases cover conversions,
// refusals that must leave the data as it was, and the optional question, for which this function
// supplies Esc after the script ends.
int esc_at_end() { return K_ESC; }

std::vector<int16_t> all(int row) {  // frames and the end frame
    const sigrec& s = sig[row];
    return {s.data.get(), s.data.get() + static_cast<long>(s.nsamp + 1) * sig_nc(s)};
}

TEST(Sigcon, ConvertsEveryChannelAndTheEndFrame) {
    // The old zero is subtracted, the value scaled by the difference in bits and the new zero
    // added: 4095 from 12 bits gives (4095-2048)*16 = 32752, and -1 to 8 bits gives -1/256 = 0,
    // then 128. The end frame becomes the new zero.
    struct {
        int nc, ob, oz;
        std::vector<int16_t> in;
        int bits, zero;
        std::vector<int16_t> out;  // end frame included
    } cases[] = {
        {1, 12, 2048, {4095, 0, 2048}, 16, 0, {32752, -32768, 0, 0}},
        {1, 16, 0, {-32768, -1, 32767}, 8, 128, {0, 128, 255, 128}},
        {2, 12, 2048, {4095, 0, 1, 2047}, 16, 0, {32752, -32768, -32752, -16, 0, 0}},
        {1, 16, 0, {-17, 17}, 12, 0, {-1, 1, 0}},  // division truncates toward zero
        {1, 16, 0, {5, 32767}, 16, 100, {105, -32669, 100}},  // same bits: shift, 16-bit wrap
        {1, 8, 128, {255, 0}, 12, 2048, {4080, 0, 2048}},
    };
    for (const auto& c : cases) {
        fresh_start();
        fill(2, c.in, c.nc, c.oz, c.ob);
        EXPECT_EQ(sigcon(2, c.bits, c.zero, 0), 1);
        EXPECT_EQ(all(2), c.out) << c.ob << "/" << c.oz << " to " << c.bits << "/" << c.zero;
        EXPECT_EQ(sig[2].bits, c.bits);
        EXPECT_EQ(sig[2].zero, c.zero);
    }
}

TEST(Sigcon, RefusesWithoutChanging) {
    fresh_start();
    fill(1, {1, 2}, 1, 0, 16);
    EXPECT_EQ(sigcon(1, 16, 0, 0), 0) << "format it already has";
    EXPECT_EQ(sigcon(1, 0, 0, 0), 0) << "resolution 0";
    EXPECT_EQ(sigcon(3, 8, 128, 0), 0) << "empty entry";
    EXPECT_EQ(all(1), (std::vector<int16_t>{1, 2, 0}));
    EXPECT_EQ(sig[1].bits, 16);
}

TEST(Sigcon, AsksWhenToldTo) {
    // Only y or Y converts; a bare Enter counts as no.
    struct { const char* answer; int result; } cases[] = {{"n", 0}, {"Enter", 0}, {"y", 1}, {"Y", 1}};
    for (auto c : cases) {
        fresh_start();
        script_on_end(esc_at_end);
        ASSERT_EQ(script_text(std::string(c.answer) + "\n"), 0);
        fill(1, {4095}, 1, 2048, 12);
        EXPECT_EQ(sigcon(1, 16, 0, 1), c.result) << c.answer;
        EXPECT_EQ(sig[1].data[0], c.result ? 32752 : 4095) << c.answer;
        EXPECT_FALSE(script_pending());
    }
}

}  // namespace
