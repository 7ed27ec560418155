#include "pipeline/ADecoder.h"

#include <algorithm>
#include <optional>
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
                   const std::atomic<int32_t>& playerState, std::function<void()> playbackEnded)
    : sync(playbackSync),
      context(file),
      packets(packetSource),
      player(output),
      state(playerState),
      announceEnd(std::move(playbackEnded)),
      loop(playbackSync, codecMutex, "No se aloco aframe") {}

ADecoder::~ADecoder() { close(); }

int ADecoder::initialize(const AVStream* stream, bool withPictures) {
    close();
    if (!stream) return 0;
    expectsPictures = withPictures;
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
    expectsPictures = false;
    tempo.configure(1.0, 0, 0, AV_SAMPLE_FMT_NONE);
    tempoStart = -1.0;
    tempoOutput = 0;
    return 0;
}

int ADecoder::flush() { return loop.flushCodec(codecContext); }

bool ADecoder::endOfPlayback(uint64_t serial, std::stop_token& stopToken) {
    if (!sync.isDemuxFinished() || packetQueue->size() != 0 || sync.isSeeking() || sync.serial() != serial)
        return false;
    if (!tailWritten) {
        writeTail(serial, stopToken);
        tailWritten = true;
    }
    if (player.queuedSamples() > static_cast<int>(playback_timing::audioEndResidue * outputRate)) return false;
    // No more sound will come at this position: a seek beyond where the sound stops must not wait for it.
    if (sync.isSettling()) sync.markAudioReady();
    const bool lengthKnown = time.duration() > 0.0;
    double end = time.duration();
    if (!lengthKnown) {
        // The file states no length: it ends where its sound or its pictures end, whichever is later.
        if (expectsPictures && sync.videoEnd() < 0.0) {
            // The pictures go on: the clock carries on with silence so they are shown, and the video
            // decoder, whose queue presentation empties, reaches its end.
            player.continueSilently(serial);
            return false;
        }
        const double soundEnd = writtenSerial == serial ? writtenEnd.value_or(0.0) : 0.0;
        end = std::max({soundEnd, sync.videoEnd(), sync.masterClock()});
    }
    // A stream whose sound stops well before the file's end (the picture goes on): the clock carries on
    // with silence, and the end waits for it to reach the duration so the last pictures are shown.
    if (sync.masterClock() < end - playback_timing::soundEndsEarlyMargin) {
        player.continueSilently(serial);
        return false;
    }
    if (player.isContinuingSilently() && sync.masterClock() < end) return false;
    // The player keeps the clock at the duration while the device plays the last few milliseconds it
    // holds; setting Sync's clock alone would be overwritten by the next fill.
    player.holdClockAt(end);
    if (!lengthKnown) sync.setFoundLength(end);
    sync.setPlaybackFinished(true);
    diagnostics::writeLine("Decoder terminó");
    if (announceEnd) announceEnd();
    return true;
}

void ADecoder::receiveFrames(AVFrame* frame, uint64_t serial, std::stop_token& stopToken) {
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
        tailWritten = false;

        // What the tempo filter holds belongs to an earlier position after a seek, or to the old speed.
        const double speed = requestedSpeed.load();
        if (speed != tempo.speed() || serial != tempoSerial) {
            if (speed != tempo.speed()) tempo.configure(speed, outputRate, outputChannels, outputFormat);
            else tempo.reset();
            tempoSerial = serial;
            tempoStart = -1.0;
            tempoOutput = 0;
        }

        const bool kept = convertAndWrite(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples,
                                          timed ? std::optional<double>(pts) : std::nullopt, serial, stopToken);
        av_frame_unref(frame);
        if (!kept) return;
    }
}

bool ADecoder::convertAndWrite(const uint8_t** input, int inputSamples, std::optional<double> pts, uint64_t serial,
                               std::stop_token& stopToken) {
    auto interrupted = [&] { return stopToken.stop_requested() || state.load() == Quit || sync.isSeeking(); };
    const int queueLimit = static_cast<int>(playback_timing::audioQueueAhead * outputRate);
    // Convert in slices: a stream claiming a very low rate or very long frames would otherwise turn
    // one frame into minutes of sound in one uninterruptible call, and queue all of it. The resampler
    // holds the input it has not converted yet; later slices pass no new samples (an empty input, not
    // a null one, which flushes it as at the end).
    const int slice = framesIn(playback_timing::audioSlice, outputRate);
    uint8_t* buffer = nullptr;
    if (av_samples_alloc(&buffer, nullptr, outputChannels, slice, outputFormat, 0) < 0) return true;
    std::optional<double> slicePts = pts;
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
            player.write(buffer, converted, slicePts.value_or(-1.0));
        } else {
            // The filter's output runs `speed` times as fast through the media as the device plays it.
            if (tempoStart < 0.0 && slicePts) tempoStart = *slicePts;
            const double speed = tempo.speed();
            tempo.process(buffer, converted, [&](const uint8_t* out, int count) {
                const double outPts =
                    tempoStart < 0.0 ? -1.0 : tempoStart + static_cast<double>(tempoOutput) * speed / outputRate;
                player.write(out, count, outPts, speed);
                tempoOutput += count;
            });
        }
        if (slicePts) *slicePts += static_cast<double>(converted) / outputRate;
        if (converted < slice) break;
    }
    av_freep(&buffer);
    writtenEnd = slicePts;
    writtenSerial = serial;
    if (abandoned) {
        // What the resampler and the tempo filter still hold belongs to the abandoned position.
        setUpResampler(inputFormat, inputRate, inputChannels);
        tempo.reset();
        tempoStart = -1.0;
        tempoOutput = 0;
        return false;
    }
    return true;
}

void ADecoder::writeTail(uint64_t serial, std::stop_token& stopToken) {
    if (!resampler || outputFormat == AV_SAMPLE_FMT_NONE) return;
    // A null input empties the resampler: the samples its filter still holds are the sound's last
    // milliseconds, unless they were left from before a seek that brought no sound since. A fresh one
    // takes whatever comes after (a seek back once the end is reached).
    if (writtenSerial != serial || convertAndWrite(nullptr, 0, writtenEnd, serial, stopToken))
        setUpResampler(inputFormat, inputRate, inputChannels);
}

int ADecoder::decodeLoop(std::stop_token stopToken) {
    writtenEnd.reset();
    writtenSerial = 0;
    tailWritten = false;
    return loop.run(
        stopToken, state, [&](AVFrame* frame, uint64_t serial) { receiveFrames(frame, serial, stopToken); },
        nullptr,  // the player's samples of before the seek are dropped by the seek itself
        [&](uint64_t serial) { return endOfPlayback(serial, stopToken); });
}
