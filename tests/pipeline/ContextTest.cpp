/*
 * Opens and closes Context on small generated media files and checks the result from outside: the
 * process's own descriptors, SDL's device status, the AudioOutput fields and the lines printed on
 * failure. The fixture holds SDL's audio subsystem open around a Context, and each test drives
 * that one or builds its own with a fill to watch. Later tests swap the real fill for a byte
 * counter, so playing, pausing, locking and losing a device show up as a count that grows or
 * stands still. One of them names a driver that does not exist, and has to put the environment and
 * the subsystem back for the tests after it.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ErrorCapture.h"
#include "core/Core.h"
#include "pipeline/Context.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

std::string videoOnlyFile() {
    return fixtures::media("context-video.mkv", "-f lavfi -i testsrc2=size=96x64:rate=10:duration=1 -c:v mpeg4");
}

std::string soundOnlyFile() {
    return fixtures::media("context-audio.m4a", "-f lavfi -i sine=frequency=440:duration=1 -c:a aac");
}

// How many of this process's descriptors are open on `path`.
int openDescriptors(const std::string& path) {
    // The links under /proc/self/fd hold resolved paths, so the path is resolved too before
    // comparing. The file must exist, since canonical throws otherwise.
    const fs::path target = fs::canonical(path);
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor can be gone by the time its link is read, so an error skips the entry
        // instead of throwing. Pipes and sockets have link texts that match no file path.
        const fs::path link = fs::read_symlink(entry.path(), ec);
        if (!ec && link == target) ++count;
    }
    return count;
}

// Compares whole lines, so the text inside a longer line does not count as a match.
bool hasLine(const std::string& text, const std::string& line) {
    const std::vector<std::string> all = process::lines(text);
    return std::find(all.begin(), all.end(), line) != all.end();
}

// The state shared by a context never opened, one closed and one whose open failed: every
// AudioOutput field has all its bits set, which reads as -1 in deviceId and freq and as 0xFFFF or
// 0xFF in the narrower unsigned fields.
void expectNoDevice(Context& context) {
    const AudioOutput& out = context.audioOutput();
    EXPECT_EQ(context.formatContext(), nullptr);
    EXPECT_EQ(out.deviceId, -1);
    EXPECT_EQ(out.freq, -1);
    EXPECT_EQ(out.format, 0xFFFF);
    EXPECT_EQ(out.channels, 0xFF);
    EXPECT_EQ(out.silence, 0xFF);
    EXPECT_EQ(out.samples, 0xFFFF);
    EXPECT_EQ(out.size, 0xFFFFFFFFu);
}

class ContextTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError(); }
    // The context closes first, because its device belongs to the subsystem that is released next.
    void TearDown() override {
        context.close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Declared before the context, which is constructed from it, so it is also destroyed after it.
    std::atomic<int32_t> state{Idle};
    Context context{state};
};

}  // namespace

TEST_F(ContextTest, CloseOnANeverOpenedContextKeepsTheNoDeviceValues) {
    expectNoDevice(context);
    EXPECT_EQ(context.close(), 0);
    EXPECT_EQ(context.close(), 0);
    expectNoDevice(context);
}

TEST_F(ContextTest, MissingFileFailsWithoutOpeningTheDevice) {
    ErrorCapture capture;
    EXPECT_EQ(context.initialize((fs::path(fixtures::mediaDir()) / "no-such-file.mkv").string()), -1);
    const std::string err = capture.text();
    EXPECT_TRUE(hasLine(err, "No se pudo abrir archivo (ffmpeg)")) << err;
    EXPECT_FALSE(hasLine(err, "Audio abierto: 48000 Hz, 2 canales.")) << err;
    expectNoDevice(context);
}

TEST_F(ContextTest, VideoOnlyFileStillOpensTheStereoDevicePaused) {
    const std::string path = videoOnlyFile();
    ErrorCapture capture;
    const int rc = context.initialize(path);
    const std::string err = capture.text();
    ASSERT_EQ(rc, 0) << err;
    EXPECT_TRUE(hasLine(err, "Audio abierto: 48000 Hz, 2 canales.")) << err;

    ASSERT_NE(context.formatContext(), nullptr);
    const AudioOutput& out = context.audioOutput();
    // SDL returns 0 when opening a device fails, so a real id is above 0.
    EXPECT_GT(out.deviceId, 0);
    EXPECT_EQ(out.freq, 48000);
    EXPECT_EQ(out.format, AUDIO_S16LSB);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.silence, 0);
    EXPECT_EQ(out.samples, 1024);
    // 1024 frames of 2 channels at 2 bytes a sample: 4096 bytes.
    EXPECT_EQ(out.size, 1024u * 2u * 2u);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(static_cast<SDL_AudioDeviceID>(out.deviceId)), SDL_AUDIO_PAUSED);
}

TEST_F(ContextTest, CloseReleasesTheDeviceAndTheFile) {
    const std::string path = soundOnlyFile();
    ASSERT_EQ(context.initialize(path), 0);
    // Saved before the close, which puts deviceId back to -1.
    const auto id = static_cast<SDL_AudioDeviceID>(context.audioOutput().deviceId);
    EXPECT_EQ(openDescriptors(path), 1);

    EXPECT_EQ(context.close(), 0);
    EXPECT_EQ(openDescriptors(path), 0);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(id), SDL_AUDIO_STOPPED);  // the id no longer names a device
    expectNoDevice(context);
}

TEST_F(ContextTest, SecondOpenClosesTheFirstFileAndDevice) {
    const std::string first = soundOnlyFile();
    const std::string second = videoOnlyFile();
    ASSERT_EQ(context.initialize(first), 0);
    const auto firstId = static_cast<SDL_AudioDeviceID>(context.audioOutput().deviceId);

    ASSERT_EQ(context.initialize(second), 0);
    const auto secondId = static_cast<SDL_AudioDeviceID>(context.audioOutput().deviceId);
    EXPECT_EQ(openDescriptors(first), 0);
    EXPECT_EQ(openDescriptors(second), 1);
    // SDL hands out the lowest free id, so a reused id also proves the first device was closed.
    EXPECT_TRUE(secondId == firstId || SDL_GetAudioDeviceStatus(firstId) == SDL_AUDIO_STOPPED);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(secondId), SDL_AUDIO_PAUSED);
    ASSERT_NE(context.formatContext(), nullptr);
    EXPECT_EQ(context.formatContext()->nb_streams, 1u);
}

TEST_F(ContextTest, FailedOpenAfterASuccessfulOneLeavesNothingOpen) {
    const std::string path = soundOnlyFile();
    ASSERT_EQ(context.initialize(path), 0);
    {
        ErrorCapture quiet;
        EXPECT_EQ(context.initialize((fs::path(fixtures::mediaDir()) / "missing.m4a").string()), -1);
    }
    EXPECT_EQ(openDescriptors(path), 0);
    expectNoDevice(context);
}

// Covers both ways of having nobody to supply sound: no context at all, and a context built
// without a fill.
TEST_F(ContextTest, CallbackWithoutAnOwnerPlaysSilence) {
    uint8_t buffer[64];
    // A non-zero pattern, so bytes the callback left untouched cannot pass for silence.
    std::fill(std::begin(buffer), std::end(buffer), uint8_t{0xAB});
    Context::audioCallback(nullptr, buffer, sizeof(buffer));
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b == 0; }));

    std::fill(std::begin(buffer), std::end(buffer), uint8_t{0xAB});
    Context::audioCallback(&context, buffer, sizeof(buffer));  // this context was given no fill
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b == 0; }));
}

TEST_F(ContextTest, CallbackHandsTheDeviceBufferToItsFill) {
    // Filled through a reference held by the context's fill, so it is declared first and outlives
    // it. The test expects one call with the very same pointer and length, not a copy of the
    // buffer.
    std::vector<std::pair<uint8_t*, int>> calls;
    Context withFill(state, [&](uint8_t* stream, int length) { calls.emplace_back(stream, length); });
    uint8_t buffer[64];
    Context::audioCallback(&withFill, buffer, sizeof(buffer));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, buffer);
    EXPECT_EQ(calls[0].second, static_cast<int>(sizeof(buffer)));
}

// The file's reads give up once the player is quitting, so a stop never waits on a stalled input.
TEST_F(ContextTest, OpeningGivesUpWhileThePlayerQuits) {
    const std::string path = videoOnlyFile();
    // Set before the open, so the failure comes from the state and not from the file: with the
    // state back at Idle, the same context opens the same path below.
    state = Quit;
    {
        ErrorCapture quiet;
        EXPECT_EQ(context.initialize(path), -1);
    }
    expectNoDevice(context);
    state = Idle;
    ErrorCapture quiet;
    EXPECT_EQ(context.initialize(path), 0);
}

TEST_F(ContextTest, InitializeOpensTheCorePathAndCoreReportsTheFailingStep) {
    Core core;
    ASSERT_EQ(core.initialize(), 0);
    const std::string missing = (fs::path(fixtures::mediaDir()) / "absent.mp4").string();
    ErrorCapture capture;
    EXPECT_EQ(core.open(missing, true), -1);
    const std::vector<std::string> lines = process::lines(capture.text());
    // The order matters: the message about the file comes first and Core's line naming the failed
    // step must follow it directly.
    const auto failed = std::find(lines.begin(), lines.end(), "No se pudo abrir archivo (ffmpeg)");
    ASSERT_NE(failed, lines.end());
    ASSERT_NE(failed + 1, lines.end());
    EXPECT_EQ(*(failed + 1), "Fallo en: Context::initialize");
    expectNoDevice(core.context());
}

namespace {

// Counts what the output hands to the fill, from whichever thread plays it.
struct CountingFill {
    // Atomic because the output adds to it from its own thread while the test reads it.
    std::atomic<long long> bytes{0};
    // The returned function keeps a pointer to this object, so the counter must be declared before
    // the Context that uses it and outlive it.
    Context::AudioFill fill() {
        return [this](uint8_t* stream, int length) {
            std::fill(stream, stream + length, uint8_t{0});
            bytes += length;
        };
    }
    // Waits at most `seconds` for the count to pass `atLeast`.
    bool waitPast(long long atLeast, double seconds) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (bytes.load() <= atLeast && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Read again after the loop, so a buffer that arrives right at the deadline still counts.
        return bytes.load() > atLeast;
    }
};

// Drops every reference to SDL's audio subsystem so that the next start takes the driver named now.
void quitAudio() {
    // The subsystem is reference counted and each call drops one reference, hence the loop; the
    // bound ends it should the flag never clear.
    for (int i = 0; i < 1000 && SDL_WasInit(SDL_INIT_AUDIO); ++i) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

// A driver that opens no device: the file opens all the same, with the format a device would have had,
// and the output consumes it at a device's pace while unpaused, and not while paused, locked or closed.
TEST(ContextWithoutDevice, TheFileOpensAndItsSilenceKeepsADevicesPace) {
    // SDL reads the driver name when the audio subsystem starts, so the subsystem has to be down
    // before the variable changes.
    quitAudio();
    setenv("SDL_AUDIODRIVER", "kelvora-no-such-driver", 1);
    // Runs on leaving the test, even when an ASSERT returns early. Being declared before the
    // context, it is destroyed after it, so the subsystem is not pulled from under an open output.
    struct Restore {
        ~Restore() {
            quitAudio();
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        }
    } restore;
    std::atomic<int32_t> state{Idle};
    CountingFill counter;
    Context context(state, counter.fill());

    ErrorCapture errors;
    ASSERT_EQ(context.initialize(soundOnlyFile()), 0);
    const std::string log = errors.text();
    EXPECT_TRUE(hasLine(log, "Sin dispositivo de audio: reproducción en silencio.")) << log;
    EXPECT_FALSE(hasLine(log, "Audio abierto: 48000 Hz, 2 canales.")) << log;
    EXPECT_FALSE(context.hasAudioDevice());
    const AudioOutput& out = context.audioOutput();
    EXPECT_EQ(out.deviceId, -1);
    EXPECT_EQ(out.freq, 48000);
    EXPECT_EQ(out.format, AUDIO_S16LSB);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.samples, 1024);
    EXPECT_EQ(out.size, 4096u);

    // Opened paused, as a device is.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counter.bytes.load(), 0);

    context.pauseOutput(false);
    // Waits for the first buffer so that the start-up delay stays out of the pace measured below.
    ASSERT_TRUE(counter.waitPast(0, 2.0));
    const long long before = counter.bytes.load();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Measured rather than taken as 500 ms, since a sleep may overrun.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A second is 48000 frames of 4 bytes, 192000 bytes. Half a second is 96000 bytes, about 23
    // buffers of 4096, and the tolerance of 0.1 s allows for nearly 5 of them.
    const double played = static_cast<double>(counter.bytes.load() - before) / (48000.0 * 4);
    // Whole buffers of 21 ms, on a shared machine: the pace within a few buffers, never a burst.
    EXPECT_NEAR(played, elapsed, 0.1);

    context.lockOutput();
    // Read once the lock is held: no fill may still be running or start until the unlock, or the
    // count would move. The pause and the close below are held to the same rule.
    const long long locked = counter.bytes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counter.bytes.load(), locked);
    context.unlockOutput();
    ASSERT_TRUE(counter.waitPast(locked, 2.0));

    context.pauseOutput(true);
    const long long paused = counter.bytes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counter.bytes.load(), paused);

    context.pauseOutput(false);
    ASSERT_TRUE(counter.waitPast(paused, 2.0));
    context.close();
    const long long closed = counter.bytes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counter.bytes.load(), closed);
    EXPECT_EQ(context.audioOutput().freq, -1);

    // A file that cannot be opened is still refused, with today's line.
    ErrorCapture refused;
    EXPECT_EQ(context.initialize("/nonexistent/kelvora-missing.mp4"), -1);
    const std::string refusal = refused.text();
    EXPECT_TRUE(hasLine(refusal, "No se pudo abrir archivo (ffmpeg)")) << refusal;
}

// The device in use is removed while it plays: the silence takes over, in the same state, and the device
// coming back takes over again; a removal of some other device changes nothing.
TEST_F(ContextTest, ARemovedDeviceGivesWayToSilenceAndAnAddedOneTakesOver) {
    std::atomic<int32_t> playerState{Idle};
    CountingFill counter;
    Context playing(playerState, counter.fill());
    ASSERT_EQ(playing.initialize(soundOnlyFile()), 0);
    ASSERT_TRUE(playing.hasAudioDevice());
    const auto id = static_cast<uint32_t>(playing.audioOutput().deviceId);
    EXPECT_FALSE(playing.deviceAdded());  // a device already plays

    playing.pauseOutput(false);
    ASSERT_TRUE(counter.waitPast(0, 2.0));
    // An id that is not the one in use, so the device must stay.
    EXPECT_FALSE(playing.deviceRemoved(id + 1));
    EXPECT_TRUE(playing.hasAudioDevice());

    ErrorCapture errors;
    EXPECT_TRUE(playing.deviceRemoved(id));
    const std::string log = errors.text();
    EXPECT_TRUE(hasLine(log, "Sin dispositivo de audio: reproducción en silencio.")) << log;
    EXPECT_FALSE(playing.hasAudioDevice());
    EXPECT_EQ(playing.audioOutput().deviceId, -1);
    EXPECT_EQ(playing.audioOutput().freq, 48000);  // the format goes on
    // With no device in use any more, a repeated removal reports that nothing changed.
    EXPECT_FALSE(playing.deviceRemoved(id));
    // Taken after the removal, so growth past it can only come from the silent output. No unpause
    // is sent here or after the device returns: the playing state has to carry over both changes.
    const long long lost = counter.bytes.load();
    ASSERT_TRUE(counter.waitPast(lost, 2.0)) << "the silence did not take over, unpaused";

    EXPECT_TRUE(playing.deviceAdded());
    EXPECT_TRUE(playing.hasAudioDevice());
    EXPECT_GT(playing.audioOutput().deviceId, 0);
    const long long back = counter.bytes.load();
    ASSERT_TRUE(counter.waitPast(back, 2.0)) << "the device did not take over, unpaused";
    playing.close();
    EXPECT_FALSE(playing.hasAudioDevice());
}
