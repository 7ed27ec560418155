#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stop_token>

#include "common/PlayerState.h"
#include "pipeline/Sync.h"

TEST(Sync, InitializeResetsEverythingAndAdvancesTheSerial) {
    Sync sync;
    sync.setAudioClock(12.5);
    sync.setSeekTarget(3.0);
    sync.beginSeek();
    sync.startSettling(3.0, true, true);
    sync.anchorClocks(2.0);
    sync.setDemuxFinished(true);
    sync.setPlaybackFinished(true);
    const uint64_t before = sync.serial();

    sync.initialize();
    sync.initialize();

    EXPECT_EQ(sync.serial(), before + 2);
    EXPECT_EQ(sync.audioClock(), 0.0);
    EXPECT_EQ(sync.seekTarget(), 0.0);
    EXPECT_FALSE(sync.isSeeking());
    EXPECT_FALSE(sync.isSettling());
    EXPECT_FALSE(sync.isAnchored());
    EXPECT_FALSE(sync.isDemuxFinished());
    EXPECT_FALSE(sync.isPlaybackFinished());
}

TEST(Sync, AnchoringHappensOnceAfterSettlingStarts) {
    Sync sync;
    sync.startSettling(10.0, true, true);
    EXPECT_TRUE(sync.anchorClocks(8.0));
    EXPECT_FALSE(sync.anchorClocks(9.0));
    EXPECT_EQ(sync.seekTarget(), 8.0);
    EXPECT_EQ(sync.audioClock(), 8.0);

    sync.startSettling(20.0, true, true);  // a new seek allows a new anchor
    EXPECT_FALSE(sync.isAnchored());
    EXPECT_TRUE(sync.anchorClocks(19.5));
    EXPECT_EQ(sync.audioClock(), 19.5);
}

TEST(Sync, SettlingEndsWhenEveryExpectedSideIsReady) {
    struct Case {
        bool hasAudio, hasVideo, markAudio, markVideo, settlingAfter;
    };
    const Case cases[] = {
        {false, false, false, false, false},                                    // nothing to wait for
        {true, false, false, false, true},   {true, false, false, true, true},  // video alone cannot end an audio wait
        {true, false, true, false, false},   {false, true, false, true, false}, {true, true, true, false, true},
        {true, true, false, true, true},     {true, true, true, true, false},
    };
    for (const Case& c : cases) {
        Sync sync;
        sync.startSettling(5.0, c.hasAudio, c.hasVideo);
        if (c.markAudio) sync.markAudioReady();
        if (c.markVideo) sync.markVideoReady();
        EXPECT_EQ(sync.isSettling(), c.settlingAfter)
            << "audio " << c.hasAudio << " video " << c.hasVideo << " marked " << c.markAudio << c.markVideo;
    }
}

TEST(Sync, BeginSeekClearsTheEndOfMediaAndChangesTheSerial) {
    Sync sync;
    sync.setDemuxFinished(true);
    sync.setPlaybackFinished(true);
    const uint64_t before = sync.serial();
    sync.beginSeek();
    EXPECT_TRUE(sync.isSeeking());
    EXPECT_FALSE(sync.isDemuxFinished());
    EXPECT_FALSE(sync.isPlaybackFinished());
    EXPECT_EQ(sync.serial(), before + 1);
    sync.endSeek();
    EXPECT_FALSE(sync.isSeeking());
}

// The pause gate every playback thread passes: it holds a thread only while the state is Paused, and lets
// it go when playback resumes, when the player quits, or when that thread alone is asked to stop.
TEST(Sync, PauseGateHoldsOnlyWhilePausedAndLetsGoOnEveryWayOut) {
    struct Case {
        const char* name;
        PlayerState initial;
        bool holds;  // waits at all
        std::function<void(std::atomic<int32_t>&, std::stop_source&)> release;
    };
    const Case cases[] = {
        {"playing", Playing, false, nullptr},
        {"idle", Idle, false, nullptr},
        {"resumed", Paused, true, [](std::atomic<int32_t>& state, std::stop_source&) { state = Playing; }},
        {"quitting", Paused, true, [](std::atomic<int32_t>& state, std::stop_source&) { state = Quit; }},
        {"stopped", Paused, true, [](std::atomic<int32_t>&, std::stop_source& stop) { stop.request_stop(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sync sync;
        std::atomic<int32_t> state{c.initial};
        std::stop_source stop;
        auto waiter = std::async(std::launch::async, [&] { sync.waitWhilePaused(state, stop.get_token()); });
        if (c.holds) {
            EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            sync.wakePause();  // a wake-up without a change does not let it go
            EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            c.release(state, stop);
            sync.wakePause();
        }
        EXPECT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        if (waiter.valid() && waiter.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            stop.request_stop();  // let the thread go so the test ends
            sync.wakePause();
        }
    }
}

// The demuxer's read-ahead wait ends when a consumer signals and the room it waits for is there.
TEST(Sync, DemuxRoomWaitEndsOnASignalOnceItsConditionHolds) {
    Sync sync;
    std::atomic<bool> room{false};
    auto waiter = std::async(std::launch::async, [&] { sync.waitForDemuxRoom([&] { return room.load(); }); });
    sync.signalDemuxer();
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    room = true;
    sync.signalDemuxer();
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    if (waiter.wait_for(std::chrono::seconds(0)) != std::future_status::ready) sync.wakeDemux();
}

// The wait for the end of a seek ends when the seek ends or the caller quits, not before.
TEST(Sync, SeekEndWaitEndsWithTheSeekOrOnQuitting) {
    for (const bool byQuitting : {false, true}) {
        SCOPED_TRACE(byQuitting ? "quitting" : "seek ended");
        Sync sync;
        std::atomic<bool> quitting{false};
        sync.beginSeek();
        auto waiter = std::async(std::launch::async, [&] { sync.waitForSeekEnd([&] { return quitting.load(); }); });
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        if (byQuitting) {
            quitting = true;
            sync.wakeState();
        } else {
            sync.endSeek();
        }
        EXPECT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        if (waiter.wait_for(std::chrono::seconds(0)) != std::future_status::ready) sync.endSeek();
    }
}

// Buffering starts at 0 %, its figure moves only while it lasts and stays within 0 to 99, and an end
// is never undone by a late figure; initialize ends it too.
TEST(SyncBuffering, FigureLivesOnlyBetweenStartAndEnd) {
    Sync sync;
    sync.initialize();
    EXPECT_FALSE(sync.isBuffering());
    sync.setBufferingPercent(40);  // a figure from a refill that was not asked for
    EXPECT_EQ(sync.bufferingPercent(), -1);
    sync.startBuffering();
    EXPECT_EQ(sync.bufferingPercent(), 0);
    const struct { int given, shown; } cases[] = {{43, 43}, {-5, 0}, {100, 99}, {250, 99}, {7, 7}};
    for (const auto& c : cases) {
        sync.setBufferingPercent(c.given);
        EXPECT_EQ(sync.bufferingPercent(), c.shown) << c.given;
    }
    sync.startBuffering();  // running dry again while buffering keeps the figure
    EXPECT_EQ(sync.bufferingPercent(), 7);
    sync.endBuffering();
    sync.setBufferingPercent(60);
    EXPECT_FALSE(sync.isBuffering());
    sync.startBuffering();
    sync.initialize();
    EXPECT_EQ(sync.bufferingPercent(), -1);
}
