// Polling and events: the one pending event, the mouse's button releases
// and movement, the quit request, and how script events reach the program.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/present.h"
#include "platform/script.h"
#include "shell/tamro.h"
#include "testutil.h"
#include "ui/g_grx.h"
#include "ui/mouse.h"

namespace {

int esc_at_end() { return K_ESC; }

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_start();
        script_on_end(esc_at_end);
    }
};

TEST_F(Events, OnePendingEventUntilTaken) {
    present_feed_key(K_LEFT);
    present_feed_key('x');
    EXPECT_EQ(chkevent(), K_LEFT);
    EXPECT_EQ(chkevent(), K_LEFT);  // pending: not polled again
    EXPECT_EQ(lastevent(), K_LEFT);
    EXPECT_EQ(getevent(), K_LEFT);
    EXPECT_EQ(lastevent(), 0);
    EXPECT_EQ(getevent(), 'x');
    EXPECT_EQ(getevent(), K_ESC);   // nothing left: the end handler's answer
}

TEST_F(Events, ButtonsGiveOneEventOnRelease) {
    ASSERT_EQ(mouse_evnt, 1);
    present_feed_mouse(1, 0, 100, 200);
    EXPECT_EQ(chkevent(), 0);    // pressed: nothing yet
    EXPECT_EQ(chkevent(), 0);    // held
    present_feed_mouse(0, 0, 100, 200);
    EXPECT_EQ(chkevent(), K_LCLICK);
    int x, y;
    get_mouse_location(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    // While the event is pending the mouse is not read: the location stays.
    present_feed_mouse(0, 0, 300, 50);
    EXPECT_EQ(chkevent(), K_LCLICK);
    get_mouse_location(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(getevent(), K_LCLICK);
    keyval = 0;
    EXPECT_EQ(chkevent(), 0);    // one release, one event
    present_feed_mouse(0, 1, 10, 10);
    chkevent();
    present_feed_mouse(0, 0, 10, 10);
    EXPECT_EQ(chkevent(), K_RCLICK);
    keyval = 0;

    // Both pressed and released between two polls: the left one only.
    present_feed_mouse(1, 1, 20, 20);
    present_feed_mouse(0, 0, 20, 20);
    EXPECT_EQ(chkevent(), 0);
    EXPECT_EQ(chkevent(), K_LCLICK);
    keyval = 0;
    EXPECT_EQ(chkevent(), 0);
}

TEST_F(Events, MovementIsAnEventOnlyWhileReported) {
    present_feed_mouse(0, 0, 50, 60);
    EXPECT_EQ(chkevent(), 0);
    EXPECT_EQ(mlx, 50);
    EXPECT_EQ(mly, 60);
    set_mmv(1);
    EXPECT_EQ(mouse_evnt, 2);
    present_feed_mouse(0, 0, 51, 60);
    EXPECT_EQ(chkevent(), K_MOUSE_MOVE);
    keyval = 0;
    EXPECT_EQ(chkevent(), 0);    // no further movement
    set_mmv(0);
    EXPECT_EQ(mouse_evnt, 1);
    // Mouse polling off: the mouse is not read at all.
    set_mouse_event(0);
    present_feed_mouse(1, 0, 5, 5);
    present_feed_mouse(0, 0, 5, 5);
    EXPECT_EQ(chkevent(), 0);
    EXPECT_EQ(mcx, 51);
}

// A key typed together with a click is not lost: it comes at the next poll.
TEST_F(Events, KeyWithAClickStaysQueued) {
    present_feed_mouse(1, 0, 5, 5);
    chkevent();
    present_feed_mouse(0, 0, 5, 5);
    present_feed_key('k');
    EXPECT_EQ(getevent(), K_LCLICK);
    EXPECT_EQ(getevent(), 'k');
}

TEST_F(Events, TermSignalIsCtrlCAtEveryWait) {
    std::raise(SIGTERM);
    EXPECT_EQ(getevent(), K_CTRL_C);
    EXPECT_EQ(getevent(), K_CTRL_C);
    EXPECT_EQ(chkevent(), K_CTRL_C);  // a polling loop sees it too
    EXPECT_EQ(getevent(), K_CTRL_C);  // (the pending one)
    EXPECT_EQ(getevent(), K_CTRL_C);
    // A loop that drops pending events ends: a plain poll gives it once
    // between two waits.
    int dropped = 0;
    while (chkevent() && dropped < 10) {
        getevent();
        ++dropped;
    }
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(getevent(), K_CTRL_C);
    reset_grx();
    EXPECT_FALSE(present_quitting());
}

// Long work's look beneath the pending event: an Esc read is taken, every
// other event waits behind the pending one and comes out in the order it
// came; when the queue is full the sources keep the rest, so nothing is
// lost; a quit request goes before the waiting events, which follow if the
// user stays.
TEST_F(Events, BeneathAPendingEventEscIsTakenAndTheRestWaitsInOrder) {
    present_feed_key('p');
    ASSERT_EQ(chkevent(), 'p');
    for (int k : {int('a'), int('b'), int(K_ESC), int('c')}) present_feed_key(k);
    for (int k : {int('a'), int('b'), int(K_ESC), int('c'), 0}) EXPECT_EQ(chkevent_behind(), k);
    EXPECT_EQ(lastevent(), 'p') << "the pending event stays pending";
    for (int k : {'p', 'a', 'b', 'c'}) EXPECT_EQ(getevent(), k);
    EXPECT_EQ(chkevent(), 0) << "the Esc was taken";

    // More than the queue holds.
    present_feed_key('p');
    ASSERT_EQ(chkevent(), 'p');
    std::vector<int> typed;
    for (int i = 0; i < 70; ++i) typed.push_back('A' + i % 26);
    for (int k : typed) present_feed_key(k);
    int seen = 0;
    for (int i = 0; i < 70; ++i) seen += chkevent_behind() != 0;
    EXPECT_GE(seen, 16);
    EXPECT_LT(seen, 70) << "the queue is bounded";
    EXPECT_EQ(getevent(), 'p');
    for (int k : typed) EXPECT_EQ(getevent(), k);
    EXPECT_EQ(chkevent(), 0);

    // A quit request.
    present_feed_key('p');
    ASSERT_EQ(chkevent(), 'p');
    present_feed_key('a');
    ASSERT_EQ(chkevent_behind(), 'a');
    present_feed_quit(QUIT_ASK);
    EXPECT_EQ(getevent(), 'p');
    EXPECT_EQ(getevent(), K_CTRL_C) << "the quit request first";
    g_quit_dismiss();
    EXPECT_EQ(getevent(), 'a') << "staying, the waiting key comes after";
}

// A dialog that takes Ctrl-C as an ordinary key cannot keep a run alive
// after a quit request: it ends through the exit path.
TEST_F(Events, QuitEndsTheRunEvenIfCtrlCIsIgnored) {
    EXPECT_EXIT(
        {
            std::raise(SIGTERM);
            for (int i = 0; i < 50; ++i) {
                if (getevent() != K_CTRL_C) std::_Exit(5);
                while (chkevent()) getevent();
            }
            getevent();
            std::_Exit(6);
        },
        ::testing::ExitedWithCode(0), "quit requested");
}

TEST_F(Events, ScriptEventsWaitForTheProgramToWait) {
    ASSERT_EQ(script_text("x\nclick 30 40\n"), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(chkevent(), 0);  // a redraw's poll takes nothing
    EXPECT_EQ(getevent(), 'x');
    EXPECT_EQ(getevent(), K_LCLICK);
    int x, y;
    get_mouse_location(&x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(getevent(), K_ESC);
}

TEST_F(Events, PlainPollsEndAfterAWaitOrABoundedNumber) {
    ASSERT_EQ(script_text("wait 3\nq\nr\n"), 0);
    EXPECT_EQ(chkevent(), 0);
    EXPECT_EQ(chkevent(), 0);
    EXPECT_EQ(chkevent(), 0);
    EXPECT_EQ(chkevent(), 'q');  // after the wait a plain poll takes it
    keyval = 0;
    int polls = 1;
    while (chkevent() == 0 && polls < 20000) ++polls;
    EXPECT_EQ(lastevent(), 'r');
    EXPECT_EQ(polls, 10001);     // a polling loop is never stuck
}

TEST_F(Events, ScriptMouseItems) {
    ASSERT_EQ(script_text("rclick 5 6\nmove 7 8\nEsc\n"), 0);
    EXPECT_EQ(getevent(), K_RCLICK);
    set_mmv(1);
    EXPECT_EQ(getevent(), K_MOUSE_MOVE);
    EXPECT_EQ(mcx, 7);
    EXPECT_EQ(mcy, 8);
    EXPECT_EQ(mlx, 7);
    EXPECT_EQ(mly, 8);
    EXPECT_EQ(getevent(), K_ESC);
}

// After a scripted click the pointer is where the click was: no movement
// event follows it by itself.
TEST_F(Events, ScriptClickLeavesNoMovementBehind) {
    set_mmv(1);
    ASSERT_EQ(script_text("click 30 40\n"), 0);
    EXPECT_EQ(getevent(), K_LCLICK);
    present_feed_key('z');
    EXPECT_EQ(getevent(), 'z');
}

TEST_F(Events, ScriptMoveWithoutReportingIsNoEvent) {
    ASSERT_EQ(script_text("move 7 8\nEsc\n"), 0);
    EXPECT_EQ(getevent(), K_ESC);
    EXPECT_EQ(mcx, 7);
    EXPECT_EQ(mcy, 8);
}

TEST_F(Events, ScriptPushedEventsAndTheEndHandler) {
    script_push('a');
    script_push(K_LCLICK, 100, 461);
    script_push(K_RCLICK, 3, 4);
    EXPECT_EQ(getevent(), 'a');
    EXPECT_EQ(getevent(), K_LCLICK);
    int x, y;
    get_mouse_location(&x, &y);
    EXPECT_EQ(y, 461);
    EXPECT_EQ(getevent(), K_RCLICK);
    EXPECT_FALSE(script_pending());
    EXPECT_EQ(getevent(), K_ESC);
}

// Start-up's "Press any key" wait comes before the screen is opened.
TEST(EventsBeforeScreen, ScriptWorksBeforeTheScreenOpens) {
    tamro_reset();
    g_close();  // safe when the screen was never opened
    script_on_end(esc_at_end);
    ASSERT_EQ(script_text("k\n"), 0);
    EXPECT_EQ(getevent(), 'k');
    EXPECT_EQ(getevent(), K_ESC);
    EXPECT_FALSE(present_is_open());
}

}  // namespace
