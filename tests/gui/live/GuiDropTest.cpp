#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
