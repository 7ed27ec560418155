#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "preview/PreviewDecoder.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"
#include "tests/preview/NumberedClip.h"

namespace {

// A raw H.264 stream: no picture carries a timestamp. FFmpeg cannot seek by time in such a stream either,
// so the request fails before any decoding; the rule for pictures without a time inside a seekable file
// is covered by the FrameChoice tests.
std::string untimed() {
    return fixtures::media("preview-untimed.h264",
                           "-f lavfi -i testsrc2=size=96x64:rate=25:duration=2 -c:v libx264 -f h264");
}

}  // namespace

TEST(PreviewDecoder, AnswersWithTheFirstPictureFromFiftyMillisecondsBeforeTheTime) {
    const std::string path = numbered::clip();
    ASSERT_FALSE(path.empty());
    PreviewDecoder decoder;
    ASSERT_EQ(decoder.openFile(path), 0);
    // Out of order on purpose: every call seeks anew.
    const double times[] = {1.00, 0.0, 5.55, -3.0, 2.0, 0.5, 7.5, 3.39, 1.00};
    for (double t : times) {
        VideoFrame frame;
        ASSERT_EQ(decoder.decodeAt(t, frame), 0) << "time " << t;
        const int n = numbered::expectedFrame(t);
        EXPECT_EQ(numbered::frameNumber(frame), n) << "time " << t;
        EXPECT_NEAR(frame.pts, n / numbered::fps, 1e-6) << "time " << t;
        EXPECT_EQ(frame.serial, 0u);
        EXPECT_EQ(frame.pixelFormat, 0);
        EXPECT_EQ(frame.width, 320);
        EXPECT_EQ(frame.height, 180);
        EXPECT_EQ(frame.pitch, (std::array<int32_t, 4>{320, 160, 160, 0}));
        EXPECT_EQ(frame.bytes.size(), VideoFrame::bufferSize(320, 180));
    }
    // The case of the pictures at 0.00, 0.04, ...: a request for 1.00 gets the one at 0.96.
    VideoFrame frame;
    ASSERT_EQ(decoder.decodeAt(1.00, frame), 0);
    EXPECT_NEAR(frame.pts, 0.96, 1e-6);
    EXPECT_EQ(numbered::frameNumber(frame), 24);
    // Decoding starts at the key frame at or before the time, so one within the slack is the answer
    // although an earlier picture would also have qualified.
    ASSERT_EQ(decoder.decodeAt(2.0, frame), 0);
    EXPECT_EQ(numbered::frameNumber(frame), 50);
}

TEST(PreviewDecoder, PastTheEndTheClosestPictureAnswers) {
    PreviewDecoder decoder;
    ASSERT_EQ(decoder.openFile(numbered::clip()), 0);
    for (double t : {8.5, 100.0}) {
        VideoFrame frame;
        ASSERT_EQ(decoder.decodeAt(t, frame), 0);
        // The very last picture, which a codec with B-frames hands out only once told the input ended.
        EXPECT_EQ(numbered::frameNumber(frame), numbered::frameCount - 1) << "time " << t;
        EXPECT_NEAR(frame.pts, (numbered::frameCount - 1) / numbered::fps, 1e-6);
    }
}

TEST(PreviewDecoder, PicturesWithoutTimestampsGiveNothing) {
    const std::string path = untimed();
    ASSERT_FALSE(path.empty());
    PreviewDecoder decoder;
    ASSERT_EQ(decoder.openFile(path), 0);
    VideoFrame frame;
    EXPECT_EQ(decoder.decodeAt(0.0, frame), -1);
    EXPECT_EQ(decoder.decodeAt(1.0, frame), -1);
    EXPECT_TRUE(frame.empty());
}

TEST(PreviewDecoder, OpenFailuresPrintTheirMessageOnceAndLeaveItClosed) {
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {numbered::audioOnly(), "No se encontro stream de video para preview\n"},
        {(std::filesystem::path(fixtures::mediaDir()) / "no-such-preview-file.mp4").string(),
         "No se pudo abrir archivo para preview\n"},
    };
    for (const Case& c : cases) {
        PreviewDecoder decoder;
        testing::internal::CaptureStderr();
        const int rc = decoder.openFile(c.path);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, -1) << c.path;
        EXPECT_EQ(err, c.message) << c.path;
        EXPECT_FALSE(decoder.isOpen());
        VideoFrame frame;
        EXPECT_EQ(decoder.decodeAt(0.0, frame), -1);
        EXPECT_EQ(process::occurrences(err, "\n"), 1);
    }
}

TEST(PreviewDecoder, ClosedDecoderRefusesAndCloseIsRepeatable) {
    PreviewDecoder decoder;
    VideoFrame frame;
    EXPECT_EQ(decoder.decodeAt(1.0, frame), -1);
    decoder.closeFile();
    ASSERT_EQ(decoder.openFile(numbered::clip()), 0);
    EXPECT_TRUE(decoder.isOpen());
    decoder.closeFile();
    decoder.closeFile();
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_EQ(decoder.decodeAt(1.0, frame), -1);
    // A failed open after a good one leaves nothing of the old file behind.
    ASSERT_EQ(decoder.openFile(numbered::clip()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decoder.openFile(numbered::audioOnly()), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_EQ(decoder.decodeAt(1.0, frame), -1);
}

TEST(PreviewDecoder, ARequestedStopEndsTheDecodeWithoutAPicture) {
    PreviewDecoder decoder;
    ASSERT_EQ(decoder.openFile(numbered::clip()), 0);
    std::stop_source stopped;
    stopped.request_stop();
    VideoFrame frame;
    EXPECT_EQ(decoder.decodeAt(3.0, frame, stopped.get_token()), -1);
    EXPECT_TRUE(frame.empty());
    // The decoder is still usable afterwards.
    std::stop_source running;
    ASSERT_EQ(decoder.decodeAt(3.0, frame, running.get_token()), 0);
    EXPECT_EQ(numbered::frameNumber(frame), numbered::expectedFrame(3.0));
}

// A decode can scale its picture down to a box, hand out the key frame's picture before the exact one,
// and be given up between packets once that first picture is out.
TEST(PreviewDecoder, ScalesToTheBoxHandsOutTheKeyFrameFirstAndCanBeGivenUp) {
    const std::string path = numbered::clip();
    ASSERT_FALSE(path.empty());
    PreviewDecoder decoder;
    ASSERT_EQ(decoder.openFile(path), 0);

    const struct {
        double time;
        int keyFrame;  // the first picture handed out; -1 when the answer is the key frame itself
    } cases[] = {{5.3, 100}, {2.0, -1}, {7.9, 150}, {0.5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        std::vector<int> firsts;
        PreviewDecoder::Output output;
        output.boxWidth = 200;
        output.boxHeight = 200;
        output.small = true;
        output.firstPicture = [&](VideoFrame&& first) {
            EXPECT_EQ(first.width, 200);
            firsts.push_back(numbered::frameNumber(first));
        };
        VideoFrame frame;
        ASSERT_EQ(decoder.decodeAt(c.time, frame, {}, output), 0);
        EXPECT_EQ(frame.width, 200);
        EXPECT_EQ(frame.height, 113);
        EXPECT_EQ(frame.bytes.size(), VideoFrame::bufferSize(200, 113));
        EXPECT_EQ(numbered::frameNumber(frame), numbered::expectedFrame(c.time));
        if (c.keyFrame < 0) EXPECT_TRUE(firsts.empty());
        else EXPECT_EQ(firsts, std::vector<int>{c.keyFrame});
    }

    // A box larger than the picture leaves it at its own size; the full-size scaler is not the small one's.
    VideoFrame full;
    PreviewDecoder::Output large;
    large.boxWidth = 1920;
    large.boxHeight = 1080;
    ASSERT_EQ(decoder.decodeAt(3.0, full, {}, large), 0);
    EXPECT_EQ(full.width, 320);
    EXPECT_EQ(full.height, 180);

    // Given up once the key frame's picture is out: nothing more is decoded, no answer.
    int firstCount = 0, asked = 0;
    PreviewDecoder::Output giveUp;
    giveUp.firstPicture = [&](VideoFrame&&) { ++firstCount; };
    giveUp.abandon = [&] {
        ++asked;
        return true;
    };
    VideoFrame none;
    EXPECT_EQ(decoder.decodeAt(7.5, none, {}, giveUp), -1);
    EXPECT_EQ(firstCount, 1);
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(none.empty());
    // The decoder is still usable after a decode given up.
    ASSERT_EQ(decoder.decodeAt(7.5, none), 0);
    EXPECT_EQ(numbered::frameNumber(none), numbered::expectedFrame(7.5));
}
