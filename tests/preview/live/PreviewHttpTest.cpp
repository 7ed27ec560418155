#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "preview/PreviewDecoder.h"
#include "support/MediaFixtures.h"
#include "support/NetworkMedia.h"
#include "support/StandardMedia.h"
#include "support/TestHttpServer.h"
#include "tests/pipeline/ErrorCapture.h"

// The preview's second opening reads a clip over http like a file: a picture at a time asked for, from
// an mp4 (Range requests) and from an HLS stream.
TEST(PreviewHttp, GivesPicturesFromHttpInputs) {
    const std::string clip = standard_media::h264Aac(4.0);
    const std::string playlist = network_media::hlsPlaylist();
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    for (const std::string& path : {clip, playlist}) {
        PreviewDecoder decoder;
        ASSERT_EQ(decoder.openFile(server.url(network_media::servedName(path))), 0) << path;
        VideoFrame picture;
        ASSERT_EQ(decoder.decodeAt(2.5, picture), 0) << path;
        EXPECT_EQ(picture.width, 320) << path;
        EXPECT_EQ(picture.height, 240) << path;
        EXPECT_NEAR(picture.pts, 2.5, 0.05) << path;
    }
}

// The preview's opening follows the same whitelist: a web playlist naming a local clip is refused.
TEST(PreviewHttp, WebPlaylistNamingALocalFileIsRefused) {
    const std::string segment = network_media::hlsFirstSegment();
    const std::string local = network_media::playlistNaming("net-preview-local-ts.m3u8", "file://" + segment);
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    PreviewDecoder decoder;
    ErrorCapture errors;
    EXPECT_EQ(decoder.openFile(local), 0);  // from the disk the same playlist is a clip
    EXPECT_EQ(decoder.openFile(server.url(network_media::servedName(local))), -1);
    const std::string printed = errors.text();
    EXPECT_NE(printed.find("not on whitelist"), std::string::npos) << printed;
}

// An open of the preview waiting on a server that never answers ends promptly when interrupted.
TEST(PreviewHttp, InterruptEndsAStalledOpen) {
    const std::string clip = standard_media::h264Aac(2.0);
    TestHttpServer server(fixtures::mediaDir());
    ASSERT_TRUE(server.isRunning());
    PreviewDecoder decoder;
    ErrorCapture errors;
    std::atomic<bool> done{false};
    int rc = 0;
    std::thread opener([&] {
        rc = decoder.openFile(server.url(network_media::servedName(clip), "stall"));
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const bool waited = !done.load();
    const auto interrupted = std::chrono::steady_clock::now();
    // Repeated: one sent before the open had begun would be cleared by it.
    while (!done.load()) {
        decoder.interruptInput();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted).count();
    opener.join();
    errors.text();
    std::printf("[ figure ] interrupted preview open: %.3f s\n", took);
    EXPECT_TRUE(waited);
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_LT(took, 2.0);  // far above the tenth of a second it takes, far below the 10 s timeout
}
