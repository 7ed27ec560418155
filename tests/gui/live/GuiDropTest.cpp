#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/SessionTuning.h"
#include "support/GuiHarness.h"
#include "support/LoopScript.h"
#include "support/StandardMedia.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

// Files dropped on the window, as SDL reports a drop from the desktop (drop begin, one event per file,
// drop complete), pushed into the real loop while a clip plays.
TEST(GuiDrop, DroppedFilesPlayOpenTheirFolderOrAreRefusedWithoutLosingPlayback) {
    const std::string playing = standard_media::h264Aac(6.0), other = standard_media::mpeg4Mp3(2.0),
                      third = standard_media::audioOnly("flac");
    ASSERT_FALSE(playing.empty() || other.empty() || third.empty());
    TempFolder temp;
    const fs::path folder = temp.folder("Dropped folder"), notes = temp.file("notes.txt", 100);

    const struct {
        const char* what;
        std::vector<fs::path> dropped;
        bool framed;                  // with SDL's drop-begin and drop-complete events around the files
        std::string expectedPlaying;  // the clip playing afterwards
        fs::path expectedFolder;      // the browser's folder afterwards; empty: unchanged
        std::string expectedError;
    } cases[] = {
        {"a media file", {other}, true, other, {}, ""},
        {"several files: the first media file", {notes, other, third}, true, other, {}, ""},
        {"a file without the drop events around it", {other}, false, other, {}, ""},
        {"a folder", {folder}, true, playing, folder, ""},
        {"a file that is not media", {notes}, true, playing, {}, "Cannot open media file."},
        {"a missing media file", {temp.path() / "gone.mp4"}, true, playing, {}, "Cannot open media file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        fs::path folderBefore;
        LoopScript script(h);
        script.then("play a clip", [&] { h.session().open(playing, true); });
        script.waitUntil("the clip plays", [&] {
            return h.core.currentPath() == playing && h.core.playbackState() == Playing && h.core.position() > 0.2;
        });
        script.then("drop", [&] {
            folderBefore = h.gui().fileBrowser().currentFolder();
            h.drop(c.dropped, c.framed);
        });
        script.waitUntil("the drop is handled", [&] {
            return h.core.currentPath() != playing || h.gui().error() != "" ||
                   h.gui().fileBrowser().currentFolder() != folderBefore;
        });
        script.waitTurns(20);
        ASSERT_TRUE(script.run());
        EXPECT_EQ(h.core.currentPath(), c.expectedPlaying);
        EXPECT_EQ(h.core.playbackState(), Playing);
        EXPECT_EQ(h.gui().error(), c.expectedError);
        EXPECT_EQ(h.gui().fileBrowser().currentFolder(), c.expectedFolder.empty() ? folderBefore : c.expectedFolder);
    }
}

// A drop of 100,000 media files overflows SDL's event queue (65,535 events), which loses the drop's last
// files and its end: the files that arrived are acted on once the drop has been quiet a moment, the
// first plays with at most the bound's worth after it, and the message says the drop was cut short.
TEST(GuiDrop, AHugeDropWhoseEndIsLostStillPlaysAndSaysItWasCut) {
    const std::string clip = standard_media::h264Aac(4.0);
    ASSERT_FALSE(clip.empty());
    TempFolder temp;
    constexpr int files = 100000;
    std::vector<fs::path> dropped;
    dropped.reserve(files);
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "drop-%06d.mp4", i);
        dropped.push_back(temp.path() / name);
        fs::create_symlink(clip, dropped.back());
    }
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    int turnsWaiting = 0;
    std::optional<std::string> message;
    LoopScript script(h);
    script.then("drop", [&] { h.drop(dropped, true); });
    script.waitUntil(
        "the drop is acted on",
        [&] {
            ++turnsWaiting;
            message = h.gui().onScreenMessage().text();
            return h.core.currentPath() == dropped.front().string();
        },
        2000);
    script.waitUntil("it plays", [&] { return h.core.playbackState() == Playing && h.core.position() > 0.2; });
    const bool done = script.run();
    h.core.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done) << err;
    std::printf("[ figure ] the drop was acted on after %d loop turns\n", turnsWaiting);
    EXPECT_EQ(message, "Playing the first " + std::to_string(session_tuning::maximumDroppedFiles) + " dropped files");
    EXPECT_NE(err.find("Drop without its end (SDL's event queue was full): acting on the "), std::string::npos) << err;
}
