#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Core.h"
#include "core/PlayerControls.h"
#include "support/GuiHarness.h"
#include "support/StandardMedia.h"

TEST(Core, StopWithoutMediaIsQuietAndRepeatable) {
    Core core;
    ASSERT_EQ(core.initialize(), 0);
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
    EXPECT_EQ(core.state().load(), Idle);
}

// What the interface sees through PlayerControls follows the media: its length and clock while a file is
// open, nothing once it is stopped; the volume is kept across files and clamped.
TEST(Core, PlayerControlsFollowTheOpenMedia) {
    const std::string clip = standard_media::audioOnly("wav", 4.0);  // no video: nothing re-anchors the clock
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PlayerControls& player = h.core;
    testing::internal::CaptureStderr();
    EXPECT_EQ(player.duration(), 0.0);
    EXPECT_EQ(player.playbackState(), Idle);

    ASSERT_EQ(player.open(clip, false), 0);
    EXPECT_TRUE(player.isMediaLoaded());
    EXPECT_EQ(player.currentPath(), clip);
    EXPECT_EQ(player.playbackState(), Paused);
    EXPECT_NEAR(player.duration(), 4.0, 0.05);
    ASSERT_EQ(player.seek(1.5), 0);
    EXPECT_DOUBLE_EQ(player.position(), 1.5);
    EXPECT_EQ(player.seek(1e9), 0);
    EXPECT_DOUBLE_EQ(player.position(), player.duration()) << "a seek stops at the end the duration reports";

    const struct {
        float set, expected;
    } levels[] = {{0.3f, 0.3f}, {1.7f, 1.0f}, {-0.2f, 0.0f}, {std::nanf(""), 0.0f}, {0.6f, 0.6f}};
    for (const auto& level : levels) {
        player.setVolume(level.set);
        EXPECT_FLOAT_EQ(player.volume(), level.expected) << level.set;
    }

    // Opening the file that is open again, by the very string the player reports, reopens it.
    ASSERT_EQ(player.open(player.currentPath(), false), 0);
    EXPECT_EQ(player.currentPath(), clip);
    EXPECT_NEAR(player.duration(), 4.0, 0.05);

    EXPECT_EQ(player.stop(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(player.isMediaLoaded());
    EXPECT_EQ(player.duration(), 0.0);
    EXPECT_EQ(player.playbackState(), Idle);
    EXPECT_FLOAT_EQ(player.volume(), 0.6f);
}
