#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/ImGuiCompat.h"
#include "gui/KeyBindings.h"
#include "support/DiskAudio.h"
#include "support/GuiHarness.h"
#include "support/LoopScript.h"
#include "support/MediaFixtures.h"
#include "support/StandardMedia.h"
#include "support/TempFolder.h"

// The player's keys, wheel and picture menu through the real loop on generated clips; what is heard is
// read back from SDL's disk audio driver.
namespace {

using Clock = std::chrono::steady_clock;
constexpr int outputRate = 48000;  // the device format the player opens: 48 kHz stereo 16-bit

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Plays into a file through SDL's disk driver while it lives, then goes back to the dummy driver.
struct Sound {
    double rms = 0;
    double frequency = 0;  // from the zero crossings
};
// The samples from `from` to `to` (sample frames, clamped to what there is).
Sound measure(const std::vector<int16_t>& samples, size_t from, size_t to) {
    to = std::min(to, samples.size());
    if (from + outputRate / 10 > to) return {};
    double sum = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        sum += double(samples[i]) * samples[i];
        if (i > from && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    const double n = double(to - from);
    return {std::sqrt(sum / n), crossings / 2.0 / (n / outputRate)};
}

size_t seconds(double s) { return static_cast<size_t>(s * outputRate); }

// The least-squares slope of second against first.
double slope(const std::vector<std::pair<double, double>>& points) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(points.size());
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double spread = n * sxx - sx * sx;
    return spread > 0 ? (n * sxy - sx * sy) / spread : 0.0;
}

// A point over the file browser.
constexpr int browserX = 100, browserY = 200;

}  // namespace

// Down, m, the wheel over the picture and Up set what the device plays; the wheel elsewhere does not.
TEST(PlayerActions, VolumeKeysMuteAndWheelSetTheOutputLevel) {
    const std::string clip = standard_media::h264Aac(30.0);  // the actions end well before it does
    ASSERT_FALSE(clip.empty());
    DiskAudio disk("kelvora-volume-keys.raw");
    struct Action {
        const char* what;
        std::function<void(GuiHarness&)> act;
        float level;          // heard, of the file's own
        float volume;         // the player's setting
        const char* message;  // what the picture says; null where nothing new is said
    };
    const std::vector<Action> actions{
        {"Down twice",
         [](GuiHarness& h) {
             h.key(SDLK_DOWN);
             h.key(SDLK_DOWN);
         },
         0.9f, 0.9f, "Volume 90 %"},
        {"m", [](GuiHarness& h) { h.text("m"); }, 0.0f, 0.9f, "Muted"},
        {"m again", [](GuiHarness& h) { h.text("m"); }, 0.9f, 0.9f, "Volume 90 %"},
        {"wheel up over the picture", [](GuiHarness& h) { h.wheel(GuiHarness::pictureX, GuiHarness::pictureY, 1); },
         0.95f, 0.95f, "Volume 95 %"},
        {"wheel over the browser", [](GuiHarness& h) { h.wheel(browserX, browserY, -1); }, 0.95f, 0.95f, nullptr},
        {"Up", [](GuiHarness& h) { h.key(SDLK_UP); }, 1.0f, 1.0f, "Volume 100 %"},
    };
    std::vector<size_t> marks;
    {
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        LoopScript s(h);
        s.then("open", [&] { h.session().open(clip, true); });
        s.waitUntil(
            "a second played", [&] { return h.core.position() > 1.0; }, 3000);
        for (const Action& a : actions) {
            // The pointer rests where the wheel turns for a frame or two first, as a hand's would.
            s.then(std::string("point for ") + a.what,
                   [&h] { h.mouseMove(GuiHarness::pictureX, GuiHarness::pictureY); });
            s.waitTurns(4);
            s.then(a.what, [&] {
                marks.push_back(disk.written());
                a.act(h);
            });
            s.waitTurns(2);
            s.then(std::string("after ") + a.what, [&] {
                if (a.message) {
                    EXPECT_EQ(h.shownMessage(), a.message) << a.what;
                }
                EXPECT_NEAR(h.core.volume(), a.volume, 1e-5) << a.what;
            });
            s.waitSeconds(0.6);
        }
        s.then("end", [&] { marks.push_back(disk.written()); });
        ASSERT_TRUE(s.run());
        EXPECT_FALSE(h.core.isMuted());
    }
    const std::vector<int16_t> samples = disk.left();
    // The file's own level: the half second before the first action.
    const Sound reference = measure(samples, marks[0] - seconds(0.5), marks[0] - seconds(0.05));
    ASSERT_GT(reference.rms, 1000.0);
    for (size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(actions[i].what);
        // A device buffer (21 ms) and the disk driver's file buffer lie between the key and the output.
        const Sound heard = measure(samples, marks[i] + seconds(0.1), marks[i + 1] - seconds(0.05));
        EXPECT_NEAR(heard.rms, reference.rms * actions[i].level, reference.rms * 0.03);
    }
}

// ] and [ change the pace: the clock and the pictures run at the speed, the tone keeps its pitch; a
// file without sound changes pace too.
TEST(PlayerActions, SpeedKeysChangeThePaceAndKeepThePitch) {
    const struct {
        const char* name;
        std::string clip;
        bool sound;
    } clips[] = {
        // Long enough that a loaded machine's slow turns do not reach the end.
        {"with sound", standard_media::h264Aac(30.0), true},
        {"without sound", standard_media::videoOnly(30.0), false},
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.clip.empty());
        DiskAudio disk("kelvora-speed-keys.raw");
        struct Window {
            double speed = 0;
            double wall0 = 0, wall1 = 0, clock0 = 0, clock1 = 0, pts0 = 0, pts1 = 0;
            size_t sample0 = 0, sample1 = 0;
            std::vector<std::pair<double, double>> shown;  // the clock and the picture's time, each turn
        };
        std::vector<Window> windows;
        // Two seconds are measured at each speed; the turn guard only stops a loop that never gets there.
        constexpr double windowSeconds = 2.0;
        constexpr int turnGuard = 100000;
        {
            GuiHarness h;
            ASSERT_TRUE(h.ready());
            LoopScript s(h);
            const Clock::time_point start = Clock::now();
            auto measureAt = [&](double speed, std::vector<std::function<void()>> presses, const char* message) {
                for (auto& press : presses) {
                    s.then("press", press);
                    s.waitTurns(2);
                }
                s.then("message", [&h, message] { EXPECT_EQ(h.shownMessage(), message); });
                // The player holds up to a second of sound made at the old pace.
                s.waitSeconds(1.5);
                s.then("window start", [&, speed] {
                    Window w;
                    w.speed = speed;
                    w.wall0 = since(start);
                    w.clock0 = h.core.position();
                    w.pts0 = h.gui().shownFrame() ? h.gui().shownFrame()->pts : -1;
                    w.sample0 = disk.written();
                    windows.push_back(w);
                });
                s.waitUntil(
                    "window",
                    [&] {
                        Window& w = windows.back();
                        if (const VideoFrame* f = h.gui().shownFrame()) w.shown.emplace_back(h.core.position(), f->pts);
                        return since(start) >= w.wall0 + windowSeconds;
                    },
                    turnGuard);
                s.then("window end", [&] {
                    Window& w = windows.back();
                    w.wall1 = since(start);
                    w.clock1 = h.core.position();
                    w.pts1 = h.gui().shownFrame() ? h.gui().shownFrame()->pts : -1;
                    w.sample1 = disk.written();
                });
            };
            s.then("open", [&] { h.session().open(c.clip, true); });
            s.waitUntil(
                "playing", [&] { return h.core.position() > 0.3; }, 3000);
            measureAt(2.0, {[&] { h.text("]"); }, [&] { h.text("]"); }, [&] { h.text("]"); }}, "Speed 2.0\u00d7");
            measureAt(0.5, {[&] { h.key(SDLK_BACKSPACE); }, [&] { h.text("["); }, [&] { h.text("["); }},
                      "Speed 0.5\u00d7");
            ASSERT_TRUE(s.run());
        }
        const std::vector<int16_t> samples = disk.left();
        ASSERT_EQ(windows.size(), 2u);
        for (const Window& w : windows) {
            SCOPED_TRACE(w.speed);
            // The device is the player's time: its pace is SDL's disk driver's, which sleeps a buffer's
            // length per buffer and so falls behind the wall clock on a busy machine. The clock and the
            // pictures are held to what the device took; the pace against the wall, which is the
            // machine's as much as the player's, is printed.
            const double wall = w.wall1 - w.wall0;
            const double played = static_cast<double>(w.sample1 - w.sample0) / outputRate;
            const double clockAdvance = w.clock1 - w.clock0;
            ASSERT_GT(played, 0.5);
            EXPECT_NEAR(clockAdvance / played, w.speed, w.speed * 0.1);
            // Fitted over every turn, so that one late turn at either end under load does not decide it.
            EXPECT_NEAR(slope(w.shown), 1.0, 0.15)
                << "picture seconds per clock second, from " << w.pts0 << " to " << w.pts1;
            std::printf("[ figure ] %s at %.1fx: %.3f media s per wall s, %.3f per second played\n", c.name, w.speed,
                        clockAdvance / wall, clockAdvance / played);
            const Sound heard = measure(samples, w.sample0, w.sample1);
            if (c.sound) {
                EXPECT_GT(heard.rms, 1000.0);
                EXPECT_NEAR(heard.frequency, standard_media::toneFrequency, 8.0);
            } else {
                EXPECT_LT(heard.rms, 1.0);
            }
        }
    }
}

// # plays the other track from the picture on screen: its tone is heard within half a second.
TEST(PlayerActions, AudioTrackSwitchIsHeard) {
    const std::string clip = standard_media::mkvTwoAudioAndSubtitle(6.0);  // 440 Hz, then 880 Hz
    ASSERT_FALSE(clip.empty());
    DiskAudio disk("kelvora-audio-track.raw");
    size_t mark = 0, end = 0;
    double ptsBefore = -1, ptsAfter = -1;
    std::string message;
    {
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        LoopScript s(h);
        s.then("open", [&] { h.session().open(clip, true); });
        s.waitUntil(
            "playing", [&] { return h.core.position() > 1.5; }, 3000);
        s.then("#", [&] {
            EXPECT_EQ(h.core.currentAudioTrack(), 1);  // the last audio stream plays first
            mark = disk.written();
            ptsBefore = h.gui().shownFrame() ? h.gui().shownFrame()->pts : -1;
            h.text("#");
        });
        s.waitTurns(2);
        s.then("message", [&] {
            message = h.shownMessage();
            ptsAfter = h.gui().shownFrame() ? h.gui().shownFrame()->pts : -1;
        });
        s.waitSeconds(1.6);
        s.then("end", [&] {
            end = disk.written();
            EXPECT_EQ(h.core.currentAudioTrack(), 0);
            EXPECT_EQ(h.core.playbackState(), Playing);
        });
        ASSERT_TRUE(s.run());
    }
    EXPECT_EQ(message.rfind("Audio 1/2", 0), 0u) << message;
    // The picture stays where it was (a picture or two on at most), not back at the key frame.
    EXPECT_GE(ptsAfter, ptsBefore - 0.001);
    EXPECT_LT(ptsAfter, ptsBefore + 0.2);
    const std::vector<int16_t> samples = disk.left();
    const Sound before = measure(samples, mark - seconds(0.8), mark - seconds(0.05));
    const Sound after = measure(samples, mark + seconds(0.5), std::min(end, mark + seconds(1.5)));
    EXPECT_NEAR(before.frequency, 880.0, 10.0);
    EXPECT_GT(after.rms, 1000.0);
    EXPECT_NEAR(after.frequency, 440.0, 8.0);
}

// . pauses on the next picture and steps on; , steps back, across the key frame before it.
TEST(PlayerActions, FrameStepsLandOnExactPictures) {
    const std::string clip = standard_media::h264Aac(4.0);  // 25 pictures a second, a key frame each second
    ASSERT_FALSE(clip.empty());
    constexpr double picture = 0.04;
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    double expected = -1;
    auto shownPts = [&] { return h.gui().shownFrame() ? h.gui().shownFrame()->pts : -1.0; };
    auto step = [&](const char* key, int direction) {
        s.then(key, [&, key, direction] {
            expected = shownPts() + direction * picture;
            h.text(key);
        });
        s.waitUntil(
            std::string("picture after ") + key,
            [&] { return !h.core.sync().isSettling() && std::abs(shownPts() - expected) < 0.001; }, 600);
        s.then("still there", [&] {
            EXPECT_EQ(h.core.playbackState(), Paused);
            EXPECT_EQ(h.shownMessage(), "Frame " + std::to_string(std::llround(expected / picture) + 1));
        });
        s.waitTurns(20);
        s.then("check", [&] { EXPECT_NEAR(shownPts(), expected, 0.001); });
    };
    s.then("open", [&] { h.session().open(clip, true); });
    // Past the key frame at 1 s, so stepping back crosses it.
    s.waitUntil(
        "playing", [&] { return shownPts() >= 1.04; }, 3000);
    // While playing, . pauses on the picture after the one on screen when the key is handled, which may
    // be one on from what this turn saw.
    double seen = -1;
    s.then("., playing", [&] {
        seen = shownPts();
        h.text(".");
    });
    s.waitUntil("paused on a later picture", [&] {
        return h.core.playbackState() == Paused && !h.core.sync().isSettling() && shownPts() > seen + 0.001;
    });
    s.waitTurns(20);
    s.then("on the next picture", [&] {
        EXPECT_LT(shownPts(), seen + 2 * picture + 0.001);
        EXPECT_NEAR(std::remainder(shownPts(), picture), 0.0, 0.001);
        EXPECT_EQ(h.shownMessage(), "Frame " + std::to_string(std::llround(shownPts() / picture) + 1));
    });
    step(".", 1);
    step(".", 1);
    step(",", -1);
    // On back, one exact picture at a time, until the key frame at 1 s lies behind (how far playback got
    // before the first step depends on the machine's pace).
    bool waiting = false;
    s.waitUntil(
        "steps back across the key frame",
        [&] {
            if (waiting) {
                if (h.core.sync().isSettling() || std::abs(shownPts() - expected) >= 0.001) return false;
                EXPECT_EQ(h.shownMessage(), "Frame " + std::to_string(std::llround(expected / picture) + 1));
                waiting = false;
                if (expected < 1.0) return true;
            }
            expected = shownPts() - picture;
            h.text(",");
            waiting = true;
            return false;
        },
        20000);
    ASSERT_TRUE(s.run()) << "shown " << shownPts() << " s, expected " << expected << " s, settling "
                         << h.core.sync().isSettling() << ", anchored " << h.core.sync().isAnchored() << ", seeking "
                         << h.core.sync().isSeeking() << ", clock " << h.core.position();
    EXPECT_LT(expected, 1.0);  // the steps back crossed the key frame
}

// f and F11 cover the screen with the picture alone and give the layout back; Escape leaves fullscreen
// before anything else and keeps a video-only view chosen before.
TEST(PlayerActions, FullscreenCoversTheScreenAndGivesTheLayoutBack) {
    // 16:9, so a 4:3 screen shows black bands above and below the picture.
    const std::string clip =
        fixtures::media("wide-16x9.mp4",
                        "-f lavfi -i testsrc2=size=320x180:rate=25:duration=4 -c:v libx264 -preset ultrafast "
                        "-pix_fmt yuv420p");
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    LoopScript s(h);
    auto isDark = [](GuiHarness::Pixel p) { return p.r < 12 && p.g < 12 && p.b < 16; };
    auto windowIs = [&](int w, int hgt) {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(h.core.vplayer().window(), &ww, &wh);
        return ww == w && wh == hgt && h.frameWidth() == w && h.frameHeight() == hgt;
    };
    auto normalLayout = [&] {
        // The browser's panel on the left and the controls bar below are drawn, not the picture's black.
        return windowIs(960, 540) && !h.gui().isVideoOnly() && !isDark(h.pixel(100, 450)) && !isDark(h.pixel(600, 500));
    };
    auto fullscreenLayout = [&] {
        // Where the window had the browser and the controls bar, the bands are black.
        return windowIs(display.w, display.h) && h.gui().isVideoOnly() && isDark(h.pixel(2, 2)) &&
               isDark(h.pixel(2, display.h - 3)) && isDark(h.pixel(display.w / 2, display.h - 3)) &&
               !isDark(h.pixel(display.w / 2, display.h / 2));
    };
    s.then("open", [&] { h.session().open(clip, false); });
    s.waitUntil("normal layout", normalLayout);
    s.then("f", [&] { h.text("f"); });
    s.waitUntil("fullscreen", fullscreenLayout);
    s.then("f again", [&] { h.text("f"); });
    s.waitUntil("the layout back", normalLayout);
    s.then("F11", [&] { h.key(SDLK_F11); });
    s.waitUntil("fullscreen by F11", fullscreenLayout);
    s.then("Escape", [&] { h.key(SDLK_ESCAPE); });
    s.waitUntil("the layout back after Escape", normalLayout);
    s.then("double-click", [&] {
        h.click(GuiHarness::pictureX, GuiHarness::pictureY, 1);
        h.click(GuiHarness::pictureX, GuiHarness::pictureY, 2);
    });
    s.waitUntil("video only", [&] { return h.gui().isVideoOnly() && windowIs(960, 540); });
    s.then("f from video only", [&] { h.text("f"); });
    s.waitUntil("fullscreen from video only", fullscreenLayout);
    s.then("Escape", [&] { h.key(SDLK_ESCAPE); });
    s.waitUntil("video only in the window again", [&] { return h.gui().isVideoOnly() && windowIs(960, 540); });
    s.waitTurns(5);
    s.then("still running", [&] { EXPECT_TRUE(h.core.isMediaLoaded()); });
    ASSERT_TRUE(s.run());
}

// A right click on the picture opens the menu; its entries act as the keys do. ? shows the key list.
TEST(PlayerActions, PictureMenuActsAndQuestionMarkListsTheKeys) {
    const std::string clip = standard_media::h264Aac(4.0);
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    std::optional<SDL_Point> item;
    auto openMenu = [&] {
        s.then("right click", [&] { h.click(GuiHarness::pictureX, GuiHarness::pictureY, 1, SDL_BUTTON_RIGHT); });
        s.waitUntil("menu open", [&] { return GuiHarness::menuItem(0, 0).has_value(); });
        s.waitTurns(3);
    };
    auto clickItem = [&](const char* what, int level, int row, int separators = 0) {
        s.waitUntil(std::string("find ") + what, [&, level, row, separators] {
            item = GuiHarness::menuItem(level, row, separators);
            return item.has_value();
        });
        s.then(std::string("hover ") + what, [&] { h.mouseMove(item->x, item->y); });
        s.waitTurns(8);  // a submenu opens on hover
        s.then(std::string("click ") + what, [&] { h.click(item->x, item->y); });
        s.waitTurns(4);
    };
    s.then("open", [&] { h.session().open(clip, false); });
    s.waitTurns(10);
    openMenu();
    clickItem("Mute", 0, 3);
    s.then("muted", [&] {
        EXPECT_TRUE(h.core.isMuted());
        EXPECT_EQ(h.shownMessage(), "Muted");
        EXPECT_FALSE(GuiHarness::menuItem(0, 0).has_value());  // a chosen entry closes the menu
    });
    openMenu();
    clickItem("Speed", 0, 2);
    clickItem("1.5", 1, 4);
    s.then("speed", [&] {
        EXPECT_DOUBLE_EQ(h.core.speed(), 1.5);
        EXPECT_EQ(h.shownMessage(), "Speed 1.5\u00d7");
    });
    openMenu();
    clickItem("Fullscreen", 0, 9, 1);
    s.then("fullscreen", [&] { EXPECT_TRUE(h.gui().isFullscreen()); });
    s.then("f", [&] { h.text("f"); });
    s.waitTurns(5);
    s.then("?", [&] {
        EXPECT_FALSE(h.gui().isFullscreen());
        h.text("?");
    });
    s.waitTurns(5);
    s.then("the key list", [&] {
        EXPECT_TRUE(h.gui().isKeyListOpen());
        const ImGuiWindow* list = ImGui::FindWindowByName("Keys");
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->Active || list->WasActive);
        // A row per key of the table, each at least a line of text tall.
        EXPECT_GE(list->ContentSize.y, static_cast<float>(KeyBindings::rows().size()) * ImGui::GetFontSize());
        h.key(SDLK_ESCAPE);  // closes the list, not the player
    });
    s.waitTurns(5);
    s.then("closed", [&] {
        EXPECT_FALSE(h.gui().isKeyListOpen());
        EXPECT_TRUE(h.core.isMediaLoaded());
    });
    ASSERT_TRUE(s.run());
}

// Escape dismisses what is on top before anything else: the picture's menu, then the key list, then
// fullscreen; only with none of them open does it quit.
TEST(PlayerActions, EscapeClosesWhatIsOnTopBeforeItQuits) {
    const std::string clip = standard_media::h264Aac(4.0);
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    s.then("open", [&] { h.session().open(clip, false); });
    s.waitTurns(10);
    s.then("fullscreen, the key list and the menu", [&] { h.text("f"); });
    s.waitUntil("fullscreen", [&] { return h.gui().isFullscreen(); });
    s.then("?", [&] { h.text("?"); });
    s.waitUntil("the key list", [&] { return h.gui().isKeyListOpen(); });
    // In a corner of the picture: the key list covers its middle.
    s.then("right click", [&] { h.click(30, 30, 1, SDL_BUTTON_RIGHT); });
    s.waitUntil("menu open", [&] { return GuiHarness::menuItem(0, 0).has_value(); });
    const auto escape = [&](const char* what, const std::function<bool()>& closed) {
        s.then(std::string("Escape: ") + what, [&] { h.key(SDLK_ESCAPE); });
        s.waitTurns(4);
        s.then(std::string("closed: ") + what, [&, closed] { EXPECT_TRUE(closed()) << what; });
    };
    escape("the menu", [&] {
        return !GuiHarness::menuItem(0, 0).has_value() && h.gui().isKeyListOpen() && h.gui().isFullscreen();
    });
    escape("the key list", [&] { return !h.gui().isKeyListOpen() && h.gui().isFullscreen(); });
    escape("fullscreen", [&] { return !h.gui().isFullscreen() && !h.gui().isVideoOnly(); });
    s.then("still playing a file", [&] { EXPECT_TRUE(h.core.isMediaLoaded()); });
    s.then("Escape with nothing on top", [&] { h.key(SDLK_ESCAPE); });
    // The loop ends before these turns pass: a step a timeout failed would have been reported.
    s.waitTurns(50);
    EXPECT_FALSE(s.run()) << "Escape with nothing open on top quits";
}

// Keys are nothing but text while the browser's filter field is edited.
TEST(PlayerActions, KeysTypedIntoATextFieldStayThere) {
    const std::string clip = standard_media::h264Aac(4.0);
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    const float volume = h.core.volume();
    s.then("open", [&] { h.session().open(clip, false); });
    s.clickBrowserItem("##file_filter");
    s.waitUntil("editing", [&] { return ImGui::GetIO().WantTextInput; });
    s.then("type", [&] {
        for (const char* typed : {"f", "#", "[", "]", ".", ",", "m", "s", "?"}) h.text(typed);
        for (SDL_Keycode key : {SDLK_F11, SDLK_UP, SDLK_DOWN, SDLK_BACKSPACE}) h.key(key);
    });
    s.waitTurns(10);
    s.then("nothing happened", [&] {
        EXPECT_EQ(std::string(h.gui().fileBrowser().filter()).substr(0, 8), "f#[].,ms");
        EXPECT_FALSE(h.gui().isFullscreen());
        EXPECT_FALSE(h.core.isMuted());
        EXPECT_DOUBLE_EQ(h.core.speed(), 1.0);
        EXPECT_EQ(h.core.volume(), volume);
        EXPECT_FALSE(h.gui().isKeyListOpen());
        EXPECT_EQ(h.core.currentAudioTrack(), 0);
    });
    ASSERT_TRUE(s.run());
}

// Nothing open: every key is harmless.
TEST(PlayerActions, KeysWithNothingOpenAreHarmless) {
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    s.then("type", [&] {
        for (const char* typed : {"#", "[", "]", ".", ",", "m", "s"}) h.text(typed);
        for (SDL_Keycode key : {SDLK_UP, SDLK_DOWN, SDLK_BACKSPACE}) h.key(key);
    });
    s.then("still idle", [&] {
        EXPECT_FALSE(h.core.isMediaLoaded());
        EXPECT_EQ(h.shownMessage(), "Speed 1.0\u00d7");  // Backspace came last
        EXPECT_EQ(h.core.playbackState(), Idle);
        EXPECT_DOUBLE_EQ(h.core.speed(), 1.0);
        EXPECT_NEAR(h.core.volume(), 0.95f, 1e-5);  // Up stops at 100 %, Down takes 5 % off
    });
    s.waitTurns(10);
    ASSERT_TRUE(s.run());
}

namespace {
constexpr const char* screenshotChild = "KELVORA_SCREENSHOT_CHILD";

// GLib reads the home folder once per process: the case runs again in a child process with HOME and the
// XDG folders of `home`; the child does the checking. True when it passed.
bool rerunWithHome(const std::filesystem::path& home, std::string& output) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::filesystem::path log = home.parent_path() / "child.txt";
    const pid_t child = fork();
    if (child == 0) {
        if (!freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(120);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv(screenshotChild, "1", 1);
        execl("/proc/self/exe", "kelvora_gui_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    std::ifstream in(log);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::filesystem::path> pngsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.path().extension() == ".png") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}
}  // namespace

// s saves the picture on screen at the video's size into Pictures, never over an earlier one, into the
// home folder once Pictures is gone; an audio-only file has nothing to save.
TEST(PlayerActions, ScreenshotSavesThePictureAsPng) {
    const std::string clip = standard_media::h264Aac(4.0);
    const std::string tone = standard_media::audioOnly("mp3", 2.0);
    ASSERT_FALSE(clip.empty());
    ASSERT_FALSE(tone.empty());
    if (!std::getenv(screenshotChild)) {
        TempFolder t;
        const std::filesystem::path home = t.path() / "home";
        std::filesystem::create_directories(home / ".config");
        std::filesystem::create_directories(home / "Pics");
        std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pics\"\n";
        std::string output;
        EXPECT_TRUE(rerunWithHome(home, output)) << output;
        return;
    }
    const std::filesystem::path home = std::getenv("HOME");
    const std::filesystem::path pictures = home / "Pics";
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    double shown = -1;
    std::vector<std::string> messages;
    s.then("open", [&] { h.session().open(clip, true); });
    s.waitUntil(
        "playing", [&] { return h.core.position() > 1.3; }, 3000);
    s.then("pause on a picture", [&] { h.text("."); });
    s.waitUntil("paused", [&] { return h.core.playbackState() == Paused && !h.core.sync().isSettling(); });
    s.waitTurns(5);
    for (int i = 0; i < 2; ++i) {
        s.then("s", [&] {
            shown = h.gui().shownFrame()->pts;
            h.text("s");
        });
        s.waitTurns(2);
        s.then("message", [&] { messages.push_back(h.shownMessage()); });
    }
    s.then("Pictures gone", [&] {
        std::filesystem::rename(pictures, home / "Pics-moved");
        h.text("s");
    });
    s.waitTurns(2);
    s.then("message", [&] { messages.push_back(h.shownMessage()); });
    s.then("audio only", [&] { h.session().open(tone, true); });
    s.waitTurns(10);
    s.then("s", [&] { h.text("s"); });
    s.waitTurns(2);
    s.then("message", [&] { messages.push_back(h.shownMessage()); });
    ASSERT_TRUE(s.run());
    h.core.stop();

    const std::string stem = "h264-aac-4s " + [&] {
        char t[32];
        const long long ms = std::llround(shown * 1000);
        std::snprintf(t, sizeof t, "%02lld-%02lld-%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                      ms % 1000);
        return std::string(t);
    }();
    const std::filesystem::path first = pictures / (stem + ".png"), second = pictures / (stem + " (2).png"),
                                inHome = home / (stem + ".png");
    const std::filesystem::path moved = home / "Pics-moved";
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Saved " + first.string());
    EXPECT_EQ(messages[1], "Saved " + second.string());
    EXPECT_EQ(messages[2], "Saved " + inHome.string());
    EXPECT_EQ(messages[3], "No picture to save");
    EXPECT_EQ(pngsIn(home), std::vector<std::filesystem::path>{inHome});  // nothing for the audio-only file

    // The picture is the clip's own at that time, as ffmpeg decodes it.
    const std::string reference = ::testing::TempDir() + "kelvora-screenshot-reference.rgb";
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", shown);
    ASSERT_EQ(fixtures::run("ffmpeg -nostdin -y -loglevel error -ss " + std::string(at) + " -i " +
                            fixtures::shellQuote(clip) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " +
                            fixtures::shellQuote(reference)),
              0);
    std::ifstream in(reference, std::ios::binary);
    const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(expected.size(), 320u * 240u * 3u);
    SDL_Surface* loaded = IMG_Load(inHome.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->w, 320);
    EXPECT_EQ(rgb->h, 240);
    double difference = 0;
    for (int y = 0; y < 240; ++y) {
        const auto* row = static_cast<const uint8_t*>(rgb->pixels) + static_cast<ptrdiff_t>(y) * rgb->pitch;
        for (int x = 0; x < 320 * 3; ++x) difference += std::abs(row[x] - expected[static_cast<size_t>(y) * 960 + x]);
    }
    SDL_FreeSurface(rgb);
    // The same picture converted by two scalers differs by a level or two; the next picture of the moving
    // test pattern differs by far more.
    EXPECT_LT(difference / (320.0 * 240 * 3), 4.0);
    for (const auto& file : {moved / first.filename(), moved / second.filename()}) {
        SDL_Surface* other = IMG_Load(file.c_str());
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->w, 320);
        EXPECT_EQ(other->h, 240);
        SDL_FreeSurface(other);
    }
}
