/*
 * Checks reading and writing playlists as files on disk, with what a parser of plain text cannot
 * know: which entries exist, which are lists themselves, and which lists were already read. Nested
 * lists are expanded where they are named, and what is dropped along the way is counted in
 * skipped. The later tests cover lists that cannot be read, a round trip through the written
 * formats, and the one-line summary made from the counts and the problem text.
 */
#include "app/PlaylistFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/SessionTuning.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using ListKind = playlist_format::Kind;
using playlist_format::Reading;

namespace {
// The EXT-X-TARGETDURATION tag is what makes this an HLS playlist. Its lines are segments of one
// stream, so it must not be expanded like an ordinary M3U.
const char* const hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg0.ts\n";

// The entries' locations relative to `root` (URLs as they are), one a line.
std::string locations(const Reading& reading, const fs::path& root) {
    std::string text;
    for (const PlaylistEntry& e : reading.entries) {
        const fs::path path(e.location);
        // A URL taken as a path does not start with '/', so it is not absolute and is printed
        // whole.
        text += (path.is_absolute() ? path.lexically_relative(root).string() : e.location) + "\n";
    }
    return text;
}

// Used for the failure message, where the raw text of the saved list shows what went wrong.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}
}  // namespace

TEST(PlaylistFile, ListsNamedByAListAreReadInPlaceOnceEach) {
    const TempFolder temp;
    const fs::path root = temp.path();
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "x.mp3", "y.mp3"}) temp.file(name);
    temp.folder("a folder");
    TempFolder::write(root / "sub/live.m3u8", hls);
    // The names are relative to "sub", the folder of this list, and not to the folder of the list
    // that names it.
    TempFolder::write(root / "sub/inner.pls",
                      "[playlist]\nFile1=../b.mp3\nFile2=../top.m3u\nFile3=live.m3u8\nFile4=../gone.xspf\n");
    TempFolder::write(root / "top.m3u",
                      "#EXTM3U\na.mp3\nmissing.mp3\na folder\nsub/inner.pls\ntop.m3u\n./sub/../top.m3u\nlink.m3u\n"
                      "sub/inner.pls\nhttp://h.example/s.mp3\nc.mp3\n");
    // A link gives the top list another name. Names must be resolved to the real file, or the list
    // would be read again through the link.
    fs::create_symlink(root / "top.m3u", root / "link.m3u");
    // Two lists that name each other.
    TempFolder::write(root / "one.m3u", "two.m3u\nx.mp3\n");
    TempFolder::write(root / "two.m3u", "y.mp3\none.m3u\n");

    const Reading top = playlist_file::read(root / "top.m3u");
    EXPECT_EQ(top.kind, ListKind::M3u);
    EXPECT_EQ(top.problem, "");
    // The HLS list named by the inner one is a stream to play, kept as an entry.
    EXPECT_EQ(locations(top, root), "a.mp3\nb.mp3\nsub/live.m3u8\nhttp://h.example/s.mp3\nc.mp3\n");
    // missing.mp3, the folder, the inner list's way back to the top and its missing list, the top list three
    // times under three names, and the inner list named a second time.
    EXPECT_EQ(top.skipped, 8u);

    const Reading one = playlist_file::read(root / "one.m3u");
    // "two.m3u" is expanded where it is named, so y.mp3 comes before x.mp3. Its way back to
    // "one.m3u" is the one skipped entry.
    EXPECT_EQ(locations(one, root), "y.mp3\nx.mp3\n");
    EXPECT_EQ(one.skipped, 1u);
    const Reading two = playlist_file::read(root / "two.m3u");
    // Starting from the other end gives the same order: y.mp3 comes first here, then "one.m3u" is
    // expanded and its way back is skipped.
    EXPECT_EQ(locations(two, root), "y.mp3\nx.mp3\n");
    EXPECT_EQ(two.skipped, 1u);
}

TEST(PlaylistFile, NestingStopsAtItsBound) {
    // A chain of distinct lists, each naming a file and the next list, one longer than the bound allows.
    const TempFolder temp;
    // The list opened first is level 0, so the lists up to level maximumPlaylistNesting are read
    // and the last one, one level deeper, is not.
    const int lists = session_tuning::maximumPlaylistNesting + 2;
    std::string expected;
    for (int i = 0; i < lists; ++i) {
        const std::string n = std::to_string(i);
        temp.file("f" + n + ".mp3");
        TempFolder::write(temp.path() / ("l" + n + ".m3u"), "f" + n + ".mp3\nl" + std::to_string(i + 1) + ".m3u\n");
        // The last list is not opened, so its file is not expected. The list it names does not
        // exist, but goes uncounted for the same reason, which leaves one skipped entry.
        if (i < lists - 1) expected += "f" + n + ".mp3\n";
    }
    const Reading reading = playlist_file::read(temp.path() / "l0.m3u");
    EXPECT_EQ(locations(reading, temp.path()), expected);
    EXPECT_EQ(reading.skipped, 1u);  // the list past the bound
}

TEST(PlaylistFile, AListThatCannotBeReadSaysWhy) {
    const TempFolder temp;
    TempFolder::write(temp.path() / "live.m3u8", hls);
    // One byte over the limit, the smallest size that must be turned down.
    temp.file("huge.m3u", session_tuning::maximumPlaylistBytes + 1);
    temp.folder("folder.pls");
    temp.file("song.mp3", 10);
    struct Case {
        const char* name;
        ListKind kind;
        bool problem;
    };
    // The kind follows from the name even when reading fails, as for a folder called "folder.pls"
    // or a file that does not exist. The stream has no entries either, but that is not a problem.
    const Case cases[] = {
        {"live.m3u8", ListKind::Stream, false},  // played as it is, not read
        {"huge.m3u", ListKind::M3u, true},      {"folder.pls", ListKind::Pls, true},
        {"nowhere.xspf", ListKind::Xspf, true}, {"song.mp3", ListKind::NotAList, true},
    };
    for (const Case& c : cases) {
        const Reading reading = playlist_file::read(temp.path() / c.name);
        EXPECT_EQ(reading.kind, c.kind) << c.name;
        EXPECT_EQ(!reading.problem.empty(), c.problem) << c.name << ": " << reading.problem;
        EXPECT_TRUE(reading.entries.empty()) << c.name;
    }
}

TEST(PlaylistFile, SavedListsReadBackInEachFormat) {
    const TempFolder temp;
    // The names and titles hold what the formats must escape: '&', '<' and quotes for XML, spaces
    // and letters outside ASCII for URIs. A missing title or length has to come back as missing,
    // not as empty or 0.
    const std::vector<PlaylistEntry> entries = {
        {temp.file("M\xC3\xBAsica/\xC3\xBCn\xC3\xAF 1.flac").string(), "\xC3\x9Cn\xC3\xAF \xE6\x97\xA5\xE6\x9C\xAC",
         215.0},
        {temp.file("a&b <c>.mp3").string(), "Tom & \"Jerry\"", std::nullopt},
        {temp.file("plain.ogg").string(), std::nullopt, 61.0},
        {"https://h.example/s?a=1&b=2", "Radio", std::nullopt},
    };
    for (const char* name : {"list.m3u8", "list.m3u", "list.pls", "list.xspf"}) {
        const fs::path file = temp.path() / "saved" / name;
        // write does not make the folder itself, as the last check of this test shows.
        fs::create_directories(file.parent_path());
        // Over an older, longer list: the new one replaces it whole.
        TempFolder::write(file, std::string(4096, '#'));
        ASSERT_EQ(playlist_file::write(file, entries), "") << name;
        const Reading back = playlist_file::read(file);
        // Compares locations, titles and lengths together. If old '#' bytes were left behind the
        // new list, they could spoil this.
        EXPECT_EQ(back.entries, entries) << name << ":\n" << contents(file);
        EXPECT_EQ(back.skipped + back.refused, 0u) << name;
    }
    // The extension picks the format. ".txt" names none, so an error text comes back and no file
    // is created.
    EXPECT_NE(playlist_file::write(temp.path() / "list.txt", entries), "");
    EXPECT_FALSE(fs::exists(temp.path() / "list.txt"));
    EXPECT_NE(playlist_file::write(temp.path() / "no folder" / "list.m3u8", entries), "");
}

TEST(PlaylistFile, OneLineSaysWhatWasLeftOut) {
    const std::vector<PlaylistEntry> some = {{"/a.mp3", std::nullopt, std::nullopt}};
    struct Case {
        Reading reading;
        const char* line;
    };
    // A problem without entries reads "not read", one with entries "read in part". The counts go
    // in brackets with singular or plural wording, and a clean reading gives an empty line, so a
    // caller can print whatever is not empty.
    const Case cases[] = {
        {{ListKind::M3u, some, 0, 0, ""}, ""},
        {{ListKind::M3u, some, 3, 0, ""}, "Playlist entries left out (3 entries missing or unusable): L"},
        {{ListKind::M3u, some, 1, 2, ""},
         "Playlist entries left out (1 entry missing or unusable; 2 entries from the network not http or https): L"},
        {{ListKind::M3u, {}, 0, 1, ""}, "Playlist entries left out (1 entry from the network not http or https): L"},
        {{ListKind::Pls, {}, 0, 0, "too large"}, "Playlist not read (too large): L"},
        {{ListKind::Xspf, some, 1, 0, "cut short"},
         "Playlist read in part (cut short; 1 entry missing or unusable): L"},
    };
    for (const Case& c : cases) EXPECT_EQ(playlist_file::summary("L", c.reading), c.line);
}
