#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "preview/Preview.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"
#include "tests/preview/NumberedClip.h"

namespace {

using namespace std::chrono_literals;

std::string otherClip() {
    return fixtures::media("preview-other.mkv", "-f lavfi -i testsrc2=size=64x48:rate=10:duration=2 -c:v mpeg4");
}

// 12 s at 640 x 360 with a single key frame: a request near the end decodes ~290 pictures.
std::string longGop() {
    return fixtures::media("preview-long-gop.mp4",
                           "-f lavfi -i testsrc2=size=640x360:rate=25:duration=12 -c:v libx264 -preset ultrafast "
                           "-g 400 -keyint_min 400 -sc_threshold 0");
}

// Waits (bounded) until the worker has stored a picture for exactly `time`; the decode hooks run just
// before the store.
bool waitCached(Preview& preview, double time, VideoFrame& frame) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!preview.lookupCached(time, 0.0, frame)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Waits (bounded) until the exact hover picture for `time` is kept.
bool waitHoverExact(Preview& preview, double time) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!preview.hoverPicture(time, 0.0).exact) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Records every decode the preview makes; can hold the first one before it starts.
class DecodeLog {
public:
    Preview::DecodeHooks hooks() {
        return {[this](double t) { before(t); }, [this](double t, int rc) { after(t, rc); }, {}};
    }
    // Waits (bounded) until `n` decodes have started / ended.
    bool waitStarted(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, 20s, [&] { return started.size() >= n; });
    }
    bool waitEnded(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, 20s, [&] { return ended.size() >= n; });
    }
    void holdFirst() {
        std::lock_guard<std::mutex> lock(mutex);
        holding = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            holding = false;
        }
        cond.notify_all();
    }
    std::vector<double> startedTimes() {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }
    std::vector<std::pair<double, int>> endedResults() {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }

private:
    void before(double t) {
        std::unique_lock<std::mutex> lock(mutex);
        started.push_back(t);
        cond.notify_all();
        if (started.size() == 1) cond.wait_for(lock, 20s, [&] { return !holding; });
    }
    void after(double t, int rc) {
        std::lock_guard<std::mutex> lock(mutex);
        ended.emplace_back(t, rc);
        cond.notify_all();
    }

    std::mutex mutex;
    std::condition_variable cond;
    std::vector<double> started;
    std::vector<std::pair<double, int>> ended;
    bool holding = false;
};

}  // namespace

TEST(Preview, NothingWorksBeforeAFileIsOpen) {
    Preview preview;
    VideoFrame frame;
    EXPECT_EQ(preview.requestFrame(1.0), -1);
    EXPECT_EQ(preview.frameAt(1.0, frame), -1);
    EXPECT_FALSE(preview.lookupCached(1.0, 100.0, frame));
    EXPECT_EQ(preview.stop(), 0);
    EXPECT_EQ(preview.stop(), 0);
}

TEST(Preview, RequestsQueuedDuringADecodeLeaveOnlyTheNewestToDecode) {
    DecodeLog log;
    Preview preview;
    preview.setDecodeHooks(log.hooks());
    ASSERT_EQ(preview.ensureOpen(numbered::clip()), 0);

    log.holdFirst();
    ASSERT_EQ(preview.requestFrame(2.0), 0);
    ASSERT_TRUE(log.waitStarted(1));  // the worker has taken 2.0 and is about to decode it
    for (double t : {10.0, 10.5, 11.0}) ASSERT_EQ(preview.requestFrame(t), 0);
    log.release();
    ASSERT_TRUE(log.waitEnded(2));
    // A later request comes next: had 10.0 or 10.5 stayed queued they would have been decoded before it.
    ASSERT_EQ(preview.requestFrame(3.0), 0);
    VideoFrame frame;
    ASSERT_TRUE(waitCached(preview, 3.0, frame));
    EXPECT_EQ(log.startedTimes(), (std::vector<double>{2.0, 11.0, 3.0}));

    EXPECT_FALSE(preview.lookupCached(10.0, 0.4, frame));
    EXPECT_FALSE(preview.lookupCached(10.5, 0.4, frame));
    ASSERT_TRUE(preview.lookupCached(11.0, 0.0, frame));                // keyed by the requested time
    EXPECT_EQ(numbered::frameNumber(frame), numbered::frameCount - 1);  // past the end: the last picture
    ASSERT_TRUE(preview.lookupCached(2.0, 0.0, frame));
    EXPECT_EQ(numbered::frameNumber(frame), numbered::expectedFrame(2.0));
    EXPECT_EQ(preview.cachedCount(), 3u);
}

TEST(Preview, ANegativeRequestIsQueuedAsZero) {
    DecodeLog log;
    Preview preview;
    preview.setDecodeHooks(log.hooks());
    ASSERT_EQ(preview.ensureOpen(numbered::clip()), 0);
    ASSERT_EQ(preview.requestFrame(-3.0), 0);
    VideoFrame frame;
    ASSERT_TRUE(waitCached(preview, 0.0, frame));
    EXPECT_EQ(log.startedTimes(), std::vector<double>{0.0});
    EXPECT_EQ(numbered::frameNumber(frame), 0);
}

TEST(Preview, TheSamePathKeepsTheCacheAnotherPathEmptiesIt) {
    Preview preview;
    ASSERT_EQ(preview.ensureOpen(numbered::clip()), 0);
    VideoFrame frame;
    ASSERT_EQ(preview.frameAt(1.0, frame), 0);
    ASSERT_EQ(preview.frameAt(5.0, frame), 0);
    EXPECT_EQ(preview.cachedCount(), 2u);

    ASSERT_EQ(preview.ensureOpen(numbered::clip()), 0);
    EXPECT_EQ(preview.cachedCount(), 2u);
    ASSERT_TRUE(preview.lookupCached(1.0, 0.0, frame));
    EXPECT_EQ(numbered::frameNumber(frame), numbered::expectedFrame(1.0));

    ASSERT_EQ(preview.ensureOpen(otherClip()), 0);
    EXPECT_EQ(preview.cachedCount(), 0u);
    EXPECT_FALSE(preview.lookupCached(1.0, 100.0, frame));
    ASSERT_EQ(preview.frameAt(1.0, frame), 0);
    EXPECT_EQ(frame.width, 64);  // the other file's picture

    preview.stop();
    EXPECT_EQ(preview.cachedCount(), 0u);
    EXPECT_EQ(preview.requestFrame(1.0), -1);
}

TEST(Preview, FrameAtServesTimesWithinAQuarterSecondFromTheCache) {
    DecodeLog log;
    Preview preview;
    preview.setDecodeHooks(log.hooks());
    ASSERT_EQ(preview.ensureOpen(numbered::clip()), 0);
    struct Case {
        double time;
        size_t decodesAfter;
        int frame;  // the picture returned
    };
    const int at4 = numbered::expectedFrame(4.0);
    const Case cases[] = {
        {4.0, 1, at4},
        {4.2, 1, at4},   // 0.2 from the entry for 4.0
        {3.76, 1, at4},  // 0.24
        {4.3, 2, numbered::expectedFrame(4.3)},
        {4.2, 2, numbered::expectedFrame(4.3)},  // now the entry for 4.3 is the nearer one
        {-3.0, 3, 0},
    };
    for (const Case& c : cases) {
        VideoFrame frame;
        ASSERT_EQ(preview.frameAt(c.time, frame), 0) << c.time;
        EXPECT_EQ(log.endedResults().size(), c.decodesAfter) << c.time;
        EXPECT_EQ(numbered::frameNumber(frame), c.frame) << c.time;
    }
}

// What a hover request puts in the hover cache, as the interface sees it each time the worker wakes it.
struct HoverSeen {
    int frame;
    bool exact;
    int width;
    bool operator==(const HoverSeen&) const = default;
};

// A hover picture comes in two steps, small: the key frame's picture, then the exact one in its place. A
// time already shown exactly is not decoded again.
TEST(Preview, AHoverGivesTheKeyFrameFirstThenTheExactPictureOnce) {
    DecodeLog log;
    std::mutex seenMutex;
    std::vector<HoverSeen> seen;
    Preview* self = nullptr;
    Preview preview([&] {
        const PreviewCacheEntry entry = self->hoverPicture(5.3, 0.0);
        std::lock_guard<std::mutex> lock(seenMutex);
        if (entry.frame) seen.push_back({numbered::frameNumber(*entry.frame), entry.exact, entry.frame->width});
    });
    self = &preview;
    preview.setDecodeHooks(log.hooks());
    EXPECT_EQ(preview.requestHover(5.3, 200, 200), -1);  // nothing open
    ASSERT_EQ(preview.ensureOpen(numbered::clip()), 0);

    ASSERT_EQ(preview.requestHover(5.3, 200, 200), 0);
    ASSERT_TRUE(waitHoverExact(preview, 5.3));
    {
        std::lock_guard<std::mutex> lock(seenMutex);
        EXPECT_EQ(seen, (std::vector<HoverSeen>{{100, false, 200}, {numbered::expectedFrame(5.3), true, 200}}));
    }
    // The scrub cache is not the hover's.
    VideoFrame frame;
    EXPECT_FALSE(preview.lookupCached(5.3, 1.0, frame));

    // Back to 5.3: nothing to decode. The scrub and the next hover show the worker went on past it.
    ASSERT_EQ(preview.requestHover(5.3, 200, 200), 0);
    ASSERT_EQ(preview.requestFrame(1.0), 0);
    ASSERT_EQ(preview.requestHover(6.5, 200, 200), 0);
    ASSERT_TRUE(waitHoverExact(preview, 6.5));
    EXPECT_EQ(log.startedTimes(), (std::vector<double>{5.3, 1.0, 6.5}));
    EXPECT_EQ(numbered::frameNumber(*preview.hoverPicture(6.5, 0.0).frame), numbered::expectedFrame(6.5));
}

// A waiting scrub request is decoded before a waiting hover; a hover request for another time gives up the
// exact decode of the one before once its key frame is out, so a moving pointer never waits for a long decode.
TEST(Preview, AScrubGoesFirstAndANewerHoverGivesUpTheExactDecode) {
    DecodeLog log;
    Preview* self = nullptr;
    std::atomic<bool> movedOn{false};
    Preview preview([&] {
        // The pointer moves on as soon as the key frame's picture for 7.9 is out.
        const PreviewCacheEntry entry = self->hoverPicture(7.9, 0.0);
        if (entry.frame && !entry.exact && !movedOn.exchange(true)) self->requestHover(0.5, 200, 200);
    });
    self = &preview;
    preview.setDecodeHooks(log.hooks());
    ASSERT_EQ(preview.ensureOpen(numbered::clip()), 0);

    log.holdFirst();
    ASSERT_EQ(preview.requestFrame(2.0), 0);
    ASSERT_TRUE(log.waitStarted(1));
    ASSERT_EQ(preview.requestHover(7.9, 200, 200), 0);
    ASSERT_EQ(preview.requestFrame(3.0), 0);
    log.release();
    ASSERT_TRUE(waitHoverExact(preview, 0.5));
    EXPECT_EQ(log.startedTimes(), (std::vector<double>{2.0, 3.0, 7.9, 0.5}));
    const std::vector<std::pair<double, int>> ended = log.endedResults();
    ASSERT_EQ(ended.size(), 4u);
    EXPECT_EQ(ended[2], (std::pair<double, int>{7.9, -1}));  // given up
    EXPECT_EQ(ended[3], (std::pair<double, int>{0.5, 0}));
    EXPECT_FALSE(preview.hoverPicture(7.9, 0.0).exact);  // its key frame's picture stays until asked again
    EXPECT_EQ(numbered::frameNumber(*preview.hoverPicture(7.9, 0.0).frame), 150);
    EXPECT_TRUE(preview.hoverPicture(0.5, 0.0).exact);
    EXPECT_EQ(numbered::frameNumber(*preview.hoverPicture(0.5, 0.0).frame), numbered::expectedFrame(0.5));
}

// Scrub pictures are kept at the size they are shown at, whichever thread decodes them.
TEST(Preview, ScrubPicturesAreKeptWithinTheShownBox) {
    Preview preview;
    ASSERT_EQ(preview.ensureOpen(numbered::clip()), 0);
    preview.setShownBox(160, 160);
    VideoFrame frame;
    ASSERT_EQ(preview.frameAt(1.0, frame), 0);
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 90);
    ASSERT_EQ(preview.requestFrame(6.0), 0);
    ASSERT_TRUE(waitCached(preview, 6.0, frame));
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(numbered::frameNumber(frame), numbered::expectedFrame(6.0));
    EXPECT_EQ(preview.cachedBytes(), 2 * VideoFrame::bufferSize(160, 90));
}

TEST(Preview, AFileThatCannotBePreviewedIsTriedOncePerOpening) {
    DecodeLog log;
    Preview preview;
    preview.setDecodeHooks(log.hooks());
    const std::string audio = numbered::audioOnly();
    const std::string message = "No se encontro stream de video para preview\n";
    VideoFrame frame;

    testing::internal::CaptureStderr();
    // As the interface does on every frame while the seek bar is held.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(preview.ensureOpen(audio), -1);
        EXPECT_EQ(preview.requestFrame(i * 0.1), -1);
        EXPECT_FALSE(preview.lookupCached(i * 0.1, 1.0, frame));
    }
    EXPECT_EQ(process::occurrences(testing::internal::GetCapturedStderr(), message), 1);

    // The next opening of the media (whose stop sequence stops the preview) tries once more.
    testing::internal::CaptureStderr();
    preview.stop();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(preview.ensureOpen(audio), -1);
    EXPECT_EQ(process::occurrences(testing::internal::GetCapturedStderr(), message), 1);

    // Another file is not held back by the failure, and nothing was ever decoded for the failing one.
    EXPECT_EQ(preview.ensureOpen(numbered::clip()), 0);
    EXPECT_EQ(preview.frameAt(1.0, frame), 0);
    EXPECT_EQ(log.endedResults().size(), 1u);
}

TEST(Preview, StopInterruptsADecodeInProgress) {
    const std::string path = longGop();
    ASSERT_FALSE(path.empty());
    DecodeLog log;
    Preview preview;
    preview.setDecodeHooks(log.hooks());
    ASSERT_EQ(preview.ensureOpen(path), 0);
    ASSERT_EQ(preview.requestFrame(11.5), 0);
    ASSERT_TRUE(log.waitStarted(1));
    preview.stop();
    // The decode of ~290 pictures ended without a picture: it was cut short, not finished.
    ASSERT_EQ(log.endedResults().size(), 1u);
    EXPECT_EQ(log.endedResults()[0].second, -1);
    EXPECT_EQ(preview.cachedCount(), 0u);

    // Uninterrupted, the same request does produce its picture.
    ASSERT_EQ(preview.ensureOpen(path), 0);
    VideoFrame frame;
    ASSERT_EQ(preview.frameAt(11.5, frame), 0);
    EXPECT_NEAR(frame.pts, 11.48, 1e-6);
}

TEST(Preview, DestroyingItDuringADecodeEndsTheWorker) {
    DecodeLog log;
    {
        Preview preview;
        preview.setDecodeHooks(log.hooks());
        ASSERT_EQ(preview.ensureOpen(longGop()), 0);
        ASSERT_EQ(preview.requestFrame(11.0), 0);
        ASSERT_TRUE(log.waitStarted(1));
    }
    EXPECT_EQ(log.endedResults().size(), 1u);
}

// Files switched back and forth while the worker is busy: every switch stops the worker mid-decode and
// the pictures that come back always belong to the file open at the time.
TEST(Preview, SwitchingFilesWhileTheWorkerDecodesKeepsPicturesApart) {
    const std::string numberedPath = numbered::clip(), other = otherClip(), longPath = longGop();
    Preview preview;
    VideoFrame frame;
    for (int round = 0; round < 6; ++round) {
        ASSERT_EQ(preview.ensureOpen(longPath), 0);
        for (double t : {11.0, 6.0, 9.5}) ASSERT_EQ(preview.requestFrame(t + round * 0.1), 0);
        ASSERT_EQ(preview.ensureOpen(round % 2 ? other : numberedPath), 0);
        ASSERT_EQ(preview.requestFrame(1.0), 0);
        ASSERT_EQ(preview.frameAt(1.5, frame), 0);
        EXPECT_EQ(frame.width, round % 2 ? 64 : 320);
        // The 640-wide pictures of the long clip never show up in the other file's cache.
        EXPECT_FALSE(preview.lookupCached(11.0, 2.0, frame) && frame.width == 640);
    }
}
