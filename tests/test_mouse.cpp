// The mouse as people use it: the wheel pans and Ctrl + wheel zooms around
// the pointer; press, drag and release selects frames, drawn as an inverted
// band, which "=" answers in the From/To dialog; O plays the view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/iod_djc.h"
#include "audio/rap.h"
#include "platform/keycodes.h"
#include "platform/present.h"
#include "platform/script.h"
#include "signal/mark.h"
#include "display/spgview.h"
#include "sound_files.h"
#include "test_display.h"

namespace {

const bool logging = log_capture("mouse");

int esc_at_end() { return K_ESC; }

// One window (w1) on the screen holding 6350 frames of a ramp: its waveform
// is 635 columns wide, so column x shows frame 10 (x - 2) (mouse.cpp's
// frame_at) while the whole signal is in view.  Rows 15 .. 221 are its
// signal area.
constexpr long N = 6350;
void one_window(const std::string& script) {
    display_start();
    lsw = 1;
    nsw = 1;
    script_on_end(esc_at_end);
    fill(1, ramp(N));
    showall();
    ASSERT_EQ(script_text(script), 0) << script;
    new_msgs();
}

// Runs the command loop until the script is used up.
void run_script() {
    for (int i = 0; i < 200 && script_pending() && !thru; ++i) wave_edit();
    EXPECT_FALSE(script_pending()) << "the script was not used up";
}

TEST(MouseScript, PressAndWheelItemsCarryTheirPlace) {
    std::vector<scriptitem> items;
    std::string err;
    ASSERT_EQ(script_parse("press 10 20\nwheel up 1 2\nwheel down 3 4\nC-wheel up 5 6\n"
                           "C-wheel down 7 8\nWheelUp\n",
                           items, err),
              0)
        << err;
    struct want {
        scriptitem::kind_t kind;
        long a, b;
        int code;
    } wants[] = {{scriptitem::AT, 10, 20, K_LPRESS},       {scriptitem::AT, 1, 2, K_WHEEL_UP},
                 {scriptitem::AT, 3, 4, K_WHEEL_DOWN},      {scriptitem::AT, 5, 6, K_CTRL_WHEEL_UP},
                 {scriptitem::AT, 7, 8, K_CTRL_WHEEL_DOWN}, {scriptitem::KEY, K_WHEEL_UP, 0, 0}};
    ASSERT_EQ(items.size(), std::size(wants));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].kind, wants[i].kind);
        EXPECT_EQ(items[i].a, wants[i].a);
        EXPECT_EQ(items[i].b, wants[i].b);
        EXPECT_EQ(items[i].code, wants[i].code);
    }
    for (const char* bad : {"wheel left 1 2", "wheel up 1", "press 1", "press 700 2", "C-wheel 1 2"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(script_parse(bad, items, err), 0);
    }
}

// A press is an event only where a drag may start (press_evnt); its release
// is the click it always was.
TEST(MouseEvents, PressIsAnEventOnlyWhileTheCommandLoopWaits) {
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        fresh_start();
        script_on_end(esc_at_end);
        press_evnt = on;
        present_feed_mouse(1, 0, 40, 50);
        EXPECT_EQ(chkevent(), on ? K_LPRESS : 0);
        keyval = 0;
        present_feed_mouse(0, 0, 60, 50);
        EXPECT_EQ(chkevent(), K_LCLICK);
        keyval = 0;
        ASSERT_EQ(script_text("press 5 6\nclick 5 6\n"), 0);
        EXPECT_EQ(getevent(), on ? K_LPRESS : K_LCLICK);
    }
}

TEST(MouseEvents, WheelNotchTellsWhereThePointerWas) {
    fresh_start();
    present_feed_mouse(0, 0, 10, 10);
    chkevent();
    present_feed_at(K_CTRL_WHEEL_UP, 300, 120);
    present_feed_mouse(0, 0, 500, 400);  // the pointer moved on after the notch
    EXPECT_EQ(getevent(), K_CTRL_WHEEL_UP);
    int x, y;
    get_mouse_location(&x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 120);
}

struct wheelcase {
    const char* what;
    const char* script;
    int b, e;            // the view before
    int want_b, want_e;  // and after
};

const wheelcase wheelcases[] = {
    {"a notch down pans a tenth on", "wheel down 300 100\n", 1000, 3000, 1200, 3200},
    {"a notch up pans a tenth back", "wheel up 300 100\n", 1000, 3000, 800, 2800},
    {"three notches", "wheel down 300 100\nwheel down 300 100\nwheel down 300 100\n", 1000, 3000, 1600, 3600},
    {"panning stops at the start", "wheel up 300 100\n", 100, 2100, 0, 2000},
    {"panning stops at the end", "wheel down 300 100\n", 4300, 6300, 4350, 6350},
    {"the whole signal does not pan", "wheel down 300 100\n", 0, 6350, 0, 6350},
    // Frame 1000 is under column 102: it stays there.
    {"Ctrl + wheel up zooms in around the pointer", "C-wheel up 102 100\n", 0, 6350, 500, 3675},
    {"Ctrl + wheel down zooms out around the pointer", "C-wheel down 102 100\n", 500, 3675, 0, 6350},
    {"zoom out at the end stays inside", "C-wheel down 300 100\n", 5000, 6350, 3650, 6350},
    {"zoom in at the right edge", "C-wheel up 637 100\n", 0, 6350, 3175, 6350},
    // Pointer over the title: around the cursor, which is the view's middle.
    {"Ctrl + wheel away from the waveform zooms around the cursor", "C-wheel up 300 5\n", 0, 6350, 1587, 4762},
};

TEST(MouseWheel, PansATenthAndZoomsAroundThePointer) {
    for (const wheelcase& c : wheelcases) {
        SCOPED_TRACE(c.what);
        one_window(c.script);
        set_view(1, c.b, c.e);
        curspnt = (c.b + c.e) / 2;
        showall();
        run_script();
        EXPECT_EQ(win[1].vstart, c.want_b);
        EXPECT_EQ(win[1].vend, c.want_e);
    }
}

struct dragcase {
    const char* what;
    const char* script;
    bool selects;
    long a, b;       // the selection
    long cursor;     // where the cursor is after
};

const dragcase dragcases[] = {
    {"press, drag and release", "press 102 100\nmove 150 100\nmove 202 100\nclick 202 100\n", true, 1000, 2000, 2000},
    {"dragged leftwards", "press 202 100\nmove 120 100\nclick 102 100\n", true, 1000, 2000, 1000},
    {"released right of the window", "press 602 100\nmove 639 100\nclick 639 100\n", true, 6000, 6350, 6350},
    {"a press and release 2 pixels apart is a click", "press 102 100\nclick 104 100\n", false, 0, 0, 1020},
    {"Esc gives the drag up", "press 102 100\nmove 300 100\nEsc\nclick 300 100\n", false, 0, 0, 3175},
};

TEST(MouseDrag, SelectsTheFramesBetweenPressAndRelease) {
    for (const dragcase& c : dragcases) {
        SCOPED_TRACE(c.what);
        one_window(c.script);
        curspnt = 3175;
        showall();
        run_script();
        long a = -1, b = -1;
        EXPECT_EQ(sel_get(1, &a, &b), c.selects);
        if (c.selects) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
        }
        EXPECT_EQ(curspnt, c.cursor);
    }
}

// The band inverts the window's background and waveform into each other in
// every colour scheme, and goes when Esc takes the selection away.
TEST(MouseDrag, SelectionIsDrawnInvertedInEveryScheme) {
    struct scheme {
        const char* what;
        int adapter, mono;
    } schemes[] = {{"colour", -1, 0}, {"two colours", 2, 0}, {"monochrome", -1, 1}};
    for (const scheme& sc : schemes) {
        SCOPED_TRACE(sc.what);
        one_window("press 102 100\nmove 202 100\nclick 202 100\nwait 1\nEsc\n");
        grfcrd = sc.adapter;
        monoflg = sc.mono;
        setcol();
        showall();
        const uint8_t bg = uint8_t(wnbgc), fg = uint8_t(wavcol);
        ASSERT_NE(bg, fg);
        // Rows 30 (above the ramp's waveform at column 150) and the row of
        // the waveform at column 600, far from the band.
        ASSERT_EQ(gr_fb[30][150], bg);
        wave_edit();  // the drag
        long a, b;
        ASSERT_TRUE(sel_get(1, &a, &b));
        EXPECT_EQ(gr_fb[30][150], fg) << "background inside the band";
        EXPECT_EQ(gr_fb[30][300], bg) << "background outside the band";
        int wave_row = -1;
        for (int y = 16; y < 221; ++y)
            if (gr_fb[y][300] == fg) wave_row = y;
        ASSERT_GE(wave_row, 0) << "the waveform at column 300";
        wave_edit();  // Esc
        EXPECT_FALSE(sel_get(1, &a, &b));
        EXPECT_EQ(gr_fb[30][150], bg) << "the band has gone";
    }
}

// "=" answers the From/To dialog with the selection: EDIT cuT cuts exactly
// those frames, and the selection goes with the change of length.
TEST(MouseDrag, EqualsAnswersTheDialogWithTheSelection) {
    one_window("press 102 100\nmove 202 100\nclick 202 100\nE\nT\n=\n");
    std::vector<int16_t> v = ramp(N);
    run_script();
    EXPECT_EQ(sig[0].nsamp, 1000) << "the clip holds the cut";
    ASSERT_EQ(sig[1].nsamp, N - 1000);
    std::vector<int16_t> want(v.begin(), v.begin() + 1000);
    want.insert(want.end(), v.begin() + 2000, v.end());
    EXPECT_EQ(samples(1), want);
    long a, b;
    EXPECT_FALSE(sel_get(1, &a, &b)) << "the frames selected are gone";
}

TEST(MouseDrag, EqualsWithoutASelectionEndsTheDialog) {
    one_window("=\n");
    EXPECT_EQ(getwinmrk(" PLAY:"), 0);
    one_window("A\n=\n");
    sig[1].mark[0] = 100;
    EXPECT_EQ(getwinmrk(" PLAY:"), 0) << "no selection to end at";
}

// Over a spectrogram the readout gives the frequency under the pointer,
// whole and clear of the toolbar, and follows the pointer's moves.
TEST(MouseSpectrogram, ReadoutFollowsThePointerAndFitsBesideTheToolbar) {
    one_window("move 300 60\nmove 300 200\nmove 300 5\n");
    spg_toggle();
    ASSERT_TRUE(spg_shows(1));
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) {
        wave_edit();
        lines.push_back(lststs);
    }
    const int ys[] = {60, 200};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(lines[size_t(i)]);
        char want[32];
        std::snprintf(want, sizeof want, "f = %6.3f kHz", spg_freq_at(300, ys[i]) / 1000.0);
        EXPECT_NE(lines[size_t(i)].find(want), std::string::npos) << want;
        EXPECT_LE(lines[size_t(i)].find_last_not_of(' ') + 1, 80u - 13u) << "clear of the toolbar";
    }
    EXPECT_NE(lines[0], lines[1]);
    EXPECT_EQ(lines[2].find("kHz"), std::string::npos) << "off the image: " << lines[2];
    EXPECT_EQ(mouse_evnt, 1) << "moves are events only while the loop waits";
}

struct env_var {
    std::string name;
    env_var(const char* n, const std::string& v) : name(n) { setenv(n, v.c_str(), 1); }
    ~env_var() { unsetenv(name.c_str()); }
};

// The file device plays into a WAV file: what O and a played selection
// send, and what the replay key sends again.
TEST(MousePlay, ViewAndSelectionPlayAndReplay) {
    std::string dir = temp_dir("mouseplay");
    env_var dac("TAMRO_DAC_FILE", dir + "/dac.wav");
    std::vector<int16_t> v = ramp(N);
    auto played = [&] {
        std::string f = read_file(dir + "/dac.wav");
        return f.size() < 44 ? std::vector<int16_t>{} : raw16(f, 44);
    };
    std::vector<int16_t> want;  // the device's file grows by each play
    auto add = [&](long a, long b) { want.insert(want.end(), v.begin() + a, v.begin() + b); };

    one_window("O\n");
    iod_sel = 1;
    set_view(1, 1200, 2400);
    showall();
    run_script();
    EXPECT_TRUE(has_msg(new_msgs(), " Playing from frame 1200 to 2400 "));
    add(1200, 2400);
    EXPECT_EQ(played(), want);

    // The view moves on; the replay key plays the frames O played.
    ASSERT_EQ(script_text("wheel down 300 100\n\"\n"), 0);
    run_script();
    EXPECT_EQ(win[1].vstart, 1320);
    add(1200, 2400);
    EXPECT_EQ(played(), want);

    // A selection played with P =, then replayed after another dialog
    // (which asks the selection marks again).
    ASSERT_EQ(script_text("press 302 100\nmove 352 100\nclick 402 100\nP\n=\nV\nS\nEsc\n\"\n"), 0);
    set_view(1, 0, N);
    showall();
    run_script();
    add(3000, 4000);
    add(3000, 4000);
    EXPECT_EQ(played(), want);
}

}  // namespace
