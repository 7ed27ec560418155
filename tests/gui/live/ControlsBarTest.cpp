#include <SDL.h>
#include <gtest/gtest.h>
#include <array>

#include <algorithm>
#include <mutex>

#include "support/ControlsPoints.h"
#include "support/GuiHarness.h"
#include "support/Process.h"
#include "support/StandardMedia.h"

namespace {

int countLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}
}  // namespace

TEST(ControlsBar, NothingLoadedIsInert) {
    const ControlsPoints p = controlsPoints();
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    h.run([&](int turn) {
        if (turn == 2) h.click((p.seekLeft + p.seekRight) / 2, p.seekY);
        if (turn == 5) h.click(p.forwardX, p.rowY);
        return turn < 10;
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(h.gui().isSeekbarDragging());
    EXPECT_EQ(h.core.state().load(), Idle);
    EXPECT_FLOAT_EQ(h.gui().seekbarTime(), 0.0f);
    // The knob is grey at the left end.
    const GuiHarness::Pixel knob = h.pixel(p.seekLeft, p.seekY);
    EXPECT_NEAR(knob.r, 112, 12);
    EXPECT_NEAR(knob.g, 114, 12);
}

// Dragging the seek bar of a playing file pauses it, the release seeks once to the pointed time and resumes.
TEST(ControlsBar, SeekBarDragSeeksOnReleaseAndResumes) {
    const std::string clip = standard_media::h264Aac(10.0);
    const ControlsPoints p = controlsPoints();
    const int seekLeft = p.seekLeft, seekRight = p.seekRight, seekY = p.seekY;
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    int pressTurn = -1, releaseTurn = -1;
    bool pausedWhileHeld = false;
    double clockAfter = -1, ptsAfter = -1;
    const int releaseX = seekLeft + static_cast<int>((seekRight - seekLeft) * 0.7);  // 7 s
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(clip, true);
            if (pressTurn < 0 && h.core.sync().masterClock() > 0.5) {
                h.mouseMove(seekLeft + 100, seekY);
                h.mouseButton(seekLeft + 100, seekY, true);
                pressTurn = turn;
            }
            if (pressTurn >= 0 && releaseTurn < 0) {
                const int step = turn - pressTurn;
                if (step > 0 && step <= 10)
                    h.mouseMove(seekLeft + 100 + (releaseX - seekLeft - 100) * step / 10, seekY);
                if (step == 5) pausedWhileHeld = h.core.state().load() == Paused && h.gui().isSeekbarDragging();
                if (step == 14) {
                    EXPECT_NEAR(h.gui().seekbarTime(), 7.0f, 0.05f);
                    h.mouseButton(releaseX, seekY, false);
                    releaseTurn = turn;
                }
            }
            if (releaseTurn >= 0 && turn == releaseTurn + 60) {
                clockAfter = h.core.sync().masterClock();
                if (const VideoFrame* f = h.gui().shownFrame()) ptsAfter = f->pts;
                return false;
            }
            return true;
        },
        3000);
    const auto lines = process::lines(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(pausedWhileHeld);
    EXPECT_EQ(h.core.state().load(), Playing);
    // About 60 turns after the release the clock has moved on from the target, and the picture with it.
    EXPECT_GT(clockAfter, 7.0 - 1.0);  // the keyframe the seek landed on is at most 1 s before
    EXPECT_LT(clockAfter, 9.5);
    EXPECT_NEAR(ptsAfter, clockAfter, 0.2);
    EXPECT_EQ(countLines(lines, "PAUSE"), 1);
    EXPECT_EQ(countLines(lines, "PLAYING"), 2);
}

// A burst of Right presses during a running seek coalesces: at most two seeks, ending at the last target.
TEST(ControlsBar, BurstOfRightPressesCoalesces) {
    const std::string clip = standard_media::h264Aac(30.0);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    int burstTurn = -1, resumedTurn = -1;
    double clockBefore = 0, clockAtResume = 0;
    uint64_t serialBefore = 0, serialAfter = 0;  // every seek takes a new serial
    // The file stays locked while the presses are handled, so the first seek is still running (it waits
    // to reposition the file) when the last press arrives, however the threads and turns fall.
    std::unique_lock<std::mutex> fileLock = h.core.sync().deferredFormatLock();
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(clip, true);
            if (burstTurn < 0 && h.core.sync().masterClock() > 0.5) {
                clockBefore = h.core.sync().masterClock();
                serialBefore = h.core.sync().serial();
                fileLock.lock();
                for (int i = 0; i < 10; ++i) h.key(SDLK_RIGHT);
                burstTurn = turn;
                return true;
            }
            // SDL may hand queued events over in more than one turn (its poll stops at a marker it
            // queues itself); the file stays locked until every press has been taken from the queue.
            std::array<SDL_Event, 32> queued{};
            if (fileLock.owns_lock() && SDL_PeepEvents(queued.data(), static_cast<int>(queued.size()), SDL_PEEKEVENT,
                                                       SDL_KEYDOWN, SDL_KEYUP) == 0)
                fileLock.unlock();
            // The presses are handled in this turn's events; playing again means the last seek has ended.
            if (burstTurn >= 0 && turn > burstTurn + 1 && resumedTurn < 0 && h.core.state().load() == Playing) {
                resumedTurn = turn;
                clockAtResume = h.core.sync().masterClock();
            }
            if (resumedTurn >= 0 && turn == resumedTurn + 20) {
                serialAfter = h.core.sync().serial();
                return false;
            }
            return burstTurn < 0 || turn < burstTurn + 1000;
        },
        3000);
    const auto lines = process::lines(testing::internal::GetCapturedStderr());
    ASSERT_GE(resumedTurn, 0) << "playback did not resume after the burst";
    EXPECT_EQ(h.core.state().load(), Playing);
    EXPECT_GE(serialAfter - serialBefore, 1u);
    EXPECT_LE(serialAfter - serialBefore, 2u);
    // Each press asks for 5 s past the clock it reads, which stands still until the first seek has
    // repositioned the file; the seek lands on the keyframe before its target.
    EXPECT_GT(clockAtResume, clockBefore + 4.0);
    EXPECT_LT(clockAtResume, clockBefore + 5.5);
    // One resume per seek that was the latest when it ended, never more than the seeks carried out.
    EXPECT_LE(countLines(lines, "PLAYING"), 1 + static_cast<int>(serialAfter - serialBefore));
}

// The volume slider sets the level from the pointer, and the level survives opening another file.
TEST(ControlsBar, VolumeSliderSetsTheLevel) {
    const std::string first = standard_media::audioOnly("wav");
    const std::string second = standard_media::audioOnly("flac");
    const ControlsPoints p = controlsPoints(700, 540);
    ASSERT_TRUE(p.volumeShown);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    h.resize(700, 540);
    testing::internal::CaptureStderr();
    float afterPress = -1, afterReopen = -1;
    h.run([&](int turn) {
        if (turn == 0) h.session().open(first, true);
        if (turn == 5) h.click(p.volumeLeft + (p.volumeRight - p.volumeLeft) / 4, p.volumeY);
        if (turn == 10) {
            afterPress = h.core.aplayer().volume();
            h.session().open(second, true);
        }
        if (turn == 15) {
            afterReopen = h.core.aplayer().volume();
            return false;
        }
        return true;
    });
    testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(afterPress, 0.25f);
    EXPECT_FLOAT_EQ(afterReopen, 0.25f);
}

// Playing with no audio device the volume slider is dimmed and a press does not move it; with a device
// the same press does.
TEST(ControlsBar, VolumeSliderIsDisabledWithoutADevice) {
    const std::string clip = standard_media::audioOnly("wav");
    const ControlsPoints p = controlsPoints(700, 540);
    ASSERT_TRUE(p.volumeShown);
    const struct {
        const char* driver;
        bool device;
    } cases[] = {{"dummy", true}, {"kelvora-no-such-driver", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        for (int i = 0; i < 1000 && SDL_WasInit(SDL_INIT_AUDIO); ++i) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        float level = -1;
        bool device = !c.device;
        GuiHarness::Pixel knob{};
        {
            GuiHarness h;
            ASSERT_TRUE(h.ready());
            h.resize(700, 540);
            testing::internal::CaptureStderr();
            h.run([&](int turn) {
                if (turn == 0) h.session().open(clip, true);
                if (turn == 5) knob = h.pixel(p.volumeRight, p.volumeY);  // full volume: the knob at the right
                if (turn == 6) h.click(p.volumeLeft + (p.volumeRight - p.volumeLeft) / 4, p.volumeY);
                if (turn == 10) {
                    level = h.core.aplayer().volume();
                    device = h.core.hasAudioDevice();
                    return false;
                }
                return true;
            });
            testing::internal::GetCapturedStderr();
        }
        for (int i = 0; i < 1000 && SDL_WasInit(SDL_INIT_AUDIO); ++i) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        EXPECT_EQ(device, c.device);
        EXPECT_FLOAT_EQ(level, c.device ? 0.25f : 1.0f);
        if (c.device) EXPECT_GT(knob.r, 200);
        else EXPECT_LT(knob.r, 150);
    }
}

// Stop pressed while a seek runs waits for it, then closes the media.
TEST(ControlsBar, StopDuringASeekClosesTheMedia) {
    const std::string clip = standard_media::h264Aac(10.0);
    const ControlsPoints p = controlsPoints();
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    int seekTurn = -1;
    bool placeholderBack = false;
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(clip, true);
            if (seekTurn < 0 && h.core.sync().masterClock() > 0.3) {
                h.key(SDLK_RIGHT);
                h.click(p.stopX, p.rowY);  // the same turn: the seek is still pending or running
                seekTurn = turn;
            }
            if (seekTurn >= 0 && turn == seekTurn + 10) {
                int bright = 0;
                for (int y = 173; y < 189; ++y)
                    for (int x = 540; x < 710; ++x)
                        if (h.pixel(x, y).r > 150) ++bright;
                placeholderBack = bright > 20;
                return false;
            }
            return true;
        },
        3000);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(h.core.isMediaLoaded());
    EXPECT_EQ(h.core.state().load(), Idle);
    EXPECT_TRUE(placeholderBack) << "\"Select a media file\" is shown again";
}

// The transport buttons show their icons: a white symbol fills much of each button, where a fallback text
// label ("<<", ">", ">>", "[]") lights only a few pixels of its glyphs. Once the icons are gone the same
// measure sees the labels.
TEST(ControlsBar, TransportButtonsShowTheirIconsNotTheirLabels) {
    const ControlsPoints p = controlsPoints();
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    // The share of near-white pixels in the middle of the button centred at x.
    const auto whiteShare = [&](int x) {
        const int half = p.buttonSize * 3 / 10;
        int white = 0, all = 0;
        for (int y = p.rowY - half; y <= p.rowY + half; ++y)
            for (int px = x - half; px <= x + half; ++px, ++all) {
                const GuiHarness::Pixel c = h.pixel(px, y);
                if (c.r > 200 && c.g > 200 && c.b > 200) ++white;
            }
        return static_cast<double>(white) / all;
    };
    const int centres[] = {p.backX, p.playX, p.forwardX, p.stopX};
    std::vector<double> withIcons, withLabels;
    h.run([&](int turn) {
        if (turn == 5) {
            for (int x : centres) withIcons.push_back(whiteShare(x));
            h.gui().controlsBar().freeIcons();
        }
        if (turn == 10)
            for (int x : centres) withLabels.push_back(whiteShare(x));
        return turn < 10;
    });
    ASSERT_EQ(withIcons.size(), 4u);
    ASSERT_EQ(withLabels.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(withIcons[i], 0.2);
        EXPECT_LT(withLabels[i], 0.1);
    }
}
