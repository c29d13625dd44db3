// Tiers in the editor: the EDIT commands move them with the samples, undo
// and redo bring each state back, the tier keys change the active tier one
// undo step at a time, "#" answers the From/To dialog with a labelled
// interval, the band is drawn, and FILE loads and saves tiers beside the
// sound (a damaged file changes nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/setup.h"
#include "display/tierband.h"
#include "display/window.h"
#include "files/formats.h"
#include "files/loadfile.h"
#include "files/savefile.h"
#include "files/textgrid.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "signal/edit.h"
#include "signal/mark.h"
#include "signal/tiercmd.h"
#include "signal/undo.h"
#include "ui/g_grx.h"
#include "testutil.h"

namespace {

[[maybe_unused]] const bool logging = log_capture("tieredit");

int esc_at_end() { return K_ESC; }

// One second at 1000 Hz in window 1, shown, with a tier of four labelled
// intervals (a | b | c | d at 0.2, 0.5, 0.7 s) and a point tier.
void begin() {
    fresh_start();
    script_on_end(esc_at_end);
    put_signal(1, 1000, 1, 1000, 16, 0, [](long i, int) { return static_cast<int>(i % 200) * 10; });
    tier w = tier_new("words", tier_kind::interval);
    w.times = {0.2, 0.5, 0.7};
    w.labels = {"a", "b", "c", "d"};
    tier p = tier_new("bells", tier_kind::point);
    p.times = {0.1, 0.55};
    p.labels = {"x", "y"};
    sig[1].tiers.tiers = {w, p};
    aw = 1;
    showall();
}

// The times (within a rounding error) and labels of tier k of entry row.
void expect_tier(int row, int k, std::vector<double> times, std::vector<std::string> labels, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_LT(k, static_cast<int>(sig[row].tiers.tiers.size()));
    const tier& t = sig[row].tiers.tiers[k];
    ASSERT_EQ(t.times.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(t.times[i], times[i], 1e-9) << i;
    EXPECT_EQ(t.labels, labels);
}

void script(const std::string& text) { ASSERT_EQ(script_text(text), 0) << text; }

TEST(TierEdit, CutPasteSilenceUndoMoveTiersWithTheFrames) {
    begin();
    sig[1].mark[0] = 300;  // A
    sig[1].mark[1] = 600;  // B
    script("A\nB\n");
    cutseg();
    ASSERT_EQ(sig[1].nsamp, 700);
    // a [0 .2] b [.2 .3] c [.3 .4] d [.4 .7]; the point at .55 was cut.
    expect_tier(1, 0, {0.2, 0.3, 0.4}, {"a", "b", "c", "d"}, "after the cut");
    expect_tier(1, 1, {0.1}, {"x"}, "points after the cut");
    // The clip holds the cut part's tiers.
    expect_tier(0, 0, {0.2}, {"b", "c"}, "the clip");
    expect_tier(0, 1, {0.25}, {"y"}, "the clip's points");
    const tierset after_cut = sig[1].tiers;

    // Paste in front of mark C at 100 (inside interval a, which is split).
    sig[1].mark[2] = 100;
    script("C\n");
    pasteseg();
    ASSERT_EQ(sig[1].nsamp, 1000);
    expect_tier(1, 0, {0.1, 0.3, 0.4, 0.5, 0.6, 0.7}, {"a", "b", "c", "a", "b", "c", "d"}, "after the paste");
    // The point at the insertion frame moves on with it, as marks do.
    expect_tier(1, 1, {0.35, 0.4}, {"y", "x"}, "points after the paste");
    const tierset after_paste = sig[1].tiers;

    // Silence of 100 ms in front of mark C (moved on to 400 by the paste):
    // the interval that ends there (c) grows.
    ASSERT_EQ(sig[1].mark[2], 400);
    script("C\ntext 100\nEnter\n");
    nsrtzero();
    ASSERT_EQ(sig[1].nsamp, 1100);
    expect_tier(1, 0, {0.1, 0.3, 0.5, 0.6, 0.7, 0.8}, {"a", "b", "c", "a", "b", "c", "d"}, "after silence");
    EXPECT_EQ(table_fault(), "");

    ASSERT_EQ(undo_count(), 3);
    int w = 0;
    long a = 0;
    char msg[96];
    ASSERT_EQ(undo_back(&w, &a, msg, sizeof msg), 1) << msg;
    EXPECT_TRUE(sig[1].tiers == after_paste);
    ASSERT_EQ(undo_back(&w, &a, msg, sizeof msg), 1) << msg;
    EXPECT_TRUE(sig[1].tiers == after_cut);
    ASSERT_EQ(undo_back(&w, &a, msg, sizeof msg), 1) << msg;
    expect_tier(1, 0, {0.2, 0.5, 0.7}, {"a", "b", "c", "d"}, "after three undos");
    expect_tier(1, 1, {0.1, 0.55}, {"x", "y"}, "points after three undos");
    ASSERT_EQ(undo_forward(&w, &a, msg, sizeof msg), 1) << msg;
    EXPECT_TRUE(sig[1].tiers == after_cut);
    EXPECT_EQ(table_fault(), "");
}

TEST(TierEdit, RateChangeKeepsTiersOnTheirSamplesAndDeleteAllDropsThem) {
    begin();
    script("R\nA\ntext 2000\nEnter\n");
    setup();
    ASSERT_EQ(sig[1].adrate, 2000);
    expect_tier(1, 0, {0.1, 0.25, 0.35}, {"a", "b", "c", "d"}, "at twice the rate");
    EXPECT_EQ(table_fault(), "");
    script("Home\nEnd\n");
    delseg();
    EXPECT_EQ(sig[1].nsamp, 0);
    EXPECT_TRUE(sig[1].tiers.tiers.empty());
}

TEST(TierEdit, KeysChangeTheActiveTierOneUndoStepEach) {
    fresh_start();
    script_on_end(esc_at_end);
    put_signal(1, 1000, 1, 1000);
    aw = 1;
    showall();
    // N: a new interval tier, its name typed over the offered one.
    script("I\nC-u\ntext words\nEnter\n");
    tier_new_or_rename();
    ASSERT_EQ(sig[1].tiers.tiers.size(), 1u);
    EXPECT_EQ(sig[1].tiers.tiers[0].name, "words");
    // B at 250 and at 600; B again at 600 adds nothing.
    curspnt = 250;
    tier_add_here();
    curspnt = 600;
    tier_add_here();
    tier_add_here();
    expect_tier(1, 0, {0.25, 0.6}, {"", "", ""}, "two boundaries");
    // L on the middle interval.
    curspnt = 400;
    script("text ba\nEnter\n");
    tier_edit_label();
    curspnt = 700;
    script("text dd\nEnter\n");
    tier_edit_label();
    expect_tier(1, 0, {0.25, 0.6}, {"", "ba", "dd"}, "labelled");
    // A label with characters the screen lacks, left as it was: kept whole,
    // and no step.
    sig[1].tiers.tiers[0].labels[0] = "\xc3\xa9\xe6\x97\xa5";
    undo_clear();
    curspnt = 100;
    script("Enter\n");
    tier_edit_label();
    EXPECT_EQ(sig[1].tiers.tiers[0].labels[0], "\xc3\xa9\xe6\x97\xa5");
    EXPECT_EQ(undo_count(), 0);
    sig[1].tiers.tiers[0].labels[0] = "";
    // ] and [ walk the boundaries.
    curspnt = 100;
    tier_next_boundary();
    EXPECT_EQ(curspnt, 250);
    tier_next_boundary();
    EXPECT_EQ(curspnt, 600);
    tier_prev_boundary();
    EXPECT_EQ(curspnt, 250);
    // X at 590 takes the boundary at 600; the labels join.
    curspnt = 590;
    tier_delete_near();
    expect_tier(1, 0, {0.25}, {"", "badd"}, "boundary deleted");
    // N: a point tier, and K back to the first.
    script("P\nC-u\ntext bells\nEnter\n");
    tier_new_or_rename();
    EXPECT_EQ(sig[1].tiers.active, 1);
    curspnt = 500;
    tier_add_here();
    expect_tier(1, 1, {0.5}, {""}, "a point");
    script("1\n");
    tier_choose();
    EXPECT_EQ(sig[1].tiers.active, 0);
    // N R renames the active tier.
    script("R\nC-u\ntext phones\nEnter\n");
    tier_new_or_rename();
    EXPECT_EQ(sig[1].tiers.tiers[0].name, "phones");
    // Steps since the history was cleared: delete, new tier, point, rename.
    EXPECT_EQ(undo_count(), 4);
    int w = 0;
    long a = 0;
    char msg[96];
    for (int i = 0; i < 4; ++i) ASSERT_EQ(undo_back(&w, &a, msg, sizeof msg), 1) << msg;
    expect_tier(1, 0, {0.25, 0.6}, {"", "ba", "dd"}, "after four undos");
    EXPECT_EQ(sig[1].tiers.tiers.size(), 1u);
    EXPECT_EQ(table_fault(), "");
}

TEST(TierEdit, HashAnswersWithTheIntervalUnderTheCursor) {
    begin();
    curspnt = 600;  // inside c (0.5 .. 0.7)
    script("key 35\n");
    copyseg();
    EXPECT_EQ(sig[0].nsamp, 200);
    EXPECT_EQ(samples(0).front(), static_cast<int16_t>((500 % 200) * 10));
    expect_tier(0, 0, {}, {"c"}, "the clip of interval c");
    // On a point tier: from the point before the cursor to the one after.
    sig[1].tiers.active = 1;
    curspnt = 300;
    long a = 0, b = 0;
    ASSERT_TRUE(tier_interval_frames(1, curspnt, &a, &b));
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 550);
    // No tiers: "#" answers nothing.
    sig[1].tiers = tierset{};
    script("key 35\n");
    EXPECT_EQ(getwinmrk(" COPY:"), 0);
}

TEST(TierEdit, BandShowsLabelsAndBoundariesAndAClickSelects) {
    begin();
    lsw = 1;
    nsw = 1;
    showall();
    ASSERT_GT(band_height(1), 0);
    const winrec& w = win[1];
    const int y = w.y2 - 3;  // a row inside the band
    // The boundary at 0.5 s: a line through the waveform and the band.
    const int x = w.x1 + 3 + static_cast<int>(500L * (w.x2 - w.x1 - 6) / 1000);
    EXPECT_EQ(gr_fb[y][x], mkfgc);
    EXPECT_EQ(gr_fb[w.y1 + ln_sp + 10][x], mkfgc);
    // Label text is drawn in the band: some pixels of the text colour.
    int text = 0;
    for (int c = w.x1 + 100; c < w.x2 - 3; ++c)
        for (int r = w.y2 - 2 - band_height(1); r <= w.y2 - 2; ++r) text += gr_fb[r][c] == msfgc;
    EXPECT_GT(text, 10);
    // F11 hides the band: the boundary line goes.
    tier_band_toggle();
    EXPECT_EQ(band_height(1), 0);
    EXPECT_NE(gr_fb[w.y1 + ln_sp + 10][x], mkfgc);
    tier_band_toggle();
    // A click in the band selects the interval under the pointer (b),
    // through the command loop as a person clicks.
    const int cx = w.x1 + 3 + static_cast<int>(300L * (w.x2 - w.x1 - 6) / 1000);
    script("click " + std::to_string(cx) + " " + std::to_string(y) + "\n");
    wave_edit();
    EXPECT_NEAR(curspnt, 300, 3);
    EXPECT_EQ(sig[1].mark[MK_SELECT1], 200);
    EXPECT_EQ(sig[1].mark[MK_SELECT2], 500);
    // A click above the band, in the waveform, selects nothing.
    sig[1].mark[MK_SELECT1] = sig[1].mark[MK_SELECT2] = -1;
    script("click " + std::to_string(cx) + " " + std::to_string(w.y1 + ln_sp + 10) + "\n");
    wave_edit();
    EXPECT_EQ(sig[1].mark[MK_SELECT1], -1);
    EXPECT_EQ(label_screen("caf\xc3\xa9 \xe6\x97\xa5"), "caf\xe9 ?");
}

TEST(TierEdit, FileItemsSaveAndLoadBesideTheSoundAndBadFilesChangeNothing) {
    keep_cwd k;
    begin();
    std::string dir = temp_dir("tieredit_files");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(savefile_wav(sig[aw], aw, "talk.wav", 0, 1000), 1);
    const tierset ts = sig[1].tiers;
    sigdel(1);
    // The load finds no TextGrid: no tiers.
    loadfile("talk.wav", 0);
    ASSERT_EQ(sig[1].nsamp, 1000);
    EXPECT_TRUE(sig[1].tiers.tiers.empty());
    EXPECT_EQ(tier_default_name(1), dir + "/talk.TextGrid");
    // FILE Write_tiers offers talk.TextGrid beside the sound.
    sig[1].tiers = ts;
    script("Enter\nEsc\n");
    tier_save();
    tg_result r = annot_load(dir + "/talk.TextGrid", 1.0, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.tiers == ts);
    // The next load picks it up.
    sigdel(1);
    loadfile("talk.wav", 0);
    EXPECT_TRUE(sig[1].tiers == ts);
    // A label file loaded adds one tier.
    put_file(dir + "/vowels.txt", "0.1\t0.3\ta\n0.6\t0.9\ti\n");
    script("C-u\ntext vowels.txt\nEnter\nEsc\n");
    tier_load();
    ASSERT_EQ(sig[1].tiers.tiers.size(), 3u);
    expect_tier(1, 2, {0.1, 0.3, 0.6, 0.9}, {"", "a", "", "i", ""}, "labels loaded");
    EXPECT_EQ(sig[1].tiers.active, 2);
    // A damaged TextGrid: a message naming the line, the tiers untouched.
    const tierset before = sig[1].tiers;
    const int steps = undo_count();
    put_file(dir + "/bad.TextGrid", "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n0\n1\n<exists>\n1\n"
                                    "\"IntervalTier\"\n\"w\"\n0\n1\n2\n0\n0.6\n\"a\"\n0.5\n1\n\"b\"\n");
    log_truncate();
    script("C-u\ntext bad.TextGrid\nEnter\nEsc\n");
    tier_load();
    EXPECT_TRUE(sig[1].tiers == before);
    EXPECT_EQ(undo_count(), steps);
    bool named = false;
    for (const std::string& m : new_msgs()) named = named || m.find(" bad.TextGrid: line 15: interval 2") == 0;
    EXPECT_TRUE(named);
    // A tier change counts as a change of the signal until a whole save,
    // which writes the tiers beside the sound.
    sigdel(1);
    loadfile("talk.wav", 0);
    EXPECT_FALSE(undo_changed(1));
    curspnt = 450;
    tier_add_here();
    EXPECT_TRUE(undo_changed(1));
    file_type = FT_WAV;
    script("C-u\ntext again.wav\nEnter\nEsc\n");
    savefile(0, sig[1].nsamp);
    EXPECT_FALSE(undo_changed(1));
    r = annot_load(dir + "/again.TextGrid", 1.0, 0.0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.tiers == sig[1].tiers);
    // A damaged TextGrid beside a sound: the sound loads, without tiers.
    put_file(dir + "/talk.TextGrid", "File type = \"ooTextFile\"\nObject class = \"TextGrid\"\n0\n1\n<exists>\n");
    sigdel(1);
    script("Esc\n");
    loadfile("talk.wav", 0);
    EXPECT_EQ(sig[1].nsamp, 1000);
    EXPECT_TRUE(sig[1].tiers.tiers.empty());
    EXPECT_EQ(table_fault(), "");
}

}  // namespace
