// Faults found by the fuzz targets and the monkey, each replayed from the
// input that found it (the fuzz inputs also stand in tests/fuzz/corpus).
#include <gtest/gtest.h>

#include <string>

#include "files/formats.h"
#include "files/loadfile.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "testutil.h"

namespace {

const bool logging = log_capture("found");

int esc() { return 27; }

struct Found : ::testing::Test {
    keep_cwd cwd;
    std::string dir;
    void SetUp() override {
        fresh_start();
        script_on_end(esc);
        dir = temp_dir("found");
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

// fuzz_load (corpus/load/found_plt_rescan.raw): one sample that a save as
// SND had converted to 16 bits, 15104 with zero level 0; the plot writer's
// rescan takes zero level 2048 for it, which the end frame must hold too.
TEST_F(Found, PlotWriterRescanKeepsTheEndFrameAtTheZeroLevel) {
    put_signal(1, 1, 1, 10000, 16, 0, [](long, int) { return 15104; });
    ASSERT_EQ(savefile_plt(path("out.plt").c_str(), 0, 1), 1);
    EXPECT_EQ(sig[1].zero, 2048);
    EXPECT_EQ(sig[1].data[1], sig[1].zero);
    EXPECT_EQ(table_fault(), "");
}

// Monkey seed 908: a right click set [select2] at the end of a 500-frame
// signal; Edit, Delete, "*" then emptied the window, and [select2] was left
// at 500 in a signal of 0 frames.
TEST_F(Found, EmptyingAWindowLeavesNoMarkPastItsEnd) {
    put_signal(1, 500, 1, 10000);
    sig[1].mark[MK_SELECT2] = 500;
    sig[1].mark[MK_CURSOR] = 250;
    ASSERT_EQ(script_text("D\n*\n"), 0);
    editquery();
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_EQ(table_fault(), "");
    EXPECT_EQ(sig[1].mark[MK_SELECT2], -1);
    EXPECT_EQ(sig[1].mark[MK_CURSOR], -1);
}

}  // namespace
