/*
 * Checks that a Core with no media accepts stop but rejects an empty path and preview calls with
 * -1, printing nothing either way.
 */
#include <gtest/gtest.h>

#include "core/Core.h"

TEST(Core, StopWithoutMediaIsQuietAndRepeatable) {
    Core core;
    ASSERT_EQ(core.initialize(), 0);
    // Capture starts after initialize, so start-up output cannot break the expected silence.
    testing::internal::CaptureStderr();
    EXPECT_EQ(core.stop(), 0);
    EXPECT_EQ(core.stop(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(core.state().load(), Idle);
    EXPECT_FALSE(core.isMediaLoaded());
    EXPECT_TRUE(core.currentPath().empty());
}

TEST(Core, EmptyPathAndPreviewsWithoutMediaFail) {
    Core core;
    ASSERT_EQ(core.initialize(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(core.open("", true), -1);
    EXPECT_EQ(core.showPreviewAt(1.0), -1);
    EXPECT_EQ(core.requestPreview(1.0), -1);
    EXPECT_EQ(core.showReadyPreview(1.0, 1.0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // None of the four refused calls may move the state out of Idle.
    EXPECT_EQ(core.state().load(), Idle);
}
