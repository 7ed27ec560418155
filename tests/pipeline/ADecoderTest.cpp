#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "PipelineRig.h"
#include "support/MediaFixtures.h"

namespace {

constexpr int outputRate = 48000;

// Stereo 16-bit frames taken out of the player as the device would take them, with the clock after
// every take.
struct Pulled {
    std::vector<int16_t> samples;  // interleaved left, right
    std::vector<double> clocks;
    std::vector<size_t> framesBefore;  // frames taken before each clock reading

    size_t frames() const { return samples.size() / 2; }
};

// Takes up to `maxFrames` frames that are queued (never silence from an empty FIFO).
void pull(Core& core, Pulled& out, int maxFrames = 1024) {
    const int queued = core.aplayer().queuedSamples();
    if (queued <= 0) return;
    const int n = std::min(queued, maxFrames);
    std::vector<int16_t> buffer(static_cast<size_t>(n) * 2);
    core.aplayer().fill(reinterpret_cast<uint8_t*>(buffer.data()), n * 4);
    out.samples.insert(out.samples.end(), buffer.begin(), buffer.end());
    out.framesBefore.push_back(out.frames());
    out.clocks.push_back(core.sync().audioClock());
}

// Rising zero crossings of one channel over frames [from, to).
int risingCrossings(const Pulled& p, int channel, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to; ++i)
        count += p.samples[2 * (i - 1) + channel] < 0 && p.samples[2 * i + channel] >= 0;
    return count;
}

int peak(const Pulled& p, int channel, size_t from, size_t to) {
    int m = 0;
    for (size_t i = from; i < to; ++i) m = std::max(m, std::abs(static_cast<int>(p.samples[2 * i + channel])));
    return m;
}

struct ToneCase {
    const char* name;
    const char* file;
    const char* args;
    int leftHz, rightHz;
    double seconds;         // length of the tone
    size_t frameTolerance;  // lossy codecs pad and trim
    int peak;               // expected sample peak of each output channel
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class ADecoderTones : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ADecoderTones, ResampledTo48kStereoS16AndPlayedToTheEnd) {
    const ToneCase& c = GetParam();
    testing::internal::CaptureStderr();
    PipelineRig rig;
    const bool opened = rig.open(fixtures::media(c.file, c.args));
    if (!opened) testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    Core& core = rig.core;

    // About one second is decoded ahead, no more.
    const bool filled = waitUntil([&] { return core.aplayer().queuedSamples() > outputRate * 3 / 4; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int ahead = core.aplayer().queuedSamples();

    Pulled out;
    const bool finished = waitUntil([&] {
        pull(core, out);
        return core.sync().isPlaybackFinished() && core.aplayer().queuedSamples() == 0;
    });
    // The decoder prints its last line just after declaring the end; joining it makes sure it is in.
    core.adecoder().interrupt();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(filled);
    EXPECT_LE(ahead, outputRate + 4800);
    ASSERT_TRUE(finished) << log;

    const size_t expected = static_cast<size_t>(c.seconds * outputRate);
    EXPECT_NEAR(static_cast<double>(out.frames()), static_cast<double>(expected),
                static_cast<double>(c.frameTolerance));
    ASSERT_GT(out.frames(), expected / 2);

    // One second from the middle: the pitch survives the rate change only if the output is 48 kHz.
    const size_t from = out.frames() / 2 - outputRate / 2, to = from + outputRate;
    EXPECT_NEAR(risingCrossings(out, 0, from, to), c.leftHz, 2);
    EXPECT_NEAR(risingCrossings(out, 1, from, to), c.rightHz, 2);
    for (int channel : {0, 1}) EXPECT_NEAR(peak(out, channel, from, to), c.peak, c.peak / 10) << channel;

    // The clock walks with what was played, never backwards, and ends exactly at the duration.
    const double offset = out.clocks.front() - static_cast<double>(out.framesBefore.front()) / outputRate;
    for (size_t i = 0; i + 1 < out.clocks.size(); ++i) {
        EXPECT_LE(out.clocks[i], out.clocks[i + 1]) << i;
        if (!std::isnan(offset) && i < out.clocks.size() / 2) {
            EXPECT_NEAR(out.clocks[i] - static_cast<double>(out.framesBefore[i]) / outputRate, offset, 0.005) << i;
        }
    }
    EXPECT_EQ(core.sync().audioClock(), rig.duration());

    const auto demuxerEnd = log.find("Demuxer terminó\n");
    const auto decoderEnd = log.find("Decoder terminó\n");
    ASSERT_NE(demuxerEnd, std::string::npos) << log;
    ASSERT_NE(decoderEnd, std::string::npos) << log;
    EXPECT_LT(demuxerEnd, decoderEnd);
    EXPECT_EQ(log.find("Decoder terminó\n", decoderEnd + 1), std::string::npos);
}

// The lavfi sine has an amplitude of 1/8 of full scale (4096); the resampler spreads a mono channel to
// both sides at -3 dB (2896).
INSTANTIATE_TEST_SUITE_P(
    Files, ADecoderTones,
    ::testing::Values(
        ToneCase{"FlacMono44k", "tone-1000hz-44k-mono-2s.flac",
                 "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 -c:a flac", 1000, 1000, 2.0, 100, 2896},
        ToneCase{"Mp3Stereo22k", "tone-500-1500hz-22k-stereo-2s.mp3",
                 "-f lavfi -i sine=frequency=500:sample_rate=22050:duration=2 -f lavfi -i "
                 "sine=frequency=1500:sample_rate=22050:duration=2 -filter_complex \"[0][1]amerge=inputs=2\" "
                 "-c:a libmp3lame -b:a 128k",
                 500, 1500, 2.0, 1200, 4096},
        ToneCase{"PcmStereo48k", "tone-750-250hz-48k-stereo-2s.wav",
                 "-f lavfi -i sine=frequency=750:sample_rate=48000:duration=2 -f lavfi -i "
                 "sine=frequency=250:sample_rate=48000:duration=2 -filter_complex \"[0][1]amerge=inputs=2\" "
                 "-c:a pcm_s16le",
                 750, 250, 2.0, 10, 4096}),
    [](const ::testing::TestParamInfo<ToneCase>& tone) { return std::string(tone.param.name); });

TEST(ADecoderTest, SeekMovesTheSoundAndTheClock) {
    PipelineRig rig;
    ASSERT_TRUE(rig.open(fixtures::media("tone-1000hz-44k-mono-3s.flac",
                                         "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=3 -c:a flac")));
    Core& core = rig.core;
    Pulled before;
    ASSERT_TRUE(waitUntil([&] {
        pull(core, before);
        return before.frames() >= static_cast<size_t>(outputRate / 2);
    }));

    // Keep the device paused across the seek: the test goes on taking the sound itself.
    core.state().exchange(Paused);
    ASSERT_EQ(core.seek(2.0), 0);
    core.state().exchange(Playing);
    core.sync().wakePause();

    Pulled after;
    ASSERT_TRUE(waitUntil([&] {
        pull(core, after, 480);
        return !after.clocks.empty();
    }));
    // A seek lands on the frame at or before the target; flac frames here are under 0.1 s.
    EXPECT_GE(after.clocks.front(), 1.9);
    EXPECT_LE(after.clocks.front(), 2.0 + 480.0 / outputRate + 1e-9);

    ASSERT_TRUE(waitUntil([&] {
        pull(core, after);
        return core.sync().isPlaybackFinished() && core.aplayer().queuedSamples() == 0;
    }));
    EXPECT_NEAR(static_cast<double>(after.frames()), outputRate * (3.0 - after.clocks.front()) + 480, 4800);
    EXPECT_EQ(core.sync().audioClock(), rig.duration());
}

TEST(ADecoderTest, FileWithoutSoundStartsNoDecoding) {
    PipelineRig rig;
    ASSERT_TRUE(rig.open(fixtures::media("silent-intra-64x48-1s.mkv",
                                         "-f lavfi -i testsrc2=s=64x48:r=10:d=1 -c:v ffv1 -g 1 -pix_fmt yuv420p")));
    EXPECT_FALSE(rig.core.demuxer().hasAudio());
    EXPECT_EQ(rig.core.adecoder().flush(), -1);  // no codec
    EXPECT_EQ(rig.core.aplayer().queuedSamples(), 0);
    EXPECT_FALSE(rig.core.sync().isPlaybackFinished());
}

}  // namespace
