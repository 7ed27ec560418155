#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "support/GuiHarness.h"
#include "support/MediaFixtures.h"
#include "support/NetworkMedia.h"
#include "support/Process.h"
#include "support/StandardMedia.h"
#include "support/TestHttpServer.h"
#include "tests/pipeline/ErrorCapture.h"

namespace {

using NetStreamClock = std::chrono::steady_clock;

double netSecondsSince(NetStreamClock::time_point began) {
    return std::chrono::duration<double>(NetStreamClock::now() - began).count();
}

void netFigure(const std::string& what, double seconds) {
    std::printf("[ figure ] %s: %.3f s\n", what.c_str(), seconds);
    std::fflush(stdout);
}

// Far above what a stop or an interrupted open takes (a tenth of a second or so), far below the network
// timeouts (10 s) that would end the wait without the interrupt.
constexpr double netStopBound = 2.0;

// A clip in MPEG-TS, so a byte offset into it is a point in its time line (an mp4 is read at both ends).
std::string netTsClip() { return standard_media::mpeg2Mp2(6.0); }

std::uintmax_t netFileSize(const std::string& path) { return std::filesystem::file_size(path); }

}  // namespace

// An mp4 over http (its index at the end, so opening alone needs Range requests) opens, plays, and a seek
// back lands where it was asked with its picture shown.
TEST(NetworkStream, HttpFilePlaysAndSeeksBackByRange) {
    const std::string clip = standard_media::h264Aac(4.0);
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    ErrorCapture errors;
    const auto began = NetStreamClock::now();
    ASSERT_EQ(h.core.open(server.url(network_media::servedName(clip)), true), 0);
    EXPECT_FALSE(h.core.isLive());
    EXPECT_NEAR(h.core.duration(), 4.0, 0.2);
    double firstMove = -1.0;
    int seekRc = 1;
    double landedClock = -1.0, landedPicture = -1.0;
    h.run(
        [&](int) {
            const double clock = h.core.position();
            if (firstMove < 0 && clock > 0.0) firstMove = netSecondsSince(began);
            if (seekRc == 1 && clock > 2.5) seekRc = h.core.seek(1.0);
            const auto shown = h.core.shownPictureTime();
            // Pictures before 2.5 s come only from the new position once the clock has passed 2.5 s.
            if (seekRc == 0 && !h.core.isSettling() && shown && *shown < 2.0) {
                landedClock = clock;
                landedPicture = *shown;
                return false;
            }
            return true;
        },
        3000);
    h.core.stop();
    errors.text();
    netFigure("http mp4: open to the clock's first move", firstMove);
    ASSERT_EQ(seekRc, 0);
    // Key frames every second: the seek lands on the one at 1 s.
    EXPECT_GE(landedPicture, 0.9);
    EXPECT_LT(landedPicture, 2.0);
    EXPECT_NEAR(landedClock, landedPicture, 0.3);
}

// An HLS stream made by ffmpeg and served over http plays across its segments with its stated length.
TEST(NetworkStream, HlsOverHttpPlaysAcrossSegments) {
    const std::string playlist = network_media::hlsPlaylist();
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    ErrorCapture errors;
    ASSERT_EQ(h.core.open(server.url(network_media::servedName(playlist)), true), 0);
    EXPECT_FALSE(h.core.isLive());
    EXPECT_NEAR(h.core.duration(), 4.0, 0.3);
    EXPECT_TRUE(h.core.hasVideo());
    double shownLate = -1.0;
    h.run(
        [&](int) {
            const auto shown = h.core.shownPictureTime();
            if (shown && *shown > 2.2 && h.core.position() > 2.2) shownLate = *shown;
            return shownLate < 0;
        },
        3000);
    h.core.stop();
    errors.text();
    EXPECT_GT(shownLate, 2.2) << "the third segment's pictures were never shown";
}

// A playlist without its end marker is a live broadcast: it plays, and a seek is refused with one line
// instead of hanging or crashing; the stop is prompt although the demuxer waits for the playlist to grow.
TEST(NetworkStream, LiveStreamPlaysAndRefusesSeeking) {
    const std::string playlist = network_media::hlsPlaylist();
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    ErrorCapture errors;
    ASSERT_EQ(h.core.open(server.url(network_media::servedName(playlist), "live"), true), 0);
    EXPECT_TRUE(h.core.isLive());
    int seekRc = 1, exactRc = 1;
    double clockAfterSeek = -1.0;
    h.run(
        [&](int) {
            if (seekRc == 1 && h.core.position() > 0.3) {
                seekRc = h.core.seek(0.0);
                exactRc = h.core.seekExact(0.0);
                clockAfterSeek = h.core.position();
            }
            return seekRc == 1 || h.core.position() < clockAfterSeek + 0.3;
        },
        3000);
    EXPECT_EQ(h.core.requestPreview(0.5), -1);
    const auto stopping = NetStreamClock::now();
    h.core.stop();
    const double stopTook = netSecondsSince(stopping);
    const std::string printed = errors.text();
    netFigure("live stream: stop", stopTook);
    EXPECT_LT(seekRc, 0);
    EXPECT_LT(exactRc, 0);
    EXPECT_GE(h.core.position(), 0.0);
    EXPECT_EQ(process::occurrences(printed, "No se puede buscar en un directo"), 2);
    EXPECT_GE(clockAfterSeek, 0.3) << "the refused seek moved the clock";
    EXPECT_LT(stopTook, netStopBound);
}

// A playlist fetched over http may not make FFmpeg read local files: the same playlist opened from the
// disk plays its segment (a real clip), over http it is refused; /etc/passwd likewise.
TEST(NetworkStream, WebPlaylistCannotNameLocalFiles) {
    const std::string segment = network_media::hlsFirstSegment();
    const std::string local = network_media::playlistNaming("net-names-local-ts.m3u8", "file://" + segment);
    const std::string passwd = network_media::playlistNaming("net-names-passwd.m3u8", "file:///etc/passwd");
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    Core core;
    ASSERT_EQ(core.initialize(), 0);
    {
        ErrorCapture errors;
        EXPECT_EQ(core.open(local, false), 0) << errors.text();
        EXPECT_TRUE(core.hasVideo());
        core.stop();
    }
    // FFmpeg's own rule already refuses a segment named without a media extension; the whitelist is
    // what refuses the clip.
    const struct {
        std::string playlist;
        const char* refusal;
    } cases[] = {{local, "not on whitelist 'http,https,tls,tcp,crypto,data'"},
                 {passwd, "file:///etc/passwd is not in allowed"}};
    for (const auto& c : cases) {
        ErrorCapture errors;
        EXPECT_LT(core.open(server.url(network_media::servedName(c.playlist)), false), 0) << c.playlist;
        EXPECT_FALSE(core.isMediaLoaded());
        core.stop();
        const std::string printed = errors.text();
        EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
        EXPECT_NE(printed.find("Fallo en: Context::initialize"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("root:"), std::string::npos);
    }
}

// An open waiting on a server that never accepts, or accepts and never answers, ends promptly when
// interrupted from another thread (what a stop or quitting does first).
TEST(NetworkStream, InterruptEndsAnOpenThatGetsNoAnswer) {
    const std::string clip = standard_media::h264Aac(2.0);
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    Core core;
    ASSERT_EQ(core.initialize(), 0);
    const std::string name = network_media::servedName(clip);
    const struct {
        const char* what;
        std::string url;
    } cases[] = {{"connect never answered", server.silentUrl(name)},
                 {"request never answered", server.url(name, "stall")}};
    for (const auto& c : cases) {
        ErrorCapture errors;
        std::atomic<bool> done{false};
        int rc = 0;
        std::thread opener([&] {
            rc = core.open(c.url, true);
            done.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const bool waitedForTheServer = !done.load();
        const auto interrupted = NetStreamClock::now();
        // Repeated until the open returns: one sent before the open had begun would be cleared by it.
        while (!done.load()) {
            core.interruptInput();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double took = netSecondsSince(interrupted);
        opener.join();
        core.stop();
        const std::string printed = errors.text();
        netFigure(std::string("interrupted open, ") + c.what, took);
        EXPECT_TRUE(waitedForTheServer) << c.what;
        EXPECT_LT(rc, 0) << c.what;
        EXPECT_NE(printed.find("No se pudo abrir archivo (ffmpeg)"), std::string::npos) << printed;
        EXPECT_LT(took, netStopBound) << c.what;
    }
}

// A 404 is an error at once, with the server's word in the line.
TEST(NetworkStream, MissingFileIsAnErrorNotAWait) {
    const std::string clip = standard_media::h264Aac(2.0);
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    Core core;
    ASSERT_EQ(core.initialize(), 0);
    ErrorCapture errors;
    const auto began = NetStreamClock::now();
    EXPECT_LT(core.open(server.url(network_media::servedName(clip), "status404"), true), 0);
    EXPECT_LT(core.open(server.url("net-no-such-file.mp4"), true), 0);
    const double took = netSecondsSince(began);
    core.stop();
    const std::string printed = errors.text();
    netFigure("two 404 opens", took);
    EXPECT_EQ(
        process::occurrences(printed, "Motivo: Server returned 404 Not Found\nNo se pudo abrir archivo (ffmpeg)\n"), 2)
        << printed;
    EXPECT_FALSE(core.isMediaLoaded());
}

// A connection that drops mid-file: when the server answers again, the reconnect resumes playback to the
// end; when it is gone for good, playback ends early once the reconnects have been tried, without a hang.
TEST(NetworkStream, DroppedConnectionReconnectsOrEnds) {
    const std::string clip = netTsClip();
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    const std::string cut = std::to_string(netFileSize(clip) * 2 / 5);
    const struct {
        std::string mode;
        bool toTheEnd;
    } cases[] = {{"drop-" + cut, true}, {"gone-" + cut, false}};
    for (const auto& c : cases) {
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        ErrorCapture errors;
        const auto began = NetStreamClock::now();
        ASSERT_EQ(h.core.open(server.url(network_media::servedName(clip), c.mode), true), 0);
        h.run([&](int) { return !h.core.hasPlaybackEnded(); }, 4000);
        const double took = netSecondsSince(began);
        const bool ended = h.core.hasPlaybackEnded();
        const double endedAt = h.core.position();
        h.core.stop();
        const std::string printed = errors.text();
        netFigure(c.mode.substr(0, c.mode.find('-')) + ": open to the end of playback", took);
        EXPECT_TRUE(ended) << c.mode;
        EXPECT_NE(printed.find("Will reconnect"), std::string::npos) << c.mode;
        EXPECT_NE(printed.find("Demuxer terminó"), std::string::npos) << c.mode;
        if (c.toTheEnd) EXPECT_NEAR(endedAt, 6.0, 0.5) << c.mode;
        else EXPECT_LT(endedAt, 4.5) << "played further than the server sent";
    }
}

// A server that stops sending mid-file: the player shows buffering, its clock waits, and a stop returns
// promptly although the demuxer is blocked in a read.
TEST(NetworkStream, StalledInputBuffersWithTheClockHeldAndStopsPromptly) {
    const std::string clip = netTsClip();
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    const std::string mode = "stallafter-" + std::to_string(netFileSize(clip) * 2 / 5);
    ErrorCapture errors;
    ASSERT_EQ(h.core.open(server.url(network_media::servedName(clip), mode), true), 0);
    double clockAtBuffering = -1.0, lowest = 1e9, highest = -1e9;
    int turnsBuffering = 0;
    h.run(
        [&](int) {
            if (!h.core.bufferingPercent()) return turnsBuffering == 0;
            const double clock = h.core.position();
            if (clockAtBuffering < 0) clockAtBuffering = clock;
            lowest = std::min(lowest, clock);
            highest = std::max(highest, clock);
            return ++turnsBuffering < 40;  // about two thirds of a second
        },
        3000);
    const std::optional<int> percent = h.core.bufferingPercent();
    const auto stopping = NetStreamClock::now();
    h.core.stop();
    const double stopTook = netSecondsSince(stopping);
    errors.text();
    netFigure("stalled input: stop", stopTook);
    ASSERT_GT(turnsBuffering, 0) << "never buffered";
    ASSERT_TRUE(percent.has_value());
    EXPECT_GE(*percent, 0);
    EXPECT_LT(*percent, 100);
    EXPECT_GT(clockAtBuffering, 0.5);
    EXPECT_LT(clockAtBuffering, 4.0);
    EXPECT_DOUBLE_EQ(lowest, highest) << "the clock moved while buffering";
    EXPECT_LT(stopTook, netStopBound);
    EXPECT_FALSE(h.core.bufferingPercent().has_value());
}

// A server slower than the stream: playback runs dry, buffers, and goes on by itself each time, to the end.
TEST(NetworkStream, SlowServerBuffersAndResumesByItself) {
    const std::string clip = netTsClip();
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    // Half the clip's own rate: six seconds of it take twelve to arrive.
    const std::uintmax_t rate = netFileSize(clip) / 12;
    ErrorCapture errors;
    ASSERT_EQ(h.core.open(server.url(network_media::servedName(clip), "throttle-" + std::to_string(rate)), true), 0);
    int episodes = 0;
    bool buffering = false;
    double clockAtFirst = -1.0;
    int highestPercent = -1;
    h.run(
        [&](int) {
            const std::optional<int> percent = h.core.bufferingPercent();
            if (percent && !buffering) {
                ++episodes;
                if (clockAtFirst < 0) clockAtFirst = h.core.position();
            }
            if (percent) highestPercent = std::max(highestPercent, *percent);
            buffering = percent.has_value();
            return !h.core.hasPlaybackEnded();
        },
        4000);
    const bool ended = h.core.hasPlaybackEnded();
    const double endedAt = h.core.position();
    h.core.stop();
    errors.text();
    std::printf("[ figure ] slow server: %d buffering episodes, highest figure %d %%\n", episodes, highestPercent);
    EXPECT_GE(episodes, 1);
    EXPECT_GT(highestPercent, 0) << "the figure never rose while refilling";
    EXPECT_LT(clockAtFirst, 5.0);
    EXPECT_TRUE(ended);
    EXPECT_NEAR(endedAt, 6.0, 0.5);
}
