#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>

extern "C" {
#include <libavformat/avformat.h>
}

#include "support/DiskAudio.h"
#include "support/GuiHarness.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"
#include "support/StandardMedia.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

namespace {

struct Played {
    std::vector<std::string> lines;  // the standard error stream
    std::vector<double> shownPts;    // each newly presented picture's time, in presentation order
    double durationSeconds = 0;
    double clockAtEnd = -1;
    bool finished = false;
    int32_t stateAtEnd = -1;
};

// Opens `path` through the interface with autoplay and runs the real loop until the end of playback has
// been declared (plus a few turns), or `limitSeconds` have passed.
Played playThrough(GuiHarness& h, const std::string& path, double limitSeconds) {
    Played p;
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    int endTurn = -1;
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(path, true);
            if (const VideoFrame* f = h.gui().shownFrame(); f && (p.shownPts.empty() || p.shownPts.back() != f->pts))
                p.shownPts.push_back(f->pts);
            if (endTurn < 0 && h.core.sync().isPlaybackFinished()) endTurn = turn;
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return (endTurn < 0 || turn < endTurn + 10) && elapsed < limitSeconds;
        },
        100000);
    p.finished = h.core.sync().isPlaybackFinished();
    p.clockAtEnd = h.core.sync().masterClock();
    p.stateAtEnd = h.core.state().load();
    if (AVFormatContext* fc = h.core.context().formatContext()) p.durationSeconds = fc->duration / 1e6;
    h.core.stop();
    p.lines = process::lines(testing::internal::GetCapturedStderr());
    return p;
}

std::ptrdiff_t find(const std::vector<std::string>& lines, const std::string& line, std::ptrdiff_t from = 0) {
    auto it = std::find(lines.begin() + std::min<std::ptrdiff_t>(from, lines.size()), lines.end(), line);
    return it == lines.end() ? -1 : it - lines.begin();
}

struct Clip {
    const char* name;
    std::string (*make)();
    bool video, audio;
    std::vector<std::string> discovery;  // expected stream lines, in order
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace

// Every clip plays to its end with the diagnostic lines in order and the clock reading the duration.
TEST(Playback, GeneratedClipsPlayToTheEnd) {
    const Clip clips[] = {
        {"h264+aac mp4",
         [] { return standard_media::h264Aac(); },
         true,
         true,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1"}},
        {"vp9+opus webm",
         [] { return standard_media::vp9Opus(); },
         true,
         true,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1"}},
        {"mpeg4+mp3 avi",
         [] { return standard_media::mpeg4Mp3(); },
         true,
         true,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1"}},
        {"mpeg2+mp2 ts",
         [] { return standard_media::mpeg2Mp2(); },
         true,
         true,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1"}},
        {"mkv two audio + subtitle",
         [] { return standard_media::mkvTwoAudioAndSubtitle(); },
         true,
         true,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1", "Encontrado stream de audio en :2",
          "Encontrado stream de sub en:3"}},
        {"video-only mp4",
         [] { return standard_media::videoOnly(); },
         true,
         false,
         {"Encontrado stream de video en: 0"}},
        // The sound stops after a third of the picture: the picture goes on to the end.
        {"short sound mp4",
         [] { return standard_media::shortSound(); },
         true,
         true,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1"}},
        {"odd 101x75",
         [] { return standard_media::oddSize(); },
         true,
         true,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1"}},
        {"mp3", [] { return standard_media::audioOnly("mp3"); }, false, true, {"Encontrado stream de audio en :0"}},
        {"flac", [] { return standard_media::audioOnly("flac"); }, false, true, {"Encontrado stream de audio en :0"}},
        {"wav", [] { return standard_media::audioOnly("wav"); }, false, true, {"Encontrado stream de audio en :0"}},
        {"ogg", [] { return standard_media::audioOnly("ogg"); }, false, true, {"Encontrado stream de audio en :0"}},
        {"m4a", [] { return standard_media::audioOnly("m4a"); }, false, true, {"Encontrado stream de audio en :0"}},
        {"opus", [] { return standard_media::audioOnly("opus"); }, false, true, {"Encontrado stream de audio en :0"}},
        // Sound the device does not take as it is: mixed down to stereo, and resampled to 48 kHz.
        {"5.1 sound",
         [] { return standard_media::surround(); },
         true,
         true,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1"}},
        {"8 kHz mono sound",
         [] { return standard_media::monoLowRate(); },
         true,
         true,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1"}},
    };
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        const std::string path = clip.make();
        ASSERT_FALSE(path.empty());
        const Played p = playThrough(h, path, 15.0);
        const std::string log = joined(p.lines);

        std::ptrdiff_t at = 0;
        for (const std::string& line : clip.discovery) {
            const auto found = find(p.lines, line, at);
            EXPECT_GE(found, at) << "missing or out of order: " << line << "\n" << log;
            if (found >= 0) at = found + 1;
        }
        const auto audioOpen = find(p.lines, "Audio abierto: 48000 Hz, 2 canales.");
        const auto playing = find(p.lines, "PLAYING");
        const auto demuxEnd = find(p.lines, "Demuxer terminó");
        const auto decoderEnd = find(p.lines, "Decoder terminó");
        EXPECT_GE(audioOpen, 0) << log;
        EXPECT_GT(playing, audioOpen) << log;
        EXPECT_GT(demuxEnd, playing) << log;
        EXPECT_GT(decoderEnd, demuxEnd) << log;
        EXPECT_EQ(std::count(p.lines.begin(), p.lines.end(), "Demuxer terminó"), 1) << log;

        EXPECT_TRUE(p.finished);
        EXPECT_GT(p.durationSeconds, 1.5);
        EXPECT_DOUBLE_EQ(p.clockAtEnd, p.durationSeconds);
        EXPECT_EQ(p.stateAtEnd, Playing);  // the end of the media does not change the state
        if (clip.video) {
            // Pictures came in presentation order, on the media timeline that starts at 0 even where the
            // container does not, up to near the end.
            ASSERT_GE(p.shownPts.size(), 20u) << log;
            EXPECT_TRUE(std::is_sorted(p.shownPts.begin(), p.shownPts.end()));
            EXPECT_GE(p.shownPts.front(), 0.0);
            EXPECT_LT(p.shownPts.front(), 1.0);
            EXPECT_GT(p.shownPts.back(), p.durationSeconds - 0.3);
            EXPECT_LE(p.shownPts.back(), p.durationSeconds);
        } else {
            EXPECT_TRUE(p.shownPts.empty());
        }
    }
}

// The audio device's output, written to a file by SDL's disk driver, carries the file's tone at its level
// and follows the volume.
TEST(Playback, DiskAudioHoldsTheToneAtItsLevel) {
    const DiskAudio disk("kelvora-disk-audio.raw");

    struct Level {
        double rms;
        double frequency;
    };
    // The middle second of a stream of interleaved stereo samples, from where the sound starts.
    auto measure = [](const std::string& rawFile) -> Level {
        std::ifstream in(rawFile, std::ios::binary);
        std::vector<int16_t> samples;
        int16_t pair[2];
        while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) samples.push_back(pair[0]);
        size_t first = 0;
        while (first < samples.size() && std::abs(samples[first]) < 200) ++first;
        const size_t from = first + 24000, to = from + 48000;
        if (to > samples.size()) return {0, 0};
        double sum = 0;
        int crossings = 0;
        for (size_t i = from; i < to; ++i) {
            sum += double(samples[i]) * samples[i];
            if (i > from && (samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        }
        return {std::sqrt(sum / double(to - from)), crossings / 2.0};
    };

    // Each clip's output against the file's own level, decoded by the ffmpeg command to the device's
    // format (the same mixing down and resampling); the stereo clip at two volumes.
    const struct {
        const char* name;
        std::string path;
        std::vector<float> volumes;
    } clips[] = {
        {"stereo 48 kHz", standard_media::h264Aac(3.0), {1.0f, 0.5f}},
        {"5.1", standard_media::surround(3.0), {1.0f}},
        {"mono 8 kHz", standard_media::monoLowRate(3.0), {1.0f}},
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty());
        const TempFolder scratch;
        const std::string reference = (scratch.path() / "reference.raw").string();
        ASSERT_EQ(fixtures::run("ffmpeg -nostdin -y -loglevel error -i " + fixtures::shellQuote(c.path) +
                                " -f s16le -ac 2 -ar 48000 " + fixtures::shellQuote(reference)),
                  0);
        const Level expected = measure(reference);
        ASSERT_GT(expected.rms, 500.0);  // sound there; the 5.1 tone comes down quieter, through two remixes

        for (float volume : c.volumes) {
            SCOPED_TRACE(volume);
            {
                GuiHarness h;
                ASSERT_TRUE(h.ready());
                h.core.aplayer().setVolume(volume);
                const Played p = playThrough(h, c.path, 15.0);
                ASSERT_TRUE(p.finished) << joined(p.lines);
            }
            const Level level = measure(disk.path());
            EXPECT_NEAR(level.rms, expected.rms * volume, expected.rms * 0.03);
            EXPECT_NEAR(level.frequency, standard_media::toneFrequency, 5.0);
        }
    }
}

TEST(Playback, SpacePausesAndResumesWithClockAndPictureStill) {
    const std::string clip = standard_media::h264Aac(6.0);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    double clockAtPause = -1, clockLaterInPause = -1, ptsAtPause = -1, ptsLaterInPause = -1, clockAfterResume = -1;
    int pauseTurn = -1, resumeTurn = -1;
    h.run(
        [&](int turn) {
            const VideoFrame* f = h.gui().shownFrame();
            if (turn == 0) h.session().open(clip, true);
            if (pauseTurn < 0 && h.core.sync().masterClock() > 1.0) {
                h.key(SDLK_SPACE);
                pauseTurn = turn;
            }
            if (pauseTurn >= 0 && turn == pauseTurn + 5) {
                clockAtPause = h.core.sync().masterClock();
                ptsAtPause = f ? f->pts : -1;
            }
            if (pauseTurn >= 0 && turn == pauseTurn + 60) {
                clockLaterInPause = h.core.sync().masterClock();
                ptsLaterInPause = f ? f->pts : -1;
                h.key(SDLK_SPACE);
                h.key(SDLK_SPACE, true);  // a key repeat is ignored
                resumeTurn = turn;
            }
            if (resumeTurn >= 0 && turn == resumeTurn + 60) {
                clockAfterResume = h.core.sync().masterClock();
                return false;
            }
            return true;
        },
        5000);
    h.core.stop();
    const auto lines = process::lines(testing::internal::GetCapturedStderr());
    const auto firstPlaying = find(lines, "PLAYING");
    const auto pause = find(lines, "PAUSE", firstPlaying);
    const auto resumed = find(lines, "PLAYING", pause);
    EXPECT_GE(firstPlaying, 0);
    EXPECT_GT(pause, firstPlaying);
    EXPECT_GT(resumed, pause);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PLAYING"), 2);  // the repeat did not toggle again
    EXPECT_GT(clockAtPause, 1.0);
    EXPECT_DOUBLE_EQ(clockLaterInPause, clockAtPause);
    EXPECT_DOUBLE_EQ(ptsLaterInPause, ptsAtPause);
    EXPECT_GT(clockAfterResume, clockAtPause + 0.3);
}

TEST(Playback, FilesThatCannotBeOpenedLeaveTheWindowUsable) {
    const std::string dir = ::testing::TempDir();
    const std::string empty = dir + "kelvora-empty.mp4";
    const std::string text = dir + "kelvora-text.mp4";
    std::ofstream(empty).close();
    std::ofstream(text) << "this is not a video, only text that claims to be one\n";
    const struct {
        std::string path;
        std::vector<std::string> lines;
    } cases[] = {
        {dir + "kelvora-does-not-exist.mp4", {"No se pudo abrir archivo (ffmpeg)", "Fallo en: Context::initialize"}},
        {empty, {"No se pudo abrir archivo (ffmpeg)", "Fallo en: Context::initialize"}},
        {text, {}},  // the probe may accept it as some format; a later step then fails
    };
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        bool drawnAfter = false;
        const int result = h.run([&](int turn) {
            // After the first frames, as a user would: the browser reads its folder on the first one.
            if (turn == 3) h.session().open(c.path, true);
            if (turn == 8) drawnAfter = h.framesCaptured() > 3;
            return turn < 9;
        });
        const auto lines = process::lines(testing::internal::GetCapturedStderr());
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(drawnAfter);
        EXPECT_EQ(h.gui().error(), "Cannot open media file.");
        EXPECT_FALSE(h.core.isMediaLoaded());
        EXPECT_EQ(h.core.state().load(), Idle);
        std::ptrdiff_t at = 0;
        for (const auto& line : c.lines) {
            const auto found = find(lines, line, at);
            EXPECT_GE(found, at) << line;
            if (found >= 0) at = found + 1;
        }
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("Fallo en: ", 0) == 0; }));
    }
}

// Repeated open and stop leaves nothing running and nothing leaked (the sanitizer build checks leaks).
TEST(Playback, OpenStopCycles) {
    const std::string clips[] = {standard_media::h264Aac(), standard_media::audioOnly("mp3"),
                                 standard_media::videoOnly()};
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    int cycles = 0;
    h.run(
        [&](int turn) {
            if (turn % 4 == 0) {
                if (cycles == 50) return false;
                h.session().open(clips[cycles % 3], cycles % 2 == 0);
            }
            if (turn % 4 == 3) {
                EXPECT_TRUE(h.core.isMediaLoaded()) << "cycle " << cycles;
                h.core.stop();
                EXPECT_EQ(h.core.state().load(), Idle);
                ++cycles;
            }
            return true;
        },
        1000);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cycles, 50);
}

// An elementary stream has no timestamps at all; its pictures are still shown one after another at the
// stream's frame rate, not all at once at time 0 and then dropped as late. It plays in real time, so it is a
// live test: a decoder that falls behind the clock (a loaded machine, an instrumented build) drops late
// pictures by design, which says nothing of the timestamps.
TEST(Playback, ElementaryVideoStreamPlaysItsPicturesInTurn) {
    const std::string clip = fixtures::media("hostile-raw.h264",
                                             "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 "
                                             "-preset ultrafast -f h264");
    ASSERT_FALSE(clip.empty());
    Watchdog watchdog(90);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    std::vector<double> shown;
    double clockAtLast = -1;
    h.run(
        [&](int turn) {
            if (turn == 0) h.core.open(clip, true);  // the browser would not offer the .h264 name
            if (const VideoFrame* f = h.gui().shownFrame(); f && (shown.empty() || shown.back() != f->pts)) {
                shown.push_back(f->pts);
                clockAtLast = h.core.sync().masterClock();
            }
            // Most of the two seconds: on a loaded machine a slow loop turn shows fewer of the pictures due.
            return h.core.sync().masterClock() < 1.8;
        },
        3000);
    h.core.stop();
    testing::internal::GetCapturedStderr();
    // Nearly two seconds of a 25 fps stream: many distinct pictures, each shown near its own time.
    EXPECT_GE(shown.size(), 10u);
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.back(), 0.5);
    EXPECT_NEAR(shown.back(), clockAtLast, 0.3);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}
