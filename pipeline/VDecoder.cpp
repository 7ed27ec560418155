#include "pipeline/VDecoder.h"

#include <chrono>
#include <iostream>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "core/Core.h"

namespace {
// One waiter of a condition under the waking rule: the caller has already changed what it tests.
void signalOne(std::mutex& mutex, std::condition_variable& cond) {
    { std::lock_guard<std::mutex> lock(mutex); }
    cond.notify_one();
}
}  // namespace

VDecoder::~VDecoder() { close(); }

int VDecoder::initialize() {
    close();
    Demuxer& demuxer = core->demuxer;
    packetQueue = &demuxer.videoPackets;
    if (!demuxer.hasVideo()) return 0;

    const AVStream* stream = demuxer.videoStream();
    codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        std::cerr << "No se pudo encontrar el codec " << std::endl;
        return -1;
    }
    codecContext = avcodec_alloc_context3(codec);
    if (!codecContext) return -1;
    if (avcodec_parameters_to_context(codecContext, stream->codecpar) < 0) {
        std::cerr << "No se pudo copiar codecParams" << std::endl;
        avcodec_free_context(&codecContext);
        return -1;
    }
    if (avcodec_open2(codecContext, codec, nullptr) < 0) {
        avcodec_free_context(&codecContext);
        return -1;
    }

    timeBase = stream->time_base.den != 0
                   ? static_cast<double>(stream->time_base.num) / static_cast<double>(stream->time_base.den)
                   : 0.0;
    const AVFormatContext* fc = core->context.formatContext();
    startOffset = fc && fc->start_time != AV_NOPTS_VALUE ? static_cast<double>(fc->start_time) / 1000000.0 : 0.0;
    duration = fc && fc->duration > 0 ? static_cast<double>(fc->duration) / 1000000.0 : 0.0;
    declaresEnd = !demuxer.hasAudio();
    return 0;
}

int VDecoder::start() {
    if (!core->demuxer.hasVideo() || !codecContext || !packetQueue) return 0;
    if (thread.joinable()) {
        thread.request_stop();
        core->sync.wakePause();
        core->sync.wakeState();
        thread.join();
    }
    thread = std::jthread([this](std::stop_token stopToken) { decodeLoop(stopToken, core->state()); });
    return 0;
}

int VDecoder::interrupt() {
    frameQueue.setAborted(true);
    if (packetQueue) packetQueue->setAborted(true);
    if (thread.joinable()) {
        thread.request_stop();
        core->sync.wakePause();
        // The stop sequence wakes stateCond itself; waking it here too keeps interrupt sufficient alone.
        core->sync.wakeState();
        thread.join();
    }
    return 0;
}

int VDecoder::close() {
    interrupt();
    {
        std::lock_guard<std::mutex> lock(codecMutex);
        if (codecContext) avcodec_free_context(&codecContext);
    }
    codec = nullptr;
    if (scaler) sws_freeContext(scaler);
    scaler = nullptr;
    packetQueue = nullptr;
    frameQueue.clear();
    frameQueue.setAborted(false);
    timeBase = 0.0;
    startOffset = 0.0;
    duration = 0.0;
    declaresEnd = false;
    return 0;
}

int VDecoder::flush() {
    frameQueue.clear();
    std::lock_guard<std::mutex> lock(codecMutex);
    if (!codecContext) return -1;
    avcodec_flush_buffers(codecContext);
    return 0;
}

double VDecoder::toSeconds(int64_t timestamp) const {
    return static_cast<double>(timestamp) * timeBase - startOffset;
}

bool VDecoder::convert(const AVFrame* frame, VideoFrame& work) {
    if (frame->width <= 0 || frame->height <= 0) return false;
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                  nullptr);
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

bool VDecoder::endOfSilentPlayback(uint64_t serial) {
    Sync& sync = core->sync;
    if (!declaresEnd || duration <= 0.0 || !sync.isDemuxFinished() || packetQueue->size() != 0) return false;
    if (sync.isSeeking() || sync.serial() != serial || sync.masterClock() < duration) return false;
    core->aplayer.holdClockAt(duration);
    sync.setPlaybackFinished(true);
    std::cerr << "Decoder terminó" << std::endl;
    return true;
}

void VDecoder::receiveFrames(AVFrame* frame, VideoFrame& work, uint64_t serial, std::stop_token& stopToken) {
    Sync& sync = core->sync;
    while (true) {
        int rc;
        {
            std::lock_guard<std::mutex> lock(codecMutex);
            rc = avcodec_receive_frame(codecContext, frame);
        }
        if (rc < 0) return;  // needs input, or has given out everything
        if (sync.isSeeking() || sync.serial() != serial) {
            av_frame_unref(frame);
            return;
        }
        if (!convert(frame, work)) {
            av_frame_unref(frame);
            continue;
        }

        int64_t timestamp = frame->best_effort_timestamp;
        if (timestamp == AV_NOPTS_VALUE) timestamp = frame->pts;
        work.pts = timestamp == AV_NOPTS_VALUE ? 0.0 : toSeconds(timestamp);
        work.serial = serial;

        const bool current = !sync.isSeeking() && sync.serial() == serial;
        if (current && sync.isSettling() && !sync.isAnchored()) sync.anchorClocks(work.pts);
        if (current && sync.isSettling()) sync.markVideoReady();
        if (sync.isSeeking()) {
            av_frame_unref(frame);
            return;
        }

        // The copy is made here rather than inside the queue's lock, which presentation also takes.
        VideoFrame picture = work;
        av_frame_unref(frame);
        if (!frameQueue.push(std::move(picture), stopToken)) return;
    }
}

int VDecoder::decodeLoop(std::stop_token stopToken, std::atomic<int32_t>& state) {
    Sync& sync = core->sync;
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        std::cerr << "No se aloco vframe" << std::endl;
        return -1;
    }
    VideoFrame work;
    // The codec has been told that the input ended (and has given out the pictures it held back) since
    // it last took a packet or was flushed.
    bool drained = false;
    auto quitting = [&] { return stopToken.stop_requested() || state.load() == Quit; };

    while (!quitting()) {
        if (state.load() == Paused) {
            std::unique_lock<std::mutex> lock(sync.pauseMutex());
            sync.pauseCond().wait(lock, [&] { return stopToken.stop_requested() || state.load() != Paused; });
        }
        if (quitting()) break;
        const uint64_t serial = sync.serial();
        if (packetQueue->isAborted()) break;

        if (AVPacket* packet = packetQueue->pop()) {
            if (packetQueue->size() < 2) signalOne(sync.demuxWakeMutex(), sync.demuxWakeCond());
            if (sync.isSeeking() || sync.serial() != serial) {
                av_packet_free(&packet);
                continue;
            }
            int rc;
            {
                std::lock_guard<std::mutex> lock(codecMutex);
                rc = avcodec_send_packet(codecContext, packet);
            }
            av_packet_free(&packet);
            if (rc < 0) continue;
            drained = false;
            receiveFrames(frame, work, serial, stopToken);
            continue;
        }

        if (stopToken.stop_requested() || packetQueue->isAborted() || state.load() == Quit) break;
        if (sync.isSeeking()) {
            {
                std::lock_guard<std::mutex> lock(codecMutex);
                avcodec_flush_buffers(codecContext);
            }
            drained = false;
            frameQueue.clear();
            std::unique_lock<std::mutex> lock(sync.stateMutex());
            sync.stateCond().wait(lock, [&] { return quitting() || !sync.isSeeking(); });
            continue;
        }
        if (!packetQueue->isEndOfInput()) continue;

        // End of input and nothing queued. A codec that reorders pictures still holds the last few: ask
        // for them once, or the end of every such file would be cut off.
        if (!drained) {
            drained = true;
            int rc;
            {
                std::lock_guard<std::mutex> lock(codecMutex);
                rc = avcodec_send_packet(codecContext, nullptr);
            }
            if (rc >= 0) {
                receiveFrames(frame, work, serial, stopToken);
                continue;
            }
        }
        if (endOfSilentPlayback(serial)) break;
        {
            std::unique_lock<std::mutex> lock(sync.stateMutex());
            sync.stateCond().wait_for(lock, std::chrono::milliseconds(20), [&] {
                return quitting() || sync.isSeeking() || sync.isPlaybackFinished();
            });
        }
        if (sync.isPlaybackFinished()) break;
    }

    av_frame_free(&frame);
    {
        std::lock_guard<std::mutex> lock(codecMutex);
        avcodec_flush_buffers(codecContext);
    }
    return 0;
}
