#include <gtest/gtest.h>
#include "signal/edit.h"
#include "testutil.h"

TEST(Sigsize, RejectsOutOfRangeCounts) {
    fresh_start();
    EXPECT_EQ(sigsize(1, 0, 1), 0);
    EXPECT_EQ(sigsize(1, MAXFRAMES + 1, 1), 0);
    EXPECT_FALSE(sig[1].data);
    EXPECT_EQ(sigsize(1, MAXFRAMES, 1), 1);
    EXPECT_GE(sig[1].datalen, 2u * (MAXFRAMES + 1));
}
