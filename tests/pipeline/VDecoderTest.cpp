#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ErrorCapture.h"
#include "PipelineRig.h"
#include "pipeline/Context.h"
#include "pipeline/Demuxer.h"
#include "pipeline/Sync.h"
#include "pipeline/VDecoder.h"
#include "support/HostileMedia.h"
#include "support/MediaFixtures.h"

namespace {

// Lossless pictures whose every sample is a known function of its position and the frame number N, in
// all three planes, so a misplaced plane, row or frame shows.
int expectedY(int x, int y, int n) { return (x + 2 * y + 11 * n) % 256; }
int expectedU(int x, int y, int n) { return (3 * x + 5 * y + 7 * n) % 256; }
int expectedV(int x, int y, int n) { return (7 * x + y + 13 * n) % 256; }

std::string patternFile(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return fixtures::media("pattern-" + size + ".mkv",
                           "-f lavfi -i \"nullsrc=s=" + size +
                               ":r=10:d=1,format=yuv420p,geq=lum='mod(X+2*Y+11*N,256)':cb='mod(3*X+5*Y+7*N,256)'"
                               ":cr='mod(7*X+Y+13*N,256)'\" -c:v ffv1");
}

// Takes pictures from the decoder's queue until `count` have come or the limit passes.
std::vector<VideoFrame> takePictures(FrameQueue& queue, size_t count) {
    std::vector<VideoFrame> pictures;
    waitUntil([&] {
        for (VideoFrame f; queue.tryPop(f);) pictures.push_back(std::move(f));
        return pictures.size() >= count;
    });
    return pictures;
}

class VDecoderLayout : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(VDecoderLayout, PicturesComeOutInOrderAsPlanarYuv420) {
    const auto [width, height] = GetParam();
    PipelineRig rig;
    ASSERT_TRUE(rig.open(patternFile(width, height)));

    const auto pictures = takePictures(rig.core.vdecoder().frameQueue, 10);
    ASSERT_EQ(pictures.size(), 10u);
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const VideoFrame& f = pictures[n];
        EXPECT_NEAR(f.pts, n * 0.1, 1e-9);
        EXPECT_EQ(f.serial, rig.core.sync().serial());
        ASSERT_EQ(f.width, width);
        ASSERT_EQ(f.height, height);
        ASSERT_EQ(f.pixelFormat, 0);
        // The codec's own picture is queued, not a copy; its rows may be padded.
        ASSERT_TRUE(f.decoded.held());
        ASSERT_TRUE(f.bytes.empty());
        ASSERT_GE(f.pitch[0], width);
        ASSERT_GE(f.pitch[1], cw);
        ASSERT_GE(f.pitch[2], cw);
        ASSERT_GE(f.byteSize(), static_cast<size_t>(width * height + 2 * cw * ch));

        const uint8_t* y = f.planeY();
        const uint8_t* u = f.planeU();
        const uint8_t* v = f.planeV();
        int wrong = 0;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) wrong += y[r * f.pitch[0] + c] != expectedY(c, r, n);
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) {
                wrong += u[r * f.pitch[1] + c] != expectedU(c, r, n);
                wrong += v[r * f.pitch[2] + c] != expectedV(c, r, n);
            }
        EXPECT_EQ(wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, VDecoderLayout,
                         ::testing::Values(std::make_pair(101, 75), std::make_pair(64, 48), std::make_pair(7, 3)));

TEST(VDecoderTest, OtherPixelFormatsAreConvertedToPlanarYuv420) {
    // Full-resolution chroma at an odd size goes through the scaler proper rather than a plane copy. Flat
    // chroma per frame keeps the expected 4:2:0 values exact.
    const int width = 101, height = 75, cw = 51, ch = 38;
    PipelineRig rig;
    ASSERT_TRUE(rig.open(fixtures::media("pattern444-101x75.mkv",
                                         "-f lavfi -i \"nullsrc=s=101x75:r=10:d=1,format=yuv444p,"
                                         "geq=lum='mod(X+2*Y+11*N,256)':cb='mod(40+7*N,256)':cr='mod(200+13*N,256)'\" "
                                         "-c:v ffv1 -pix_fmt yuv444p")));
    const auto pictures = takePictures(rig.core.vdecoder().frameQueue, 10);
    ASSERT_EQ(pictures.size(), 10u);
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const VideoFrame& f = pictures[n];
        EXPECT_NEAR(f.pts, n * 0.1, 1e-9);
        ASSERT_EQ(f.pixelFormat, 0);
        ASSERT_FALSE(f.decoded.held());
        ASSERT_EQ(f.pitch, (std::array<int32_t, 4>{width, cw, cw, 0}));
        ASSERT_EQ(f.bytes.size(), static_cast<size_t>(width * height + 2 * cw * ch));
        int wrong = 0;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) wrong += std::abs(f.bytes[r * width + c] - expectedY(c, r, n)) > 1;
        const uint8_t* u = f.bytes.data() + width * height;
        const uint8_t* v = u + cw * ch;
        for (int i = 0; i < cw * ch; ++i) {
            wrong += std::abs(u[i] - (40 + 7 * n) % 256) > 1;
            wrong += std::abs(v[i] - (200 + 13 * n) % 256) > 1;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(VDecoderTest, ReorderingCodecIsDecodedToItsLastPicture) {
    // B-frames make the decoder hold pictures back; the last ones come only when it is told the input
    // has ended.
    PipelineRig rig;
    ASSERT_TRUE(rig.open(fixtures::media("bframes-320x240.mp4",
                                         "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 -preset veryfast "
                                         "-bf 3 -pix_fmt yuv420p")));
    const auto pictures = takePictures(rig.core.vdecoder().frameQueue, 50);
    ASSERT_EQ(pictures.size(), 50u);
    for (size_t n = 0; n < pictures.size(); ++n) EXPECT_NEAR(pictures[n].pts, n * 0.04, 1e-6) << n;
    // Nothing else follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.core.vdecoder().frameQueue.size(), 0u);
}

// Streams that stamp only some pictures, or none: every picture must still get its own time, one frame
// after the one before, not 0 (which would drop it as late, or set the clock back after a seek).
struct UnstampedCase {
    const char* name;
    std::string (*make)();
};

void PrintTo(const UnstampedCase& c, std::ostream* os) { *os << c.name; }

class VDecoderUnstamped : public ::testing::TestWithParam<UnstampedCase> {};

TEST_P(VDecoderUnstamped, PicturesWithoutTimestampsFollowThePictureBefore) {
    PipelineRig rig;
    ASSERT_TRUE(rig.open(GetParam().make()));
    const auto pictures = takePictures(rig.core.vdecoder().frameQueue, 50);
    ASSERT_EQ(pictures.size(), 50u);
    for (size_t n = 0; n < pictures.size(); ++n) EXPECT_NEAR(pictures[n].pts, n * 0.04, 1e-3) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VDecoderUnstamped,
    ::testing::Values(UnstampedCase{"Elementary",
                                    [] {
                                        return fixtures::media(
                                            "unstamped-25fps.h264",
                                            "-f lavfi -i testsrc=s=160x120:r=25:d=2 -c:v libx264 -bf 0 "
                                            "-pix_fmt yuv420p -f h264");
                                    }},
                      UnstampedCase{"OneStampInThree",
                                    [] {
                                        const std::string ts =
                                            fixtures::media("stamped-25fps.ts",
                                                            "-f lavfi -i testsrc=s=160x120:r=25:d=2 -c:v libx264 -bf 0 "
                                                            "-pix_fmt yuv420p -mpegts_start_pid 256");
                                        const std::string sparse = fixtures::mediaDir() + "/one-stamp-in-three.ts";
                                        if (ts.empty() || !hostile::tsWithSparseTimestamps(ts, sparse, 256, 3))
                                            return std::string();
                                        return sparse;
                                    }}),
    [](const ::testing::TestParamInfo<UnstampedCase>& unstamped) { return std::string(unstamped.param.name); });

TEST(VDecoderTest, FileWithoutVideoStartsNoDecoding) {
    PipelineRig rig;
    ASSERT_TRUE(rig.open(fixtures::media("tone-1s.flac", "-f lavfi -i sine=frequency=440:duration=1 -c:a flac")));
    EXPECT_FALSE(rig.core.demuxer().hasVideo());
    EXPECT_EQ(rig.core.vdecoder().flush(), -1);  // no codec
    EXPECT_EQ(rig.core.vdecoder().frameQueue.size(), 0u);
}

// A file without sound played through the whole Core on the (dummy, real-time) audio device: the silence
// the device plays is its clock.
class SilentPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        path = fixtures::media("silent-intra-64x48-1s.mkv",
                               "-f lavfi -i testsrc2=s=64x48:r=10:d=1 -c:v ffv1 -g 1 -pix_fmt yuv420p");
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(core.initialize(), 0);
        ASSERT_EQ(core.sync().initialize(), 0);
        ASSERT_EQ(core.vplayer().initialize(), 0);
    }
    void TearDown() override { core.stop(); }

    // One turn of the interface's loop: present what is due, recording the time of every picture shown.
    void present() {
        if (core.vplayer().presentFrame() == 1) shown.push_back(core.vplayer().shownFrame()->pts);
    }

    // Presents until `done` holds or the limit passes.
    bool presentUntil(const std::function<bool()>& done) {
        return waitUntil([&] {
            present();
            return done();
        });
    }

    std::string path;
    Core core;
    std::vector<double> shown;
};

TEST_F(SilentPlayback, PlaysAtItsOwnSpeedToItsEnd) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(core.open(path, true), 0);
    Sync& sync = core.sync();

    ASSERT_TRUE(presentUntil([&] { return sync.masterClock() > 0.3; }));
    // Paused, the device stops calling back and the clock stands.
    core.setState(Paused);
    const double pausedAt = sync.masterClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(sync.masterClock(), pausedAt);
    core.setState(Playing);

    ASSERT_TRUE(presentUntil([&] { return sync.isPlaybackFinished(); }));
    // Whatever is still queued is shown, not dropped: the clock stands at the end.
    waitUntil(
        [&] {
            present();
            return core.vdecoder().frameQueue.size() == 0 && !core.vplayer().hasPendingFrame();
        },
        std::chrono::seconds(5));
    // The decoder prints its last line just after declaring the end; joining it makes sure it is in.
    core.vdecoder().interrupt();
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(sync.audioClock(), 1.0);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_NEAR(shown.front(), 0.0, 1e-9);
    EXPECT_NEAR(shown.back(), 0.9, 1e-9);
    const auto demuxerEnd = log.find("Demuxer terminó\n");
    const auto decoderEnd = log.find("Decoder terminó\n");
    ASSERT_NE(demuxerEnd, std::string::npos) << log;
    ASSERT_NE(decoderEnd, std::string::npos) << log;
    EXPECT_LT(demuxerEnd, decoderEnd);
    EXPECT_EQ(log.find("Decoder terminó\n", decoderEnd + 1), std::string::npos);  // once
}

TEST_F(SilentPlayback, FollowsASeek) {
    ASSERT_EQ(core.open(path, true), 0);
    Sync& sync = core.sync();
    ASSERT_TRUE(presentUntil([&] { return sync.masterClock() > 0.15; }));
    shown.clear();

    ASSERT_EQ(core.seek(0.6), 0);  // every picture of this file is a keyframe
    ASSERT_TRUE(presentUntil([&] { return sync.isPlaybackFinished(); }));
    waitUntil(
        [&] {
            present();
            return core.vdecoder().frameQueue.size() == 0 && !core.vplayer().hasPendingFrame();
        },
        std::chrono::seconds(5));

    ASSERT_FALSE(shown.empty());
    EXPECT_NEAR(shown.front(), 0.6, 1e-9);
    EXPECT_NEAR(shown.back(), 0.9, 1e-9);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(sync.audioClock(), 1.0);
}

// The end of playback as the video decoder alone sees it, with the clock moved by the test instead of an
// audio device: only for a file without sound does it declare the end, and then it holds the audio
// player's clock at the duration through the callback it was given.
TEST(VDecoderEnd, HoldsTheClockAtTheDurationOnlyForAFileWithoutSound) {
    struct Case {
        const char* file;
        const char* args;
        bool soundless;
    };
    const Case cases[] = {
        {"silent-intra-64x48-1s.mkv", "-f lavfi -i testsrc2=s=64x48:r=10:d=1 -c:v ffv1 -g 1 -pix_fmt yuv420p", true},
        {"sound-intra-64x48-1s.mkv",
         "-f lavfi -i testsrc2=s=64x48:r=10:d=1 -f lavfi -i sine=frequency=440:duration=1 -c:v ffv1 -g 1 "
         "-pix_fmt yuv420p -c:a flac",
         false},
    };
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixtures::media(c.file, c.args);
        ASSERT_FALSE(path.empty());
        std::atomic<int32_t> state{Paused};
        Sync sync;
        Context context{state};
        Demuxer demuxer{sync, context, state};
        std::mutex heldMutex;
        std::vector<double> held;
        VDecoder vdecoder{sync, context, demuxer.videoPackets, state, [&](double end) {
                              std::lock_guard<std::mutex> lock(heldMutex);
                              held.push_back(end);
                          }};
        ErrorCapture quiet;
        ASSERT_EQ(context.initialize(path), 0);
        ASSERT_EQ(demuxer.initialize(), 0);
        ASSERT_EQ(demuxer.hasAudio(), !c.soundless);
        ASSERT_EQ(vdecoder.initialize(demuxer.videoStream(), !demuxer.hasAudio()), 0);
        const double duration = StreamTime::mediaDuration(context.formatContext());
        ASSERT_GT(duration, 0.0);
        state = Playing;
        ASSERT_EQ(demuxer.start(), 0);
        ASSERT_EQ(vdecoder.start(), 0);

        // Presentation takes the pictures; the audio decoder's packets are left where they are.
        auto takePictures = [&] {
            VideoFrame picture;
            while (vdecoder.frameQueue.tryPop(picture)) {}
        };
        EXPECT_TRUE(waitUntil([&] {
            takePictures();
            return sync.isDemuxFinished() && demuxer.videoPackets.size() == 0;
        }));
        // Before the clock reaches the end, the end is not declared.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(sync.isPlaybackFinished());

        sync.setAudioClock(duration);
        const bool finished = waitUntil(
            [&] {
                takePictures();
                return sync.isPlaybackFinished();
            },
            std::chrono::seconds(c.soundless ? 30 : 1));
        EXPECT_EQ(finished, c.soundless);

        vdecoder.interrupt();
        demuxer.stop();
        {
            std::lock_guard<std::mutex> lock(heldMutex);
            if (c.soundless) {
                ASSERT_EQ(held.size(), 1u);
                EXPECT_EQ(held[0], duration);
            } else {
                EXPECT_TRUE(held.empty());
            }
        }
        vdecoder.close();
        demuxer.close();
        context.close();
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
