#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/GuiHarness.h"
#include "support/Process.h"
#include "support/StandardMedia.h"

namespace {
int countLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
}  // namespace

// Seeks clamp to the media and restore the state they found, without a PLAYING or PAUSE line.
TEST(Seek, ClampsAndRestoresTheStateQuietly) {
    const std::string clip = standard_media::audioOnly("wav", 4.0);  // no video: nothing re-anchors the clock
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    ASSERT_EQ(h.core.open(clip, false), 0);
    const std::string opened = testing::internal::GetCapturedStderr();
    ASSERT_NE(opened.find("PAUSE"), std::string::npos);

    // The pipeline's own lines may come meanwhile (a seek to the end reaches the end of the file); the seek
    // adds no state line.
    auto quiet = [](const std::string& printed) {
        return printed.find("PLAYING") == std::string::npos && printed.find("PAUSE") == std::string::npos;
    };
    const struct { double request, expected; } cases[] = {{-3.0, 0.0}, {1.5, 1.5}, {1e9, 4.0}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(h.core.seek(c.request), 0);
        EXPECT_TRUE(quiet(testing::internal::GetCapturedStderr()));
        EXPECT_DOUBLE_EQ(h.core.sync().audioClock(), c.expected) << c.request;
        EXPECT_EQ(h.core.state().load(), Paused);
    }

    h.core.setState(Playing);
    testing::internal::CaptureStderr();
    EXPECT_EQ(h.core.seek(1.0), 0);
    EXPECT_TRUE(quiet(testing::internal::GetCapturedStderr()));
    EXPECT_EQ(h.core.state().load(), Playing);
    // The sound from the target ends the settling, with no picture to anchor on (long before the end of
    // the file, which would end it too).
    for (int waited = 0; h.core.sync().isSettling() && waited < 1000; waited += 10) SDL_Delay(10);
    EXPECT_FALSE(h.core.sync().isSettling());
    EXPECT_GE(h.core.sync().audioClock(), 1.0 - 0.2);
    testing::internal::CaptureStderr();
    h.core.stop();
    testing::internal::GetCapturedStderr();
}

// After the end of a file a seek plays again from its target.
TEST(Seek, SeekingAfterTheEndPlaysAgain) {
    const std::string clip = standard_media::h264Aac(2.0);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    int endTurn = -1, seekTurn = -1, playingAgainTurn = -1;
    bool landed = false;
    double clockAfter = -1, ptsAfter = -1;
    bool endedAgain = false;
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(clip, true);
            if (endTurn < 0 && h.core.sync().isPlaybackFinished()) endTurn = turn;
            if (endTurn >= 0 && seekTurn < 0 && turn == endTurn + 20) {
                h.key(SDLK_LEFT);  // 5 s back from the end of a 2 s clip: to the start
                seekTurn = turn;
            }
            // Watched by what the player does, not by loop turns: on a loaded machine a few turns can
            // take as long as the whole clip.
            const double clock = h.core.sync().masterClock();
            if (seekTurn >= 0 && !landed) landed = !h.core.sync().isPlaybackFinished() && clock < 1.0;
            if (landed && playingAgainTurn < 0 && clock > 0.2) {
                playingAgainTurn = turn;
                clockAfter = clock;
            }
            // The picture follows a few turns later: the one due at the clock is presented on a turn.
            if (playingAgainTurn >= 0 && ptsAfter < 0 && turn >= playingAgainTurn + 5) {
                clockAfter = h.core.sync().masterClock();
                if (const VideoFrame* f = h.gui().shownFrame()) ptsAfter = f->pts;
            }
            if (ptsAfter >= 0 && h.core.sync().isPlaybackFinished()) {
                endedAgain = true;
                return false;
            }
            return turn < 2000;
        },
        3000);
    const auto lines = process::lines(testing::internal::GetCapturedStderr());
    ASSERT_GE(seekTurn, 0);
    EXPECT_GT(clockAfter, 0.2);
    EXPECT_LT(clockAfter, 1.9);
    EXPECT_NEAR(ptsAfter, clockAfter, 0.2);
    EXPECT_TRUE(endedAgain);
    EXPECT_EQ(countLines(lines, "Demuxer terminó"), 2);
    EXPECT_EQ(countLines(lines, "Decoder terminó"), 2);
    EXPECT_DOUBLE_EQ(h.core.sync().masterClock(), 2.0);
}

// Seeking past where a file's sound stops: the picture plays on from there, timed by the silence, and the
// end is reached.
TEST(Seek, PastTheEndOfTheSoundPlaysThePictureToTheEnd) {
    const std::string clip = standard_media::shortSound(4.0);  // sound for the first 1.33 s
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    int seekTurn = -1;
    uint64_t serialBefore = 0;
    std::vector<double> shownAfter;  // pictures taken after the seek
    bool ended = false;
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(clip, true);
            if (seekTurn < 0 && h.core.state().load() == Playing && h.core.sync().masterClock() > 0.3) {
                serialBefore = h.core.sync().serial();
                h.session().seekTo(2.5, true);
                seekTurn = turn;
            }
            if (seekTurn >= 0)
                if (const VideoFrame* f = h.gui().shownFrame())
                    if (f->serial > serialBefore && (shownAfter.empty() || shownAfter.back() != f->pts))
                        shownAfter.push_back(f->pts);
            if (seekTurn >= 0 && h.core.sync().isPlaybackFinished()) {
                ended = true;
                return false;
            }
            return turn < 2000;
        },
        3000);
    const auto lines = process::lines(testing::internal::GetCapturedStderr());
    ASSERT_GE(seekTurn, 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(countLines(lines, "Decoder terminó"), 1);
    EXPECT_DOUBLE_EQ(h.core.sync().masterClock(), 4.0);
    // The pictures moved on from the keyframe before the target (one a second) to the end.
    ASSERT_GE(shownAfter.size(), 10u);
    EXPECT_GE(shownAfter.front(), 1.95);
    EXPECT_GT(shownAfter.back(), 3.7);
}
