#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/FrameQueue.h"
#include "pipeline/FrameTiming.h"
#include "pipeline/Sync.h"
#include "pipeline/VPlayer.h"

using frame_timing::Choice;
using frame_timing::selectFrame;

namespace {

VideoFrame picture(double pts, uint64_t serial) {
    VideoFrame f;
    f.allocateYuv420(4, 2);
    f.pts = pts;
    f.serial = serial;
    return f;
}

// The presentation state the interface keeps between calls.
struct Screen {
    VideoFrame current;
    bool currentValid = false;
    VideoFrame pending;
    bool pendingValid = false;

    Choice select(FrameQueue& queue, Sync& sync) {
        return selectFrame(queue, sync, current, currentValid, pending, pendingValid);
    }
};

class FrameTimingTest : public ::testing::Test {
protected:
    void SetUp() override { sync.initialize(); }

    // Playing normally with `master` on the clock and a picture already on screen.
    void playingAt(double master) {
        sync.setAudioClock(master);
        screen.current = picture(master - 0.04, sync.serial());
        screen.currentValid = true;
    }

    Sync sync;
    FrameQueue queue;
    Screen screen;
};

TEST_F(FrameTimingTest, LimitsAroundTheMasterClock) {
    enum class Outcome { Shown, Dropped, Held };
    struct Case {
        double pts;
        Outcome outcome;
    };
    const Case cases[] = {
        {9.900, Outcome::Shown},                              // exactly 0.1 behind is not late
        {9.899, Outcome::Dropped},                            // more than 0.1 behind
        {10.000, Outcome::Shown},  {10.005, Outcome::Shown},  // exactly the early tolerance ahead is due
        {10.006, Outcome::Held},   {12.000, Outcome::Held},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pts);
        FrameQueue q;
        Screen s;
        sync.setAudioClock(10.0);
        s.current = picture(9.5, sync.serial());
        s.currentValid = true;
        ASSERT_TRUE(q.push(picture(c.pts, sync.serial()), std::stop_token{}));

        const Choice choice = s.select(q, sync);
        EXPECT_EQ(q.size(), 0u);
        switch (c.outcome) {
        case Outcome::Shown:
            EXPECT_EQ(choice, Choice::Show);
            EXPECT_DOUBLE_EQ(s.current.pts, c.pts);
            EXPECT_FALSE(s.pendingValid);
            break;
        case Outcome::Dropped:
            EXPECT_EQ(choice, Choice::Nothing);
            EXPECT_DOUBLE_EQ(s.current.pts, 9.5);
            EXPECT_FALSE(s.pendingValid);
            break;
        case Outcome::Held:
            EXPECT_EQ(choice, Choice::Nothing);
            EXPECT_DOUBLE_EQ(s.current.pts, 9.5);
            ASSERT_TRUE(s.pendingValid);
            EXPECT_DOUBLE_EQ(s.pending.pts, c.pts);
            break;
        }
    }
}

TEST_F(FrameTimingTest, LatestDuePictureWinsAndTheNextIsHeld) {
    playingAt(10.0);
    for (double pts : {9.95, 9.99, 10.20}) ASSERT_TRUE(queue.push(picture(pts, sync.serial()), std::stop_token{}));

    EXPECT_EQ(screen.select(queue, sync), Choice::Show);
    EXPECT_DOUBLE_EQ(screen.current.pts, 9.99);
    ASSERT_TRUE(screen.pendingValid);
    EXPECT_DOUBLE_EQ(screen.pending.pts, 10.20);
    EXPECT_EQ(queue.size(), 0u);

    // The held picture becomes due once the clock reaches it, and is shown without taking anything else.
    ASSERT_TRUE(queue.push(picture(10.24, sync.serial()), std::stop_token{}));
    EXPECT_EQ(screen.select(queue, sync), Choice::Nothing);
    EXPECT_EQ(queue.size(), 1u);
    sync.setAudioClock(10.2);
    EXPECT_EQ(screen.select(queue, sync), Choice::Show);
    EXPECT_DOUBLE_EQ(screen.current.pts, 10.20);
    ASSERT_TRUE(screen.pendingValid);
    EXPECT_DOUBLE_EQ(screen.pending.pts, 10.24);
}

TEST_F(FrameTimingTest, FirstPictureOfAFileIsShownWhateverTheClock) {
    sync.setAudioClock(0.0);
    ASSERT_TRUE(queue.push(picture(3.5, sync.serial()), std::stop_token{}));
    ASSERT_TRUE(queue.push(picture(3.54, sync.serial()), std::stop_token{}));

    EXPECT_EQ(screen.select(queue, sync), Choice::Show);
    EXPECT_DOUBLE_EQ(screen.current.pts, 3.5);
    ASSERT_TRUE(screen.pendingValid);  // once a picture is up, the next one waits for the clock
    EXPECT_DOUBLE_EQ(screen.pending.pts, 3.54);
}

TEST_F(FrameTimingTest, StaleHeldPictureIsDroppedAfterASeek) {
    playingAt(10.0);
    ASSERT_TRUE(queue.push(picture(10.5, sync.serial()), std::stop_token{}));
    EXPECT_EQ(screen.select(queue, sync), Choice::Nothing);
    ASSERT_TRUE(screen.pendingValid);

    sync.beginSeek();
    sync.endSeek();
    sync.setAudioClock(11.0);  // the held picture would be due now, but it is from before the seek
    EXPECT_EQ(screen.select(queue, sync), Choice::Nothing);
    EXPECT_FALSE(screen.pendingValid);
    EXPECT_DOUBLE_EQ(screen.current.pts, 9.96);
}

TEST_F(FrameTimingTest, SettlingShowsTheFirstCurrentPictureAtOnce) {
    playingAt(10.0);
    const uint64_t before = sync.serial();
    ASSERT_TRUE(queue.push(picture(10.02, before), std::stop_token{}));  // decoded before the seek
    sync.setSeekTarget(30.0);
    sync.beginSeek();
    sync.setAudioClock(30.0);
    sync.startSettling(30.0, false, true);
    sync.endSeek();
    ASSERT_TRUE(sync.anchorClocks(29.0));  // the keyframe the seek landed on
    for (double pts : {28.9, 29.0, 29.04}) ASSERT_TRUE(queue.push(picture(pts, sync.serial()), std::stop_token{}));

    // The old picture is stale, 28.9 is within the settle window of the anchored target, and the call
    // returns after the first accepted picture although the clock is not consulted.
    EXPECT_EQ(screen.select(queue, sync), Choice::ShowSettling);
    EXPECT_DOUBLE_EQ(screen.current.pts, 28.9);
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_FALSE(screen.pendingValid);
}

TEST_F(FrameTimingTest, SettlingDropsPicturesFarBeforeTheAnchoredTarget) {
    sync.startSettling(30.0, false, true);
    ASSERT_TRUE(sync.anchorClocks(29.0));
    ASSERT_TRUE(queue.push(picture(28.849, sync.serial()), std::stop_token{}));
    ASSERT_TRUE(queue.push(picture(28.85, sync.serial()), std::stop_token{}));
    EXPECT_EQ(screen.select(queue, sync), Choice::ShowSettling);
    EXPECT_DOUBLE_EQ(screen.current.pts, 28.85);
}

// A frame step while paused: the decoder queues pictures past the target while the sound has not yet
// reached it. The screen must stay on the target until the clock runs, not walk on by a picture a turn.
TEST_F(FrameTimingTest, SettlingShowsOnlyTheSeeksFirstPictureUntilTheClockRuns) {
    playingAt(1.12);
    sync.beginSeek();
    sync.setAudioClock(1.16);
    sync.startSettling(1.16, true, true, true);
    sync.endSeek();
    ASSERT_TRUE(sync.anchorClocks(1.16));
    sync.markVideoReady();
    for (double pts : {1.16, 1.20, 1.24}) ASSERT_TRUE(queue.push(picture(pts, sync.serial()), std::stop_token{}));
    ASSERT_TRUE(sync.isSettling());  // the sound is still to come

    EXPECT_EQ(screen.select(queue, sync), Choice::ShowSettling);
    EXPECT_DOUBLE_EQ(screen.current.pts, 1.16);
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_EQ(screen.select(queue, sync), Choice::Nothing) << "turn " << turn;
        EXPECT_DOUBLE_EQ(screen.current.pts, 1.16) << "turn " << turn;
    }

    // Settled, paused: the clock stands on the target, so the picture does too.
    sync.markAudioReady();
    ASSERT_FALSE(sync.isSettling());
    EXPECT_EQ(screen.select(queue, sync), Choice::Nothing);
    EXPECT_DOUBLE_EQ(screen.current.pts, 1.16);

    // Playing on, the held pictures follow the clock in order.
    sync.setAudioClock(1.20);
    EXPECT_EQ(screen.select(queue, sync), Choice::Show);
    EXPECT_DOUBLE_EQ(screen.current.pts, 1.20);
    sync.setAudioClock(1.24);
    EXPECT_EQ(screen.select(queue, sync), Choice::Show);
    EXPECT_DOUBLE_EQ(screen.current.pts, 1.24);
}

TEST_F(FrameTimingTest, EmptyQueueAndNothingHeldLeavesTheScreen) {
    playingAt(10.0);
    EXPECT_EQ(screen.select(queue, sync), Choice::Nothing);
    EXPECT_TRUE(screen.currentValid);
    EXPECT_DOUBLE_EQ(screen.current.pts, 9.96);
}

TEST(FrameQueueTest, PushIntoAFullQueueGivesUpWhenAborted) {
    FrameQueue queue;
    for (size_t i = 0; i < FrameQueue::capacity; ++i)
        ASSERT_TRUE(queue.push(picture(static_cast<double>(i), 1), std::stop_token{}));

    auto blocked = std::async(std::launch::async, [&] { return queue.push(picture(99.0, 1), std::stop_token{}); });
    queue.setAborted(true);
    if (blocked.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        queue.clear();  // release the producer so the test can end
        FAIL() << "push did not give up after setAborted";
    }
    EXPECT_FALSE(blocked.get());
    EXPECT_EQ(queue.size(), FrameQueue::capacity);
    EXPECT_FALSE(queue.push(picture(100.0, 1), std::stop_token{}));  // never waits while aborted
}

TEST(FrameQueueTest, TakingAPictureReleasesABlockedProducer) {
    FrameQueue queue;
    for (size_t i = 0; i < FrameQueue::capacity; ++i)
        ASSERT_TRUE(queue.push(picture(static_cast<double>(i), 1), std::stop_token{}));

    auto blocked = std::async(std::launch::async, [&] { return queue.push(picture(12.0, 1), std::stop_token{}); });
    VideoFrame first;
    ASSERT_TRUE(queue.tryPop(first));
    EXPECT_DOUBLE_EQ(first.pts, 0.0);
    if (blocked.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        queue.setAborted(true);
        FAIL() << "push stayed blocked after a picture was taken";
    }
    EXPECT_TRUE(blocked.get());

    // Oldest first, the late arrival last.
    std::vector<double> order;
    for (VideoFrame f; queue.tryPop(f);) order.push_back(f.pts);
    ASSERT_EQ(order.size(), FrameQueue::capacity);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_DOUBLE_EQ(order[i], static_cast<double>(i + 1));
}

TEST(FrameQueueTest, StopRequestRefusesAPushIntoAFullQueue) {
    FrameQueue queue;
    for (size_t i = 0; i < FrameQueue::capacity; ++i)
        ASSERT_TRUE(queue.push(picture(static_cast<double>(i), 1), std::stop_token{}));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(queue.push(picture(12.0, 1), stop.get_token()));
    EXPECT_EQ(queue.size(), FrameQueue::capacity);
}

TEST(FrameQueueTest, RoomIsBoundedByCountAndBytesAboveTheMinimum) {
    constexpr size_t minimum = FrameQueue::minimumPictures, budget = FrameQueue::byteBudget;
    struct Case {
        size_t count, queuedBytes, incomingBytes;
        bool room;
    };
    const Case cases[] = {
        {0, 0, 4 * budget, true},                 // a picture larger than the whole budget still goes in
        {minimum - 1, 3 * budget, budget, true},  // up to the minimum whatever the size
        {minimum, 0, budget, true},               // exactly the budget fits
        {minimum, 1, budget, false},
        {minimum, budget - 10, 10, true},
        {FrameQueue::capacity - 1, 0, 1, true},
        {FrameQueue::capacity, 0, 1, false},  // small pictures are bounded by count
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameQueue::hasRoom(c.count, c.queuedBytes, c.incomingBytes), c.room)
            << c.count << " queued of " << c.queuedBytes << " bytes, " << c.incomingBytes << " more";
}

TEST(FrameQueueTest, LargePicturesFillTheQueueOnlyToItsByteBudget) {
    struct Case {
        int width, height;
    };
    // 8192x8192 is above a third of the budget, so only the minimum is queued; 4096x4096 stops at the
    // budget; 1080p at the count.
    const Case cases[] = {{8192, 8192}, {4096, 4096}, {1920, 1080}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const size_t pictureBytes = VideoFrame::bufferSize(c.width, c.height);
        const size_t expected =
            std::clamp(FrameQueue::byteBudget / pictureBytes, FrameQueue::minimumPictures, FrameQueue::capacity);
        FrameQueue queue;
        EXPECT_FALSE(queue.isFull());
        std::atomic<size_t> pushed{0};
        auto producer = std::async(std::launch::async, [&] {
            for (size_t i = 0; i <= expected; ++i) {
                VideoFrame f;
                f.allocateYuv420(c.width, c.height);
                f.pts = static_cast<double>(i);
                if (!queue.push(std::move(f), std::stop_token{})) return;
                ++pushed;
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (queue.size() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A producer past the bound would have added its last picture by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(queue.size(), expected);
        EXPECT_EQ(pushed.load(), expected);
        EXPECT_TRUE(queue.isFull());

        // Taking one picture lets the waiting one in.
        VideoFrame first;
        ASSERT_TRUE(queue.tryPop(first));
        EXPECT_EQ(first.pts, 0.0);

        const bool finished = producer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        queue.setAborted(true);
        EXPECT_TRUE(finished) << "the producer stayed blocked after a picture was taken";
        EXPECT_EQ(queue.size(), expected);
    }
}

// Presentation through the video output: what it uploads, what it holds and what it tells Sync.
class PresentFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(vplayer.initialize(), 0) << SDL_GetError();
    }
    void TearDown() override {
        vplayer.destroyWindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool uploaded() {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        return vplayer.currentTexture(texture, w, h) == 0;
    }
    Sync sync;
    FrameQueue frames;
    VPlayer vplayer{sync, frames};
};

TEST_F(PresentFrameTest, SettlingPictureIsUploadedAndReportsVideoReady) {
    sync.startSettling(5.0, true, true);
    ASSERT_TRUE(sync.anchorClocks(4.8));
    sync.markAudioReady();
    ASSERT_TRUE(sync.isSettling());  // the video side is still expected
    ASSERT_TRUE(frames.push(picture(4.8, sync.serial()), std::stop_token{}));

    EXPECT_EQ(vplayer.presentFrame(), 1);
    EXPECT_FALSE(sync.isSettling());
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(vplayer.currentTexture(texture, w, h), 0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    ASSERT_NE(vplayer.shownFrame(), nullptr);
    EXPECT_EQ(vplayer.shownFrame()->pts, 4.8);
}

TEST_F(PresentFrameTest, NothingDueUploadsNothing) {
    sync.setAudioClock(1.0);
    ASSERT_TRUE(frames.push(picture(1.5, sync.serial()), std::stop_token{}));
    // The first picture is shown however early it is; a second one that is early waits.
    ASSERT_TRUE(frames.push(picture(1.6, sync.serial()), std::stop_token{}));
    ASSERT_EQ(vplayer.presentFrame(), 1);
    vplayer.clearPicture();

    EXPECT_EQ(vplayer.presentFrame(), 0);
    EXPECT_FALSE(uploaded());
    EXPECT_TRUE(vplayer.hasPendingFrame());
    EXPECT_EQ(frames.size(), 0u);
    ASSERT_NE(vplayer.shownFrame(), nullptr);
    EXPECT_EQ(vplayer.shownFrame()->pts, 1.5);
}

TEST_F(PresentFrameTest, HeldPictureIsShownOnceDueAndForgettingDropsBothSlots) {
    sync.setAudioClock(1.0);
    ASSERT_TRUE(frames.push(picture(0.96, sync.serial()), std::stop_token{}));
    ASSERT_EQ(vplayer.presentFrame(), 1);
    ASSERT_TRUE(frames.push(picture(1.2, sync.serial()), std::stop_token{}));
    EXPECT_EQ(vplayer.presentFrame(), 0);
    EXPECT_TRUE(vplayer.hasPendingFrame());

    sync.setAudioClock(1.2);
    EXPECT_EQ(vplayer.presentFrame(), 1);
    ASSERT_NE(vplayer.shownFrame(), nullptr);
    EXPECT_EQ(vplayer.shownFrame()->pts, 1.2);
    EXPECT_FALSE(vplayer.hasPendingFrame());

    ASSERT_TRUE(frames.push(picture(1.5, sync.serial()), std::stop_token{}));
    EXPECT_EQ(vplayer.presentFrame(), 0);
    ASSERT_TRUE(vplayer.hasPendingFrame());
    vplayer.forgetPictures();
    EXPECT_EQ(vplayer.shownFrame(), nullptr);
    EXPECT_FALSE(vplayer.hasPendingFrame());
    // With nothing shown, the next picture is shown at once however early it is.
    ASSERT_TRUE(frames.push(picture(3.0, sync.serial()), std::stop_token{}));
    EXPECT_EQ(vplayer.presentFrame(), 1);
    EXPECT_EQ(vplayer.shownFrame()->pts, 3.0);
}

}  // namespace
