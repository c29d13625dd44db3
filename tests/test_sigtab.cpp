// The signal table's buffer operations: sizing, emptying, rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "testutil.h"

namespace {

int esc_at_end() { return K_ESC; }

// Entry row holds n frames of nc channels counting up from 1, and the end
// frame.
void fill(int row, int n, int nc) {
    sig[row].nchan = static_cast<int8_t>(nc);
    ASSERT_EQ(sigsize(row, n, nc), 1);
    sig[row].nsamp = n;
    for (int i = 0; i < (n + 1) * nc; ++i) sig[row].data[i] = static_cast<int16_t>(i + 1);
}

TEST(Sigsize, RejectsOutOfRangeCountsSilently) {
    fresh_start();
    script_on_end(esc_at_end);
    EXPECT_EQ(sigsize(1, 0, 1), 0);
    EXPECT_EQ(sigsize(1, -3, 1), 0);
    EXPECT_EQ(sigsize(1, maxframes + 1L, 1), 0);
    EXPECT_FALSE(sig[1].data);
    EXPECT_STREQ(lstmsg, "");
    EXPECT_EQ(sigsize(1, maxframes, 1), 1);
    EXPECT_GE(sig[1].datalen, 2u * (maxframes + 1));
}

TEST(Sigsize, GrowingKeepsTheFramesAndTheEndFrame) {
    fresh_start();
    fill(2, 10, 2);
    ASSERT_EQ(sigsize(2, 1000, 2), 1);
    for (int i = 0; i < 22; ++i) EXPECT_EQ(sig[2].data[i], i + 1) << i;
    EXPECT_EQ(sig[2].nsamp, 10);  // the caller sets the new count
}

// The old contents are copied with clamped counts and never past the new
// buffer: a wide clip resized for one mono frame, and a channel field far
// above eight, both stay inside (the sanitizer build checks the bounds).
TEST(Sigsize, CopyStaysInsideBothBuffers) {
    struct ccase {
        int n, nc, raw_nchan, newn, newnc;
    } cases[] = {{1000, 8, 8, 1, 1}, {500, 8, 100, 2, 1}, {300, 1, -4, 5, 1}, {7, 2, 2, 7, 2}};
    for (const auto& c : cases) {
        fresh_start();
        fill(0, c.n, c.nc);
        sig[0].nchan = static_cast<int8_t>(c.raw_nchan);
        ASSERT_EQ(sigsize(0, c.newn, c.newnc), 1);
        EXPECT_GE(sig[0].datalen, static_cast<size_t>(2 * (c.newn + 1) * c.newnc));
        if (c.raw_nchan > 0) {
            // The start of the old contents is kept, as far as the new room goes.
            int keep = std::min((c.n + 1) * std::min(c.raw_nchan, 8), (c.newn + 1) * c.newnc);
            for (int i = 0; i < keep; ++i) ASSERT_EQ(sig[0].data[i], i + 1) << c.n << " " << i;
        }
    }
}

// A length that the buffer has room for, down to half of a fresh buffer's
// size, keeps the buffer (a cut or paste of a long signal moves its samples
// once); beyond either end a new buffer of the fresh size is made.
TEST(Sigsize, KeepsTheBufferWhileItHasTheRoom) {
    fresh_start();
    fill(1, 1000, 1);  // room for 2002 values
    struct { int n; bool same; size_t len; } steps[] = {
        {1000, true, 2002}, {1500, true, 2002}, {501, true, 2002}, {400, false, 802}, {1000, false, 2002},
    };
    for (const auto& st : steps) {
        const int16_t* before = sig[1].data.get();
        ASSERT_EQ(sigsize(1, st.n, 1), 1) << st.n;
        EXPECT_EQ(sig[1].data.get() == before, st.same) << st.n;
        EXPECT_EQ(sig[1].datalen, st.len) << st.n;
        for (int i = 0; i < 401; ++i) ASSERT_EQ(sig[1].data[i], i + 1) << st.n << " " << i;
    }
}

// Buffers of a megabyte and more are made whole 2 MB units: a fresh one
// still holds the room asked for, is at most twice it, and is kept by the
// next sigsize of the same size (frame counts around the unit edges).
TEST(Sigsize, LargeBuffersKeepThemselvesAtEveryUnitEdge) {
    fresh_start();
    const struct { long n; int nc; } sizes[] = {
        {262142, 1}, {262143, 1}, {262144, 1}, {524279, 1}, {524280, 1}, {524281, 1},
        {524282, 1}, {524283, 1}, {524284, 1}, {524287, 1}, {1048575, 1}, {262140, 2},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(testing::Message() << c.n << " frames of " << c.nc);
        sigdel(1);
        sig[1].data.reset();
        sig[1].datalen = 0;
        ASSERT_EQ(sigsize(1, c.n, c.nc), 1);
        const std::size_t room = 2 * static_cast<std::size_t>(c.n + 1) * c.nc;
        EXPECT_GE(sig[1].datalen, room);
        EXPECT_LE(sig[1].datalen, 2 * room);
        const int16_t* before = sig[1].data.get();
        ASSERT_EQ(sigsize(1, c.n, c.nc), 1);
        EXPECT_EQ(sig[1].data.get(), before);
    }
}

TEST(Sigsize, MemoryFailureKeepsTheEntryAndSaysSo) {
    fresh_start();
    script_on_end(esc_at_end);
    fill(1, 20, 1);
    const int16_t* before = sig[1].data.get();
    ASSERT_EQ(script_text("x\n"), 0);
    sigsize_fail = 1;
    EXPECT_EQ(sigsize(1, 40, 1), 0);
    EXPECT_EQ(sig[1].data.get(), before);
    EXPECT_EQ(sig[1].data[20], 21);
    EXPECT_FALSE(script_pending());  // the message waited for a key
}

TEST(Sigdel, EmptiesMarksAndViewButKeepsTheFormat) {
    fresh_start();
    fill(1, 100, 2);
    sig[1].adrate = 22050;
    sig[1].darate = 22050;
    sig[1].bits = 12;
    sig[1].zero = 2048;
    sig[1].mark[3] = 50;
    sig[1].mark[MK_END] = 100;
    win[1].vstart = 10;
    win[1].vend = 90;
    sigdel(1);
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_EQ(sig[1].mark[3], -1);
    EXPECT_EQ(sig[1].mark[MK_HOME], 0);
    EXPECT_EQ(sig[1].mark[MK_END], 0);
    EXPECT_EQ(win[1].vstart, 0);
    EXPECT_EQ(win[1].vend, 0);
    EXPECT_EQ(sig[1].adrate, 22050);
    EXPECT_EQ(sig[1].bits, 12);
    EXPECT_EQ(sig[1].zero, 2048);
    EXPECT_EQ(sig[1].nchan, 2);
    copy_rate(3, 1);
    EXPECT_EQ(sig[3].adrate, 22050);
    EXPECT_EQ(sig[3].darate, 22050);
}

TEST(Setname, FortyCharactersWithoutOverflow) {
    sigrec s;
    setname(s, "0123456789012345678901234567890123456789EXTRA");
    EXPECT_EQ(std::strlen(s.name), 40u);
    EXPECT_EQ(std::string(s.name), "0123456789012345678901234567890123456789");
    setname(s, "short");
    EXPECT_STREQ(s.name, "short");
}

}  // namespace
