#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

#include "pipeline/StreamTime.h"

// A stream of a transport-stream-like file: 90 kHz units and a container clock that starts at 1.4 s.
TEST(StreamTime, TimestampsAndSeekPositionsAreOnTheMediaTimeLine) {
    AVFormatContext* file = avformat_alloc_context();
    ASSERT_NE(file, nullptr);
    AVStream* stream = avformat_new_stream(file, nullptr);
    ASSERT_NE(stream, nullptr);
    stream->time_base = AVRational{1, 90000};
    file->start_time = 1400000;
    file->duration = 12500000;

    const StreamTime time(stream, file);
    EXPECT_TRUE(time.hasTimeBase());
    EXPECT_DOUBLE_EQ(time.duration(), 12.5);
    // (Seconds per unit is 1/90000, not exact in binary: a few ulps off.)
    EXPECT_NEAR(time.toSeconds(126000), 0.0, 1e-12);  // the first timestamp is the media's 0
    EXPECT_NEAR(time.toSeconds(126000 + 450000), 5.0, 1e-12);
    EXPECT_NEAR(time.toUnits(5.0), 576000.0, 1e-6);
    EXPECT_NEAR(time.toSeconds(std::llround(time.toUnits(3.25))), 3.25, 1e-12);

    // Without a start time or a duration the container adds nothing; without a time base there is no
    // position to seek to.
    file->start_time = AV_NOPTS_VALUE;
    file->duration = AV_NOPTS_VALUE;
    const StreamTime plain(stream, file);
    EXPECT_DOUBLE_EQ(plain.toSeconds(45000), 0.5);
    EXPECT_DOUBLE_EQ(plain.duration(), 0.0);
    stream->time_base = AVRational{0, 1};
    EXPECT_FALSE(StreamTime(stream, file).hasTimeBase());
    EXPECT_FALSE(StreamTime().hasTimeBase());
    avformat_free_context(file);
}
