// 50 random seeks in a 1080p H.264 file with a 2 s keyframe interval, through the real player: the time
// from the request (as an arrow key or the seek bar's release posts it) to the first picture of the new
// position on screen, beside the cost of repositioning the file and decoding one keyframe alone.

#include <SDL.h>

#include <cstdio>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "BenchSupport.h"
#include "app/Session.h"
#include "core/Core.h"
#include "gui/Gui.h"
#include "platform/Platform.h"

namespace {

constexpr int seekCount = 50;

// Wall time of av_seek_frame to `t` plus decoding up to the first picture, on a separate opening.
std::vector<double> decodeFloor(const std::string& path, const std::vector<double>& targets) {
    std::vector<double> out;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(fc, nullptr);
    const int index = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fc->streams[index]->codecpar->codec_id);
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(cc, fc->streams[index]->codecpar);
    avcodec_open2(cc, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVRational tb = fc->streams[index]->time_base;
    for (double t : targets) {
        const double start = bench::wallSeconds();
        av_seek_frame(fc, index, static_cast<int64_t>(t / av_q2d(tb)), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(cc);
        bool got = false;
        while (!got && av_read_frame(fc, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(cc, packet) >= 0)
                got = avcodec_receive_frame(cc, frame) >= 0;
            av_packet_unref(packet);
        }
        // The decoder holds back pictures; drain so the first one counts.
        if (!got) {
            avcodec_send_packet(cc, nullptr);
            got = avcodec_receive_frame(cc, frame) >= 0;
        }
        av_frame_unref(frame);
        out.push_back(bench::wallSeconds() - start);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&cc);
    avformat_close_input(&fc);
    return out;
}

}  // namespace

int main() {
    bench::headlessDefaults();
    const std::string clip = bench::media(
        "1080p30-h264-gop2s-60s.mp4",
        "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000:duration=60 "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -keyint_min 60 -sc_threshold 0 -c:a aac -shortest");
    if (clip.empty()) return 1;

    std::mt19937 random(7);
    std::uniform_real_distribution<double> pick(0.0, 55.0);
    std::vector<double> targets;
    for (int i = 0; i < seekCount; ++i) targets.push_back(pick(random));

    Core core;
    if (core.initialize() < 0 || core.sync().initialize() < 0 || core.vplayer().initialize() < 0) return 1;
    Session session(core, StateFolders{}, bench::wallSeconds);  // remembers nothing: each run measures from the start
    Gui gui(core, core.vplayer(), session, Platform::instance());
    std::vector<double> latencies;
    int next = 0;
    double requestedAt = -1, settledAt = -1;
    uint64_t serialBefore = 0;
    int turn = 0;
    gui.setLoopHooks({[&] {
                          if (turn++ == 0) {
                              session.open(clip, true);
                              settledAt = bench::wallSeconds();
                              return;
                          }
                          // Play a little after each seek, then post the next one.
                          if (requestedAt < 0 && bench::wallSeconds() - settledAt > 0.4) {
                              if (next == seekCount) {
                                  gui.requestQuit();
                                  return;
                              }
                              serialBefore = core.sync().serial();
                              if (core.state().load() != Paused) core.setState(Paused);
                              session.seekTo(targets[next++], true);
                              requestedAt = bench::wallSeconds();
                          }
                      },
                      [&] {
                          if (requestedAt < 0) return;
                          const VideoFrame* shown = gui.shownFrame();
                          if (shown && core.sync().serial() != serialBefore && shown->serial == core.sync().serial()) {
                              settledAt = bench::wallSeconds();
                              latencies.push_back(settledAt - requestedAt);
                              requestedAt = -1;
                          }
                      },
                      nullptr});
    gui.run();
    core.stop();

    const std::vector<double> floor = decodeFloor(clip, targets);
    std::printf("%zu seeks in a 1080p H.264 file, keyframe every 2 s\n", latencies.size());
    std::printf("  request to first new picture on screen: median %.1f ms, 95th percentile %.1f ms\n",
                1000 * bench::percentile(latencies, 0.5), 1000 * bench::percentile(latencies, 0.95));
    std::printf("  reposition + decode to the first picture alone: median %.1f ms, 95th percentile %.1f ms\n",
                1000 * bench::percentile(floor, 0.5), 1000 * bench::percentile(floor, 0.95));
    return 0;
}
