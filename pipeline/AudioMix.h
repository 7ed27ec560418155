#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "pipeline/AudioChunkQueue.h"

// Sample arithmetic of the audio output, free of SDL so that tests call it directly. Device formats are
// SDL's 16-bit format codes (AUDIO_U8 0x0008, AUDIO_S16LSB 0x8010, AUDIO_S32LSB 0x8020,
// AUDIO_F32LSB 0x8120).
namespace audio_mix {

// Interleaved FFmpeg sample format matching a device format; AV_SAMPLE_FMT_NONE for any other.
AVSampleFormat sampleFormatFor(uint16_t deviceFormat);

// Bytes of one sample frame (all channels): the bit size from the low byte of the format, times channels.
int bytesPerFrame(uint16_t deviceFormat, int channels);

// Applies `volume` in place to `frames` interleaved sample frames. At 0 or below the frames become the
// silence byte; at 0.999 or above they stay bit-identical; in between every sample is scaled and rounded
// to the nearest value (halves away from zero) and clamped to the format's range. Formats without a
// rule are left unchanged.
void applyVolume(uint8_t* data, int frames, int channels, AVSampleFormat format, float volume, uint8_t silence);

// Walks the start times of the written blocks by `played` sample frames handed to the device: `clock`
// becomes the media time of the end of the last sample taken from a timed block (each block's samples
// count at its speed), and samples beyond the timed blocks move a valid clock on at `freq`. Fully
// consumed chunks are removed.
void advanceClock(AudioChunkQueue& chunks, int played, int freq, double& clock, bool& clockValid);

// The clock of a file without sound: `clock` moved on by `frames` of silence at `freq` played at
// `speed`, never beyond a known `endTime` (endTime <= 0 means the end is unknown).
double advanceSilentClock(double clock, int frames, int freq, double endTime, double speed = 1.0);

// The media time being heard when the samples up to `handedEnd` have just been handed to a device that
// holds `deviceDelay` seconds before them, `handedSinceReset` seconds having been handed since playback
// began at this position: the device's delay, but no earlier than where playback began.
double heardClock(double handedEnd, double deviceDelay, double handedSinceReset);

}  // namespace audio_mix
