#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/PlayerState.h"
#include "pipeline/APlayer.h"
#include "pipeline/AudioChunkQueue.h"
#include "pipeline/AudioMix.h"
#include "pipeline/Context.h"
#include "pipeline/PlaybackTuning.h"
#include "pipeline/Sync.h"

namespace {

constexpr int rate = 48000;
constexpr int frameBytes = 4;  // signed 16-bit stereo

// Interleaved stereo samples whose values tell where they came from.
std::vector<int16_t> ramp(int frames, int16_t first) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        samples[2 * i] = static_cast<int16_t>(first + i);
        samples[2 * i + 1] = static_cast<int16_t>(-(first + i));
    }
    return samples;
}

const uint8_t* bytesOf(const std::vector<int16_t>& samples) { return reinterpret_cast<const uint8_t*>(samples.data()); }

// An APlayer on a real (paused) audio device, so the callback never runs and the test calls fill itself.
// The device is opened here rather than by the Context, which would need a file.
class APlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        sync.initialize();
        SDL_AudioSpec desired{};
        desired.freq = rate;
        desired.format = AUDIO_S16LSB;
        desired.channels = 2;
        desired.samples = 1024;
        SDL_AudioSpec obtained{};
        device = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
        ASSERT_GT(device, 0u) << SDL_GetError();
        AudioOutput& out = context.audioOutput();
        out.deviceId = static_cast<int32_t>(device);
        out.freq = obtained.freq;
        out.format = obtained.format;
        out.channels = obtained.channels;
        out.silence = obtained.silence;
        out.samples = obtained.samples;
        out.size = obtained.size;
        ASSERT_EQ(player().initialize(true, 60.0), 0);
    }

    void TearDown() override {
        player().close();
        if (device > 0) SDL_CloseAudioDevice(device);
        context.audioOutput() = AudioOutput{};
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    APlayer& player() { return aplayer; }

    // Fills a device buffer of `frames` sample frames and returns it.
    std::vector<int16_t> fill(int frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 12345);
        player().fill(reinterpret_cast<uint8_t*>(out.data()), frames * frameBytes);
        return out;
    }

    std::atomic<int32_t> state{Idle};
    Sync sync;
    Context context{state};
    APlayer aplayer{sync, context};
    SDL_AudioDeviceID device = 0;
    // What the device holds after the samples just handed over: one buffer of the 1024 asked for.
    static constexpr double deviceDelay = 1024.0 / rate;
};

// The clock is what is heard: a device buffer behind the samples handed over, but never before the first
// of them while the device has not yet been given a whole buffer.
TEST_F(APlayerTest, ClockIsTheSoundHeardOneDeviceBufferBehindWhatWasHandedOver) {
    const auto samples = ramp(4096, 1);
    ASSERT_EQ(player().write(bytesOf(samples), 4096, 10.0), 4096);
    EXPECT_EQ(player().queuedSamples(), 4096);

    const auto out = fill(512);
    EXPECT_EQ(std::memcmp(out.data(), samples.data(), 512 * frameBytes), 0);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 10.0);
    EXPECT_EQ(player().queuedSamples(), 3584);

    const auto rest = fill(512);
    EXPECT_EQ(std::memcmp(rest.data(), samples.data() + 1024, 512 * frameBytes), 0);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 10.0);
    fill(1024);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 10.0 + 1024.0 / rate);
    fill(1024);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 10.0 + 2048.0 / rate);
}

TEST_F(APlayerTest, ClockWalksAcrossChunks) {
    const auto a = ramp(100, 1), b = ramp(100, 1000);
    ASSERT_EQ(player().write(bytesOf(a), 100, 1.0), 100);
    ASSERT_EQ(player().write(bytesOf(b), 100, 2.0), 100);
    fill(150);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 2.0 + 50.0 / rate - 150.0 / rate);  // all 150 still in the device
    EXPECT_EQ(player().queuedSamples(), 50);
}

TEST_F(APlayerTest, ShortFifoIsPaddedWithSilence) {
    const auto samples = ramp(300, 7);
    ASSERT_EQ(player().write(bytesOf(samples), 300, 4.0), 300);
    const auto out = fill(1024);  // 4096 bytes
    EXPECT_EQ(std::memcmp(out.data(), samples.data(), 300 * frameBytes), 0);
    for (size_t i = 300 * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "sample " << i;
    EXPECT_DOUBLE_EQ(sync.audioClock(), 4.0);

    // Nothing left: the whole buffer is silence and the clock stays.
    const auto empty = fill(1024);
    for (int16_t s : empty) ASSERT_EQ(s, 0);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 4.0);
}

TEST_F(APlayerTest, UntimedBlocksMoveOnlyAValidClock) {
    sync.setAudioClock(7.0);
    player().reset();  // clock invalid, taken from Sync
    const auto samples = ramp(480, 1);
    ASSERT_EQ(player().write(bytesOf(samples), 480, -1.0), 480);
    fill(480);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 7.0);  // invalid clock: Sync keeps its value

    ASSERT_EQ(player().write(bytesOf(samples), 240, 3.0), 240);
    ASSERT_EQ(player().write(bytesOf(samples), 480, -1.0), 480);
    fill(240);  // 720 frames handed since the reset, all still in the device
    EXPECT_DOUBLE_EQ(sync.audioClock(), 3.0 + 240.0 / rate - 720.0 / rate);
    fill(480);  // 1200 handed: a device buffer of them still in the device
    EXPECT_DOUBLE_EQ(sync.audioClock(), 3.0 + 720.0 / rate - deviceDelay);
}

TEST_F(APlayerTest, VolumeIsAppliedOnTheWayOut) {
    const std::vector<int16_t> samples{32767, -32768, 3, -3, 1000, -1000};
    player().setVolume(0.5f);
    ASSERT_EQ(player().write(bytesOf(samples), 3, 0.0), 3);
    const auto out = fill(3);
    EXPECT_EQ(out, (std::vector<int16_t>{16384, -16384, 2, -2, 500, -500}));

    // At volume 0 the samples are consumed and the clock moves, but silence is played.
    player().setVolume(0.0f);
    ASSERT_EQ(player().write(bytesOf(samples), 3, 1.0), 3);
    const auto muted = fill(3);
    EXPECT_EQ(muted, std::vector<int16_t>(6, 0));
    EXPECT_EQ(player().queuedSamples(), 0);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 1.0 + 3.0 / rate - 6.0 / rate);
}

TEST_F(APlayerTest, WriteRefusesEmptyInputAndAClosedPlayer) {
    const auto samples = ramp(10, 1);
    EXPECT_EQ(player().write(nullptr, 10, 0.0), -1);
    EXPECT_EQ(player().write(bytesOf(samples), 0, 0.0), -1);
    player().close();
    EXPECT_EQ(player().write(bytesOf(samples), 10, 0.0), -1);
    EXPECT_EQ(player().queuedSamples(), 0);
}

TEST_F(APlayerTest, FifoGrowsBeyondItsInitialSize) {
    const auto samples = ramp(3000, 1);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(player().write(bytesOf(samples), 3000, i * 0.0625), 3000);
    EXPECT_EQ(player().queuedSamples(), 60000);
    const auto first = fill(3000);
    EXPECT_EQ(first, samples);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 0.0625 - deviceDelay);
}

TEST_F(APlayerTest, ResetDropsSamplesAndTakesTheClockFromSync) {
    const auto samples = ramp(1000, 1);
    ASSERT_EQ(player().write(bytesOf(samples), 1000, 5.0), 1000);
    sync.setAudioClock(42.0);
    player().reset();
    EXPECT_EQ(player().queuedSamples(), 0);
    fill(256);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 42.0);
    // The next timed block sets the clock again.
    ASSERT_EQ(player().write(bytesOf(samples), 1000, 42.5), 1000);
    fill(100);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 42.5);  // its first samples are still in the device
}

TEST_F(APlayerTest, AudioReadyOnceABlockReachesTheAnchoredTarget) {
    sync.startSettling(5.0, true, true);
    sync.markVideoReady();
    const auto samples = ramp(100, 1);
    ASSERT_EQ(player().write(bytesOf(samples), 100, 4.9), 100);
    EXPECT_TRUE(sync.isSettling());  // no picture has anchored the clocks yet
    ASSERT_TRUE(sync.anchorClocks(5.0));
    ASSERT_EQ(player().write(bytesOf(samples), 100, 4.849), 100);
    EXPECT_TRUE(sync.isSettling());  // more than 0.15 before the target
    ASSERT_EQ(player().write(bytesOf(samples), 100, 4.85), 100);
    EXPECT_FALSE(sync.isSettling());

    // Without pictures the target itself is the anchor.
    sync.startSettling(5.0, true, false);
    ASSERT_EQ(player().write(bytesOf(samples), 100, 4.8), 100);
    EXPECT_TRUE(sync.isSettling());
    ASSERT_EQ(player().write(bytesOf(samples), 100, 4.9), 100);
    EXPECT_FALSE(sync.isSettling());
}

TEST_F(APlayerTest, HeldClockStaysAtTheEndWhileTheLastSamplesPlay) {
    const auto samples = ramp(2000, 1);
    ASSERT_EQ(player().write(bytesOf(samples), 2000, 59.95), 2000);
    fill(500);
    player().holdClockAt(60.0);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 60.0);
    const auto tail = fill(1500);
    EXPECT_EQ(std::memcmp(tail.data(), samples.data() + 1000, 1500 * frameBytes), 0);  // still played
    EXPECT_DOUBLE_EQ(sync.audioClock(), 60.0);

    // A seek releases it.
    sync.setAudioClock(10.0);
    player().reset();
    ASSERT_EQ(player().write(bytesOf(samples), 2000, 10.0), 2000);
    fill(1500);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 10.0 + 1500.0 / rate - deviceDelay);
}

TEST_F(APlayerTest, SilenceMovesTheClockOfAFileWithoutSound) {
    ASSERT_EQ(player().initialize(false, 0.1), 0);
    const auto out = fill(1024);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 1024.0 / rate);
    fill(1024);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 2048.0 / rate);

    // Still while a seek settles: the video decoder anchors the clock meanwhile.
    sync.startSettling(0.05, false, true);
    fill(1024);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 2048.0 / rate);
    ASSERT_TRUE(sync.anchorClocks(0.04));
    sync.markVideoReady();
    fill(1024);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 0.04 + 1024.0 / rate);

    // Never past the duration, which it reaches exactly.
    for (int i = 0; i < 10; ++i) fill(1024);
    EXPECT_EQ(sync.audioClock(), 0.1);
}

TEST_F(APlayerTest, SilentClockOfUnknownDurationRunsOn) {
    ASSERT_EQ(player().initialize(false, 0.0), 0);
    for (int i = 0; i < 100; ++i) fill(480);
    EXPECT_NEAR(sync.audioClock(), 1.0, 1e-9);
    player().holdClockAt(1.0);
    fill(480);
    EXPECT_EQ(sync.audioClock(), 1.0);
}

TEST_F(APlayerTest, PauseAndResumeReachTheDevice) {
    EXPECT_EQ(player().resume(), 0);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_PLAYING);
    EXPECT_EQ(player().pause(), 0);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_PAUSED);
}

TEST(APlayerVolume, StoredWithinZeroAndOne) {
    struct Case {
        float in, stored;
    };
    const Case cases[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f},
                          {1.0f, 1.0f}, {0.0f, 0.0f},  {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    std::atomic<int32_t> state{Idle};
    Sync sync;
    Context context{state};
    APlayer player{sync, context};
    EXPECT_EQ(player.volume(), 1.0f);
    for (const Case& c : cases) {
        player.setVolume(c.in);
        EXPECT_EQ(player.volume(), c.stored) << c.in;
    }
}

TEST(AudioMix, VolumeRoundingS16) {
    struct Case {
        float volume;
        int16_t in, out;
    };
    const Case cases[] = {
        {0.5f, 32767, 16384},   {0.5f, -32768, -16384}, {0.5f, 1, 1},
        {0.5f, -1, -1},         {0.5f, 3, 2},           {0.25f, 2, 1},
        {0.25f, -2, -1},        {0.9f, 32767, 29490},   {0.9989f, 32767, 32731},
        {0.999f, 32767, 32767}, {0.9995f, -7, -7},      {0.0f, 32767, 0},
        {-1.0f, -5, 0},
    };
    for (const Case& c : cases) {
        int16_t sample[2] = {c.in, c.in};
        audio_mix::applyVolume(reinterpret_cast<uint8_t*>(sample), 1, 2, AV_SAMPLE_FMT_S16, c.volume, 0);
        EXPECT_EQ(sample[0], c.out) << c.in << " at " << c.volume;
        EXPECT_EQ(sample[1], c.out);
    }
}

TEST(AudioMix, VolumeOtherFormats) {
    uint8_t u8[4] = {255, 0, 128, 129};
    audio_mix::applyVolume(u8, 2, 2, AV_SAMPLE_FMT_U8, 0.5f, 0x80);
    EXPECT_EQ(std::vector<uint8_t>(u8, u8 + 4), (std::vector<uint8_t>{192, 64, 128, 129}));  // 127*0.5 = 63.5 -> 64

    int32_t s32[2] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    audio_mix::applyVolume(reinterpret_cast<uint8_t*>(s32), 1, 2, AV_SAMPLE_FMT_S32, 0.5f, 0);
    EXPECT_EQ(s32[0], 1073741824);
    EXPECT_EQ(s32[1], -1073741824);

    float flt[2] = {1.5f, -0.5f};  // not clamped
    audio_mix::applyVolume(reinterpret_cast<uint8_t*>(flt), 1, 2, AV_SAMPLE_FMT_FLT, 0.5f, 0);
    EXPECT_EQ(flt[0], 0.75f);
    EXPECT_EQ(flt[1], -0.25f);

    uint8_t muted[4] = {1, 2, 3, 4};
    audio_mix::applyVolume(muted, 2, 2, AV_SAMPLE_FMT_U8, 0.0f, 0x80);
    EXPECT_EQ(std::vector<uint8_t>(muted, muted + 4), std::vector<uint8_t>(4, 0x80));
}

TEST(AudioMix, DeviceFormats) {
    struct Case {
        uint16_t device;
        AVSampleFormat format;
        int frameBytes;  // stereo
    };
    const Case cases[] = {{0x0008, AV_SAMPLE_FMT_U8, 2},
                          {0x8010, AV_SAMPLE_FMT_S16, 4},
                          {0x8020, AV_SAMPLE_FMT_S32, 8},
                          {0x8120, AV_SAMPLE_FMT_FLT, 8},
                          {0x9010, AV_SAMPLE_FMT_NONE, 4}};  // big-endian 16-bit: no mapping
    for (const Case& c : cases) {
        EXPECT_EQ(audio_mix::sampleFormatFor(c.device), c.format) << c.device;
        EXPECT_EQ(audio_mix::bytesPerFrame(c.device, 2), c.frameBytes) << c.device;
    }
}

TEST(AudioChunkQueueTest, KeepsOrderWhileGrowingAroundTheRing) {
    AudioChunkQueue queue;
    int next = 0, expected = 0;
    // Interleave pushes and pops so the ring wraps before it grows.
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 7; ++i) queue.push(AudioChunk{static_cast<double>(next++), 1, 0});
        for (int i = 0; i < 4; ++i) {
            ASSERT_FALSE(queue.empty());
            EXPECT_EQ(queue.front().pts, static_cast<double>(expected++));
            queue.popFront();
        }
    }
    EXPECT_EQ(queue.size(), static_cast<size_t>(next - expected));
    while (!queue.empty()) {
        EXPECT_EQ(queue.front().pts, static_cast<double>(expected++));
        queue.popFront();
    }
    EXPECT_EQ(expected, next);
    queue.clear();
    EXPECT_TRUE(queue.empty());
}

}  // namespace

// At the open the sound waits for the first pictures: while the start gate is closed the device plays
// silence, the queued sound stays queued and the clock stands; the sound starts from its first sample once
// the gate opens, or by itself after the gate's limit so a stream without pictures cannot hold it back.
TEST_F(APlayerTest, SoundWaitsAtTheClosedStartGate) {
    const auto samples = ramp(2048, 1);
    ASSERT_EQ(player().write(bytesOf(samples), 2048, 0.0), 2048);
    sync.closeStartGate();
    const auto held = fill(512);
    for (int16_t s : held) ASSERT_EQ(s, 0);
    EXPECT_EQ(player().queuedSamples(), 2048);
    EXPECT_DOUBLE_EQ(sync.audioClock(), 0.0);

    sync.openStartGate();  // the decoder has queued its first pictures
    const auto first = fill(512);
    EXPECT_EQ(std::memcmp(first.data(), samples.data(), 512 * frameBytes), 0);

    player().reset();
    ASSERT_EQ(player().write(bytesOf(samples), 2048, 0.0), 2048);
    sync.closeStartGate();
    const int limitFrames = static_cast<int>(playback_timing::startGateLimit * rate);
    int gatedFrames = 0;
    std::vector<int16_t> out;
    while (!sync.isStartGateOpen() && gatedFrames <= limitFrames) {
        out = fill(1024);
        gatedFrames += 1024;
    }
    EXPECT_TRUE(sync.isStartGateOpen());
    EXPECT_GE(gatedFrames, limitFrames);  // held for the whole limit, then the sound from its first sample
    EXPECT_EQ(std::memcmp(out.data(), samples.data(), 1024 * frameBytes), 0);
}

// Each block moves the clock by its samples times its speed.
TEST(AudioMix, ClockCountsEachBlockAtItsSpeed) {
    AudioChunkQueue chunks;
    chunks.push(AudioChunk{10.0, 4800, 0, 2.0});  // 0.1 s played, 0.2 s of media
    chunks.push(AudioChunk{10.2, 4800, 0, 0.5});  // 0.1 s played, 0.05 s of media
    double clock = 0;
    bool valid = false;
    audio_mix::advanceClock(chunks, 2400, 48000, clock, valid);
    EXPECT_TRUE(valid);
    EXPECT_DOUBLE_EQ(clock, 10.1);
    audio_mix::advanceClock(chunks, 4800, 48000, clock, valid);
    EXPECT_DOUBLE_EQ(clock, 10.2 + 0.025);
    audio_mix::advanceClock(chunks, 4800, 48000, clock, valid);  // past the blocks: on at the last speed
    EXPECT_NEAR(clock, 10.25 + 0.025, 1e-9);
    EXPECT_DOUBLE_EQ(audio_mix::advanceSilentClock(1.0, 4800, 48000, 0.0, 2.0), 1.2);
    EXPECT_DOUBLE_EQ(audio_mix::advanceSilentClock(1.0, 4800, 48000, 1.1, 2.0), 1.1);
}

// The device asking for more than is queued while the input itself is dry starts buffering; from then
// on the device gets silence and the clock stands, whatever is queued, until the demuxer ends it.
TEST_F(APlayerTest, InputRunningDryStartsBufferingWhichHoldsTheClock) {
    bool inputDry = false;
    int asked = 0;
    player().setInputDryCheck([&] {
        ++asked;
        return inputDry;
    });
    const auto first = ramp(2048, 1);
    ASSERT_EQ(player().write(bytesOf(first), 2048, 5.0), 2048);
    fill(1024);
    EXPECT_EQ(asked, 0) << "asked although the queue had enough";
    fill(1536);  // 1024 left: runs dry, but the input is not
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(sync.isBuffering());

    inputDry = true;
    fill(1024);
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(sync.isBuffering());
    EXPECT_EQ(sync.bufferingPercent(), 0);

    // Sound arrives, but the refill is not over: silence, the clock and the queue as they were.
    const auto second = ramp(1024, 3000);
    ASSERT_EQ(player().write(bytesOf(second), 1024, 5.0 + 2048.0 / rate), 1024);
    const double held = sync.audioClock();
    const auto silent = fill(1024);
    for (size_t i = 0; i < silent.size(); ++i) ASSERT_EQ(silent[i], 0) << "sample " << i;
    EXPECT_DOUBLE_EQ(sync.audioClock(), held);
    EXPECT_EQ(player().queuedSamples(), 1024);

    sync.endBuffering();
    const auto resumed = fill(1024);
    EXPECT_EQ(std::memcmp(resumed.data(), second.data(), 1024 * frameBytes), 0);
    EXPECT_GT(sync.audioClock(), held);
    player().setInputDryCheck({});
}
