/*
 * Checks how a folder becomes the rows of a file browser. The first tests feed hand-made paths and
 * entries to the helpers for extensions, names, sizes, filtering, order and drawable text, and
 * touch no disk. The later ones run listFolder on real folders built with TempFolder and expect
 * the same extension and order rules to show up in the result. Each listing test makes its own
 * temporary folder, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/FolderListing.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Keeps the order of the listing, so one comparison of the result checks both which entries are
// there and how they are sorted.
std::vector<std::string> names(const std::vector<BrowserEntry>& entries) {
    std::vector<std::string> out;
    for (const BrowserEntry& e : entries) out.push_back(e.name);
    return out;
}

// The path lies under a folder that need not exist, because the filter and order tests work on the
// entry in memory. The size stays 0.
BrowserEntry entry(const std::string& name, bool isFolder = false) {
    return {fs::path("/x") / name, name, isFolder, 0};
}

}  // namespace

TEST(FolderListing, MediaFileTest) {
    // What counts is the last dot of the last path element: "movie.mp4.part" has the extension
    // ".part", and "folder.mkv/clip" has none. Case is ignored for ASCII only, so the two bytes of
    // the letter in "clip.M\xC3\x84V" match nothing in the table. A stray byte before the dot does
    // no harm.
    const struct {
        const char* path;
        bool media;
    } cases[] = {
        {"Movie.MP4", true},
        {"clip.WebM", true},
        {"/videos/a/song.Opus", true},
        {"show.Ts", true},
        {"movie.mp4.part", false},
        {"movie.", false},  // the extension is "."
        {".mp4", false},    // the only dot starts the name
        {"movie", false},
        {".", false},
        {"..", false},
        {"/videos/clip.mp4/", false},  // ends in a separator: no last element
        {"clip.mp4x", false},
        {"clip.mp", false},
        {"clip.txt", false},
        {"folder.mkv/clip", false},
        {"\xC3\x89t\xC3\xA9.MKV", true},
        {"clip.M\xC3\x84V", false},
        {"bad\xFF.mp4", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isMediaFile(c.path), c.media) << c.path;

    // Every entry of the table, in any ASCII case.
    ASSERT_EQ(mediaExtensions().size(), 18u);
    for (std::string_view extension : mediaExtensions()) {
        std::string upper(extension);
        // toupper is undefined for negative values other than EOF, hence the cast through unsigned
        // char.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // The leading "a" is needed: a bare ".mp4" is a name that starts with its only dot, which
        // does not count as a media file.
        EXPECT_TRUE(isMediaFile("a" + std::string(extension))) << extension;
        EXPECT_TRUE(isMediaFile("a" + upper)) << upper;
    }
    // Pins both ends of the table, so a reordering that moves the first or last extension shows up
    // here.
    EXPECT_EQ(mediaExtensions().front(), ".mp4");
    EXPECT_EQ(mediaExtensions().back(), ".opus");
}

// displayName gives the last path element. Where there is none, as for "/" or a path that ends in
// a separator, it gives the whole path back, so the result is not empty for these inputs.
TEST(FolderListing, DisplayNameAndFolding) {
    EXPECT_EQ(displayName("/home/user/clip.mp4"), "clip.mp4");
    EXPECT_EQ(displayName("/home/user"), "user");
    EXPECT_EQ(displayName("/"), "/");
    EXPECT_EQ(displayName("/home/user/"), "/home/user/");
    EXPECT_EQ(displayName("bad\xFF.mp4"), "bad\xFF.mp4");

    // '[' comes right after 'Z' in ASCII, so a range check that is off by one would turn it into
    // '{'.
    EXPECT_EQ(foldAscii("ABC xyz 09 [Z]"), "abc xyz 09 [z]");
    // Multi-byte characters keep every byte: É stays É, not é.
    EXPECT_EQ(foldAscii("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");
    // The bytes of the path come through unchanged, even 0xFF, which cannot occur in UTF-8.
    EXPECT_EQ(narrowText(fs::path("/tmp/bad\xFF")), "/tmp/bad\xFF");
}

TEST(FolderListing, SizeTexts) {
    // Below 1024 the count is printed whole. From there on it is divided by 1024 per unit and
    // printed with one decimal, so 1536 / 1024 gives "1.5 KB". The unit is chosen before rounding,
    // which is why 1048575 / 1024 = 1023.999 prints as "1024.0 KB". UINT64_MAX is just under 2^64,
    // and 2^64 / 2^30 = 17179869184.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},  // stays below 1024 KB before printing rounds it up
        {1048576, "1.0 MB"},
        {5ull * 1024 * 1024 * 1024, "5.0 GB"},
        {1ull << 40, "1024.0 GB"},  // GB is the largest unit
        {UINT64_MAX, "17179869184.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
}

// Name and filter text are both compared without ASCII case, and the match may start anywhere and
// span a space, as "day c" does in "Holiday Clip.MKV". Folders follow the same rule as files, so a
// folder can be filtered out too. An empty filter keeps both kinds.
TEST(FolderListing, FilterMatchesFoldedNamesAnywhere) {
    EXPECT_TRUE(matchesFilter(entry("clip.mp4"), "MP4"));
    EXPECT_TRUE(matchesFilter(entry("mp4 stuff", true), "MP4"));
    EXPECT_FALSE(matchesFilter(entry("other", true), "MP4"));
    EXPECT_FALSE(matchesFilter(entry("clip.mkv"), "MP4"));
    EXPECT_TRUE(matchesFilter(entry("Holiday Clip.MKV"), "day c"));
    EXPECT_TRUE(matchesFilter(entry("anything"), ""));
    EXPECT_TRUE(matchesFilter(entry("x", true), ""));
    // Letters outside ASCII are compared as they are.
    EXPECT_TRUE(matchesFilter(entry("\xC3\xA9t\xC3\xA9.mp4"), "\xC3\xA9t"));
    // The name does contain \xC3\xA9, but there it is followed by ".mp4" and not by "t". At the
    // start of the name the second byte is 0x89, not 0xA9.
    EXPECT_FALSE(matchesFilter(entry("\xC3\x89t\xC3\xA9.mp4"), "\xC3\xA9t"));
}

// The order is folders first, then folded names byte by byte. Bytes must be compared as unsigned:
// where char is signed, 0xC3 would be negative and sort before 'z'.
TEST(FolderListing, OrderComparesFoldedBytesAsUnsigned) {
    EXPECT_TRUE(entryBefore(entry("zeta", true), entry("alpha")));  // folders first
    EXPECT_FALSE(entryBefore(entry("alpha"), entry("zeta", true)));
    EXPECT_TRUE(entryBefore(entry("abc"), entry("ABCD")));  // a proper prefix first
    // Names that are equal once folded must give false in both directions. Sorting needs a strict
    // weak order, and true both ways would make std::sort undefined.
    EXPECT_FALSE(entryBefore(entry("ABC"), entry("abc")));  // equal once folded
    EXPECT_FALSE(entryBefore(entry("abc"), entry("ABC")));
    EXPECT_TRUE(entryBefore(entry("zeta"), entry("\xC3\xA9t\xC3\xA9")));               // 0x7A before 0xC3
    EXPECT_TRUE(entryBefore(entry("\xC3\x89t\xC3\xA9"), entry("\xC3\xA9t\xC3\xA9")));  // 0x89 before 0xA9
}

TEST(FolderListing, DrawableTextReplacesWhatIsNotUtf8) {
    // U+FFFD, the Unicode replacement character, in UTF-8.
    const std::string bad = "\xEF\xBF\xBD";
    // Each byte that cannot be decoded gets its own replacement, so the two bytes of the overlong
    // form give two and the four bytes beyond U+10FFFF give four. Control characters are valid
    // UTF-8 but are replaced as well, here the line end, the tab and 0x7F. Valid sequences of two,
    // three and four bytes pass unchanged.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain.mp4", "plain.mp4"},
        {"\xC3\x89t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC",
         "\xC3\x89t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC"},
        {"bad\xFF.mp4", "bad" + bad + ".mp4"},
        {"cut\xC3", "cut" + bad},
        {"\xC0\xAF", bad + bad},                      // overlong
        {"\xED\xA0\x80", bad + bad + bad},            // UTF-16 surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // beyond U+10FFFF
        {"two\nlines\t\x7F", "two" + bad + "lines" + bad + bad},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(drawableText(c.in), c.out) << c.in;
}

TEST(FolderListing, KeepsFoldersAndMediaFilesFoldersFirst) {
    TempFolder t;
    t.file("Movie.MP4", 1536);
    t.file("clip.WebM", 10);
    t.file("movie.mp4.part", 5);
    t.file("movie.", 5);
    t.file(".mp4", 5);
    t.file("notes.txt", 5);
    // A folder with a media name is still a folder: it sorts before the files and reports size 0.
    t.folder("trailer.mp4");
    t.file(".hidden.mkv", 7);
    const FolderListing listing = listFolder(t.path());
    EXPECT_EQ(listing.errorText, "");
    // ".hidden.mkv" is listed because its last dot does not start the name, unlike that of ".mp4".
    // It comes before "clip.WebM" because '.' is 0x2E and sorts before the letters.
    EXPECT_EQ(names(listing.entries),
              (std::vector<std::string>{"trailer.mp4", ".hidden.mkv", "clip.WebM", "Movie.MP4"}));
    // An assertion and not an expectation: the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(listing.entries.size(), 4u);
    EXPECT_TRUE(listing.entries[0].isFolder);
    EXPECT_EQ(listing.entries[0].sizeBytes, 0u);
    EXPECT_EQ(listing.entries[0].path, t.path() / "trailer.mp4");
    EXPECT_FALSE(listing.entries[3].isFolder);
    EXPECT_EQ(listing.entries[3].sizeBytes, 1536u);
    EXPECT_EQ(listing.entries[3].path, t.path() / "Movie.MP4");
}

TEST(FolderListing, SortsFoldersThenFilesIgnoringAsciiCase) {
    TempFolder t;
    t.folder("b");
    t.folder("A");
    t.file("a.mp4");
    t.file("B.mkv");
    // A plain byte order would put "B.mkv" before "a.mp4", and an order without the folder rule
    // would mix "b" in among the files.
    EXPECT_EQ(names(listFolder(t.path()).entries), (std::vector<std::string>{"A", "b", "a.mp4", "B.mkv"}));
}

TEST(FolderListing, DoesNotFoldLettersOutsideAscii) {
    TempFolder t;
    t.file("\xC3\xA9t\xC3\xA9.mp4");  // été
    t.file("\xC3\x89t\xC3\xA9.mp4");  // Été
    t.file("zoo.mp4");
    t.file("Eagle.mp4");
    // "Eagle" folds to "eagle" and so comes before "zoo". The two accented names start with 0xC3,
    // which is above 'z', and differ in their second byte: 0x89 sorts before 0xA9.
    EXPECT_EQ(names(listFolder(t.path()).entries),
              (std::vector<std::string>{"Eagle.mp4", "zoo.mp4", "\xC3\x89t\xC3\xA9.mp4", "\xC3\xA9t\xC3\xA9.mp4"}));
}

TEST(FolderListing, LinksAreFollowedAndDanglingOnesSkipped) {
    TempFolder t;
    // The expected listing contains "store", so creating this file has to create its folder as
    // well.
    const fs::path target = t.file("store/real.mkv", 2048);
    fs::create_symlink(target, t.path() / "link.mkv");
    fs::create_directory_symlink(t.path() / "store", t.path() / "linked folder");
    // The target is not created. A dangling link is left out quietly: errorText stays empty and
    // the other entries are still listed.
    fs::create_symlink(t.path() / "gone.mp4", t.path() / "dangling.mp4");
    const FolderListing listing = listFolder(t.path());
    EXPECT_EQ(listing.errorText, "");
    EXPECT_EQ(names(listing.entries), (std::vector<std::string>{"linked folder", "store", "link.mkv"}));
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_TRUE(listing.entries[0].isFolder);
    EXPECT_EQ(listing.entries[2].sizeBytes, 2048u);  // the target's size
}

// A media name is not enough, the entry must also be a regular file once links are followed. The
// link to the pipe checks that the type comes from the target and not from the link itself.
TEST(FolderListing, PipesAndDevicesWithMediaNamesAreNotListed) {
    TempFolder t;
    t.file("real.mp4", 16);
    // Without the pipe in place the test would pass and prove nothing, so a failing mkfifo ends it
    // here.
    ASSERT_EQ(mkfifo((t.path() / "pipe.mp4").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", t.path() / "device.mkv");
    fs::create_symlink(t.path() / "pipe.mp4", t.path() / "link to pipe.webm");
    const FolderListing listing = listFolder(t.path());
    EXPECT_EQ(listing.errorText, "");
    EXPECT_EQ(names(listing.entries), (std::vector<std::string>{"real.mp4"}));
}

TEST(FolderListing, NamesThatAreNotUtf8AreListedWithTheirBytes) {
    TempFolder t;
    t.file("bad\xFF.mp4", 3);
    const FolderListing listing = listFolder(t.path());
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, "bad\xFF.mp4");
    // The path has to keep the raw bytes too. A path built from a repaired name would point at a
    // file that does not exist.
    EXPECT_TRUE(fs::exists(listing.entries[0].path));
}

TEST(FolderListing, EmptyAndMissingFolders) {
    TempFolder t;
    // An existing folder with nothing in it is not an error, so a caller can tell it from a
    // missing one by errorText.
    const FolderListing empty = listFolder(t.folder("empty"));
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.errorText, "");

    const FolderListing missing = listFolder(t.path() / "missing");
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_EQ(missing.errorText, "Folder is not available.");

    // A path to a file gives the same message as a missing folder, and so does the empty path
    // below.
    const FolderListing notFolder = listFolder(t.file("clip.mp4"));
    EXPECT_TRUE(notFolder.entries.empty());
    EXPECT_EQ(notFolder.errorText, "Folder is not available.");

    const FolderListing none = listFolder(fs::path());
    EXPECT_EQ(none.errorText, "Folder is not available.");
}

// A folder whose contents may not be read lists empty, without an error line. Root reads everything, so
// as root the listing runs in a child process that has given up its privileges.
TEST(FolderListing, UnreadableFolderListsEmptyWithoutError) {
    TempFolder t;
    const fs::path locked = t.folder("locked");
    t.file("locked/inside.mp4");
    fs::permissions(locked, fs::perms::none);

    // Returns 0 for success because the value doubles as the exit status of the child process.
    auto check = [&]() -> int {
        const FolderListing listing = listFolder(locked);
        return listing.entries.empty() && listing.errorText.empty() ? 0 : 1;
    };
    // The mode bits bind an ordinary user even as the owner of the folder, so no child is needed.
    if (geteuid() != 0) {
        EXPECT_EQ(check(), 0);
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to go first: once the user id is no longer root, setgid would be refused.
        // The statuses 77 and 78 are kept apart from the 0 and 1 of check(), so that the parent
        // can tell a failed setup from a failed test.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
        // Make sure the privileges are really gone before trusting the result.
        if (access(locked.c_str(), R_OK) == 0) _exit(78);
        // _exit skips destructors and exit handlers, so the child does not clean up or report on
        // behalf of the parent.
        _exit(check());
    }
    int status = 0;
    pid_t done = 0;
    // waitpid with WNOHANG returns 0 while the child is still running. With 1000 rounds of 10 ms,
    // a child that hangs holds the test up for about 10 seconds and not forever.
    for (int i = 0; i < 1000 && done == 0; ++i) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        // The blocking wait collects the killed child, so no zombie process is left behind.
        waitpid(child, &status, 0);
        FAIL() << "the listing child did not finish";
    }
    // The exit status means something only if the child exited by itself. A child ended by a
    // signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "running as root and unable to give up the privileges that read every folder";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreadable folder gave entries or an error line";
}
