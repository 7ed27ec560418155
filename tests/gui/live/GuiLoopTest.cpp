#include <gtest/gtest.h>

#include "support/GuiHarness.h"

namespace {
bool near(GuiHarness::Pixel p, int r, int g, int b, int tolerance = 2) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}
std::string str(GuiHarness::Pixel p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}
}  // namespace

// 960 x 540: the video area spans x 304..942, y 18..360.
TEST(GuiLoop, PlaceholderVideoOnlyModeAndEscape) {
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    bool placeholderSeen = false, videoOnlySeen = false, normalAgain = false;
    int phase = 0, phaseStart = 0;
    const int result = h.run([&](int turn) {
        const int since = turn - phaseStart;
        auto next = [&] {
            ++phase;
            phaseStart = turn;
        };
        switch (phase) {
        case 0:  // let a few frames render, then look at the normal layout
            if (since == 3) {
                EXPECT_EQ(h.frameWidth(), 960);
                EXPECT_EQ(h.frameHeight(), 540);
                EXPECT_TRUE(near(h.pixel(400, 60), 3, 4, 8)) << str(h.pixel(400, 60));
                // The placeholder text is drawn centred, its top 16 px above the middle of the area.
                int bright = 0;
                for (int y = 173; y < 189; ++y)
                    for (int x = 540; x < 710; ++x)
                        if (h.pixel(x, y).r > 150) ++bright;
                placeholderSeen = bright > 20;
                EXPECT_FALSE(h.gui().isVideoOnly());
                h.click(600, 100, 1);
                h.click(600, 100, 2);
                next();
            }
            return true;
        case 1:  // the double-click turns on video-only mode: the area covers the window, square corners
            if (h.gui().isVideoOnly() && since > 6) {
                videoOnlySeen = near(h.pixel(0, 0), 3, 4, 8) && near(h.pixel(959, 539), 3, 4, 8) &&
                                near(h.pixel(100, 450), 3, 4, 8);
                EXPECT_TRUE(videoOnlySeen) << str(h.pixel(0, 0)) << str(h.pixel(100, 450));
                h.key(SDLK_ESCAPE);  // leaves video-only mode only
                next();
            }
            EXPECT_LT(since, 60) << "double-click not recognised";
            return since < 60;
        case 2:
            if (!h.gui().isVideoOnly() && since > 3) {
                normalAgain = near(h.pixel(400, 60), 3, 4, 8) && !near(h.pixel(100, 450), 3, 4, 8);
                h.key(SDLK_ESCAPE);  // now quits
                next();
            }
            return since < 60;
        default: return since < 60;  // the second Escape must end the loop well before this
        }
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(phase, 3);
    EXPECT_TRUE(placeholderSeen);
    EXPECT_TRUE(videoOnlySeen);
    EXPECT_TRUE(normalAgain);
}

TEST(GuiLoop, SingleClickKeepsTheLayoutAndWindowCloseEndsTheLoop) {
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    bool stillNormal = false;
    const int result = h.run([&](int turn) {
        if (turn == 2) h.click(600, 100, 1);
        if (turn == 40) {
            stillNormal = !h.gui().isVideoOnly();
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            e.window.windowID = SDL_GetWindowID(h.core.vplayer().window());
            SDL_PushEvent(&e);
        }
        return turn < 100;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(stillNormal);
    EXPECT_LT(h.framesCaptured(), 60);  // the close event ended the loop, not the turn limit
}
