/*
 * Drives the interface loop turn by turn and checks what pointing at the seek bar puts on screen.
 * One scenario is a state machine that moves the pointer, waits for the picture to change and
 * records what it sees; the other acts at fixed turn numbers on a file with sound only. Both store
 * observations in locals during the loop and mostly assert after it. In the first, a decode hook
 * and the loop share a flag under a mutex, so the exact picture cannot arrive before the key
 * frame's picture has been read.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/Command.h"
#include "gui/HoverPreview.h"
#include "support/ControlsPoints.h"
#include "support/GuiHarness.h"
#include "support/MediaFixtures.h"
#include "tests/preview/BarPointer.h"
#include "tests/preview/NumberedClip.h"
#include "tests/preview/ShownNumber.h"

// The real interface loop, headless, with the numbered clip: the hover picture's frame number is read
// back from the rendered pixels inside the rectangle the hover drew it in.
namespace {

using bar_pointer::pointedTime;
using bar_pointer::pointerFor;
using Clock = std::chrono::steady_clock;

// Gives -1 while no picture is laid out, so callers can poll it each turn and treat any value from
// 0 up as a readable picture.
int hoverNumber(GuiHarness& h) {
    const layout::Rect r = h.gui().hoverPreview().pictureRect();
    if (r.width <= 0 || r.height <= 0) return -1;
    // The sampler receives positions as fractions of the picture and scales them to the drawn
    // rectangle, so the reading does not depend on the size of the hover picture. Brightness is
    // the mean of the three channels.
    return numbered::readNumber([&](double fx, double fy) {
        const GuiHarness::Pixel p =
            h.pixel(static_cast<int>(r.x + fx * r.width), static_cast<int>(r.y + fy * r.height));
        return (p.r + p.g + p.b) / 3;
    });
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// Resting the pointer on the bar of a paused file shows the key frame's picture, then the exact one in
// its place; leaving the bar takes it away, coming back shows the exact picture at once, and pressing
// turns it into the scrub preview in the video area.
TEST(PreviewHover, RestingOnTheBarShowsTheKeyFrameThenTheExactPicture) {
    const ControlsPoints bar = controlsPoints();
    const std::string clip = numbered::clip();
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    // The exact decode waits until the key frame's picture has been seen on screen, so both steps show
    // whatever the machine's speed.
    std::mutex holdMutex;
    std::condition_variable holdCond;
    bool keyFrameSeen = false;
    // The wait is bounded, so a picture that never shows cannot block the decode for good. Once
    // the flag is set the predicate holds at once and later decodes pass straight through.
    h.core.preview().setDecodeHooks({{}, {}, [&](double) {
                                         std::unique_lock<std::mutex> lock(holdMutex);
                                         holdCond.wait_for(lock, std::chrono::seconds(10),
                                                           [&] { return keyFrameSeen; });
                                     }});
    auto releaseExact = [&] {
        {
            // The flag changes under the mutex so that the notification cannot fall between the
            // hook's check and its wait.
            std::lock_guard<std::mutex> lock(holdMutex);
            keyFrameSeen = true;
        }
        holdCond.notify_all();
    };

    enum Phase { Opening, Resting, Left, Back, Pressed, Done } phase = Opening;
    int phaseTurn = 0, x = 0, expected = -1, keyFrame = -1, firstSeen = -1, firstBack = -1, scrubbed = -1;
    double t = 0, firstMs = -1, exactMs = -1;
    bool firstExact = true, hiddenAfterLeaving = false, hiddenWhilePressed = true, labelFollows = true;
    Clock::time_point rested;

    h.run(
        [&](int turn) {
            // Turns spent in the current phase. Each phase returns false past its own limit, which
            // ends the loop with the phase unchanged and lets the assertion below name where it
            // got stuck.
            const int since = turn - phaseTurn;
            auto next = [&](Phase p) {
                phase = p;
                phaseTurn = turn;
            };
            const HoverPreview& hover = h.gui().hoverPreview();
            switch (phase) {
            case Opening:
                if (turn == 0) h.session().open(clip, false);
                if (h.core.isMediaLoaded() && h.core.duration() > 0 && since > 3) {
                    const double duration = h.core.duration();
                    x = pointerFor(5.3, duration);
                    // The pointer sits on a whole pixel, so the time under it may differ slightly
                    // from 5.3; the expected frames are derived from this time instead.
                    t = pointedTime(x, duration);
                    expected = numbered::expectedFrame(t);
                    // Truncation picks the last key frame at or before the time: near 5.3 s, with
                    // key frames every 50 pictures, that is frame 100.
                    keyFrame = static_cast<int>(t / numbered::keyFrameInterval) *
                               static_cast<int>(numbered::keyFrameInterval * numbered::fps);
                    h.mouseMove(x, bar.seekY);
                    rested = Clock::now();
                    next(Resting);
                }
                return since < 300;
            case Resting: {
                if (hover.isShown() && std::abs(hover.pointedTime() - t) > 1e-4) labelFollows = false;
                const int n = hoverNumber(h);
                // Only the first readable picture counts, and its exactness is noted before the
                // release, while the exact decode is still held.
                if (n >= 0 && firstSeen < 0) {
                    firstSeen = n;
                    firstMs = msSince(rested);
                    firstExact = hover.pictureExact();
                    releaseExact();
                }
                if (n == expected && hover.pictureExact()) {
                    exactMs = msSince(rested);
                    h.mouseMove(x, bar.seekY - 120);  // up into the video area
                    next(Left);
                }
                return since < 600;
            }
            case Left:
                if (since > 3 && !hover.isShown() && hover.pictureRect().width == 0) {
                    hiddenAfterLeaving = true;
                    h.mouseMove(x, bar.seekY);
                    next(Back);
                }
                return since < 100;
            case Back: {
                // Whatever picture appears first is recorded, so a repeated key frame step would
                // show up as the wrong number.
                const int n = hoverNumber(h);
                if (n >= 0) {
                    firstBack = n;
                    h.mouseButton(x, bar.seekY, true);
                    next(Pressed);
                }
                return since < 300;
            }
            case Pressed:
                if (h.gui().isSeekbarDragging() && hover.isShown()) hiddenWhilePressed = false;
                if (h.gui().isPreviewShown() && since > 3) {
                    scrubbed = numbered::shownNumber(h);
                    h.mouseButton(x, bar.seekY, false);
                    next(Done);
                }
                return since < 300;
            case Done: return since < 5;
            }
            return false;
        },
        3000);
    // Covers a loop that ended before the first picture was seen: a decode still held would
    // otherwise sit out the rest of its wait. Repeating the release is harmless.
    releaseExact();

    std::printf(
        "hover at %.3f s: key frame's picture (frame %d) on screen after %.0f ms; the exact one (frame %d) "
        "after %.0f ms, held until the first was seen\n",
        t, firstSeen, firstMs, expected, exactMs);
    ASSERT_EQ(phase, Done) << "stopped in phase " << phase;
    EXPECT_EQ(firstSeen, keyFrame);
    EXPECT_FALSE(firstExact);
    // Guards the scenario itself: if both numbers were equal, the two steps could not be told
    // apart.
    EXPECT_NE(keyFrame, expected);
    EXPECT_TRUE(labelFollows);
    EXPECT_TRUE(hiddenAfterLeaving);
    EXPECT_EQ(firstBack, expected);  // kept: no key-frame step the second time
    EXPECT_TRUE(hiddenWhilePressed);
    EXPECT_EQ(scrubbed, expected);
}

// A file without pictures gets the time alone, and one that cannot be sought gets nothing.
TEST(PreviewHover, MusicShowsTheTimeAlone) {
    const ControlsPoints bar = controlsPoints();
    const std::string clip =
        fixtures::media("preview-tone-6s.m4a", "-f lavfi -i sine=frequency=440:duration=6 -c:a aac");
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    const int x = (bar.seekLeft + bar.seekRight) / 2;
    int shownTurns = 0, pictureTurns = 0, closedShown = 0;
    double pointed = -1, duration = 0;
    bool stopped = false;
    h.run(
        [&](int turn) {
            const HoverPreview& hover = h.gui().hoverPreview();
            if (turn == 0) h.session().open(clip, false);
            if (turn == 5) h.mouseMove(x, bar.seekY);
            // The window leaves a few turns after the pointer move and closes before the stop at
            // turn 40.
            if (turn > 10 && turn < 40 && hover.isShown()) {
                ++shownTurns;
                pointed = hover.pointedTime();
                duration = h.core.duration();
                if (hover.pictureRect().width > 0) ++pictureTurns;
            }
            if (turn == 40) {
                h.session().execute(Command::of(Command::Kind::Stop));
                stopped = true;
            }
            if (turn > 45 && hover.isShown()) ++closedShown;
            return turn < 60;
        },
        200);
    EXPECT_TRUE(stopped);
    // Turns 11 to 39 inclusive make 29, so the time must be shown on every turn of the window
    // without a gap.
    EXPECT_EQ(shownTurns, 29);
    EXPECT_EQ(pictureTurns, 0);
    EXPECT_NEAR(pointed, pointedTime(x, duration), 1e-4);
    EXPECT_EQ(closedShown, 0);
}
