// Plays a 1080p30 H.264+AAC clip for 20 s through the real player, headless, and prints what it cost
// beside the cost of decoding the same stretch alone; then, each in a child process so its peak memory is
// its own, plays a 2160p30 H.264+AAC clip (with the decode floor at one thread and at every core) and a
// one-hour audio-only file.

#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "BenchSupport.h"
#include "app/Session.h"
#include "core/Core.h"
#include "gui/Gui.h"
#include "platform/Platform.h"

namespace {

constexpr double playSeconds = 20.0;

struct DecodeFigures {
    double cpu = -1, wall = -1;
};

// CPU and wall seconds to demux and decode the first `seconds` of both streams (and resample the audio as
// the player does), with no presentation. `videoThreads` is the video codec's thread count (0: one per
// core, with frame and slice threads).
DecodeFigures decodeAlone(const std::string& path, double seconds, int videoThreads = 1) {
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return {};
    avformat_find_stream_info(fc, nullptr);
    AVCodecContext* codecs[2] = {nullptr, nullptr};
    int indices[2] = {-1, -1};
    for (int kind = 0; kind < 2; ++kind) {
        const AVMediaType type = kind == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
        const int i = av_find_best_stream(fc, type, -1, -1, nullptr, 0);
        if (i < 0) continue;
        indices[kind] = i;
        const AVCodec* codec = avcodec_find_decoder(fc->streams[i]->codecpar->codec_id);
        codecs[kind] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(codecs[kind], fc->streams[i]->codecpar);
        if (kind == 0) {
            codecs[kind]->thread_count = videoThreads;
            codecs[kind]->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        }
        avcodec_open2(codecs[kind], codec, nullptr);
    }
    SwrContext* swr = nullptr;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    if (codecs[1]) {
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &codecs[1]->ch_layout, codecs[1]->sample_fmt,
                            codecs[1]->sample_rate, 0, nullptr);
        swr_init(swr);
    }
    std::vector<uint8_t> out(192000 * 2);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const double start = bench::cpuSeconds();
    const double startWall = bench::wallSeconds();
    bool done = false;
    while (!done && av_read_frame(fc, packet) >= 0) {
        for (int kind = 0; kind < 2; ++kind) {
            if (packet->stream_index != indices[kind]) continue;
            avcodec_send_packet(codecs[kind], packet);
            while (avcodec_receive_frame(codecs[kind], frame) >= 0) {
                const AVRational tb = fc->streams[indices[kind]]->time_base;
                if (kind == 0 && frame->best_effort_timestamp * av_q2d(tb) >= seconds) done = true;
                if (kind == 1) {
                    uint8_t* planes[1] = {out.data()};
                    swr_convert(swr, planes, static_cast<int>(out.size() / 4), (const uint8_t**)frame->extended_data,
                                frame->nb_samples);
                }
                av_frame_unref(frame);
            }
        }
        av_packet_unref(packet);
    }
    const DecodeFigures figures{bench::cpuSeconds() - start, bench::wallSeconds() - startWall};
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    for (auto*& c : codecs) avcodec_free_context(&c);
    avformat_close_input(&fc);
    return figures;
}

struct PlayFigures {
    double cpu = 0, wall = 0, mediaSeconds = 0;
    double rasterizerCpu = 0;  // Mesa's software OpenGL threads, which stand in for a graphics card here
    int presented = 0;
    double firstPicture = -1;  // wall seconds from the open to the first picture uploaded
    double clockStart = -1;    // wall seconds from the open to the clock starting (the start gate opening)
    double gapSum = 0, gapWorst = 0;
    double rssAtOpen = 0;              // resident memory with the interface up, before the file opens
    double rssEarly = 0, rssLate = 0;  // resident memory 3 s in, and at the end
};

double rasterizerSeconds(const std::map<std::string, double>& byThread) {
    double total = 0;
    for (const auto& [name, seconds] : byThread)
        if (name.rfind("llvmpipe", 0) == 0) total += seconds;
    return total;
}

// Plays `path` through Core and Gui for `seconds` of wall time.
PlayFigures play(const std::string& path, double seconds) {
    PlayFigures f;
    Core core;
    if (core.initialize() < 0 || core.sync().initialize() < 0 || core.vplayer().initialize() < 0) {
        std::printf("could not start the player: %s\n", SDL_GetError());
        return f;
    }
    Session session(core, StateFolders{}, bench::wallSeconds);  // remembers nothing: each run measures from the start
    Gui gui(core, core.vplayer(), session, Platform::instance());
    double startWall = 0, startCpu = 0, startRasterizer = 0;
    double lastPts = -1;
    int turn = 0;
    gui.setLoopHooks({[&] {
                          // Open once the interface has drawn a few frames, so its own memory is counted apart.
                          if (turn++ == 30) {
                              f.rssAtOpen = bench::currentRssMegabytes();
                              session.open(path, true);
                              startWall = bench::wallSeconds();
                              startCpu = bench::cpuSeconds();
                              startRasterizer = rasterizerSeconds(bench::cpuByThreadName());
                          }
                          if (turn <= 30) return;
                          const double elapsed = bench::wallSeconds() - startWall;
                          const double clock = core.sync().masterClock();
                          if (f.clockStart < 0 && clock > 0) f.clockStart = elapsed - clock;
                          if (f.rssEarly == 0 && elapsed >= 3.0) f.rssEarly = bench::currentRssMegabytes();
                          if (elapsed >= seconds) gui.requestQuit();
                      },
                      [&] {
                          // Right after presentation chose and uploaded a picture, within the same turn.
                          const VideoFrame* shown = gui.shownFrame();
                          if (!shown || shown->pts == lastPts) return;
                          lastPts = shown->pts;
                          if (f.firstPicture < 0) f.firstPicture = bench::wallSeconds() - startWall;
                          const double gap = std::fabs(shown->pts - core.sync().masterClock());
                          ++f.presented;
                          if (f.presented > 1) {  // the first picture is shown before the clock runs
                              f.gapSum += gap;
                              f.gapWorst = std::max(f.gapWorst, gap);
                          }
                      },
                      // The waiting loop turns only when something happens: keep it turning until the open.
                      [&] {
                          if (turn <= 30) gui.wake();
                      }});
    gui.run();
    f.wall = bench::wallSeconds() - startWall;
    f.cpu = bench::cpuSeconds() - startCpu;
    f.rasterizerCpu = rasterizerSeconds(bench::cpuByThreadName()) - startRasterizer;
    f.rssLate = bench::currentRssMegabytes();
    f.mediaSeconds = core.sync().masterClock();
    core.stop();
    return f;
}

// The 2160p30 clip: the same source as the 1080p one at four times the pixels, short so it is made
// quickly.
int uhd() {
    constexpr double seconds = 8.0;
    const std::string clip = bench::media("2160p30-h264-aac-8s.mp4",
                                          "-f lavfi -i testsrc2=size=3840x2160:rate=30:duration=8 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000:duration=8 "
                                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -c:a aac -shortest");
    if (clip.empty()) {
        std::printf("could not make the 2160p clip\n");
        return 1;
    }
    // A second more than the clip, so the last pictures are due before the run ends.
    const PlayFigures f = play(clip, seconds + 1.0);
    const double peak = bench::peakRssMegabytes();
    const DecodeFigures one = decodeAlone(clip, f.mediaSeconds, 1);
    const DecodeFigures all = decodeAlone(clip, f.mediaSeconds, 0);
    // Pictures start every 1/30 s from 0; the clock ends at the end of the last one, not at the start of one
    // more.
    const int clipPictures = static_cast<int>(seconds * 30.0);
    const int expected = std::min(clipPictures, static_cast<int>(std::floor(f.mediaSeconds * 30.0)) + 1);
    const int missing = std::max(0, expected - f.presented);
    std::printf("2160p30 H.264+AAC, %.1f s of media in %.1f s\n", f.mediaSeconds, f.wall);
    std::printf("  CPU per media second: playback %.3f s, of which Mesa's software rasterizer %.3f s\n",
                f.cpu / f.mediaSeconds, f.rasterizerCpu / f.mediaSeconds);
    std::printf(
        "  decoding alone per media second: one thread %.3f s CPU / %.3f s wall, every core (%d) %.3f s CPU / "
        "%.3f s wall\n",
        one.cpu / f.mediaSeconds, one.wall / f.mediaSeconds, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)),
        all.cpu / f.mediaSeconds, all.wall / f.mediaSeconds);
    std::printf(
        "  pictures presented %d, missing %d (%.1f %%) of %d due; first picture %.2f s after the open, clock "
        "running %.2f s after it\n",
        f.presented, missing, 100.0 * missing / std::max(1, expected), expected, f.firstPicture, f.clockStart);
    std::printf("  peak RSS %.1f MB\n", peak);
    return 0;
}

int audioHour() {
    const std::string path = bench::media(
        "tone-1h.mp3", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3600 -c:a libmp3lame -b:a 128k");
    if (path.empty()) return 1;
    // The same run with nothing opened first: the interface's own memory (Mesa's software OpenGL is most
    // of it, and it grows over the first seconds of drawing) is then known apart from the file's.
    const PlayFigures idle = play("", 15.0);
    const PlayFigures f = play(path, 15.0);
    std::printf("one-hour audio-only mp3: played %.1f s, peak RSS %.1f MB\n", f.mediaSeconds,
                bench::peakRssMegabytes());
    std::printf("  resident with nothing open: %.1f MB after 15 s of drawing\n", idle.rssLate);
    std::printf("  resident while playing: %.1f MB 3 s in, %.1f MB 15 s in: %.1f MB above the idle interface\n",
                f.rssEarly, f.rssLate, f.rssLate - idle.rssLate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::headlessDefaults();
    if (argc > 1 && std::strcmp(argv[1], "--audio-hour") == 0) return audioHour();
    if (argc > 1 && std::strcmp(argv[1], "--2160p") == 0) return uhd();

    const std::string clip = bench::media("1080p30-h264-aac-30s.mp4",
                                          "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=30 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000:duration=30 "
                                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -c:a aac -shortest");
    if (clip.empty()) {
        std::printf("could not make the clip\n");
        return 1;
    }
    const PlayFigures f = play(clip, playSeconds);
    const double decodeCpu = decodeAlone(clip, f.mediaSeconds).cpu;
    const int expected = static_cast<int>(std::floor(f.mediaSeconds * 30.0)) + 1;
    std::printf("1080p30 H.264+AAC, %.1f s of media in %.1f s\n", f.mediaSeconds, f.wall);
    std::printf("  CPU per media second: playback %.3f s, decoding alone %.3f s (ratio %.2f)\n", f.cpu / f.mediaSeconds,
                decodeCpu / f.mediaSeconds, f.cpu / decodeCpu);
    std::printf("    of which Mesa's software rasterizer %.3f s; the player's own threads %.3f s (ratio %.2f)\n",
                f.rasterizerCpu / f.mediaSeconds, (f.cpu - f.rasterizerCpu) / f.mediaSeconds,
                (f.cpu - f.rasterizerCpu) / decodeCpu);
    std::printf("  pictures presented %d, dropped %d (of %d due); clock running %.2f s after the open\n", f.presented,
                std::max(0, expected - f.presented), expected, f.clockStart);
    std::printf("  picture time vs master clock at upload: mean %.1f ms, worst %.1f ms\n",
                f.presented > 1 ? 1000.0 * f.gapSum / (f.presented - 1) : 0.0, 1000.0 * f.gapWorst);
    std::printf("  peak RSS %.1f MB\n", bench::peakRssMegabytes());
    std::fflush(stdout);

    // The 2160p clip and the audio-only hour run in their own processes so their peak memory is their own.
    for (const char* part : {"--2160p", "--audio-hour"}) bench::runPartAlone(argv[0], part);
    return 0;
}
