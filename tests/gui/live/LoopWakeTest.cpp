#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/ControlsPoints.h"
#include "support/GuiHarness.h"
#include "support/StandardMedia.h"

// The loop left to sleep and draw as it would for a user (GuiHarness::Turns::AsTheLoopDecides): a turn
// is a wake-up, and the loop's own safety-net wake-up makes sure the steps below run at least about once
// a second even when nothing happens.

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames drawn between `from` and `to` seconds after the loop started, with `open` run on the first turn.
struct Counted {
    int frames = 0;
    int pictures = 0;  // distinct pictures presentation showed meanwhile
    double seconds = 0;
};

Counted countFrames(GuiHarness& h, const std::function<void()>& open, double from, double to) {
    Counted c;
    const auto start = std::chrono::steady_clock::now();
    int framesAtFrom = -1;
    double lastPts = -1;
    double fromTime = 0;
    h.run(
        [&](int turn) {
            if (turn == 0) open();
            const double t = secondsSince(start);
            if (framesAtFrom < 0) {
                if (t < from) return true;
                framesAtFrom = h.framesCaptured();
                fromTime = t;
            }
            if (const VideoFrame* shown = h.gui().shownFrame(); shown && shown->pts != lastPts) {
                lastPts = shown->pts;
                ++c.pictures;
            }
            if (t < to) return true;
            c.frames = h.framesCaptured() - framesAtFrom;
            c.seconds = t - fromTime;
            return false;
        },
        100000, GuiHarness::Turns::AsTheLoopDecides);
    return c;
}

}  // namespace

TEST(LoopWake, NothingIsDrawnWhileNothingChanges) {
    const std::string clip = standard_media::h264Aac(4.0);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {{"nothing loaded", ""}, {"paused on the first picture", clip}};
    for (const Case& c : cases) {
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        const Counted n = countFrames(
            h,
            [&] {
                if (!c.path.empty()) h.session().open(c.path, false);
            },
            2.0, 4.0);
        // The window-system may send an event of its own now and then; a loop that draws on its own
        // draws dozens of frames a second.
        EXPECT_LE(n.frames, 1) << c.what << ": " << n.frames << " frames in " << n.seconds << " s";
        if (!c.path.empty()) {
            // The picture is on screen all the same: the video area (x 304..942, y 18..360) is mostly lit,
            // where the placeholder lights only its line of text.
            int lit = 0;
            for (int y = 18; y < 360; ++y)
                for (int x = 304; x < 942; ++x)
                    if (const GuiHarness::Pixel px = h.pixel(x, y); px.r > 60 || px.g > 60 || px.b > 60) ++lit;
            EXPECT_GT(lit, 20000) << c.what;
        }
    }
}

TEST(LoopWake, PlayingDrawsFollowThePictures) {
    const std::string clip = standard_media::h264Aac(6.0);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    const Counted n = countFrames(
        h, [&] { h.session().open(clip, true); }, 1.0, 4.0);
    // 25 pictures a second are due; under a loaded machine presentation may drop some.
    EXPECT_GE(n.pictures, 25) << n.pictures << " pictures in " << n.seconds << " s";
    // Each picture is drawn once; beyond that only the time label's turn once a second and a turn or two
    // at the edges of the count.
    EXPECT_LE(n.frames, n.pictures + static_cast<int>(n.seconds) + 3)
        << n.frames << " frames for " << n.pictures << " pictures in " << n.seconds << " s";
}

// Sound without pictures gives presentation nothing to look for: the loop wakes for the time label's
// second (and its own safety net), not a hundred times a second, and still learns of the end at once,
// because the audio decoder announces it: a wake-up is posted once the end is declared, and the loop sees
// the end on the turn that wake-up starts, not on a later one of its own.
TEST(LoopWake, SoundAloneWakesForTheLabelAndTheEnd) {
    // Not a whole number of seconds, so the end does not fall on a change of the label's second.
    const std::string clip = standard_media::audioOnly("wav", 2.5);
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    // The wake-ups posted to the loop (user events: nothing but the workers posts them here), seen as
    // they are pushed, on the thread that posts them.
    struct Watch {
        GuiHarness* h;
        std::atomic<int> turn{0};           // the loop's turn, written by the step
        std::atomic<int> turnAtWake{-1};    // the turn running when the first wake-up after the end came
        std::atomic<double> wokenAt{-1.0};  // and when, for the printed figure
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    } watch{&h};
    const SDL_EventFilter onPush = [](void* data, SDL_Event* event) {
        auto* w = static_cast<Watch*>(data);
        if (event->type >= SDL_USEREVENT && event->type < SDL_LASTEVENT && w->turnAtWake < 0 &&
            w->h->core.sync().isPlaybackFinished()) {
            w->turnAtWake = w->turn.load();
            w->wokenAt = secondsSince(w->start);
        }
        return 1;
    };
    SDL_AddEventWatch(onPush, &watch);
    constexpr double countFrom = 0.8, countTo = 2.2;  // inside the sound
    int turnsCounted = 0, seenTurn = -1;
    double seenAt = -1;
    h.run(
        [&](int turn) {
            watch.turn = turn;
            const double t = secondsSince(watch.start);
            if (turn == 0) h.session().open(clip, true);
            if (t >= countFrom && t < countTo) ++turnsCounted;
            if (seenTurn < 0 && h.core.sync().isPlaybackFinished()) {
                seenTurn = turn;
                seenAt = t;
            }
            return (seenTurn < 0 || turn < seenTurn + 3) && t < 15.0;
        },
        100000, GuiHarness::Turns::AsTheLoopDecides);
    SDL_DelEventWatch(onPush, &watch);
    h.core.stop();
    // A second's label change, the loop's own once-a-second wake-up, and a turn at the edges.
    EXPECT_LE(turnsCounted, 6) << turnsCounted << " wake-ups in " << countTo - countFrom << " s of sound";
    ASSERT_GE(seenTurn, 0) << "the loop never saw the end";
    ASSERT_GE(watch.turnAtWake.load(), 0) << "nothing woke the loop once the end was declared";
    // Posted while turn T ran or slept: turn T + 1 starts with it (or T saw the end by itself).
    EXPECT_LE(seenTurn, watch.turnAtWake + 1)
        << "the loop saw the end " << seenTurn - watch.turnAtWake << " turns after the wake-up";
    std::printf("[ figure ] the loop saw the end %.3f s after its wake-up was posted\n", seenAt - watch.wokenAt);
}

TEST(LoopWake, TooltipAppearsWithoutFurtherInput) {
    const ControlsPoints p = controlsPoints();
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    const auto start = std::chrono::steady_clock::now();
    std::vector<GuiHarness::Pixel> before;
    int phase = 0;
    double hoverTime = 0;
    h.run(
        [&](int turn) {
            const double t = secondsSince(start);
            if (turn == 0) h.mouseMove(600, 100);  // over the video area, which has no tooltip
            if (phase == 0 && t > 0.5) {
                // The loop has gone quiet: this frame is what the window shows.
                for (int y = 0; y < h.frameHeight(); ++y)
                    for (int x = 0; x < h.frameWidth(); ++x) before.push_back(h.pixel(x, y));
                h.mouseMove(p.playX, p.rowY);
                hoverTime = t;
                phase = 1;
                return true;
            }
            // Only the single move above: what follows is the loop's own doing.
            return phase == 0 || t < hoverTime + 0.5;
        },
        100000, GuiHarness::Turns::AsTheLoopDecides);
    ASSERT_EQ(static_cast<int>(before.size()), h.frameWidth() * h.frameHeight());
    // The tooltip lies beside the pointer, outside the button whose hover highlight also changes.
    constexpr int buttonReach = 24;
    int changed = 0;
    for (int y = 0; y < h.frameHeight(); ++y)
        for (int x = 0; x < h.frameWidth(); ++x) {
            if (std::abs(x - p.playX) <= buttonReach && std::abs(y - p.rowY) <= buttonReach) continue;
            if (!(h.pixel(x, y) == before[static_cast<size_t>(y) * h.frameWidth() + x])) ++changed;
        }
    EXPECT_GT(changed, 50) << "no tooltip drawn after hovering the play button";
}

// The sleeping loop costs no reaction time: a key pressed while nothing else happens shows in the next
// frame the loop draws (Space turns the play button into the pause button there), within a turn or two.
TEST(LoopWake, AKeyPressShowsInTheNextFrame) {
    const std::string clip = standard_media::h264Aac(6.0);
    const ControlsPoints p = controlsPoints();
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    const auto start = std::chrono::steady_clock::now();
    constexpr int reach = 10;  // the play button's icon around its centre
    std::vector<GuiHarness::Pixel> before;
    int framesBefore = -1, keyTurn = -1, frameTurn = -1, changed = 0;
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(clip, false);
            if (framesBefore < 0) {
                if (secondsSince(start) < 1.5) return true;  // opened, drawn, then quiet
                for (int y = p.rowY - reach; y <= p.rowY + reach; ++y)
                    for (int x = p.playX - reach; x <= p.playX + reach; ++x) before.push_back(h.pixel(x, y));
                framesBefore = h.framesCaptured();
                keyTurn = turn;
                h.key(SDLK_SPACE);
                return true;
            }
            if (h.framesCaptured() == framesBefore) return turn < keyTurn + 10;
            frameTurn = turn;
            size_t i = 0;
            for (int y = p.rowY - reach; y <= p.rowY + reach; ++y)
                for (int x = p.playX - reach; x <= p.playX + reach; ++x)
                    if (!(h.pixel(x, y) == before[i++])) ++changed;
            return false;
        },
        100000, GuiHarness::Turns::AsTheLoopDecides);
    ASSERT_GT(frameTurn, 0) << "no frame drawn after the key";
    // A key pushed while the loop is between its wait and its poll is taken on the turn after.
    EXPECT_LE(frameTurn - keyTurn, 2);
    EXPECT_GT(changed, 20) << "the first frame drawn after the key does not show the pause button";
}
