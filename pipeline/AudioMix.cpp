/*
 * Maps device formats to FFmpeg ones, scales samples by the volume and works out media times for
 * the audio clock. advanceClock and advanceSilentClock give the time at the end of what was handed
 * over, and heardClock steps back from such an end by the device's delay. No state is kept between
 * calls, so the caller owns the queue and clock and does any locking.
 */
#include "pipeline/AudioMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace audio_mix {

AVSampleFormat sampleFormatFor(uint16_t deviceFormat) {
    switch (deviceFormat) {
    case 0x0008: return AV_SAMPLE_FMT_U8;
    case 0x8010: return AV_SAMPLE_FMT_S16;
    case 0x8020: return AV_SAMPLE_FMT_S32;
    case 0x8120: return AV_SAMPLE_FMT_FLT;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

// Bits 3 to 7 of the code hold the sample's size in bytes: 0x8010 gives 2, so a stereo frame takes
// 4.
int bytesPerFrame(uint16_t deviceFormat, int channels) { return ((deviceFormat >> 3) & 0x1F) * channels; }

namespace {
// Samples are read and written through memcpy: the buffers carry no alignment promise.
template <typename T, typename Scale>
void scaleEach(uint8_t* data, int samples, Scale scale) {
    for (int i = 0; i < samples; ++i) {
        T value;
        std::memcpy(&value, data + static_cast<size_t>(i) * sizeof(T), sizeof(T));
        value = scale(value);
        std::memcpy(data + static_cast<size_t>(i) * sizeof(T), &value, sizeof(T));
    }
}
// A volume this close to full is taken as full, so the top of the slider (which float steps may leave a
// hair below 1) plays the stream bit for bit.
constexpr float fullVolume = 0.999f;

}  // namespace

void applyVolume(uint8_t* data, int frames, int channels, AVSampleFormat format, float volume, uint8_t silence) {
    if (!data || frames <= 0 || channels <= 0) return;
    const int samples = frames * channels;
    if (volume <= 0.0f) {
        const int bytes = av_get_bytes_per_sample(format);
        if (bytes > 0) std::memset(data, silence, static_cast<size_t>(samples) * bytes);
        return;
    }
    if (volume >= fullVolume) return;
    switch (format) {
    case AV_SAMPLE_FMT_S16:
        scaleEach<int16_t>(data, samples, [volume](int16_t s) {
            const long v = std::lroundf(static_cast<float>(s) * volume);
            return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
        });
        break;
    case AV_SAMPLE_FMT_S32:
        scaleEach<int32_t>(data, samples, [volume](int32_t s) {
            // A double holds every 32-bit integer exactly; a float, with its 24-bit significand,
            // does not.
            const long long v = std::llround(static_cast<double>(s) * static_cast<double>(volume));
            return static_cast<int32_t>(
                std::clamp<long long>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        });
        break;
    case AV_SAMPLE_FMT_FLT: scaleEach<float>(data, samples, [volume](float s) { return s * volume; }); break;
    case AV_SAMPLE_FMT_U8:
        scaleEach<uint8_t>(data, samples, [volume](uint8_t s) {
            // Unsigned samples rest at 128, so only the distance from it is scaled: 28 at half
            // volume goes from -100 to -50 and is stored as 78.
            const long v = std::lroundf(static_cast<float>(static_cast<int>(s) - 128) * volume) + 128;
            return static_cast<uint8_t>(std::clamp<long>(v, 0, 255));
        });
        break;
    default: break;
    }
}

void advanceClock(AudioChunkQueue& chunks, int played, int freq, double& clock, bool& clockValid) {
    if (played <= 0 || freq <= 0) return;
    int left = played;
    double lastSpeed = 1.0;
    while (left > 0 && !chunks.empty()) {
        AudioChunk& chunk = chunks.front();
        const int take = std::min(left, chunk.count - chunk.consumed);
        chunk.consumed += take;
        left -= take;
        // Computed from the block's own start, so rounding does not build up across blocks: 480
        // frames into a block starting at 10 s, at 48000 Hz and speed 1, give 10.01.
        clock = chunk.pts + static_cast<double>(chunk.consumed) * chunk.speed / freq;
        clockValid = true;
        lastSpeed = chunk.speed;
        if (chunk.consumed >= chunk.count) chunks.popFront();
    }
    // Frames beyond the last block run at that block's speed, or at 1 if the queue was already
    // empty on entry.
    if (left > 0 && chunks.empty() && clockValid) clock += static_cast<double>(left) * lastSpeed / freq;
}

double advanceSilentClock(double clock, int frames, int freq, double endTime, double speed) {
    if (frames <= 0 || freq <= 0) return clock;
    const double next = clock + static_cast<double>(frames) * speed / freq;
    return endTime > 0.0 ? std::min(next, endTime) : next;
}

double heardClock(double handedEnd, double deviceDelay, double handedSinceReset) {
    // With 0.01 s handed over and a delay of 0.02 s, only 0.01 is subtracted.
    return handedEnd - std::max(0.0, std::min(deviceDelay, handedSinceReset));
}

}  // namespace audio_mix
