#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "support/GuiHarness.h"
#include "tests/preview/NumberedClip.h"

namespace {

using namespace std::chrono_literals;

// What playback holds that a preview must leave alone.
struct PlaybackSnapshot {
    int32_t state;
    double clock;
    uint64_t serial;
    bool seeking;
    size_t pictures, videoPackets, audioPackets;
    int64_t filePosition;
    bool operator==(const PlaybackSnapshot&) const = default;
};

PlaybackSnapshot snapshot(Core& core) {
    AVFormatContext* fc = core.context().formatContext();
    return {core.state().load(),
            core.sync().masterClock(),
            core.sync().serial(),
            core.sync().isSeeking(),
            core.vdecoder().frameQueue.size(),
            core.demuxer().videoPackets.size(),
            core.demuxer().audioPackets.size(),
            fc && fc->pb ? avio_tell(fc->pb) : -1};
}

}  // namespace

TEST(PreviewCore, NothingOpenRefusesEveryPreviewOperation) {
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    EXPECT_EQ(h.core.showPreviewAt(1.0), -1);
    EXPECT_EQ(h.core.requestPreview(1.0), -1);
    EXPECT_EQ(h.core.showReadyPreview(1.0, 1.0), -1);
}

// A preview puts a picture on screen through its own opening of the file: the playback state, clocks,
// queues and file position stay exactly as they were.
TEST(PreviewCore, APreviewNeverMovesTheClocksTheStateOrThePipeline) {
    const std::string clip = numbered::clip();
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    ASSERT_EQ(h.core.open(clip, false), 0);
    const PlaybackSnapshot before = snapshot(h.core);

    EXPECT_EQ(h.core.showPreviewAt(5.0), 0);
    SDL_Texture* texture = nullptr;
    int w = 0, hgt = 0;
    EXPECT_EQ(h.core.vplayer().currentTexture(texture, w, hgt), 0);
    EXPECT_EQ(w, 320);

    EXPECT_EQ(h.core.requestPreview(2.5), 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (h.core.showReadyPreview(2.5, 0.0) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(h.core.showReadyPreview(2.5, 0.0), 0);
    EXPECT_EQ(h.core.showReadyPreview(40.0, 1.0), -1);  // nothing that close: nothing shown

    EXPECT_EQ(snapshot(h.core), before);
    h.core.stop();
    testing::internal::GetCapturedStderr();
    // The stop sequence closed the preview with the media.
    EXPECT_EQ(h.core.requestPreview(1.0), -1);
    EXPECT_EQ(h.core.preview().requestFrame(1.0), -1);
}
