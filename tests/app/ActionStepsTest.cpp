/*
 * Tests the functions that turn a present value and a direction into the next one (speed, volume,
 * audio track, picture) and those that word the messages and name the screenshots. Most tests walk
 * a table of inputs and expected results, with a trace that tells which row failed. No picture is
 * decoded and no file is written: the screenshot test supplies its own answer to whether a path
 * exists.
 */
#include "app/ActionSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace action_steps;

// The rows imply the steps 0.5, 0.75, 1.0, 1.25, 1.5 and 2.0. A speed outside them goes to the
// nearest end when stepped towards the list and stays as it is when stepped away: 3.0 down gives
// 2.0, 3.0 up stays 3.0.
TEST(ActionSteps, SpeedStepsThroughTheListAndStopsAtItsEnds) {
    const struct {
        double current;
        int direction;
        double expected;
    } cases[] = {
        {1.0, 1, 1.25},       {1.25, 1, 1.5},  {1.5, 1, 2.0},  {2.0, 1, 2.0},     // up, and the top stays
        {1.0, -1, 0.75},      {0.75, -1, 0.5}, {0.5, -1, 0.5},                    // down, and the bottom stays
        {1.1, 1, 1.25},       {1.1, -1, 1.0},                                     // between steps: the neighbour
        {3.0, -1, 2.0},       {3.0, 1, 3.0},   {0.25, 1, 0.5}, {0.25, -1, 0.25},  // outside the list
        {0.75 + 0.5, 1, 1.5},                                                     // rounding of a sum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " by " + std::to_string(c.direction));
        EXPECT_DOUBLE_EQ(nextSpeed(c.current, c.direction), c.expected);
    }
}

// Speeds keep at least one decimal (1.0, yet 1.25). Tracks count from 0 in the call and from 1 in
// the text, and an empty language drops the colon too.
TEST(ActionSteps, Texts) {
    EXPECT_EQ(speedText(1.25), "Speed 1.25\u00d7");
    EXPECT_EQ(speedText(0.5), "Speed 0.5\u00d7");
    EXPECT_EQ(speedText(1.0), "Speed 1.0\u00d7");
    EXPECT_EQ(speedText(2.0), "Speed 2.0\u00d7");
    EXPECT_EQ(volumeText(0.45f), "Volume 45 %");
    EXPECT_EQ(volumeText(1.0f), "Volume 100 %");
    EXPECT_EQ(volumeText(0.0f), "Volume 0 %");
    EXPECT_EQ(audioTrackText(1, 2, "eng"), "Audio 2/2: eng");
    EXPECT_EQ(audioTrackText(0, 3, ""), "Audio 1/3");
}

// Several steps may come in one call, and the result is held within 0 to 1. A level that is not a
// number counts as 0, so one step up gives 0.05.
TEST(ActionSteps, VolumeMovesInStepsOfFivePercentWithinTheRange) {
    const struct {
        float current;
        int steps;
        float expected;
    } cases[] = {
        {0.5f, 1, 0.55f},  {0.5f, -1, 0.45f},
        {1.0f, 1, 1.0f},   {0.0f, -1, 0.0f},
        {0.03f, -1, 0.0f}, {0.97f, 1, 1.0f},
        {0.52f, 1, 0.55f},  // a slider level between steps lands on one
        {0.45f, 2, 0.55f}, {std::numeric_limits<float>::quiet_NaN(), 1, 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " by " + std::to_string(c.steps));
        // Multiples of 0.05 have no exact float form, hence a tolerance far smaller than a step.
        EXPECT_NEAR(stepVolume(c.current, c.steps), c.expected, 1e-5);
    }
}

// An index that is no track (-1, or 5 of 3) leads to the first track; with no tracks the answer is
// -1.
TEST(ActionSteps, TracksCycleAndWrap) {
    EXPECT_EQ(nextTrack(0, 2), 1);
    EXPECT_EQ(nextTrack(1, 2), 0);
    EXPECT_EQ(nextTrack(0, 1), 0);
    EXPECT_EQ(nextTrack(-1, 3), 0);
    EXPECT_EQ(nextTrack(5, 3), 0);
    EXPECT_EQ(nextTrack(0, 0), -1);
}

TEST(ActionSteps, FrameStepTargetsFindTheNeighbouringPicture) {
    const double d = 0.04;  // 25 pictures a second
    // The picture a target selects: the first picture at or after it, on a grid of pictures every d.
    auto pictureAt = [&](double target) { return std::ceil(target / d - 1e-9) * d; };
    const struct {
        double shown;
        int direction;
        double duration;
        std::optional<double> picture;  // the neighbour's start, or none
    } cases[] = {
        {1.0, 1, 10.0, 1.04},          {1.0, -1, 10.0, 0.96},
        {0.04, -1, 10.0, 0.0},         {0.0, -1, 10.0, std::nullopt},  // the first picture
        {9.96, 1, 10.0, std::nullopt},                                 // the last picture
        {9.92, 1, 10.0, 9.96},         {5.0, 1, 0.0, 5.04},            // unknown duration
        {1.0000004, 1, 10.0, 1.04},                                    // a time a little off the grid
        {0.9999996, -1, 10.0, 0.96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shown) + " by " + std::to_string(c.direction));
        const auto target = frameStepTarget(c.shown, d, c.direction, c.duration);
        // Must end the test on a mismatch, since c.picture is read below on the strength of the
        // target alone.
        ASSERT_EQ(target.has_value(), c.picture.has_value());
        if (target) {
            // Compares the picture selected, not the target, which may lie anywhere after the
            // shown picture and up to the neighbour: 1.02 / 0.04 = 25.5 rounds up to 26, the
            // picture at 1.04.
            EXPECT_NEAR(pictureAt(*target), *c.picture, 1e-9);
        }
    }
    EXPECT_FALSE(frameStepTarget(1.0, 0.0, 1, 10.0));  // unknown picture rate
    // Pictures count from 1: 1.04 / 0.04 = 26 pictures come before the one at 1.04, so it is
    // number 27.
    EXPECT_EQ(frameNumber(0.0, d), 1);
    EXPECT_EQ(frameNumber(1.04, d), 27);
}

// Only the last extension goes, so clip.name keeps its dot. 3723.0004 s is 1 h, 2 min and 3 s with
// 0 whole milliseconds; a negative time counts as 0.
TEST(ActionSteps, ScreenshotNamesCarryTheFileAndTheTimeAndNeverRepeat) {
    EXPECT_EQ(screenshotStem("/videos/clip name.mkv", 83.456), "clip name 00-01-23.456");
    EXPECT_EQ(screenshotStem("/videos/clip.name.mp4", 3723.0004), "clip.name 01-02-03.000");
    EXPECT_EQ(screenshotStem("clip", 0.0), "clip 00-00-00.000");
    EXPECT_EQ(screenshotStem("/videos/a.mp4", -1.0), "a 00-00-00.000");
    EXPECT_EQ(screenshotStem("", 1.0), "picture 00-00-01.000");

    // Stands in for the folder: each name handed out is added, so the next call has to find
    // another.
    std::set<std::filesystem::path> taken;
    auto exists = [&](const std::filesystem::path& p) { return taken.count(p) > 0; };
    EXPECT_EQ(freeScreenshotPath("/pics", "a 00-00-01.000", exists), "/pics/a 00-00-01.000.png");
    taken.insert("/pics/a 00-00-01.000.png");
    EXPECT_EQ(freeScreenshotPath("/pics", "a 00-00-01.000", exists), "/pics/a 00-00-01.000 (2).png");
    taken.insert("/pics/a 00-00-01.000 (2).png");
    EXPECT_EQ(freeScreenshotPath("/pics", "a 00-00-01.000", exists), "/pics/a 00-00-01.000 (3).png");
    // With every name taken the search has to end without a path instead of running on.
    EXPECT_FALSE(freeScreenshotPath("/pics", "a", [](const std::filesystem::path&) { return true; }));
}
