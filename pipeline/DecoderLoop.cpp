#include "pipeline/DecoderLoop.h"

#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/Diagnostics.h"
#include "common/PlayerState.h"
#include "pipeline/PacketQueue.h"
#include "pipeline/PlaybackTuning.h"
#include "pipeline/Sync.h"

int DecoderLoop::openCodec(const AVStream* stream, const AVCodec*& codec, AVCodecContext*& opened, int threads) {
    codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        diagnostics::writeLine("No se pudo encontrar el codec ");
        return -1;
    }
    opened = avcodec_alloc_context3(codec);
    if (!opened) return -1;
    if (avcodec_parameters_to_context(opened, stream->codecpar) < 0) {
        diagnostics::writeLine("No se pudo copiar codecParams");
        avcodec_free_context(&opened);
        return -1;
    }
    opened->thread_count = threads;
    if (threads > 1) opened->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(opened, codec, nullptr) < 0) {
        avcodec_free_context(&opened);
        return -1;
    }
    return 0;
}

void DecoderLoop::freeCodec(AVCodecContext*& ownerContext, const AVCodec*& codec) {
    {
        std::lock_guard<std::mutex> lock(codecMutex);
        if (ownerContext) avcodec_free_context(&ownerContext);
    }
    codec = nullptr;
}

int DecoderLoop::flushCodec(AVCodecContext* const& ownerContext) {
    std::lock_guard<std::mutex> lock(codecMutex);
    if (!ownerContext) return -1;
    avcodec_flush_buffers(ownerContext);
    return 0;
}

void DecoderLoop::start(PacketQueue& packets, AVCodecContext* codec, std::function<void(std::stop_token)> body) {
    stop();
    packetQueue = &packets;
    codecContext = codec;
    thread = std::jthread(std::move(body));
}

void DecoderLoop::stop() {
    if (!thread.joinable()) return;
    thread.request_stop();
    // A decoder waiting for packets wakes only for its queue (restarting a running decoder, as a change of
    // audio track does, found it there): asked to look again, it sees the stop. At worst the next thread
    // finds one empty look, which it takes for nothing.
    if (packetQueue) packetQueue->requestFlush();
    sync.wakePause();
    // The stop sequence wakes the state wait itself; waking it here too keeps the decoder's interrupt
    // sufficient alone.
    sync.wakeState();
    thread.join();
}

bool DecoderLoop::sendIfCurrent(const AVPacket* packet, uint64_t serial, int& rc) {
    // Tested under the codec lock: a seek raises its flag and moves the serial before its flush takes
    // this lock, so either the flush comes after the send and drops it, or the test sees the seek. Tested
    // before taking the lock, a packet from before the seek could reach the codec just after the flush,
    // and the seek would anchor on its picture (the next key frame on, not the target).
    std::lock_guard<std::mutex> lock(codecMutex);
    if (sync.isSeeking() || sync.serial() != serial) return false;
    rc = avcodec_send_packet(codecContext, packet);
    return true;
}

bool DecoderLoop::receive(AVFrame* frame, uint64_t serial) {
    int rc;
    {
        std::lock_guard<std::mutex> lock(codecMutex);
        rc = avcodec_receive_frame(codecContext, frame);
    }
    if (rc < 0) return false;  // needs input, or has given out everything
    if (sync.isSeeking() || sync.serial() != serial) {
        av_frame_unref(frame);
        return false;
    }
    return true;
}

int DecoderLoop::run(std::stop_token stopToken, const std::atomic<int32_t>& state, const ReceiveFrames& receiveFrames,
                     const SeekFlushed& seekFlushed, const EndOfPlayback& endOfPlayback) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        diagnostics::writeLine(noFrameMessage);
        return -1;
    }
    // The codec has been told that the input ended (and has given out what it held back) since it last
    // took a packet or was flushed.
    bool drained = false;
    auto quitting = [&] { return stopToken.stop_requested() || state.load() == Quit; };

    while (!quitting()) {
        sync.waitWhilePaused(state, stopToken);
        if (quitting()) break;
        const uint64_t serial = sync.serial();
        if (packetQueue->isAborted()) break;

        if (AVPacket* packet = packetQueue->pop()) {
            if (packetQueue->size() < read_ahead::refillBelow) sync.signalDemuxer();
            int rc = 0;
            const bool sent = sendIfCurrent(packet, serial, rc);
            av_packet_free(&packet);
            if (!sent || rc < 0) continue;
            drained = false;
            receiveFrames(frame, serial);
            continue;
        }

        if (stopToken.stop_requested() || packetQueue->isAborted() || state.load() == Quit) break;
        if (sync.isSeeking()) {
            {
                std::lock_guard<std::mutex> lock(codecMutex);
                avcodec_flush_buffers(codecContext);
            }
            drained = false;
            if (seekFlushed) seekFlushed();
            sync.waitForSeekEnd(quitting);
            continue;
        }
        if (!packetQueue->isEndOfInput()) continue;

        // End of input and nothing queued. A codec that reorders pictures, or one with a delay, still
        // holds the last pictures or samples: ask for them once, or the end of every such file would be
        // cut off.
        if (!drained) {
            int rc = 0;
            if (!sendIfCurrent(nullptr, serial, rc)) continue;
            drained = true;
            if (rc >= 0) {
                receiveFrames(frame, serial);
                continue;
            }
        }
        if (endOfPlayback(serial)) break;
        sync.waitState([&] { return quitting() || sync.isSeeking() || sync.isPlaybackFinished(); },
                       playback_timing::endOfInputPoll);
        if (sync.isPlaybackFinished()) break;
    }

    av_frame_free(&frame);
    {
        std::lock_guard<std::mutex> lock(codecMutex);
        avcodec_flush_buffers(codecContext);
    }
    return 0;
}
