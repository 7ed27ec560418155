// The scrub preview on 1080p H.264, with a key frame every 10 s and every 1 s:
// - for 100 random times, the time from requestFrame to the picture being in the cache, beside the cost
//   of seeking and decoding from the preceding key frame to that time alone (a bare FFmpeg loop on its
//   own opening, same run, same times);
// - while scrubbing across the file the way the seek bar does (one interface frame every 16 ms, a new
//   request at most every 120 ms or after a jump of 0.75 s, a cache lookup with 1 s tolerance every
//   frame), the duration of that per-frame call: the interface thread's whole share of the preview;
// - in a child process of its own, the resident memory after scrubbing a 2160p file from end to end with
//   more distinct positions than the cache keeps.
// Prints figures only.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include "BenchSupport.h"
#include "pipeline/PlaybackTuning.h"
#include "preview/Preview.h"

namespace {

constexpr int requestCount = 100;
constexpr double clipSeconds = 40.0;
constexpr double scrubSeconds = 6.0;

struct Clip {
    const char* label;
    std::string path;
};

std::string makeClip(int keyFrameSeconds) {
    const int gop = keyFrameSeconds * 25;
    const std::string name = "1080p25-h264-gop" + std::to_string(keyFrameSeconds) + "s-40s.mp4";
    return bench::media(name,
                        "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=40 -c:v libx264 -preset ultrafast "
                        "-pix_fmt yuv420p -g " +
                            std::to_string(gop) + " -keyint_min " + std::to_string(gop) + " -sc_threshold 0");
}

// Seek to the key frame at or before `t` and decode until the first picture from t - 0.05 s on: the
// bare work a preview request cannot avoid, without conversion or copies, at `threads` frame and slice
// threads.
class BareDecoder {
public:
    explicit BareDecoder(const std::string& path, int threads = 1) {
        if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return;
        avformat_find_stream_info(fc, nullptr);
        index = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0) return;
        const AVCodec* codec = avcodec_find_decoder(fc->streams[index]->codecpar->codec_id);
        cc = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(cc, fc->streams[index]->codecpar);
        cc->thread_count = threads;
        cc->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        avcodec_open2(cc, codec, nullptr);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }
    ~BareDecoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&cc);
        avformat_close_input(&fc);
    }
    bool ok() const { return cc && packet && frame; }

    // Seconds taken, and the number of pictures decoded.
    double decodeTo(double t, int& pictures) {
        const double start = bench::wallSeconds();
        const AVRational tb = fc->streams[index]->time_base;
        av_seek_frame(fc, index, static_cast<int64_t>(t / av_q2d(tb)), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(cc);
        pictures = 0;
        bool done = false, ended = false;
        while (!done && !ended) {
            if (av_read_frame(fc, packet) < 0) {
                ended = true;
                avcodec_send_packet(cc, nullptr);
            } else if (packet->stream_index != index) {
                av_packet_unref(packet);
                continue;
            } else {
                avcodec_send_packet(cc, packet);
                av_packet_unref(packet);
            }
            while (!done && avcodec_receive_frame(cc, frame) >= 0) {
                ++pictures;
                const int64_t ts = frame->best_effort_timestamp;
                done = ts != AV_NOPTS_VALUE && ts * av_q2d(tb) >= t - 0.05;
                av_frame_unref(frame);
            }
        }
        return bench::wallSeconds() - start;
    }

private:
    AVFormatContext* fc = nullptr;
    AVCodecContext* cc = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int index = -1;
};

double ms(double seconds) { return seconds * 1000.0; }

void requestLatencies(const Clip& clip, const std::vector<double>& times) {
    Preview preview;
    // The worker's own decode time, so the hand-over costs can be told apart from the decoding.
    std::vector<double> decodeTimes;
    double decodeStart = 0;
    std::mutex decodeMutex;
    std::condition_variable decodeEnded;
    preview.setDecodeHooks({[&](double) {
                                std::lock_guard<std::mutex> lock(decodeMutex);
                                decodeStart = bench::wallSeconds();
                            },
                            [&](double, int) {
                                {
                                    std::lock_guard<std::mutex> lock(decodeMutex);
                                    decodeTimes.push_back(bench::wallSeconds() - decodeStart);
                                }
                                decodeEnded.notify_all();
                            },
                            {}});
    BareDecoder bare(clip.path);
    BareDecoder threaded(clip.path, decode_threads::forPreview);
    if (preview.ensureOpen(clip.path) < 0 || !bare.ok() || !threaded.ok()) {
        std::printf("  cannot open %s\n", clip.path.c_str());
        return;
    }
    std::vector<double> latency, floor, threadedFloor;
    std::vector<double> pictures;
    int missing = 0;
    for (double t : times) {
        int decoded = 0;
        floor.push_back(bare.decodeTo(t, decoded));
        pictures.push_back(decoded);
        threadedFloor.push_back(threaded.decodeTo(t, decoded));

        VideoFrame frame;
        size_t decodesBefore;
        {
            std::lock_guard<std::mutex> lock(decodeMutex);
            decodesBefore = decodeTimes.size();
        }
        const double start = bench::wallSeconds();
        preview.requestFrame(t);
        // Sleep through the decode (a polling loop would take CPU from the worker on a busy machine),
        // then poll for the store that follows it.
        {
            std::unique_lock<std::mutex> lock(decodeMutex);
            decodeEnded.wait_for(lock, std::chrono::seconds(30), [&] { return decodeTimes.size() > decodesBefore; });
        }
        bool got = false;
        while (!got && bench::wallSeconds() - start < 30.0) {
            got = preview.lookupCached(t, 0.0, frame);
            if (!got) std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        if (got) latency.push_back(bench::wallSeconds() - start);
        else ++missing;
    }
    std::printf("  request -> picture in cache  median %7.1f ms   p95 %7.1f ms   (%zu times%s)\n",
                ms(bench::percentile(latency, 0.5)), ms(bench::percentile(latency, 0.95)), latency.size(),
                missing ? ", some never arrived" : "");
    {
        std::lock_guard<std::mutex> lock(decodeMutex);
        std::printf("  of which the worker's decode median %7.1f ms   p95 %7.1f ms\n",
                    ms(bench::percentile(decodeTimes, 0.5)), ms(bench::percentile(decodeTimes, 0.95)));
    }
    std::printf(
        "  seek + decode alone          median %7.1f ms   p95 %7.1f ms   (%.0f / %.0f pictures decoded, median / "
        "p95)\n",
        ms(bench::percentile(floor, 0.5)), ms(bench::percentile(floor, 0.95)), bench::percentile(pictures, 0.5),
        bench::percentile(pictures, 0.95));
    std::printf("  the same at %d threads       median %7.1f ms   p95 %7.1f ms   (the preview decoder's count)\n",
                decode_threads::forPreview, ms(bench::percentile(threadedFloor, 0.5)),
                ms(bench::percentile(threadedFloor, 0.95)));
}

void scrubbing(const Clip& clip) {
    Preview preview;
    if (preview.ensureOpen(clip.path) < 0) return;
    std::vector<double> calls;
    int shown = 0, requests = 0;
    double lastTarget = -1.0, lastRequest = -1.0;
    const double start = bench::wallSeconds();
    for (double now = 0.0; now < scrubSeconds; now = bench::wallSeconds() - start) {
        // The pointer sweeps the bar once, end to end, in scrubSeconds.
        const double t = (now / scrubSeconds) * (clipSeconds - 0.5);
        VideoFrame frame;
        const double callStart = bench::wallSeconds();
        if (std::fabs(t - lastTarget) >= 0.75 || now - lastRequest >= 0.120) {
            if (preview.requestFrame(t) == 0) {
                lastTarget = t;
                lastRequest = now;
                ++requests;
            }
        }
        if (preview.lookupCached(t, 1.0, frame)) ++shown;
        calls.push_back(bench::wallSeconds() - callStart);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    double longest = 0;
    for (double c : calls) longest = std::max(longest, c);
    std::printf(
        "  scrubbing %.0f s end to end: %zu interface frames, %d requests, %d frames with a picture within 1 s\n",
        scrubSeconds, calls.size(), requests, shown);
    std::printf("  requestFrame + lookupCached  longest %6.2f ms   p99 %6.2f ms   median %6.3f ms\n", ms(longest),
                ms(bench::percentile(calls, 0.99)), ms(bench::percentile(calls, 0.5)));
}

// Requests `positions` evenly spread times across a 2160p clip one after the other, each waited for
// until it is in the cache, as a slow drag across the whole bar leaves them; then prints the memory.
int uhdScrub() {
    constexpr double seconds = 10.0;
    constexpr int positions = 100;
    const std::string clip = bench::media("2160p25-h264-gop1s-10s.mp4",
                                          "-f lavfi -i testsrc2=size=3840x2160:rate=25:duration=10 -c:v libx264 "
                                          "-preset ultrafast -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0");
    if (clip.empty()) {
        std::printf("2160p25 clip: could not be made\n");
        return 1;
    }
    Preview preview;
    if (preview.ensureOpen(clip) < 0) return 1;
    const double rssOpen = bench::currentRssMegabytes();
    std::vector<double> latency;
    for (int i = 0; i < positions; ++i) {
        const double t = (seconds - 0.1) * i / (positions - 1);
        const double start = bench::wallSeconds();
        preview.requestFrame(t);
        VideoFrame frame;
        while (!preview.lookupCached(t, 0.0, frame) && bench::wallSeconds() - start < 30.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        latency.push_back(bench::wallSeconds() - start);
    }
    std::printf("2160p25 H.264, key frame every 1 s, 10 s: %d positions end to end, %zu pictures cached\n", positions,
                preview.cachedCount());
    std::printf("  request -> picture in cache  median %7.1f ms   p95 %7.1f ms\n", ms(bench::percentile(latency, 0.5)),
                ms(bench::percentile(latency, 0.95)));
    std::printf("  resident %.1f MB after the open, %.1f MB after the scrub; peak RSS %.1f MB\n", rssOpen,
                bench::currentRssMegabytes(), bench::peakRssMegabytes());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::headlessDefaults();
    if (argc > 1 && std::strcmp(argv[1], "--2160p") == 0) return uhdScrub();
    if (argc > 1 && std::strcmp(argv[1], "--1080p") != 0) {
        std::printf("usage: %s [--1080p | --2160p]  (both by default)\n", argv[0]);
        return 2;
    }
    const Clip clips[] = {
        {"1080p25 H.264, key frame every 10 s, 40 s", makeClip(10)},
        {"1080p25 H.264, key frame every 1 s, 40 s", makeClip(1)},
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<double> pick(0.0, clipSeconds - 0.5);
    std::vector<double> times;
    // Times closer than 2 ms would share a cache entry (a store that close replaces the picture).
    while (times.size() < static_cast<size_t>(requestCount)) {
        const double t = pick(random);
        bool distinct = true;
        for (double other : times) distinct = distinct && std::fabs(other - t) > 0.002;
        if (distinct) times.push_back(t);
    }

    for (const Clip& clip : clips) {
        if (clip.path.empty()) {
            std::printf("%s: could not be made\n", clip.label);
            continue;
        }
        std::printf("%s\n", clip.label);
        std::fflush(stdout);
        requestLatencies(clip, times);
        std::fflush(stdout);
        scrubbing(clip);
        std::fflush(stdout);
    }
    if (argc > 1) return 0;

    // Its own process, so the peak memory is the 2160p scrub's alone.
    bench::runPartAlone(argv[0], "--2160p");
    return 0;
}
