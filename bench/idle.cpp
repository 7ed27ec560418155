// CPU the player spends while little or nothing changes on screen: the window open with nothing loaded,
// a file paused on its first picture, and a 360p25 clip playing. Each is measured over ten seconds of
// wall time after a second of warming up, as CPU seconds (user + system, every thread) per second.
// Each is measured twice: with the loop sleeping as it decides, and forced to draw every turn with an
// 8 ms pause, as the loop did before it learned to wait, for comparison on the same machine and build.

#include <SDL.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "app/Session.h"
#include "core/Core.h"
#include "desktop/MprisBridge.h"
#include "desktop/MprisService.h"
#include "gui/Gui.h"
#include "platform/Platform.h"

namespace {

constexpr Uint32 warmUpMs = 1000;
constexpr Uint32 measureMs = 10000;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// Written by SDL's timer thread, read after the loop ended.
struct Window {
    std::atomic<double> startCpu{0}, startWall{0}, endCpu{0}, endWall{0};
    std::atomic<int> framesAtStart{0};
};

Uint32 markStart(Uint32, void* param) {
    auto* w = static_cast<Window*>(param);
    w->startWall = bench::wallSeconds();
    w->startCpu = processCpuSeconds();
    return 0;
}

Uint32 markEndAndQuit(Uint32, void* param) {
    auto* w = static_cast<Window*>(param);
    w->endCpu = processCpuSeconds();
    w->endWall = bench::wallSeconds();
    // A quit event rather than a hook: the loop may be asleep, and the event is what wakes it.
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    return 0;
}

// The pause of the former loop after each frame it drew.
constexpr Uint32 formerLoopPauseMs = 8;

void measure(const char* what, const std::string& path, bool play, bool everyTurn) {
    Core core;
    if (core.initialize() < 0 || core.sync().initialize() < 0 || core.vplayer().initialize() < 0) {
        std::printf("could not start the player: %s\n", SDL_GetError());
        return;
    }
    Window w;
    int frames = 0;
    bool opened = false;
    {
        // On the session bus as the program is, when there is one (run under dbus-run-session to measure it).
        MprisService mpris;
        Session session(core, StateFolders{},
                        bench::wallSeconds);  // remembers nothing: each run measures from the start
        Gui gui(core, core.vplayer(), session, Platform::instance());
        MprisBridge bridge(core, session, mpris, bench::wallSeconds);
        gui.offerMpris(bridge);
        gui.setLoopHooks({[&] {
                              if (opened) return;
                              opened = true;
                              if (!path.empty()) session.open(path, play);
                          },
                          [&] {
                              if (w.startWall.load() == 0) w.framesAtStart = frames + 1;
                              ++frames;
                          },
                          [&] {
                              if (!everyTurn) return;
                              SDL_Delay(formerLoopPauseMs);
                              gui.wake();
                          }});
        const SDL_TimerID start = SDL_AddTimer(warmUpMs, markStart, &w);
        const SDL_TimerID end = SDL_AddTimer(warmUpMs + measureMs, markEndAndQuit, &w);
        gui.run();
        SDL_RemoveTimer(start);
        SDL_RemoveTimer(end);
    }
    core.stop();
    const double wall = w.endWall - w.startWall;
    if (wall <= 0) {
        std::printf("%s: the measurement did not finish\n", what);
        return;
    }
    std::printf("%-28s %-16s %.3f CPU-s per s, %.1f frames drawn per s (over %.1f s)\n", what,
                everyTurn ? "every turn" : "waiting", (w.endCpu - w.startCpu) / wall, (frames - w.framesAtStart) / wall,
                wall);
    std::fflush(stdout);
}

}  // namespace

int main() {
    bench::headlessDefaults();
    const std::string clip = bench::media("360p25-h264-aac-30s.mp4",
                                          "-f lavfi -i testsrc2=size=640x360:rate=25:duration=30 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000:duration=30 "
                                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -c:a aac -shortest");
    if (clip.empty()) {
        std::printf("could not make the clip\n");
        return 1;
    }
    for (const bool everyTurn : {true, false}) {
        measure("nothing loaded", "", false, everyTurn);
        measure("paused on a picture", clip, false, everyTurn);
        measure("playing 360p25", clip, true, everyTurn);
    }
    return 0;
}
