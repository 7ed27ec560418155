#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "support/ControlsPoints.h"
#include "support/GuiHarness.h"
#include "support/StandardMedia.h"
#include "support/Watchdog.h"

// Many short sessions in the real interface loop: open, play a moment, then seeks, scrubs, pauses and
// volume changes at random, then Stop; some cycles press Stop while a seek or a preview decode is running,
// or open the next file while the previous one is still starting. Every cycle must end with nothing open,
// the loop must keep turning, no thread or file descriptor may be left behind, and a good file must still
// play at the end. A phase that hangs is caught by the watchdog.
namespace {

int countEntries(const char* folder) {
    int n = 0;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

int openDescriptors() { return countEntries("/proc/self/fd"); }
int runningThreads() { return countEntries("/proc/self/task"); }

// One step of a cycle: after `delay` turns, `run` is called every turn until it returns true.
struct Event {
    int delay;
    std::string what;
    std::function<bool()> run;
};

int cycleCount() {
    const char* text = std::getenv("KELVORA_STRESS_CYCLES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 200;
}

}  // namespace

TEST(Stress, OpenPlayDisturbStopCycles) {
    const ControlsPoints bar = controlsPoints();
    const std::vector<std::string> clips = {
        standard_media::h264Aac(2.0),
        standard_media::vp9Opus(2.0),
        standard_media::mpeg4Mp3(2.0),
        standard_media::mpeg2Mp2(2.0),
        standard_media::mkvTwoAudioAndSubtitle(2.0),
        standard_media::videoOnly(2.0),
        standard_media::oddSize(2.0),
        standard_media::audioOnly("wav", 2.0),
        standard_media::audioOnly("opus", 2.0),
    };
    for (const std::string& c : clips) ASSERT_FALSE(c.empty());
    const int cycles = cycleCount();
    const unsigned seed = 20240601u;
    std::mt19937 random(seed);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

    Watchdog watchdog(60);
    GuiHarness h;
    ASSERT_TRUE(h.ready());

    // Preview decodes can be slowed down on demand, so Stop reliably lands while one runs.
    std::atomic<bool> slowPreview{false};
    std::atomic<int> previewDecodes{0};
    h.core.preview().setDecodeHooks({[&](double) {
                                         ++previewDecodes;
                                         if (slowPreview) std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                     },
                                     [&](double, int) { --previewDecodes; },
                                     {}});

    // Holds the file lock for a while on another thread, so that a seek requested meanwhile is still
    // running when Stop is pressed.
    std::thread holder;
    std::atomic<bool> holding{false};
    std::atomic<int> stopsDuringSeek{0}, stopsDuringPreview{0}, opensWhileStarting{0};
    auto holdFileLock = [&] {
        if (holder.joinable()) holder.join();
        holding = false;
        holder = std::thread([&] {
            const auto lock = h.core.sync().lockFormat();
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            if (h.core.sync().isSeeking()) ++stopsDuringSeek;
        });
        while (!holding) std::this_thread::yield();
    };

    testing::internal::CaptureStderr();
    std::deque<Event> plan;
    int cycle = 0, completed = 0, waitTurns = 0, failures = 0, turns = 0;
    const auto started = std::chrono::steady_clock::now();
    int fdsAtStart = -1, threadsAtStart = -1, fdsAtEnd = -1, threadsAtEnd = -1;
    bool finalPlayed = false;
    std::string clipName;

    auto pick = [&] { return clips[static_cast<size_t>(between(0, static_cast<int>(clips.size()) - 1))]; };
    // The last two clips have no picture, so no preview either.
    auto pickWithVideo = [&] { return clips[static_cast<size_t>(between(0, static_cast<int>(clips.size()) - 3))]; };
    auto add = [&](int delay, std::string what, std::function<bool()> run) {
        plan.push_back({delay, std::move(what), std::move(run)});
    };
    auto act = [&](int delay, std::string what, std::function<void()> run) {
        add(delay, std::move(what), [run] {
            run();
            return true;
        });
    };
    auto clickStop = [&] { h.click(bar.stopX, bar.rowY); };
    auto endsIdle = [&] {
        add(0, "closed", [&] { return !h.core.isMediaLoaded() && h.core.state().load() == Idle; });
        act(0, "cycle done", [&] { ++completed; });
    };
    auto duration = [&] {
        const AVFormatContext* fc = h.core.context().formatContext();
        return fc && fc->duration > 0 ? static_cast<double>(fc->duration) / 1e6 : 2.0;
    };

    // Random disturbances of a playing or paused file.
    auto disturb = [&] {
        const int actions = between(2, 4);
        for (int a = 0; a < actions; ++a) {
            const int delay = between(0, 1);
            switch (between(0, 5)) {
            case 0: {
                const bool resume = chance(0.6);
                act(delay, "seek", [&, resume] {
                    const double target = std::uniform_real_distribution<double>(-0.5, duration() + 0.5)(random);
                    h.session().seekTo(target, resume);
                });
                break;
            }
            case 1: act(delay, "arrow", [&] { h.key(chance(0.5) ? SDLK_LEFT : SDLK_RIGHT); }); break;
            case 2: {
                const int x1 = between(bar.seekLeft, bar.seekRight), x2 = between(bar.seekLeft, bar.seekRight);
                act(delay, "scrub press", [&, x1] {
                    h.mouseMove(x1, bar.seekY);
                    h.mouseButton(x1, bar.seekY, true);
                });
                act(1, "scrub drag", [&, x2] { h.mouseMove(x2, bar.seekY); });
                act(between(0, 2), "scrub release", [&, x2] { h.mouseButton(x2, bar.seekY, false); });
                break;
            }
            case 3: act(delay, "space", [&] { h.key(SDLK_SPACE); }); break;
            default: {
                const float level = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
                act(delay, "volume", [&, level] { h.core.aplayer().setVolume(level); });
                break;
            }
            }
        }
    };

    auto planCycle = [&] {
        const int kind = cycle % 10;
        const std::string clip = kind == 6 ? pickWithVideo() : pick();
        const bool autoplay = chance(0.7);
        act(0, "open", [&, clip, autoplay] {
            clipName = clip;
            watchdog.phase("cycle " + std::to_string(cycle) + " (" + clip + ")");
            if (cycle == 1) {
                fdsAtStart = openDescriptors();
                threadsAtStart = runningThreads();
            }
            h.session().open(clip, autoplay);
        });
        if (kind == 3) {
            // Stop while a seek is running: the seek is held at the file lock when Stop is pressed.
            add(between(2, 5), "playing", [&] { return h.core.isMediaLoaded(); });
            act(0, "seek, held", [&] {
                holdFileLock();
                h.key(SDLK_RIGHT);
            });
            act(1, "stop during the seek", clickStop);
            endsIdle();
            return;
        }
        if (kind == 6) {
            // Stop while the preview worker decodes.
            add(between(2, 5), "loaded", [&] { return h.core.isMediaLoaded(); });
            act(0, "press the seek bar", [&] {
                slowPreview = true;
                h.mouseMove(bar.seekLeft + 300, bar.seekY);
                h.mouseButton(bar.seekLeft + 300, bar.seekY, true);
            });
            add(0, "preview decoding", [&] { return previewDecodes.load() > 0; });
            act(0, "release", [&] { h.mouseButton(bar.seekLeft + 300, bar.seekY, false); });
            act(1, "stop during the decode", [&] {
                if (previewDecodes.load() > 0) ++stopsDuringPreview;
                clickStop();
            });
            endsIdle();
            act(0, "fast previews", [&] { slowPreview = false; });
            return;
        }
        if (kind == 8) {
            // A new open while the previous file is still starting (its threads just started, its first
            // picture or a preview still being decoded).
            const std::string next = pick();
            act(0, "preview request", [&] { h.core.requestPreview(0.5); });
            act(between(0, 1), "open the next", [&, next] {
                ++opensWhileStarting;
                h.session().open(next, chance(0.5));
            });
        }
        add(between(2, 6), "loaded", [&] { return h.core.isMediaLoaded(); });
        disturb();
        act(between(0, 2), "stop", clickStop);
        endsIdle();
    };

    // The loop runs without the harness's pixel capture: no check here looks at pixels, and reading
    // every frame back would make each cycle several times slower.
    const int maxTurns = cycles * 300 + 1000;
    std::function<bool()> step = [&] {
        if (turns >= maxTurns) {
            ADD_FAILURE() << "the interface loop ran past " << maxTurns << " turns";
            return false;
        }
        ++turns;
        if (plan.empty()) {
            if (cycle < cycles) {
                planCycle();
                ++cycle;
            } else if (fdsAtEnd < 0) {
                if (holder.joinable()) holder.join();
                fdsAtEnd = openDescriptors();
                threadsAtEnd = runningThreads();
                act(0, "final open", [&] {
                    watchdog.phase("final playback");
                    h.session().open(clips[0], true);
                });
                add(0, "final playback", [&] {
                    finalPlayed = h.core.state().load() == Playing && h.core.sync().masterClock() > 0.3 &&
                                  h.gui().shownFrame() != nullptr;
                    return finalPlayed;
                });
            } else {
                return false;
            }
        }
        Event& e = plan.front();
        if (e.delay > 0) {
            --e.delay;
            return true;
        }
        if (e.run()) {
            plan.pop_front();
            waitTurns = 0;
            return true;
        }
        if (++waitTurns > 400) {
            ADD_FAILURE() << "cycle " << cycle << " (" << clipName << "): \"" << e.what << "\" not reached";
            if (++failures > 3) return false;
            // Go on with the next cycle from a closed player.
            plan.clear();
            clickStop();
            add(0, "closed after a failure", [&] { return !h.core.isMediaLoaded(); });
        }
        return true;
    };
    h.gui().setLoopHooks({[&] {
                              if (!step()) h.gui().requestQuit();
                          },
                          nullptr,
                          [&] {
                              // Paced like the harness's turns, which the plan's turn counts assume.
                              SDL_Delay(GuiHarness::turnPauseMs);
                              h.gui().wake();
                          }});
    const int result = h.gui().run();
    h.gui().setLoopHooks({});
    watchdog.phase("final stop");
    if (holder.joinable()) holder.join();
    h.core.stop();
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(completed, cycles) << "seed " << seed;
    EXPECT_TRUE(finalPlayed) << "a good file no longer plays after the cycles";
    // The scenarios that need luck must have happened at least once.
    EXPECT_GT(stopsDuringSeek.load(), 0);
    EXPECT_GT(stopsDuringPreview.load(), 0);
    EXPECT_GT(opensWhileStarting.load(), 0);
    // Nothing left behind: measured with nothing open, after the first cycle and after the last.
    EXPECT_LE(fdsAtEnd, fdsAtStart);
    EXPECT_LE(threadsAtEnd, threadsAtStart);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "stress: %d cycles in %d turns, %.1f s; %d stops during a seek, %d during a preview decode, %d opens "
        "while starting\n",
        completed, turns, seconds, stopsDuringSeek.load(), stopsDuringPreview.load(), opensWhileStarting.load());
}
