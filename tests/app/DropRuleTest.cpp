/*
 * Tests what a drop of files and folders leads to. decide gets the dropped paths and a function
 * that tells a path's kind, and returns the action, the path to start with, the files concerned,
 * how many items were ignored and whether the bound cut the drop short. Its tests pass kind
 * functions that go by name, so no such file need exist, while classify is tested by itself on
 * real files, folders and links.
 */
#include "app/DropRule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/SessionTuning.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using drop_rule::Action;
using drop_rule::Kind;

TEST(DropRule, TheFirstMediaFilePlaysElseSubtitlesAreAddedElseTheFirstFolderOpensElseTheDropIsRefused) {
    // Kinds by name, so the rule is seen apart from the file system.
    const auto kindOf = [](const fs::path& path) {
        const std::string name = path.filename().string();
        // Searching backwards from position 0 can match only there, so this asks whether the name
        // starts with the prefix.
        if (name.rfind("media", 0) == 0) return Kind::MediaFile;
        if (name.rfind("folder", 0) == 0) return Kind::Folder;
        if (name.rfind("sub", 0) == 0) return Kind::SubtitleFile;
        return Kind::Other;
    };
    const struct {
        const char* what;
        std::vector<fs::path> dropped;
        Action action;
        // The first of the files when playing or adding subtitles, the folder when opening one,
        // and empty when the drop is refused or holds nothing.
        fs::path path;
        // Counts items left unused beside an action: notes.txt and folderX next to two media files
        // give 2. A refused drop reports 0, however many items it held.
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

// What is on the disk comes before the name: a folder stays a folder, a link is judged by its
// target, and a path with nothing behind it is Other whatever its extension. Extensions match in
// either case, and only the last one counts, as in clip.eng.ASS.
TEST(DropRule, ItemsAreClassifiedFromTheFileSystem) {
    TempFolder temp;
    const fs::path folder = temp.path() / "Films";
    fs::create_directories(folder);
    // A folder with a media extension, which a test of the name alone would take for a film.
    fs::create_directories(temp.path() / "looks-like.mp4");
    fs::create_symlink(folder, temp.path() / "link-to-folder");
    fs::create_symlink(temp.file("clip.mkv"), temp.path() / "link-to-clip.mkv");
    // The target is never made, so the link exists but leads nowhere.
    fs::create_symlink(temp.path() / "gone.mp4", temp.path() / "dangling.mp4");
    // /dev/null exists but is a device, neither a folder nor a regular file.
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

// A huge drop plays the first files up to the bound and looks at no more of the drop than it needs (each
// look reads the disk on the interface thread); below the bound nothing is marked as left out.
TEST(DropRule, AHugeDropStopsAtTheBound) {
    constexpr std::size_t bound = session_tuning::maximumDroppedFiles;
    // Counts the calls of kindOf, each of which stands for one look at the disk; it is set back to
    // 0 before each case.
    std::size_t looks = 0;
    const auto kindOf = [&looks](const fs::path& path) {
        ++looks;
        const std::string name = path.filename().string();
        if (name.rfind("media", 0) == 0) return Kind::MediaFile;
        if (name.rfind("sub", 0) == 0) return Kind::SubtitleFile;
        return Kind::Other;
    };
    auto named = [](const std::string& stem, std::size_t count) {
        std::vector<fs::path> paths;
        // The number keeps the paths distinct, so the checks on the first and last file can tell
        // positions apart.
        for (std::size_t i = 0; i < count; ++i) paths.emplace_back("/a/" + stem + std::to_string(i) + ".x");
        return paths;
    };
    const std::vector<fs::path> media = named("media", 3 * bound);
    std::vector<fs::path> notesThenMedia = named("notes", 3);
    // Three other files, then five media files more than the bound: the bound is reached after
    // bound + 3 looks, and 3 + 5 = 8 items are ignored.
    notesThenMedia.insert(notesThenMedia.end(), media.begin(), media.begin() + bound + 5);
    const struct {
        const char* what;
        std::vector<fs::path> dropped;
        Action action;
        std::size_t files;
        // Media files can stop the search once the bound is reached. Subtitle files cannot, since
        // a media file further on would still take precedence, so that case may look at all bound
        // + 100 items.
        std::size_t mostLooks;
        // True only if something was left out because of the bound; a drop of exactly that many
        // files is complete.
        bool bounded;
        std::size_t first;  // the index of the first file played or added
    } cases[] = {
        {"three times the bound of media files", media, Action::Play, bound, bound, true, 0},
        {"other files first, then more media than the bound", notesThenMedia, Action::Play, bound, bound + 3, true, 3},
        {"exactly the bound", std::vector<fs::path>(media.begin(), media.begin() + bound), Action::Play, bound, bound,
         false, 0},
        {"one under the bound", std::vector<fs::path>(media.begin(), media.begin() + bound - 1), Action::Play,
         bound - 1, bound - 1, false, 0},
        {"more subtitle files than the bound", named("sub", bound + 100), Action::AddSubtitles, bound, bound + 100,
         true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        looks = 0;
        const drop_rule::Decision d = drop_rule::decide(c.dropped, kindOf);
        EXPECT_EQ(d.action, c.action);
        // Ends the test on a wrong size, because front and back need a vector that is not empty.
        ASSERT_EQ(d.files.size(), c.files);
        EXPECT_EQ(d.files.front(), c.dropped[c.first]);
        // The files used lie side by side in every case here, so the right first, last and count
        // place the whole run.
        EXPECT_EQ(d.files.back(), c.dropped[c.first + c.files - 1]);
        EXPECT_LE(looks, c.mostLooks);
        EXPECT_EQ(d.bounded, c.bounded);
        // Items never looked at count as ignored too.
        EXPECT_EQ(d.ignored, c.dropped.size() - c.files);
    }
}
