#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "preview/NumberedClip.h"
#include "support/GuiHarness.h"
#include "support/KelvoraChild.h"
#include "support/Process.h"
#include "support/StandardMedia.h"

namespace {

const std::string silentLine = "Sin dispositivo de audio: reproducción en silencio.";
const std::string audioOpenLine = "Audio abierto: 48000 Hz, 2 canales.";
// A driver name SDL does not know: its audio subsystem does not start, so no device can be opened.
constexpr const char* noDriver = "kelvora-no-such-driver";

// Drops every reference to SDL's audio subsystem so that the next start takes the driver named now.
void quitAudio() {
    for (int i = 0; i < 1000 && SDL_WasInit(SDL_INIT_AUDIO); ++i) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// SDL_AUDIODRIVER names `driver` for the scope, then the dummy driver again.
struct AudioDriver {
    explicit AudioDriver(const char* driver) {
        quitAudio();
        setenv("SDL_AUDIODRIVER", driver, 1);
    }
    ~AudioDriver() {
        quitAudio();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;
};

struct Shown;
std::string describe(const std::vector<Shown>& shown);

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Limits of "in turn" that a loaded machine still meets: pictures dropped for lateness come a few at a
// time, and a presentation turn is never this late; a jump or a stall of the clock is far beyond them.
constexpr int maxStep = 6;        // pictures, 0.24 s
constexpr double maxStall = 0.5;  // seconds of sound taken by the device between two new pictures
// How far the pictures' pace may stray from the sound's: a picture's turn and a device buffer at each end
// of a window of a dozen pictures, spread over the whole window by the fit.
constexpr double paceTolerance = 0.15;

// A picture of the numbered clip newly on screen: when, by the wall and by the sound the output had
// taken (the time the player keeps, whatever the machine's load), and its number.
struct Shown {
    double wall;
    double taken;
    int number;
};

std::string describe(const std::vector<Shown>& shown) {
    std::string out = "pictures (sound s: number):";
    for (const Shown& s : shown) out += " " + std::to_string(s.taken).substr(0, 5) + ":" + std::to_string(s.number);
    return out;
}

// Seconds of sound the output has taken: 48 kHz, two channels of 16-bit samples, real device or silent.
double secondsTaken(GuiHarness& h) {
    const AudioOutput& out = h.core.context().audioOutput();
    const double bytesPerSecond = out.freq > 0 && out.channels != 0xFF ? out.freq * out.channels * 2.0 : 48000 * 4.0;
    return static_cast<double>(h.core.context().bytesTaken()) / bytesPerSecond;
}

// Records each newly shown picture of the numbered clip.
void recordShown(GuiHarness& h, std::vector<Shown>& shown, std::chrono::steady_clock::time_point start) {
    const VideoFrame* f = h.gui().shownFrame();
    if (!f) return;
    const int n = numbered::frameNumber(*f);
    if (n >= 0 && (shown.empty() || shown.back().number != n))
        shown.push_back({secondsSince(start), secondsTaken(h), n});
}

// Media seconds of pictures per second of `x`, fitted over every picture of the window.
double pace(const std::vector<Shown>& shown, size_t from, size_t to, double Shown::*x) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(to - from);
    for (size_t i = from; i < to; ++i) {
        const double xi = shown[i].*x, yi = shown[i].number / numbered::fps;
        sx += xi;
        sy += yi;
        sxx += xi * xi;
        sxy += xi * yi;
    }
    const double spread = n * sxx - sx * sx;
    return spread > 0 ? (n * sxy - sx * sy) / spread : 0.0;
}

// The pictures from `from` to `to` (indices into `shown`) came one after another at the clip's own
// speed: always forward, never more than a few pictures on (a loaded machine may drop some; a jump of the
// clock would skip many), never a stall, and a second of pictures for each second of sound the output
// took. The pace against the wall is printed: it is the machine's, not the player's.
void expectInTurnAtItsSpeed(const std::vector<Shown>& shown, size_t from, size_t to, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_LT(from, to);
    ASSERT_LE(to, shown.size());
    ASSERT_GE(to - from, 8u) << "too few pictures to judge\n" << describe(shown);
    for (size_t i = from + 1; i < to; ++i) {
        const int step = shown[i].number - shown[i - 1].number;
        EXPECT_GE(step, 1) << "picture " << shown[i].number << " after " << shown[i - 1].number;
        EXPECT_LE(step, maxStep) << "a jump from picture " << shown[i - 1].number << " to " << shown[i].number;
        EXPECT_LT(shown[i].taken - shown[i - 1].taken, maxStall) << "a stall before picture " << shown[i].number;
    }
    const double bySound = pace(shown, from, to, &Shown::taken);
    EXPECT_NEAR(bySound, 1.0, paceTolerance) << "seconds of pictures per second of sound taken\n" << describe(shown);
    std::printf("[ figure ] %s: %.3f s of pictures per second of sound, %.3f per wall second\n", what.c_str(), bySound,
                pace(shown, from, to, &Shown::wall));
}

}  // namespace

// No audio device: the 25 fps clip plays its pictures in turn at its own pace, pauses, seeks and reaches
// its end as it does with sound, and the volume has no device to reach.
TEST(NoAudioDevice, WithoutADevicePicturesKeepTheirTimingThroughPauseSeekAndEnd) {
    const std::string clip = numbered::clip();
    ASSERT_FALSE(clip.empty());
    const AudioDriver driver(noDriver);
    GuiHarness h;
    ASSERT_TRUE(h.ready()) << "the player must start without audio";
    testing::internal::CaptureStderr();

    std::vector<Shown> shown;
    size_t atPause = 0, atResume = 0, atSeek = 0;
    double clockAtPause = -1, clockLaterInPause = -1, clockBeforeSeek = -1;
    int numberAtPause = -1, numberLaterInPause = -1;
    bool deviceWhilePlaying = true;
    int pauseTurn = -1, resumeTurn = -1, seekTurn = -1, endTurn = -1;
    const auto start = std::chrono::steady_clock::now();
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(clip, true);
            recordShown(h, shown, start);
            const double clock = h.core.sync().masterClock();
            if (pauseTurn < 0 && clock > 1.0 && shown.size() >= 12) {
                deviceWhilePlaying = h.core.hasAudioDevice();
                atPause = shown.size();
                h.key(SDLK_SPACE);
                pauseTurn = turn;
            }
            if (pauseTurn >= 0 && turn == pauseTurn + 5) {
                clockAtPause = clock;
                numberAtPause = shown.empty() ? -1 : shown.back().number;
            }
            if (pauseTurn >= 0 && turn == pauseTurn + 40) {
                clockLaterInPause = clock;
                numberLaterInPause = shown.empty() ? -1 : shown.back().number;
                h.key(SDLK_SPACE);
                atResume = shown.size();
                resumeTurn = turn;
            }
            if (resumeTurn >= 0 && seekTurn < 0 && shown.size() >= atResume + 12) {
                clockBeforeSeek = clock;
                atSeek = shown.size();
                h.key(SDLK_RIGHT);  // 5 s on
                seekTurn = turn;
            }
            if (endTurn < 0 && seekTurn >= 0 && h.core.sync().isPlaybackFinished()) endTurn = turn;
            return (endTurn < 0 || turn < endTurn + 10) && secondsSince(start) < 60;
        },
        100000);
    const bool finished = h.core.sync().isPlaybackFinished();
    const double clockAtEnd = h.core.sync().masterClock();
    const int32_t stateAtEnd = h.core.state().load();
    const double duration = h.core.duration();
    h.core.stop();
    const auto lines = process::lines(testing::internal::GetCapturedStderr());
    std::string log;
    for (const auto& l : lines) log += l + "\n";

    EXPECT_EQ(std::count(lines.begin(), lines.end(), silentLine), 1) << log;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), audioOpenLine), 0) << log;
    EXPECT_FALSE(deviceWhilePlaying);
    ASSERT_GT(seekTurn, 0) << log;

    // From the fourth picture: on a loaded machine the first pictures may come late, with sound or without.
    expectInTurnAtItsSpeed(shown, 3, atPause, "before the pause");
    EXPECT_GT(clockAtPause, 1.0);
    EXPECT_DOUBLE_EQ(clockLaterInPause, clockAtPause);
    EXPECT_EQ(numberLaterInPause, numberAtPause);
    expectInTurnAtItsSpeed(shown, atResume, atSeek, "after the pause");

    // The seek lands 5 s on (on the key frame before, at most), and the pictures go on from there to the
    // last one.
    const auto landing = std::find_if(shown.begin() + static_cast<std::ptrdiff_t>(atSeek), shown.end(),
                                      [&](const Shown& s) { return s.number > shown[atSeek - 1].number + maxStep; });
    ASSERT_NE(landing, shown.end()) << describe(shown);
    const double target = clockBeforeSeek + 5.0;
    EXPECT_GE(landing->number / numbered::fps, target - numbered::keyFrameInterval - 0.05) << describe(shown);
    EXPECT_LE(landing->number / numbered::fps, target + 0.3) << describe(shown);
    expectInTurnAtItsSpeed(shown, static_cast<size_t>(landing - shown.begin()), shown.size(), "after the seek");
    EXPECT_EQ(shown.back().number, numbered::frameCount - 1);
    EXPECT_TRUE(finished);
    EXPECT_DOUBLE_EQ(clockAtEnd, duration);
    EXPECT_EQ(stateAtEnd, Playing);
}

// SDL reports the device removed while the clip plays (the device is closed first, as a pulled-out
// headset stops taking sound before the event arrives): the pictures go on in turn, at their pace, with
// no jump or stall, in silence; the device coming back brings the sound back at the same place.
TEST(NoAudioDevice, ARemovedDeviceLeavesThePicturesGoingOn) {
    const std::string clip = numbered::clip();
    ASSERT_FALSE(clip.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();

    std::vector<Shown> shown;
    size_t atRemoval = 0, atAddition = 0;
    double clockAtRemoval = -1, clockAtAddition = -1;
    bool deviceBefore = false, deviceWhileLost = true, deviceAfter = false;
    int removeTurn = -1, addTurn = -1;
    const auto start = std::chrono::steady_clock::now();
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(clip, true);
            recordShown(h, shown, start);
            const double clock = h.core.sync().masterClock();
            if (removeTurn < 0 && clock > 1.5 && shown.size() >= 12) {
                deviceBefore = h.core.hasAudioDevice();
                const auto id = static_cast<SDL_AudioDeviceID>(h.core.context().audioOutput().deviceId);
                SDL_CloseAudioDevice(id);
                SDL_Event removed{};
                removed.type = SDL_AUDIODEVICEREMOVED;
                removed.adevice.which = id;
                removed.adevice.iscapture = 0;
                SDL_PushEvent(&removed);
                clockAtRemoval = clock;
                atRemoval = shown.size();
                removeTurn = turn;
            }
            if (removeTurn >= 0 && addTurn < 0 && clock > clockAtRemoval + 2.0 && shown.size() >= atRemoval + 12) {
                deviceWhileLost = h.core.hasAudioDevice();
                SDL_Event added{};
                added.type = SDL_AUDIODEVICEADDED;
                added.adevice.which = 0;
                added.adevice.iscapture = 0;
                SDL_PushEvent(&added);
                clockAtAddition = clock;
                atAddition = shown.size();
                addTurn = turn;
            }
            if (addTurn >= 0 && turn == addTurn + 5) deviceAfter = h.core.hasAudioDevice();
            return (addTurn < 0 || clock < clockAtAddition + 1.5 || shown.size() < atAddition + 12) &&
                   secondsSince(start) < 60;
        },
        100000);
    h.core.stop();
    const auto lines = process::lines(testing::internal::GetCapturedStderr());
    std::string log;
    for (const auto& l : lines) log += l + "\n";

    ASSERT_GT(addTurn, 0) << log;
    EXPECT_TRUE(deviceBefore);
    EXPECT_FALSE(deviceWhileLost);
    EXPECT_TRUE(deviceAfter);
    const auto silent = std::find(lines.begin(), lines.end(), silentLine);
    ASSERT_NE(silent, lines.end()) << log;
    EXPECT_EQ(std::count(lines.begin(), silent, audioOpenLine), 1) << log;
    EXPECT_EQ(std::count(silent, lines.end(), audioOpenLine), 1) << "the sound did not come back\n" << log;

    ASSERT_GT(atRemoval, 2u) << describe(shown);
    expectInTurnAtItsSpeed(shown, atRemoval - 2, atAddition, "across the removal");
    expectInTurnAtItsSpeed(shown, atAddition - 2, shown.size(), "across the return");
}

// The real program, with an audio driver that opens nothing: the file plays to its end and the program
// quits normally; a file that cannot be opened is still refused with the same lines.
TEST(NoAudioDevice, TheProgramPlaysWithoutAudioAndQuitsNormally) {
    const std::string missing = ::testing::TempDir() + "kelvora-silent-missing.mp4";
    const struct {
        std::string path;
        std::vector<std::string> expected;
    } cases[] = {
        {standard_media::h264Aac(2.0), {silentLine, "PLAYING", "Decoder terminó"}},
        {missing,
         {"No se pudo abrir archivo (ffmpeg)", "Fallo en: Context::initialize",
          "No se pudo abrir el archivo inicial: " + missing}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        KelvoraChild child({c.path}, {"SDL_VIDEODRIVER=offscreen", std::string("SDL_AUDIODRIVER=") + noDriver,
                                      "MESA_SHADER_CACHE_DISABLE=true", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"});
        ASSERT_TRUE(child.started());
        EXPECT_TRUE(child.waitForLine(c.expected.back(), 60.0)) << child.standardError();
        const process::Result r = child.finish(30.0);
        EXPECT_EQ(r.exitCode, 0) << r.standardError;
        const auto lines = process::lines(r.standardError);
        auto at = lines.begin();
        for (const std::string& line : c.expected) {
            at = std::find(at, lines.end(), line);
            EXPECT_NE(at, lines.end()) << "missing or out of order: " << line << "\n" << r.standardError;
        }
    }
}
