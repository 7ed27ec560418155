// The seek bar's pictures through the real player, headless, with pointer events as a user's:
// - the hover picture at 1080p: from the pointer coming to rest to the key frame's picture on screen and to
//   the exact one, over spread positions of a paused file;
// - pictures presented while a 1080p30 file plays, without and with the pointer sweeping the bar;
// - in a child process of its own each, the peak resident memory of scrubbing a 2160p file from end to end
//   with the scrub pictures kept at the size shown, and kept at the file's own size as before.

#include <SDL.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/Session.h"
#include "core/Core.h"
#include "gui/Gui.h"
#include "gui/HoverPreview.h"
#include "gui/Layout.h"
#include "platform/Platform.h"

namespace {

// The 1080p30 clip of bench/playback: a key frame every 2 s.
std::string clip1080() {
    return bench::media("1080p30-h264-aac-30s.mp4",
                        "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=30 -f lavfi -i "
                        "sine=frequency=440:sample_rate=48000:duration=30 "
                        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -c:a aac -shortest");
}

struct Bar {
    float left = 0, right = 0, y = 0;
};

// The seek bar of the running interface, from the live Dear ImGui context's font and spacing and the layout
// arithmetic the interface draws with.
Bar seekBar(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const layout::RootLayout root = layout::rootLayout(static_cast<float>(w), static_cast<float>(h));
    const layout::ControlsGeometry g = layout::controlsGeometry(
        root.controls.width, root.controls.height, ImGui::GetTextLineHeight(), ImGui::GetStyle().ItemSpacing.x);
    return {root.controls.x + g.seekbar.x, root.controls.x + g.seekbar.x + g.seekbar.width,
            root.controls.y + g.seekbar.y + g.seekbar.height * 0.5f};
}

void pointerTo(SDL_Window* window, float x, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(window);
    e.motion.x = static_cast<int>(std::lround(x));
    e.motion.y = static_cast<int>(std::lround(y));
    SDL_PushEvent(&e);
}

void button(SDL_Window* window, float x, float y, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(window);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(std::lround(x));
    e.button.y = static_cast<int>(std::lround(y));
    SDL_PushEvent(&e);
}

// Runs the player on `path` (opened playing or paused after the interface drew a few frames); `turn` is
// called at every loop turn after the open and after every frame drawn, with the seconds since the open, and
// returns false to quit; the loop otherwise sleeps and wakes as for a user. `presented` counts the played pictures uploaded.
struct Run {
    Core core;
    std::unique_ptr<Session> session;
    std::unique_ptr<Gui> gui;
    int presented = 0;
    int framesDrawn = 0;

    bool start() {
        if (core.initialize() < 0 || core.sync().initialize() < 0 || core.vplayer().initialize() < 0) {
            std::printf("could not start the player: %s\n", SDL_GetError());
            return false;
        }
        session = std::make_unique<Session>(core, StateFolders{}, bench::wallSeconds);
        gui = std::make_unique<Gui>(core, core.vplayer(), *session, Platform::instance());
        return true;
    }

    void run(const std::string& path, bool play, const std::function<bool(double)>& turn) {
        int turns = 0;
        double opened = 0, lastPts = -1;
        gui->setLoopHooks({[&] {
                               if (turns++ == 30) {
                                   session->open(path, play);
                                   opened = bench::wallSeconds();
                               } else if (turns > 30 && !turn(bench::wallSeconds() - opened)) {
                                   // Also on turns that draw nothing, such as a paused file's sleeps.
                                   gui->requestQuit();
                               }
                           },
                           // After each frame is drawn: what the user sees is on it.
                           [&] {
                               ++framesDrawn;
                               const VideoFrame* shown = gui->shownFrame();
                               if (shown && shown->pts != lastPts) {
                                   lastPts = shown->pts;
                                   ++presented;
                               }
                               if (turns > 30 && !turn(bench::wallSeconds() - opened)) gui->requestQuit();
                           },
                           // The loop sleeps as it would for a user once the file is open; until then it
                           // is kept turning to reach the open.
                           [&] {
                               if (turns <= 30) gui->wake();
                           }});
        gui->run();
        core.stop();
    }
};

// From the pointer's rest to the key frame's picture and to the exact one, at spread positions.
void restTimes(const std::string& clip) {
    Run r;
    if (!r.start()) return;
    const double fractions[] = {0.13, 0.71, 0.37, 0.94, 0.52, 0.06, 0.83, 0.29, 0.61, 0.45};
    std::vector<double> firsts, exacts;
    size_t index = 0;
    double restedAt = -1, first = -1, target = 0;
    r.run(clip, false, [&](double elapsed) {
        if (elapsed < 0.5 || !r.core.isMediaLoaded()) return elapsed < 20;
        SDL_Window* window = r.core.vplayer().window();
        const Bar bar = seekBar(window);
        const HoverPreview& hover = r.gui->hoverPreview();
        if (restedAt < 0) {
            if (index == std::size(fractions)) return false;
            const float x = bar.left + (bar.right - bar.left) * static_cast<float>(fractions[index++]);
            target = layout::timeAtPointer(x, bar.left, bar.right, static_cast<float>(r.core.duration()));
            pointerTo(window, x, bar.y);
            restedAt = elapsed;
            first = -1;
            return true;
        }
        // The key frame at or before the target is at most one key-frame interval (2 s) before it.
        const double shown = hover.pictureTime();
        if (first < 0 && shown >= 0 && shown <= target + 0.001 && shown > target - 2.05) first = elapsed - restedAt;
        // The exact picture is the first from 50 ms before the target on.
        if (hover.pictureExact() && shown > target - 0.051 && shown < target + 1.0 / 30.0) {
            if (first < 0) first = elapsed - restedAt;
            firsts.push_back(1000 * first);
            exacts.push_back(1000 * (elapsed - restedAt));
            restedAt = -1;
            pointerTo(window, bar.left, bar.y - 150);  // off the bar before the next rest
        }
        return elapsed - std::max(restedAt, 0.0) < 10;
    });
    std::printf("hover picture, 1080p30 H.264 paused, %zu rests at spread positions (key frame every 2 s):\n",
                exacts.size());
    std::printf("  rest -> key frame's picture drawn  median %6.1f ms   worst %6.1f ms\n",
                bench::percentile(firsts, 0.5), bench::percentile(firsts, 1.0));
    std::printf("  rest -> exact picture drawn        median %6.1f ms   worst %6.1f ms\n",
                bench::percentile(exacts, 0.5), bench::percentile(exacts, 1.0));
}

// Pictures presented over 10 s of a playing 1080p30 file, with or without the pointer sweeping the bar
// back and forth every 4 s.
void playWhileHovering(const std::string& clip, bool hovering) {
    Run r;
    if (!r.start()) return;
    const double cpuStart = bench::cpuSeconds();
    const std::map<std::string, double> threadsBefore = bench::cpuByThreadName();
    int hoverPictures = 0;
    double lastHover = -1, clockStart = -1, clockEnd = -1, lastMove = -1;
    int countedFrom = -1;
    std::map<std::string, double> threadsAtEnd;
    double cpuAtEnd = 0;
    r.run(clip, true, [&](double elapsed) {
        const double clock = r.core.sync().masterClock();
        if (clock >= 1.0 && countedFrom < 0) {
            countedFrom = r.presented;
            clockStart = clock;
        }
        // A pointer reports its moves at about 60 Hz or more; one move per frame drawn would instead make
        // the loop draw as fast as it can.
        if (countedFrom >= 0 && hovering && elapsed - lastMove >= 1.0 / 60.0) {
            lastMove = elapsed;
            SDL_Window* window = r.core.vplayer().window();
            const Bar bar = seekBar(window);
            const double phase = std::fmod(elapsed, 4.0) / 2.0;  // 0..2
            const double along = phase < 1.0 ? phase : 2.0 - phase;
            pointerTo(window, bar.left + 2 + (bar.right - bar.left - 4) * static_cast<float>(along), bar.y);
            const double shown = r.gui->hoverPreview().pictureTime();
            if (shown >= 0 && shown != lastHover) {
                lastHover = shown;
                ++hoverPictures;
            }
        }
        clockEnd = clock;
        if (clock < 11.0 && elapsed < 30) return true;
        // Read while the player's threads still run.
        threadsAtEnd = bench::cpuByThreadName();
        cpuAtEnd = bench::cpuSeconds();
        return false;
    });
    const int presented = r.presented - countedFrom;
    double rasterizer = 0, preview = 0, total = cpuAtEnd - cpuStart;
    for (const auto& [name, seconds] : threadsAtEnd) {
        const auto before = threadsBefore.find(name);
        const double used = seconds - (before == threadsBefore.end() ? 0.0 : before->second);
        if (name.rfind("llvmpipe", 0) == 0) rasterizer += used;
        if (name == "kelvora-preview") preview += used;
    }
    const int due = static_cast<int>(std::floor((clockEnd - clockStart) * 30.0));
    std::printf("  %-22s pictures presented %4d of %4d due (missing %d); frames drawn %d; hover pictures shown %d\n",
                hovering ? "sweeping the seek bar:" : "pointer away:", presented, due, std::max(0, due - presented),
                r.framesDrawn, hoverPictures);
    std::printf("  %-22s CPU %.2f s: Mesa's rasterizer %.2f s, the preview worker %.2f s, the rest %.2f s\n", "", total,
                rasterizer, preview, total - rasterizer - preview);
}

// Scrubs a 2160p file end to end in 40 steps, each held until its picture is shown; prints the peak
// resident memory of the whole player.
int scrub2160(bool fullSize) {
    const std::string clip = bench::media("2160p30-h264-aac-8s.mp4",
                                          "-f lavfi -i testsrc2=size=3840x2160:rate=30:duration=8 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000:duration=8 "
                                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -c:a aac -shortest");
    if (clip.empty()) return 1;
    Run r;
    if (!r.start()) return 1;
    const double rssBefore = bench::currentRssMegabytes();
    constexpr int steps = 40;
    int step = -1;
    double stepAt = 0;
    int shownSteps = 0;
    double rssAtPress = 0, peakAtPress = 0, peakAtRelease = 0;
    r.run(clip, true, [&](double elapsed) {
        // As before the pictures were kept at the size shown: at the file's own.
        if (fullSize) r.core.setPreviewBox(0, 0);
        if (r.core.sync().masterClock() < 0.5 && step < 0) return elapsed < 20;
        SDL_Window* window = r.core.vplayer().window();
        const Bar bar = seekBar(window);
        const auto at = [&](int s) {
            return bar.left + 1 + (bar.right - bar.left - 2) * s / static_cast<float>(steps);
        };
        if (step < 0) {
            rssAtPress = bench::currentRssMegabytes();
            peakAtPress = bench::peakRssMegabytes();
            step = 0;
            pointerTo(window, at(0), bar.y);
            button(window, at(0), bar.y, true);
            stepAt = elapsed;
            return true;
        }
        if (step > steps) return elapsed - stepAt < 1.0;
        if ((r.gui->isPreviewShown() && elapsed - stepAt > 0.05) || elapsed - stepAt > 2.0) {
            if (r.gui->isPreviewShown()) ++shownSteps;
            ++step;
            stepAt = elapsed;
            if (step <= steps) pointerTo(window, at(step), bar.y);
            else {
                peakAtRelease = bench::peakRssMegabytes();
                button(window, at(steps), bar.y, false);
            }
        }
        return elapsed < 120;
    });
    std::printf("  2160p30 scrubbed end to end in %d steps (%d with their picture shown), pictures kept %s:\n", steps,
                shownSteps, fullSize ? "at the file's own size (as before)" : "at the size shown");
    std::printf(
        "    resident %.1f MB with the interface up, %.1f MB playing at the press (peak %.1f MB so far), peak %.1f "
        "MB at the release; peak RSS of the whole player %.1f MB\n",
        rssBefore, rssAtPress, peakAtPress, peakAtRelease, bench::peakRssMegabytes());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::headlessDefaults();
    if (argc > 1 && std::strcmp(argv[1], "--scrub-2160p") == 0) return scrub2160(false);
    if (argc > 1 && std::strcmp(argv[1], "--scrub-2160p-full") == 0) return scrub2160(true);

    const std::string clip = clip1080();
    if (clip.empty()) {
        std::printf("could not make the clip\n");
        return 1;
    }
    restTimes(clip);
    if (argc > 1 && std::strcmp(argv[1], "--hover-rest") == 0) return 0;
    std::printf("1080p30 H.264+AAC playing, 10 s counted from 1 s in:\n");
    playWhileHovering(clip, false);
    playWhileHovering(clip, true);
    std::fflush(stdout);

    std::printf("scrub memory:\n");
    std::fflush(stdout);
    for (const char* part : {"--scrub-2160p", "--scrub-2160p-full"}) bench::runPartAlone(argv[0], part);
    return 0;
}
