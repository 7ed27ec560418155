#include "pipeline/ADecoder.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include "common/Diagnostics.h"
#include "common/PlayerState.h"
#include "pipeline/APlayer.h"
#include "pipeline/AudioMix.h"
#include "pipeline/Context.h"
#include "pipeline/PacketQueue.h"
#include "pipeline/PlaybackTuning.h"
#include "pipeline/Sync.h"

namespace {
// Sample frames in `seconds` at `rate`, at least one.
int framesIn(double seconds, int rate) { return std::max(static_cast<int>(seconds * rate), 1); }
}  // namespace

ADecoder::ADecoder(Sync& playbackSync, const Context& file, PacketQueue& packetSource, APlayer& output,
                   const std::atomic<int32_t>& playerState)
    : sync(playbackSync),
      context(file),
      packets(packetSource),
      player(output),
      state(playerState),
      loop(playbackSync, codecMutex, "No se aloco aframe") {}

ADecoder::~ADecoder() { close(); }

int ADecoder::initialize(const AVStream* stream) {
    close();
    if (!stream) return 0;
    packetQueue = &packets;

    if (DecoderLoop::openCodec(stream, codec, codecContext) < 0) return -1;

    const AudioOutput& output = context.audioOutput();
    outputRate = output.freq;
    outputChannels = output.channels;
    outputFormat = audio_mix::sampleFormatFor(output.format);
    time = StreamTime(stream, context.formatContext());

    if (!setUpResampler(codecContext->sample_fmt, stream->codecpar->sample_rate,
                        stream->codecpar->ch_layout.nb_channels))
        return -1;
    return 0;
}

bool ADecoder::setUpResampler(AVSampleFormat format, int rate, int channels) {
    swr_free(&resampler);
    inputFormat = format;
    inputRate = rate;
    inputChannels = channels;
    AVChannelLayout outputLayout;
    AVChannelLayout inputLayout;
    av_channel_layout_default(&outputLayout, outputChannels);
    av_channel_layout_default(&inputLayout, channels);
    const int rc = swr_alloc_set_opts2(&resampler, &outputLayout, outputFormat, outputRate, &inputLayout, format, rate,
                                       0, nullptr);
    av_channel_layout_uninit(&outputLayout);
    av_channel_layout_uninit(&inputLayout);
    if (rc < 0 || !resampler || swr_init(resampler) < 0) {
        swr_free(&resampler);
        return false;
    }
    return true;
}

int ADecoder::start() {
    if (!codecContext || !packetQueue) return 0;  // no audio stream
    loop.start(*packetQueue, codecContext, [this](std::stop_token stopToken) { decodeLoop(std::move(stopToken)); });
    return 0;
}

int ADecoder::interrupt() {
    if (packetQueue) packetQueue->setAborted(true);
    loop.stop();
    return 0;
}

int ADecoder::close() {
    interrupt();
    loop.freeCodec(codecContext, codec);
    swr_free(&resampler);
    packetQueue = nullptr;
    outputRate = 0;
    outputChannels = 0;
    outputFormat = AV_SAMPLE_FMT_NONE;
    time = StreamTime();
    inputFormat = AV_SAMPLE_FMT_NONE;
    inputRate = 0;
    inputChannels = 0;
    tempo.configure(1.0, 0, 0, AV_SAMPLE_FMT_NONE);
    tempoStart = -1.0;
    tempoOutput = 0;
    return 0;
}

int ADecoder::flush() { return loop.flushCodec(codecContext); }

bool ADecoder::endOfPlayback(uint64_t serial) {
    const double duration = time.duration();
    if (!sync.isDemuxFinished() || packetQueue->size() != 0 || duration <= 0.0) return false;
    if (player.queuedSamples() > static_cast<int>(playback_timing::audioEndResidue * outputRate) || sync.isSeeking() ||
        sync.serial() != serial)
        return false;
    // No more sound will come at this position: a seek beyond where the sound stops must not wait for it.
    if (sync.isSettling()) sync.markAudioReady();
    // A stream whose sound stops well before the file's end (the picture goes on): the clock carries on
    // with silence, and the end waits for it to reach the duration so the last pictures are shown.
    if (sync.masterClock() < duration - playback_timing::soundEndsEarlyMargin) {
        player.continueSilently(serial);
        return false;
    }
    if (player.isContinuingSilently() && sync.masterClock() < duration) return false;
    // The player keeps the clock at the duration while the device plays the last few milliseconds it
    // holds; setting Sync's clock alone would be overwritten by the next fill.
    player.holdClockAt(duration);
    sync.setPlaybackFinished(true);
    diagnostics::writeLine("Decoder terminó");
    return true;
}

void ADecoder::receiveFrames(AVFrame* frame, uint64_t serial, std::stop_token& stopToken) {
    auto interrupted = [&] { return stopToken.stop_requested() || state.load() == Quit || sync.isSeeking(); };
    const int queueLimit = static_cast<int>(playback_timing::audioQueueAhead * outputRate);

    while (loop.receive(frame, serial)) {
        int64_t timestamp = frame->best_effort_timestamp;
        if (timestamp == AV_NOPTS_VALUE) timestamp = frame->pts;
        const bool timed = timestamp != AV_NOPTS_VALUE;
        const double pts = timed ? time.toSeconds(timestamp) : -1.0;
        // Audio from before the position a seek anchored on is not played.
        if (timed && sync.isSettling() && (sync.isAnchored() || sync.isExactSeek()) &&
            pts < sync.seekTarget() - playback_timing::settleWindow) {
            av_frame_unref(frame);
            continue;
        }

        // A stream may change its format midway; converting with the old settings would read past the
        // frame's planes.
        const int channels = frame->ch_layout.nb_channels;
        if (frame->format != inputFormat || frame->sample_rate != inputRate || channels != inputChannels)
            setUpResampler(static_cast<AVSampleFormat>(frame->format), frame->sample_rate, channels);
        if (!resampler || outputFormat == AV_SAMPLE_FMT_NONE || frame->sample_rate <= 0) {
            av_frame_unref(frame);
            continue;
        }

        // Convert in slices: a stream claiming a very low rate or very long frames would otherwise turn
        // one frame into minutes of sound in one uninterruptible call, and queue all of it. The resampler
        // holds the input it has not converted yet; later slices pass no new samples (an empty input, not
        // a null one, which would flush it as at the end).
        // What the tempo filter holds belongs to an earlier position after a seek, or to the old speed.
        const double speed = requestedSpeed.load();
        if (speed != tempo.speed() || serial != tempoSerial) {
            if (speed != tempo.speed()) tempo.configure(speed, outputRate, outputChannels, outputFormat);
            else tempo.reset();
            tempoSerial = serial;
            tempoStart = -1.0;
            tempoOutput = 0;
        }

        const int slice = framesIn(playback_timing::audioSlice, outputRate);
        uint8_t* buffer = nullptr;
        if (av_samples_alloc(&buffer, nullptr, outputChannels, slice, outputFormat, 0) < 0) {
            av_frame_unref(frame);
            continue;
        }
        const uint8_t** input = const_cast<const uint8_t**>(frame->extended_data);
        int inputSamples = frame->nb_samples;
        double slicePts = pts;
        bool abandoned = false;
        for (;;) {
            const int converted = swr_convert(resampler, &buffer, slice, input, inputSamples);
            inputSamples = 0;
            if (converted <= 0) break;
            // Wait for the device to drain the player below its share.
            while (!interrupted() && player.queuedSamples() > queueLimit)
                sync.waitState(interrupted, playback_timing::audioDrainPoll);
            if (interrupted() || sync.serial() != serial) {
                abandoned = true;
                break;
            }
            if (!tempo.active()) {
                player.write(buffer, converted, slicePts);
            } else {
                // The filter's output runs `speed` times as fast through the media as the device plays it.
                if (tempoStart < 0.0 && timed) tempoStart = slicePts;
                tempo.process(buffer, converted, [&](const uint8_t* out, int count) {
                    const double outPts =
                        tempoStart < 0.0 ? -1.0 : tempoStart + static_cast<double>(tempoOutput) * speed / outputRate;
                    player.write(out, count, outPts, speed);
                    tempoOutput += count;
                });
            }
            if (timed) slicePts += static_cast<double>(converted) / outputRate;
            if (converted < slice) break;
        }
        av_freep(&buffer);
        av_frame_unref(frame);
        if (abandoned) {
            // What the resampler and the tempo filter still hold belongs to the abandoned position.
            setUpResampler(inputFormat, inputRate, inputChannels);
            tempo.reset();
            tempoStart = -1.0;
            tempoOutput = 0;
            return;
        }
    }
}

int ADecoder::decodeLoop(std::stop_token stopToken) {
    return loop.run(
        stopToken, state, [&](AVFrame* frame, uint64_t serial) { receiveFrames(frame, serial, stopToken); },
        nullptr,  // the player's samples of before the seek are dropped by the seek itself
        [&](uint64_t serial) { return endOfPlayback(serial); });
}
