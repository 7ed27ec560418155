#include "pipeline/VDecoder.h"

#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "common/Diagnostics.h"
#include "pipeline/Context.h"
#include "pipeline/PacketQueue.h"
#include "pipeline/PlaybackTuning.h"
#include "pipeline/Sync.h"

VDecoder::VDecoder(Sync& playbackSync, const Context& file, PacketQueue& packetSource,
                   const std::atomic<int32_t>& playerState, HoldClockAt holdClock)
    : sync(playbackSync),
      context(file),
      packets(packetSource),
      state(playerState),
      holdClockAt(std::move(holdClock)),
      loop(playbackSync, codecMutex, "No se aloco vframe") {}

VDecoder::~VDecoder() { close(); }

int VDecoder::initialize(const AVStream* stream, bool soundless) {
    close();
    packetQueue = &packets;
    if (!stream) return 0;

    const int threads = decode_threads::forPlayback(std::thread::hardware_concurrency());
    if (DecoderLoop::openCodec(stream, codec, codecContext, threads) < 0) return -1;

    time = StreamTime(stream, context.formatContext());
    declaresEnd = soundless;
    return 0;
}

int VDecoder::start() {
    if (!codecContext || !packetQueue) return 0;  // no video stream
    loop.start(*packetQueue, codecContext, [this](std::stop_token stopToken) { decodeLoop(std::move(stopToken)); });
    return 0;
}

int VDecoder::interrupt() {
    frameQueue.setAborted(true);
    if (packetQueue) packetQueue->setAborted(true);
    loop.stop();
    return 0;
}

int VDecoder::close() {
    interrupt();
    loop.freeCodec(codecContext, codec);
    if (scaler) sws_freeContext(scaler);
    scaler = nullptr;
    packetQueue = nullptr;
    frameQueue.clear();
    frameQueue.setAborted(false);
    time = StreamTime();
    declaresEnd = false;
    return 0;
}

int VDecoder::flush() {
    frameQueue.clear();
    return loop.flushCodec(codecContext);
}

bool VDecoder::convert(const AVFrame* frame, VideoFrame& work) {
    if (frame->width <= 0 || frame->height <= 0) return false;
    scaler =
        sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                             frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return false;

    // The work picture keeps its buffer from picture to picture; only its contents change.
    const int32_t w = frame->width, h = frame->height;
    work.width = w;
    work.height = h;
    work.pixelFormat = 0;
    work.pts = 0.0;
    work.serial = 0;
    work.pitch = {w, (w + 1) / 2, (w + 1) / 2, 0};
    work.bytes.resize(VideoFrame::bufferSize(w, h));
    uint8_t* planes[4] = {work.planeY(), work.planeU(), work.planeV(), nullptr};
    const int strides[4] = {work.pitch[0], work.pitch[1], work.pitch[2], 0};
    return sws_scale(scaler, frame->data, frame->linesize, 0, h, planes, strides) > 0;
}

bool VDecoder::keep(AVFrame* frame, VideoFrame& picture) {
    // Pictures the codec gave out in the screen's layout are kept as they are; anything else (other
    // layouts, full-range YUV that needs its range converted) goes through the scaler.
    if (frame->format != AV_PIX_FMT_YUV420P || frame->width <= 0 || frame->height <= 0) return false;
    for (int i = 0; i < 3; ++i)
        if (frame->linesize[i] <= 0) return false;
    picture.width = frame->width;
    picture.height = frame->height;
    picture.pixelFormat = 0;
    picture.pitch = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};
    picture.bytes.clear();
    return picture.decoded.take(frame);
}

bool VDecoder::endOfSilentPlayback(uint64_t serial) {
    if (!declaresEnd || time.duration() <= 0.0 || !sync.isDemuxFinished() || packetQueue->size() != 0) return false;
    if (sync.isSeeking() || sync.serial() != serial || sync.masterClock() < time.duration()) return false;
    if (holdClockAt) holdClockAt(time.duration());
    sync.setPlaybackFinished(true);
    diagnostics::writeLine("Decoder terminó");
    return true;
}

void VDecoder::receiveFrames(AVFrame* frame, VideoFrame& work, uint64_t serial, std::stop_token& stopToken) {
    while (loop.receive(frame, serial)) {
        int64_t timestamp = frame->best_effort_timestamp;
        if (timestamp == AV_NOPTS_VALUE) timestamp = frame->pts;
        const double pts = timestamp == AV_NOPTS_VALUE ? 0.0 : time.toSeconds(timestamp);

        VideoFrame picture;
        if (!keep(frame, picture)) {
            if (!convert(frame, work)) {
                av_frame_unref(frame);
                continue;
            }
            // The copy is made here rather than inside the queue's lock, which presentation also takes.
            picture = work;
            av_frame_unref(frame);
        }
        picture.pts = pts;
        picture.serial = serial;

        const bool current = !sync.isSeeking() && sync.serial() == serial;
        // An exact seek decodes from the key frame up to its picture without showing the ones before.
        if (current && sync.isSettling() && !sync.isAnchored() && sync.isExactSeek() &&
            pts < sync.seekTarget() - playback_timing::limitSlack)
            continue;
        if (current && sync.isSettling() && !sync.isAnchored()) sync.anchorClocks(pts);
        if (current && sync.isSettling()) sync.markVideoReady();
        if (sync.isSeeking()) return;

        if (!frameQueue.push(std::move(picture), stopToken)) return;
    }
}

int VDecoder::decodeLoop(std::stop_token stopToken) {
    VideoFrame work;  // keeps its buffer from picture to picture for the life of the thread
    return loop.run(
        stopToken, state, [&](AVFrame* frame, uint64_t serial) { receiveFrames(frame, work, serial, stopToken); },
        [&] { frameQueue.clear(); }, [&](uint64_t serial) { return endOfSilentPlayback(serial); });
}
