#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/DiskAudio.h"
#include "support/GuiHarness.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"
#include "support/TempFolder.h"

// The ends of streams: a file that states neither timestamps nor a length still ends, and a resampled
// sound keeps its last samples.
namespace {

constexpr int untimedPictures = 24;
constexpr double untimedRate = 30.0;

// An MPEG-1 program stream of 24 pictures at 30 per second whose packets carry no timestamps at all,
// so the file has no duration either: the elementary stream made by ffmpeg, wrapped by hand in packs
// (the program-stream muxer always stamps its packets).
std::string untimedProgramStream() {
    const std::string elementary =
        fixtures::media("untimed-24.m1v",
                        "-f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 24 -c:v mpeg1video "
                        "-q:v 4 -f mpeg1video");
    if (elementary.empty()) return "";
    std::ifstream in(elementary, std::ios::binary);
    const std::string es((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // MPEG-1 pack header: system clock 0 (with its marker bits), a mux rate of 1000 x 50 bytes/s.
    const std::string pack("\x00\x00\x01\xba\x21\x00\x01\x00\x01\x80\x07\xd1", 12);
    std::string out;
    constexpr size_t payload = 2000;
    for (size_t at = 0; at < es.size(); at += payload) {
        const std::string part = es.substr(at, payload);
        const size_t length = part.size() + 1;  // the one-byte header that says "no timestamps"
        out += pack;
        out += std::string("\x00\x00\x01\xe0", 4);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xff);
        out += '\x0f';
        out += part;
    }
    out += std::string("\x00\x00\x01\xb9", 4);
    return fixtures::textFile("untimed-24.mpg", out);
}

}  // namespace

// The demuxer ends, the decoder drains, and the end is declared after the last picture although no
// duration was ever known: the clock and the total stop at the end of the 24th picture, which stays on
// screen. Without timestamps FFmpeg cannot seek in the file: a seek is refused and leaves all as it was.
TEST(StreamEnd, ProgramStreamWithoutTimestampsEndsAndKeepsItsLastPicture) {
    const std::string path = untimedProgramStream();
    ASSERT_FALSE(path.empty());
    const double lastPicture = (untimedPictures - 1) / untimedRate, end = untimedPictures / untimedRate;
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    double durationWhilePlaying = -1;
    int endTurn = -1;
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(path, true);
            if (turn == 1) durationWhilePlaying = h.core.duration();
            if (h.core.sync().isPlaybackFinished()) {
                endTurn = turn;
                return false;
            }
            return true;
        },
        3000);
    ASSERT_GE(endTurn, 0) << "playback never ended";
    EXPECT_DOUBLE_EQ(durationWhilePlaying, 0.0);  // unknown while it plays: the total reads "--:--"

    for (const bool seekAsked : {false, true}) {
        SCOPED_TRACE(seekAsked ? "after a refused seek" : "after the end");
        double shownLater = -1;
        bool pictureLater = false;
        h.run(
            [&](int turn) {
                if (turn == 0 && seekAsked) {
                    h.session().seekTo(0.2, true);
                    h.session().waitSeekIdle();
                }
                if (turn < 40) return true;
                const VideoFrame* shown = h.gui().shownFrame();
                shownLater = shown ? shown->pts : -1;
                SDL_Texture* texture = nullptr;
                int w = 0, hh = 0;
                pictureLater = h.core.vplayer().currentTexture(texture, w, hh) == 0;
                return false;
            },
            100);
        EXPECT_TRUE(h.core.sync().isPlaybackFinished());
        EXPECT_NEAR(h.core.position(), end, 1e-6);
        EXPECT_DOUBLE_EQ(h.core.duration(), h.core.position());  // the total now reads the time reached
        EXPECT_NEAR(shownLater, lastPicture, 1e-6);
        EXPECT_TRUE(pictureLater);
        EXPECT_EQ(h.core.state().load(), Playing);
    }
    h.core.stop();
    const auto lines = process::lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Decoder terminó"), 1);
}

// A 44.1 kHz tone resampled to the device's 48 kHz: the device is handed every sample of ffmpeg's own
// conversion, the resampler's last ones included, and the clock still ends exactly on the duration.
TEST(StreamEnd, ResampledSoundKeepsItsLastSamples) {
    const std::string tone = fixtures::media(
        "tone-44100-0.5s.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 -ac 2 -c:a pcm_s16le");
    ASSERT_FALSE(tone.empty());
    const TempFolder scratch;
    const std::string reference = (scratch.path() / "reference.raw").string();
    ASSERT_EQ(fixtures::run("ffmpeg -nostdin -y -loglevel error -i " + fixtures::shellQuote(tone) +
                            " -f s16le -ac 2 -ar 48000 " + fixtures::shellQuote(reference)),
              0);
    // SDL's disk driver writes what the device is handed.
    const DiskAudio heard("kelvora-tail-heard.raw");

    double clockAtEnd = -1, duration = -1;
    {
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        testing::internal::CaptureStderr();
        int endTurn = -1;
        h.run(
            [&](int turn) {
                if (turn == 0) h.session().open(tone, true);
                if (endTurn < 0 && h.core.sync().isPlaybackFinished()) endTurn = turn;
                // The device plays what it still holds after the end is declared.
                return endTurn < 0 || turn < endTurn + 60;
            },
            3000);
        clockAtEnd = h.core.position();
        duration = h.core.duration();
        h.core.stop();
        testing::internal::GetCapturedStderr();
        ASSERT_GE(endTurn, 0) << "playback never ended";
    }
    EXPECT_DOUBLE_EQ(clockAtEnd, duration);
    EXPECT_DOUBLE_EQ(duration, 0.5);

    auto read = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<int16_t> samples;
        for (int16_t s; in.read(reinterpret_cast<char*>(&s), sizeof s);) samples.push_back(s);
        return samples;
    };
    const std::vector<int16_t> expected = read(reference), got = read(heard.path());
    ASSERT_GT(expected.size(), 2u * 23990);  // 0.5 s at 48 kHz, stereo
    // Both start with the tone's first sample, which is 0: align them on the first one that is not.
    auto firstSound = [](const std::vector<int16_t>& s) {
        return static_cast<size_t>(std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; }) - s.begin());
    };
    const size_t from = firstSound(expected), at = firstSound(got);
    ASSERT_LT(at, got.size()) << "nothing was heard";
    size_t matching = 0;
    while (from + matching < expected.size() && at + matching < got.size() &&
           std::abs(expected[from + matching] - got[at + matching]) <= 1)
        ++matching;
    EXPECT_EQ(matching, expected.size() - from) << "the sound differs from ffmpeg's conversion at sample frame "
                                                << (from + matching) / 2 << " of " << expected.size() / 2;
}
