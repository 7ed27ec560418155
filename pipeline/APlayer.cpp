#include "pipeline/APlayer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

#include "common/Diagnostics.h"
#include "pipeline/AudioMix.h"
#include "pipeline/Context.h"
#include "pipeline/PlaybackTuning.h"
#include "pipeline/Sync.h"

APlayer::APlayer(Sync& playbackSync, Context& file) : sync(playbackSync), context(file) {}

APlayer::~APlayer() { close(); }

int APlayer::initialize(bool audioStream, double duration) {
    close();
    const AudioOutput& output = context.audioOutput();
    if (output.freq <= 0 || output.channels == 0 || output.channels == 0xFF) return -1;

    const AVSampleFormat format = audio_mix::sampleFormatFor(output.format);
    AVAudioFifo* created = av_audio_fifo_alloc(format, output.channels, initialFifoFrames);
    if (!created) diagnostics::writeLine("No se alocó er fifo");

    // The device is still paused, so no callback runs; the lock orders these stores before the first one.
    std::lock_guard<std::mutex> lock(mutex);
    fifo = created;
    freq = output.freq;
    channels = output.channels;
    silence = output.silence;
    frameBytes = audio_mix::bytesPerFrame(output.format, output.channels);
    sampleFormat = format;
    silentClock = !audioStream;
    soundEnded = false;
    endTime = duration;
    outputDelay = static_cast<double>(output.samples) / output.freq;
    handedSinceReset = 0.0;
    gatedSeconds = 0.0;
    chunks.clear();
    clockValid = false;
    clock = 0.0;
    clockHeld = false;
    return 0;
}

int APlayer::close() {
    context.pauseOutput(true);
    std::lock_guard<std::mutex> lock(mutex);
    if (fifo) av_audio_fifo_free(fifo);
    fifo = nullptr;
    chunks.clear();
    clockValid = false;
    clock = 0.0;
    clockHeld = false;
    frameBytes = 0;
    silentClock = false;
    soundEnded = false;
    endTime = 0.0;
    outputDelay = 0.0;
    handedSinceReset = 0.0;
    return 0;
}

void APlayer::reset() {
    // The device lock first: no callback runs while the FIFO and the clock are being emptied.
    context.lockOutput();
    {
        std::lock_guard<std::mutex> lock(mutex);
        clockHeld = false;  // a seek after the end lets the clock move again
        soundEnded = false;
        if (fifo) {
            av_audio_fifo_reset(fifo);
            chunks.clear();
            clockValid = false;
            clock = sync.audioClock();
        }
        handedSinceReset = 0.0;
    }
    context.unlockOutput();
}

int APlayer::pause() {
    context.pauseOutput(true);
    return 0;
}

int APlayer::resume() {
    context.pauseOutput(false);
    return 0;
}

void APlayer::setVolume(float v) {
    // Written this way a NaN becomes 0 as well.
    volume_.store(v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f));
}

int APlayer::queuedSamples() {
    std::lock_guard<std::mutex> lock(mutex);
    return fifo ? av_audio_fifo_size(fifo) : 0;
}

int APlayer::write(const uint8_t* samples, int count, double pts, double speed) {
    if (!samples || count <= 0) return -1;
    int result = -1;
    bool timed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!fifo) return -1;
        if (av_audio_fifo_realloc(fifo, av_audio_fifo_size(fifo) + count) >= 0) {
            void* planes[1] = {const_cast<uint8_t*>(samples)};
            result = av_audio_fifo_write(fifo, planes, count);
        }
        // The chunk describes only what reached the FIFO, so a lost block does not shift the clock of
        // the blocks after it.
        timed = pts >= 0.0;
        if (timed && result > 0) chunks.push(AudioChunk{pts, result, 0, speed});
    }
    // Outside the mutex: marking wakes the state wait, and the player's mutex stays a leaf lock.
    // An exact seek knows its target before the picture anchors the clocks (the decoder may fill this
    // player long before it gets there, and then waits for room that only playback would make).
    if (timed && sync.isSettling() && (sync.isAnchored() || sync.isExactSeek()) &&
        pts >= sync.seekTarget() - playback_timing::settleWindow)
        sync.markAudioReady();
    return result;
}

void APlayer::fill(uint8_t* stream, int length) {
    if (!stream || length <= 0) return;
    if (sync.isBuffering()) {
        // The clock waits with the input: silence, and nothing moves until the demuxer has read enough.
        std::lock_guard<std::mutex> lock(mutex);
        std::memset(stream, silence, static_cast<size_t>(length));
        return;
    }
    // Asked after the lock is let go: the check reads the packet queues, whose locks are leaves too.
    if (fillFromQueue(stream, length) && inputDry && inputDry()) sync.startBuffering();
}

bool APlayer::fillFromQueue(uint8_t* stream, int length) {
    std::lock_guard<std::mutex> lock(mutex);
    std::memset(stream, silence, static_cast<size_t>(length));
    if (frameBytes <= 0) return false;
    const int frames = length / frameBytes;
    if (frames == 0) return false;

    if (!sync.isStartGateOpen()) {
        // Silence while the first pictures decode; the sound and the clock start together with them. A
        // file read to its end before that has all its pictures coming.
        gatedSeconds += static_cast<double>(frames) / freq;
        if (gatedSeconds < playback_timing::startGateLimit && !sync.isDemuxFinished()) return false;
        sync.openStartGate();
    }

    if (silentClock || (soundEnded && fifo && av_audio_fifo_size(fifo) == 0)) {
        // While settling after a seek the video decoder anchors the clock; moving it meanwhile would
        // overwrite the anchor.
        // A soundless file that states no duration stops at the end of its last picture once the video
        // decoder has found it: a clock run past it would make presentation drop that picture as late.
        // With sound, the audio decoder holds the clock where the later of sound and pictures ends.
        const double end = endTime > 0.0 || !silentClock ? endTime : sync.videoEnd();
        if (!clockHeld && !sync.isSettling())
            sync.setAudioClock(audio_mix::advanceSilentClock(sync.audioClock(), frames, freq, end, speed_.load()));
        // Without sound the pictures alone can run dry; with sound that ended, the input is read out.
        return silentClock;
    }

    if (!fifo) return false;
    const int n = std::min(frames, av_audio_fifo_size(fifo));
    if (n <= 0) return true;  // the device plays silence and the clock stays
    void* planes[1] = {stream};
    const int got = av_audio_fifo_read(fifo, planes, n);
    if (got <= 0) return true;
    audio_mix::applyVolume(stream, got, channels, sampleFormat, muted_.load() ? 0.0f : volume_.load(), silence);
    audio_mix::advanceClock(chunks, got, freq, clock, clockValid);
    handedSinceReset += static_cast<double>(got) / freq;
    // The device's buffer is played at the pace the sound was made for, so it holds that much more media.
    const double pace = speed_.load();
    if (clockValid && !clockHeld)
        sync.setAudioClock(audio_mix::heardClock(clock, outputDelay * pace, handedSinceReset * pace));
    return got < frames;
}

void APlayer::continueSilently(uint64_t serial) {
    std::lock_guard<std::mutex> lock(mutex);
    // A seek raises its flag and then resets this player under this mutex: if it has begun, it wins.
    if (sync.isSeeking() || sync.serial() != serial) return;
    soundEnded = true;
}

bool APlayer::isContinuingSilently() {
    std::lock_guard<std::mutex> lock(mutex);
    return soundEnded;
}

void APlayer::holdClockAt(double end) {
    std::lock_guard<std::mutex> lock(mutex);
    clockHeld = true;
    clock = end;
    clockValid = true;
    sync.setAudioClock(end);
}
