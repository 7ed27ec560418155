/*
 * Checks that the playlist of the last session survives a save and a load, using a real file in a
 * temporary folder. The steps build on each other: load before any save, save and load, load after
 * one file is gone, then saves that cannot work. ErrorCapture collects the messages, so silence is
 * checked as well as text.
 */
#include "app/LastPlaylist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/StateFolders.h"
#include "pipeline/ErrorCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

TEST(LastPlaylist, IsKeptInTheStateFolderAndComesBackWithoutGoneFiles) {
    StateFolders folders;
    // With no positions file set there is no playlist path either. Once it is set, the playlist
    // lies beside it in the same folder.
    EXPECT_EQ(folders.playlistFile(), fs::path());
    folders.positionsFile = "/h/.local/state/kelvora/positions.ini";
    EXPECT_EQ(folders.playlistFile(), fs::path("/h/.local/state/kelvora/playlist.m3u8"));

    const TempFolder temp;
    // The folders "state" and "kelvora" do not exist yet, so the first save has to make them.
    const fs::path file = temp.path() / "state" / "kelvora" / "playlist.m3u8";
    const std::vector<PlaylistEntry> entries = {
        {temp.file("caf\xC3\xA9.mp3").string(), "Caf\xC3\xA9", 12.0},
        {temp.file("later.mkv").string(), std::nullopt, std::nullopt},
        {"https://radio.example/live", "Live", std::nullopt},
    };
    LastPlaylist last(file);
    {
        ErrorCapture errors;
        EXPECT_TRUE(last.load().empty()) << "the first run";
        EXPECT_TRUE(last.save(entries));
        EXPECT_EQ(last.load(), entries);
        EXPECT_EQ(errors.text(), "");
    }
    // Only the local file goes. The URL entry stays in the list, since a load does not drop it as
    // missing.
    fs::remove(entries[1].location);
    {
        ErrorCapture errors;
        EXPECT_EQ(last.load(), (std::vector<PlaylistEntry>{entries[0], entries[2]}));
        EXPECT_EQ(errors.text(), "Playlist entries left out (1 entry missing or unusable): " + file.string() + "\n");
    }
    // A folder that cannot be made: reported once, not on every save.
    temp.file("blocked");
    // "blocked" is a regular file, so no folder can be made beneath it.
    LastPlaylist blocked(temp.path() / "blocked" / "kelvora" / "playlist.m3u8");
    {
        ErrorCapture errors;
        EXPECT_FALSE(blocked.save(entries));
        EXPECT_FALSE(blocked.save(entries));
        const std::string text = errors.text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    // An empty path means there is nowhere to keep the list: saving fails and loading gives
    // nothing.
    LastPlaylist none{fs::path()};
    EXPECT_FALSE(none.save(entries));
    EXPECT_TRUE(none.load().empty());
}
