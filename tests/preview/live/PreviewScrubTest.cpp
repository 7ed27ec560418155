#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "gui/Layout.h"
#include "support/ControlsPoints.h"
#include "support/GuiHarness.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"
#include "tests/preview/BarPointer.h"
#include "tests/preview/NumberedClip.h"
#include "tests/preview/ShownNumber.h"

// The real interface loop, headless, with the numbered clip: what the scrub preview puts on screen is
// read back from the rendered pixels.
namespace {

using bar_pointer::pointedTime;
using bar_pointer::pointerFor;
using numbered::shownNumber;

double durationOf(GuiHarness& h) {
    const AVFormatContext* fc = h.core.context().formatContext();
    return fc && fc->duration > 0 ? fc->duration / 1e6 : 0.0;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

// Pressing and dragging the seek bar of a playing file pauses it and shows, while held, the picture at the
// pointed time; the clock and state stay as the press left them. The release seeks there and resumes.
TEST(PreviewScrub, DraggingTheSeekBarShowsThePointedPictureAndReleasingSeeksThere) {
    const ControlsPoints bar = controlsPoints();
    const std::string clip = numbered::clip();
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());

    enum Phase { Playing1, Pressed, Dragged, Released, Done } phase = Playing1;
    int phaseTurn = 0;
    double duration = 0, t1 = 0, t2 = 0, heldClock = -1, resumedClock = -1;
    int x1 = 0, x2 = 0, n1 = -1, n2 = -1, shownAfterRelease = -1;
    bool stateKept = true, clockKept = true, pictureSeen1 = false, pictureSeen2 = false;

    h.run(
        [&](int turn) {
            const int since = turn - phaseTurn;
            auto next = [&](Phase p) {
                phase = p;
                phaseTurn = turn;
            };
            const int32_t state = h.core.state().load();
            switch (phase) {
            case Playing1:
                if (turn == 0) h.session().open(clip, true);
                if (state == ::Playing && h.core.sync().masterClock() > 0.6) {
                    duration = durationOf(h);
                    x1 = pointerFor(5.3, duration);
                    x2 = pointerFor(2.3, duration);
                    t1 = pointedTime(x1, duration);
                    t2 = pointedTime(x2, duration);
                    n1 = numbered::expectedFrame(t1);
                    n2 = numbered::expectedFrame(t2);
                    h.mouseMove(x1, bar.seekY);
                    h.mouseButton(x1, bar.seekY, true);
                    next(Pressed);
                }
                return since < 800;
            case Pressed:
            case Dragged: {
                if (!h.gui().isSeekbarDragging()) return since < 10;  // the press is seen on the next frame
                if (state != ::Paused) stateKept = false;
                // The pause takes a moment to reach the audio device; from then on the clock stands still.
                if (heldClock < 0 && since == 5) heldClock = h.core.sync().masterClock();
                if (heldClock >= 0 && h.core.sync().masterClock() != heldClock) clockKept = false;
                const bool shown = h.gui().isPreviewShown();
                if (phase == Pressed) {
                    if (shown && shownNumber(h) == n1 && since > 5) {
                        pictureSeen1 = true;
                        h.mouseMove(x2, bar.seekY);  // drag, the button still down
                        next(Dragged);
                    }
                } else if (shown && shownNumber(h) == n2 && since > 5) {
                    pictureSeen2 = true;
                    EXPECT_NEAR(h.gui().seekbarTime(), t2, 1e-4);
                    h.mouseButton(x2, bar.seekY, false);
                    next(Released);
                }
                return since < 400;
            }
            case Released:
                if (state == ::Playing && !h.gui().isPreviewShown() && resumedClock < 0 && since > 2)
                    resumedClock = h.core.sync().masterClock();
                if (resumedClock >= 0 && h.core.sync().masterClock() > resumedClock + 0.3) {
                    shownAfterRelease = shownNumber(h);
                    next(Done);
                    return false;
                }
                return since < 800;
            case Done: return false;
            }
            return false;
        },
        4000);

    ASSERT_EQ(phase, Done) << "stopped in phase " << phase;
    EXPECT_TRUE(pictureSeen1) << "frame " << n1 << " for " << t1;
    EXPECT_TRUE(pictureSeen2) << "frame " << n2 << " for " << t2;
    EXPECT_TRUE(stateKept);
    EXPECT_TRUE(clockKept);
    EXPECT_LT(heldClock, 3.0);  // the clock kept the time of the press, not a scrubbed one
    // Playback resumed from the released position: a seek lands on the key frame at or before it (the
    // audio clock may read a little earlier, by what the device still holds).
    const double keyFrame = std::floor(t2 / numbered::keyFrameInterval) * numbered::keyFrameInterval;
    EXPECT_GT(resumedClock, keyFrame - 0.25);
    EXPECT_LT(resumedClock, t2 + 0.5);
    EXPECT_GE(shownAfterRelease, static_cast<int>(std::lround(keyFrame * numbered::fps)));
    EXPECT_LE(shownAfterRelease, static_cast<int>((t2 + 1.0) * numbered::fps));
    EXPECT_EQ(h.core.state().load(), ::Playing);
}

// A file opened without playback shows its first picture in the very first frame drawn, and keeps it.
TEST(PreviewScrub, AFileOpenedPausedShowsItsFirstPictureAtOnce) {
    const std::string clip = numbered::clip();
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    int firstShown = -2;
    bool kept = true;
    h.run(
        [&](int turn) {
            if (turn == 0) {
                h.session().open(clip, false);
                return true;
            }
            const int n = shownNumber(h);
            if (turn == 1) firstShown = n;
            else if (n != 0) kept = false;
            return turn < 30;
        },
        100);
    EXPECT_EQ(firstShown, 0);
    EXPECT_TRUE(kept);
    EXPECT_EQ(h.core.state().load(), ::Paused);
    EXPECT_EQ(h.core.sync().masterClock(), 0.0);
}

// Scrubbing a file without pictures shows nothing, says so once, and playback goes on after the release.
TEST(PreviewScrub, AFileWithoutVideoIsScrubbedWithoutPicturesOrRepeatedMessages) {
    const ControlsPoints bar = controlsPoints();
    const std::string clip =
        fixtures::media("preview-tone-6s.m4a", "-f lavfi -i sine=frequency=440:duration=6 -c:a aac");
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();

    int presses = 0, phaseTurn = 0, heldTurns = 0;
    bool holding = false, anyPicture = false, pausedWhileHeld = true;
    double releasedAt = -1, lastTarget = 0;
    h.run(
        [&](int turn) {
            const int since = turn - phaseTurn;
            if (turn == 0) h.session().open(clip, true);
            SDL_Texture* texture = nullptr;
            int tw = 0, th = 0;
            if (h.core.vplayer().currentTexture(texture, tw, th) == 0 || h.gui().isPreviewShown()) anyPicture = true;
            if (!holding) {
                // Play, then press: twice, once after the first release resumed.
                const bool playing = h.core.state().load() == ::Playing;
                if (presses == 2 && playing && h.core.sync().masterClock() > lastTarget + 0.3) return false;
                if (presses < 2 && playing && h.core.sync().masterClock() > (presses == 0 ? 0.5 : lastTarget + 0.3)) {
                    const double duration = durationOf(h);
                    const int x = bar.seekLeft + (bar.seekRight - bar.seekLeft) * (presses == 0 ? 3 : 1) / 6;
                    lastTarget = pointedTime(x, duration);
                    h.mouseMove(x, bar.seekY);
                    h.mouseButton(x, bar.seekY, true);
                    holding = true;
                    heldTurns = 0;
                    phaseTurn = turn;
                    ++presses;
                }
                return since < 800;
            }
            if (h.gui().isSeekbarDragging()) {
                ++heldTurns;
                if (h.core.state().load() != ::Paused) pausedWhileHeld = false;
                // Wander about while held, as a user looking for a picture would.
                h.mouseMove(bar.seekLeft + 40 + (turn * 37) % (bar.seekRight - bar.seekLeft - 80), bar.seekY);
            }
            if (heldTurns == 40) {
                const int x = bar.seekLeft + (bar.seekRight - bar.seekLeft) * (presses == 1 ? 3 : 1) / 6;
                h.mouseMove(x, bar.seekY);
                h.mouseButton(x, bar.seekY, false);
                releasedAt = turn;
                holding = false;
                phaseTurn = turn;
            }
            return since < 400;
        },
        4000);

    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(presses, 2);
    EXPECT_GE(releasedAt, 0);
    EXPECT_FALSE(anyPicture);
    EXPECT_TRUE(pausedWhileHeld);
    EXPECT_EQ(count(err, "No se encontro stream de video para preview\n"), 1) << err;
    EXPECT_EQ(h.core.state().load(), ::Playing);
    EXPECT_GT(h.core.sync().masterClock(), lastTarget + 0.3);
}
