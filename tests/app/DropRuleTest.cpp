#include "app/DropRule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace fs = std::filesystem;
using drop_rule::Action;
using drop_rule::Kind;

TEST(DropRule, TheFirstMediaFilePlaysElseSubtitlesAreAddedElseTheFirstFolderOpensElseTheDropIsRefused) {
    // Kinds by name, so the rule is seen apart from the file system.
    const auto kindOf = [](const fs::path& path) {
        const std::string name = path.filename().string();
        if (name.rfind("media", 0) == 0) return Kind::MediaFile;
        if (name.rfind("folder", 0) == 0) return Kind::Folder;
        if (name.rfind("sub", 0) == 0) return Kind::SubtitleFile;
        return Kind::Other;
    };
    const struct {
        const char* what;
        std::vector<fs::path> dropped;
        Action action;
        fs::path path;
        std::size_t ignored;
        std::vector<fs::path> files;  // when playing or adding subtitles: the dropped files of that kind, in order
    } cases[] = {
        {"nothing", {}, Action::Nothing, "", 0, {}},
        {"one media file", {"/a/media1.mp4"}, Action::Play, "/a/media1.mp4", 0, {"/a/media1.mp4"}},
        {"several media files",
         {"/a/media1.mp4", "/a/media2.mkv", "/a/media3.mp3"},
         Action::Play,
         "/a/media1.mp4",
         0,
         {"/a/media1.mp4", "/a/media2.mkv", "/a/media3.mp3"}},
        {"media among other files",
         {"/a/notes.txt", "/a/media2.mkv", "/a/folderX", "/a/media3.mp3"},
         Action::Play,
         "/a/media2.mkv",
         2,
         {"/a/media2.mkv", "/a/media3.mp3"}},
        {"media and subtitle files",
         {"/a/sub1.srt", "/a/media1.mp4"},
         Action::Play,
         "/a/media1.mp4",
         1,
         {"/a/media1.mp4"}},
        {"subtitle files among others",
         {"/a/notes.txt", "/a/sub1.srt", "/a/folderX", "/a/sub2.ass"},
         Action::AddSubtitles,
         "/a/sub1.srt",
         2,
         {"/a/sub1.srt", "/a/sub2.ass"}},
        {"one folder", {"/a/folderX"}, Action::OpenFolder, "/a/folderX", 0, {}},
        {"folders and other files",
         {"/a/notes.txt", "/a/folderX", "/a/folderY"},
         Action::OpenFolder,
         "/a/folderX",
         2,
         {}},
        {"one other file", {"/a/notes.txt"}, Action::Refuse, "", 0, {}},
        {"only other files", {"/a/notes.txt", "/a/picture.png"}, Action::Refuse, "", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const drop_rule::Decision d = drop_rule::decide(c.dropped, kindOf);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.path, c.path);
        EXPECT_EQ(d.ignored, c.ignored);
        EXPECT_EQ(d.files, c.files);
    }
}

TEST(DropRule, ItemsAreClassifiedFromTheFileSystem) {
    TempFolder temp;
    const fs::path folder = temp.path() / "Films";
    fs::create_directories(folder);
    fs::create_directories(temp.path() / "looks-like.mp4");
    fs::create_symlink(folder, temp.path() / "link-to-folder");
    fs::create_symlink(temp.file("clip.mkv"), temp.path() / "link-to-clip.mkv");
    fs::create_symlink(temp.path() / "gone.mp4", temp.path() / "dangling.mp4");
    const std::map<fs::path, Kind> cases = {
        {folder, Kind::Folder},
        {temp.path() / "link-to-folder", Kind::Folder},
        {temp.path() / "looks-like.mp4", Kind::Folder},
        {temp.file("clip.mkv"), Kind::MediaFile},
        {temp.file("LOUD.MP3"), Kind::MediaFile},
        {temp.path() / "link-to-clip.mkv", Kind::MediaFile},
        {temp.file("clip.srt"), Kind::SubtitleFile},
        {temp.file("clip.eng.ASS"), Kind::SubtitleFile},
        {temp.path() / "missing.vtt", Kind::Other},
        {temp.file("notes.txt"), Kind::Other},
        {temp.file("no-extension"), Kind::Other},
        {temp.path() / "missing.mp4", Kind::Other},
        {temp.path() / "dangling.mp4", Kind::Other},
        {"/dev/null", Kind::Other},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(drop_rule::classify(path), kind) << path;
}
