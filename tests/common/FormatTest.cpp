/*
 * Pins the exact texts shown for times, media paths and volumes, including boundary and unusable
 * input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/Format.h"

TEST(Format, TimeTexts) {
    // Rounding comes before the split into units, so it carries: 3599.5 becomes 3600 and shows as
    // "1:00:00", not "59:60".
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {59.4, "00:59"},
        {59.5, "01:00"},
        {3599.4, "59:59"},
        {3599.5, "1:00:00"},
        {3725.4, "1:02:05"},
        {36000, "10:00:00"},
        {-0.1, "00:00"},
        {std::nan(""), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTime(c.seconds), c.text) << c.seconds;
}

TEST(Format, MediaTitles) {
    // Either slash ends a folder name, whichever comes last. A trailing slash leaves an empty
    // title, unlike an empty path, and percent signs stay literal.
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"", "No media"},
        {"clip.mp4", "clip.mp4"},
        {"/home/ana/Videos/clip.mp4", "clip.mp4"},
        {"C:\\Users\\ana\\clip.mkv", "clip.mkv"},
        {"/media/mixed\\name.webm", "name.webm"},
        {"/home/ana/Videos/", ""},
        {"/tmp/100%s done%n.mp4", "100%s done%n.mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(mediaTitle(c.path), c.title) << c.path;
}

TEST(Format, VolumeTooltips) {
    EXPECT_EQ(volumeText(0.0f), "Volume 0%");
    EXPECT_EQ(volumeText(0.25f), "Volume 25%");
    // 0.125 is exact in binary, so 12.5 is a true tie; rounding to even would give 12.
    EXPECT_EQ(volumeText(0.125f), "Volume 13%");  // halves round away from zero
    EXPECT_EQ(volumeText(1.0f), "Volume 100%");
}
