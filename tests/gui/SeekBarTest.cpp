/*
 * Tables of cases check the seek bar's arithmetic: the clock it shows, the time its knob stands
 * at, when a scrub or a hover asks again, and where chapter marks fall. The previous request is
 * passed in as an argument, so each row states its own history. Thresholds for scrubbing and the
 * hover tolerance come from the tuning constants, so those cases move along when the constants are
 * retuned.
 */
#include "gui/SeekBar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gui/InterfaceTuning.h"

TEST(SeekBar, ShownClockStaysWithinTheMedia) {
    const struct {
        double position, duration, expected;
    } cases[] = {
        {-0.2, 10.0, 0.0},  // the clock before the first sound
        {3.0, 10.0, 3.0},
        {12.0, 10.0, 10.0},  // the last audio block ends past the container's length
        {12.0, 0.0, 12.0},   // length unknown: nothing to stop at
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; the streamed numbers
    // tell which row it was.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(seekbar::shownClock(c.position, c.duration), c.expected) << c.position << " of " << c.duration;
}

TEST(SeekBar, KnobFollowsTheClockOnlyWhenLeftAlone) {
    const struct {
        const char* what;
        // With followsClock set the result starts from clock, otherwise from held, and either is
        // limited to 0 up to duration: held 8 in a 4 second file gives 4. A duration of 0 gives 0
        // both ways, unlike shownClock, which then lets the position through.
        float held, clock, duration;
        bool followsClock;
        float expected;
    } cases[] = {
        {"left alone: at the clock", 3.0f, 5.5f, 10.0f, true, 5.5f},
        {"held, previewing or seeking: stays", 3.0f, 5.5f, 10.0f, false, 3.0f},
        {"clock past the end", 0.0f, 12.0f, 10.0f, true, 10.0f},
        {"held past the end of a shorter file", 8.0f, 0.0f, 4.0f, false, 4.0f},
        {"held before the start", -1.0f, 0.0f, 10.0f, false, 0.0f},
        {"cannot be sought, following", 3.0f, 5.0f, 0.0f, true, 0.0f},
        {"cannot be sought, held", 3.0f, 5.0f, 0.0f, false, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(seekbar::knobTime(c.held, c.clock, c.duration, c.followsClock), c.expected) << c.what;
}

TEST(SeekBar, ScrubRequestsAreThrottledByDistanceAndTime) {
    // Half the distance, so in the near rows only the elapsed time could make a request due.
    const double near = tuning::scrubRequestDistance * 0.5;
    // One tick short of the interval, while late is exactly the interval: reaching the limit
    // already counts as due.
    const std::uint32_t soon = tuning::scrubRequestIntervalMs - 1;
    const std::uint32_t late = tuning::scrubRequestIntervalMs;
    // Sixteen ticks before the 32-bit counter wraps. Adding 16 or more gives a now smaller than
    // the last tick, and only an unsigned difference still yields the true elapsed time.
    const std::uint32_t nearWrap = 0xFFFFFFF0u;
    const struct {
        const char* what;
        seekbar::ScrubThrottle last;
        double target;
        std::uint32_t now;
        bool force, expected;
    } cases[] = {
        {"near and soon", {5.0, 1000}, 5.0 + near, 1000 + soon, false, false},
        {"near and soon, backwards", {5.0, 1000}, 5.0 - near, 1000 + soon, false, false},
        {"far enough", {5.0, 1000}, 5.0 + tuning::scrubRequestDistance, 1000, false, true},
        {"far enough, backwards", {5.0, 1000}, 5.0 - tuning::scrubRequestDistance, 1000, false, true},
        {"long enough", {5.0, 1000}, 5.0, 1000 + late, false, true},
        {"forced", {5.0, 1000}, 5.0, 1000, true, true},
        {"soon across the tick wrap", {5.0, nearWrap}, 5.0, nearWrap + soon, false, false},
        {"long enough across the tick wrap", {5.0, nearWrap}, 5.0, nearWrap + late, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seekbar::scrubRequestDue(c.last, c.target, c.now, c.force), c.expected) << c.what;
}

// A chapter's mark sits where the knob stands at the chapter's start; marks the bar cannot show are left out.
TEST(SeekBar, ChapterMarksSitWhereTheKnobStandsAtTheirStart) {
    const struct {
        const char* what;
        std::vector<double> starts;
        double duration;
        // A mark lies at left + start / duration * (right - left), so 25 of 100 between 10 and 110
        // gives 35.
        float left, right;
        std::vector<float> expected;
    } cases[] = {
        {"quarters of a 100 px bar", {25, 50, 75}, 100, 10, 110, {35, 60, 85}},
        {"a chapter at 0 is the bar's own beginning", {0, 4}, 8, 100, 900, {500}},
        {"past or at the end: none", {2, 8, 9}, 8, 0, 800, {200}},
        {"cannot be sought: none", {2, 4}, 0, 0, 800, {}},
        {"fractions of a pixel kept", {1}, 3, 0, 100, {100.0f / 3.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> marks = seekbar::chapterMarks(c.starts, c.duration, c.left, c.right);
        // ASSERT leaves the test here when the counts differ, which keeps the loop below from
        // indexing past the end of expected.
        ASSERT_EQ(marks.size(), c.expected.size());
        for (size_t i = 0; i < marks.size(); ++i) EXPECT_FLOAT_EQ(marks[i], c.expected[i]);
    }
}

// The hover asks again once the pointed time moved by a pixel's worth, and shows a kept picture a few
// pixels away rather than none.
TEST(SeekBar, TheHoverAsksOncePerPixelAndShowsPicturesAFewPixelsAway) {
    const struct {
        const char* what;
        // The pixel rows use 0.25, 2.75 and 3.25, which are exact in binary, so they land
        // precisely on the threshold. At 8 seconds per pixel a move from 600 to 604 is only half a
        // pixel and asks for nothing.
        double last, target, secondsPerPixel;
        bool due;
    } cases[] = {
        {"first rest", -1.0, 3.0, 0.25, true},
        {"the same place", 3.0, 3.0, 0.25, false},
        {"less than a pixel", 3.0, 3.2, 0.25, false},
        {"a pixel on", 3.0, 3.25, 0.25, true},
        {"a pixel back", 3.0, 2.75, 0.25, true},
        {"a film: a pixel is seconds", 600.0, 604.0, 8.0, false},
        {"a film: the next pixel", 600.0, 608.0, 8.0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seekbar::hoverRequestDue(c.last, c.target, c.secondsPerPixel), c.due) << c.what;

    // A short clip keeps the scrub's tolerance; a film's follows its pixels.
    EXPECT_DOUBLE_EQ(seekbar::hoverTolerance(0.01), tuning::scrubCacheTolerance);
    // Retuning must leave 0.01 seconds per pixel on the fixed tolerance and 8 on the scaled one.
    EXPECT_DOUBLE_EQ(seekbar::hoverTolerance(8.0), 8.0 * tuning::hoverTolerancePixels);
}
