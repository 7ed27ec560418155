#include <gtest/gtest.h>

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
        {false, false, false, false, false},  // nothing to wait for
        {true, false, false, false, true},
        {true, false, false, true, true},     // video alone cannot end an audio wait
        {true, false, true, false, false},
        {false, true, false, true, false},
        {true, true, true, false, true},
        {true, true, false, true, true},
        {true, true, true, true, false},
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
