#include "pipeline/TempoFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
constexpr int sampleRate = 48000;

// `seconds` of a stereo 16-bit tone.
std::vector<int16_t> tone(double frequency, double seconds) {
    const auto frames = static_cast<size_t>(seconds * sampleRate);
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<int16_t>(std::lround(10000.0 * std::sin(2 * M_PI * frequency * double(i) / sampleRate)));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

// The left channel's frequency from its zero crossings, over the middle of the sound.
double frequencyOf(const std::vector<int16_t>& stereo) {
    const size_t frames = stereo.size() / 2, from = frames / 4, to = frames * 3 / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((stereo[2 * (i - 1)] < 0) != (stereo[2 * i] < 0)) ++crossings;
    return crossings / 2.0 / (double(to - from) / sampleRate);
}
}  // namespace

// The sound lasts 1/speed as long at the same pitch; at speed 1 it passes untouched.
TEST(TempoFilter, ChangesTheLengthNotThePitch) {
    const std::vector<int16_t> input = tone(440.0, 2.0);
    for (double speed : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(speed);
        TempoFilter filter;
        ASSERT_TRUE(filter.configure(speed, sampleRate, 2, AV_SAMPLE_FMT_S16));
        EXPECT_EQ(filter.active(), speed != 1.0);
        std::vector<int16_t> output;
        const int slice = sampleRate / 10;  // as the audio decoder feeds it
        for (size_t at = 0; at < input.size() / 2; at += slice) {
            const int count = static_cast<int>(std::min<size_t>(slice, input.size() / 2 - at));
            filter.process(reinterpret_cast<const uint8_t*>(input.data() + 2 * at), count,
                           [&](const uint8_t* samples, int n) {
                               const auto* s = reinterpret_cast<const int16_t*>(samples);
                               output.insert(output.end(), s, s + 2 * n);
                           });
        }
        if (speed == 1.0) {
            EXPECT_EQ(output, input);
            continue;
        }
        // The input came out 1/speed as long, but for the window of input (about a tenth of a second)
        // the filter keeps back until more comes.
        const double seconds = double(output.size() / 2) / sampleRate;
        EXPECT_LE(seconds * speed, 2.0);
        EXPECT_GT(seconds * speed, 2.0 - 0.15);
        EXPECT_NEAR(frequencyOf(output), 440.0, 4.0);
    }
}
