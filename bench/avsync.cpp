// Plays a clip with a white flash and a beep at every whole second through the real player, its sound going
// to SDL's disk audio driver, and prints how far each flash appears on screen from its beep.
//
// A flash is on screen when presentation has uploaded its picture (the loop's hook just before the
// frame is presented). A beep is written when the disk driver writes the block holding its first sample;
// the sample itself is taken to come out that many samples into the block, as if the file were a speaker
// that starts playing a block the moment it is written. Figures are picture minus sound: positive when the
// picture follows its sound. The disk driver writes what the player hands over at once; a real device
// plays it a device buffer (or more) later, so the same player on a real device shows the picture that
// much earlier against what is heard.
#include <SDL.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "app/Session.h"
#include "core/Core.h"
#include "gui/Gui.h"
#include "platform/Platform.h"

namespace {

constexpr int seconds = 12;
constexpr int rate = 48000;    // the player's device rate
constexpr int frameBytes = 4;  // 16-bit stereo

// When the disk driver's file reached each size: one entry per write.
struct Write {
    double wall;
    long long size;
};

std::string clip() {
    // 25 fps, black with one white picture at each whole second; a 1 kHz beep of 40 ms at each whole
    // second. PCM sound in Matroska, so no encoder delay moves the beeps.
    const std::string d = std::to_string(seconds);
    return bench::media("avsync-" + d + "s.mkv",
                        "-f lavfi -i \"color=c=black:size=320x240:rate=25:duration=" + d +
                            ",format=yuv420p,geq=lum='if(eq(mod(N,25),0),235,16)':cb=128:cr=128\""
                            " -f lavfi -i \"aevalsrc='if(lt(mod(t,1),0.04),0.8*sin(2*PI*1000*t),0)':s=48000:d=" +
                            d + "\" -c:v libx264 -preset ultrafast -bf 0 -g 25 -pix_fmt yuv420p -c:a pcm_s16le");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
    bench::headlessDefaults();
    const std::string audioFile = bench::mediaDir() + "/avsync-disk-output.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
    const std::string path = clip();
    if (path.empty()) {
        std::printf("could not make the clip\n");
        return 1;
    }

    std::vector<Write> writes;
    std::mutex writesMutex;
    std::atomic<bool> watching{true};
    std::vector<std::pair<int, double>> flashes;  // second, wall time on screen
    {
        Core core;
        if (core.initialize() < 0 || core.sync().initialize() < 0 || core.vplayer().initialize() < 0) {
            std::printf("could not start the player: %s\n", SDL_GetError());
            return 1;
        }
        // Polls the file's size; the driver writes one device buffer per call.
        std::thread watcher([&] {
            long long last = -1;
            while (watching.load()) {
                struct stat st {};
                if (stat(audioFile.c_str(), &st) == 0 && st.st_size != last) {
                    last = st.st_size;
                    std::lock_guard<std::mutex> lock(writesMutex);
                    writes.push_back({bench::wallSeconds(), last});
                }
                std::this_thread::sleep_for(std::chrono::microseconds(250));
            }
        });
        Session session(core, StateFolders{},
                        bench::wallSeconds);  // remembers nothing: each run measures from the start
        Gui gui(core, core.vplayer(), session, Platform::instance());
        double lastPts = -1, start = 0;
        int turn = 0;
        gui.setLoopHooks(
            {[&] {
                 if (turn++ == 30) {
                     session.open(path, true);
                     start = bench::wallSeconds();
                 }
                 if (turn > 30 && (core.sync().isPlaybackFinished() || bench::wallSeconds() - start > seconds + 10))
                     gui.requestQuit();
             },
             [&] {
                 const VideoFrame* shown = gui.shownFrame();
                 if (!shown || shown->pts == lastPts || shown->width <= 0) return;
                 lastPts = shown->pts;
                 const uint8_t centre =
                     shown->planeY()[static_cast<size_t>(shown->height / 2) * shown->pitch[0] + shown->width / 2];
                 if (centre > 128)
                     flashes.emplace_back(static_cast<int>(std::lround(shown->pts)), bench::wallSeconds());
             },
             // The waiting loop turns only when something happens: keep it turning until the open.
             [&] {
                 if (turn <= 30) gui.wake();
             }});
        gui.run();
        core.stop();
        watching.store(false);
        watcher.join();
    }

    // Beep onsets in the written file: the first loud sample after a quiet stretch.
    std::ifstream in(audioFile, std::ios::binary);
    std::vector<int16_t> left;
    int16_t pair[2];
    while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) left.push_back(pair[0]);
    std::vector<long long> onsets;  // sample frame index
    long long quiet = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::abs(left[i]) > 3000) {
            if (quiet > rate / 2) onsets.push_back(static_cast<long long>(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    // The wall time each onset came out: its block's write, plus its place in the block.
    std::vector<double> beeps;
    for (long long onset : onsets) {
        const long long byte = onset * frameBytes;
        for (size_t w = 1; w < writes.size(); ++w) {
            if (writes[w].size > byte) {
                beeps.push_back(writes[w].wall + static_cast<double>(byte - writes[w - 1].size) / frameBytes / rate);
                break;
            }
        }
    }

    // Each flash against the nearest beep; the first second is left out, as its picture is shown before
    // the clock runs.
    std::vector<double> differences;
    for (const auto& [second, wall] : flashes) {
        if (second == 0) continue;
        double best = 1e9;
        for (double beep : beeps)
            if (std::fabs(wall - beep) < std::fabs(best)) best = wall - beep;
        if (std::fabs(best) < 0.5) differences.push_back(best * 1000.0);
    }
    std::printf("avsync: %zu flashes, %zu beeps, %zu pairs (disk audio driver, %d s clip)\n", flashes.size(),
                beeps.size(), differences.size(), seconds);
    if (differences.empty()) return 1;
    std::vector<double> sorted = differences;
    std::sort(sorted.begin(), sorted.end());
    const double med = median(sorted);
    const double p10 = sorted[sorted.size() / 10], p90 = sorted[sorted.size() * 9 / 10];
    std::printf(
        "picture on screen minus sound written: median %+.1f ms, spread %+.1f .. %+.1f ms "
        "(10th-90th percentile), min %+.1f, max %+.1f\n",
        med, p10, p90, sorted.front(), sorted.back());
    std::printf("each:");
    for (double d : differences) std::printf(" %+.0f", d);
    std::printf("\n");
    return 0;
}
