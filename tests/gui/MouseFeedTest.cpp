/*
 * Checks how mouse events that arrive between frames are handed out one frame at a time. Events go
 * in through button(), moved() and left(), and each nextFrame() call returns the state to show,
 * holding back changes that would otherwise cancel out within a frame.
 */
#include <gtest/gtest.h>

#include "gui/MouseFeed.h"

TEST(MouseFeed, AClickWithinOneFrameIsSpreadOverTwoFrames) {
    MouseFeed feed;
    feed.button(0, true, 40, 50);
    feed.button(0, false, 40, 50);
    const MouseFeed::State first = feed.nextFrame();
    EXPECT_TRUE(first.down[0]);
    EXPECT_FLOAT_EQ(first.x, 40);
    EXPECT_FLOAT_EQ(first.y, 50);
    // The release was held back for this second frame; without that, the click would never be seen
    // as down.
    EXPECT_FALSE(feed.nextFrame().down[0]);
    EXPECT_FALSE(feed.nextFrame().down[0]);
}

TEST(MouseFeed, PressIsSeenWhereItHappenedThenThePointerFollows) {
    MouseFeed feed;
    feed.button(0, true, 10, 10);
    feed.moved(200, 30);  // a drag started within the same frame
    MouseFeed::State s = feed.nextFrame();
    EXPECT_TRUE(s.down[0]);
    // The move waits one frame, so the press lands on what was under the pointer at 10, not at
    // 200.
    EXPECT_FLOAT_EQ(s.x, 10);
    s = feed.nextFrame();
    EXPECT_TRUE(s.down[0]);
    EXPECT_FLOAT_EQ(s.x, 200);
    EXPECT_FLOAT_EQ(s.y, 30);
}

TEST(MouseFeed, DoubleClickTakesFourFramesAndButtonsAreIndependent) {
    MouseFeed feed;
    for (int i = 0; i < 2; ++i) {
        feed.button(0, true, 5, 5);
        feed.button(0, false, 5, 5);
    }
    feed.button(1, true, 5, 5);
    // Two clicks are four changes, one a frame; the fifth frame shows that nothing is left over.
    const bool expectedLeft[] = {true, false, true, false, false};
    for (int frame = 0; frame < 5; ++frame) {
        const MouseFeed::State s = feed.nextFrame();
        EXPECT_EQ(s.down[0], expectedLeft[frame]) << "frame " << frame;
        if (frame == 0) {
            EXPECT_TRUE(s.down[1]);  // the right press is not queued behind the left clicks
        }
    }
}

TEST(MouseFeed, LeavingTheWindowHidesThePointer) {
    MouseFeed feed;
    feed.moved(3, 4);
    EXPECT_TRUE(feed.nextFrame().inside);
    feed.left();
    EXPECT_FALSE(feed.nextFrame().inside);
}
