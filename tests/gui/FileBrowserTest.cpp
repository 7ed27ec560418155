/*
 * Exercises FileBrowser on real temporary folders but with scripted platform answers, so no dialog
 * appears and no media is played. The fake platform supplies known folders, environment variables
 * and the dialog's path, while the open-media callback records what it is asked. Opening a folder
 * and reading it are separate steps: openFolder leaves a refresh pending, and the tests call
 * refreshListing before they look at the entries. browse differs, since it has already listed the
 * chosen file's folder when it returns.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/FileBrowser.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Platform answers chosen by the test; the dialog hands back a scripted path and records how it was asked.
class FakePlatform final : public Platform {
public:
    int initComApartment() override { return 0; }
    void shutdownComApartment() override {}
    std::optional<DecodedImage> decodeImageFile(const fs::path&) override { return std::nullopt; }
    fs::path knownFolderPath(KnownFolder folder) override {
        // A folder the test did not set is answered with an empty path instead of a real folder of
        // the machine.
        auto it = known.find(folder);
        return it == known.end() ? fs::path() : it->second;
    }
    std::vector<fs::path> driveRoots() override { return roots; }
    std::optional<std::string> environmentVariable(const std::string& name) override {
        auto it = environment.find(name);
        // A name the test did not set reads as unset, so the environment of the test run does not
        // leak in through this call.
        if (it == environment.end()) return std::nullopt;
        return it->second;
    }
    fs::path showOpenDialog(const fs::path& startFolder, const std::vector<OpenDialogFilter>& filters) override {
        ++dialogs;
        // Runs before the answer is returned, so a test can see what the browser has done by the
        // time the dialog is up.
        if (duringDialog) duringDialog();
        dialogStart = startFolder;
        dialogFilters = filters;
        return dialogAnswer;
    }

    std::map<KnownFolder, fs::path> known;
    std::map<std::string, std::string> environment;
    std::vector<fs::path> roots{"/"};
    // Empty unless a test sets it, which the browser takes as a cancelled dialog.
    fs::path dialogAnswer;
    int dialogs = 0;
    std::function<void()> duringDialog;
    fs::path dialogStart;
    std::vector<OpenDialogFilter> dialogFilters;
};

// One call of the open-media action. The flag tells a click on an entry (false) from openSelected
// and browse (true).
struct OpenCall {
    fs::path path;
    bool autoplay;
};

// A browser whose open-media action only records what it was asked.
struct Browser {
    // Must stay above browser: members are built in declaration order, and the browser's
    // constructor receives this platform and a callback that appends to opened.
    FakePlatform platform;
    std::vector<OpenCall> opened;
    // The callback captures this, so a Browser has to stay where it was built; a copy would still
    // record into the old object.
    FileBrowser browser{[this](const fs::path& p, bool autoplay) { opened.push_back({p, autoplay}); }, platform};

    // Opens and reads `folder`, then chooses the entry listed first in it.
    void chooseFirstIn(const fs::path& folder) {
        browser.openFolder(folder);
        browser.refreshListing();
        // at() throws on an empty listing, so a folder without entries fails the test instead of
        // reading past the end.
        browser.chooseEntry(browser.entries().at(0));
    }
};

}  // namespace

// A selection and an error are put in place first, so that their absence after the second
// openFolder is shown to be its doing.
TEST(FileBrowser, OpenFolderNormalisesAndResetsTheSelection) {
    TempFolder t;
    const fs::path sub = t.folder("sub");
    t.file("sub/clip.mp4", 100);
    Browser b;
    b.browser.openFolder(sub);
    b.browser.refreshListing();
    ASSERT_EQ(b.browser.entries().size(), 1u);
    b.browser.chooseEntry(b.browser.entries()[0]);
    EXPECT_EQ(b.browser.selectedFile(), sub / "clip.mp4");
    b.browser.setError("Cannot open media file.");

    // This spells the folder that is already open, yet the selection is dropped and a refresh
    // becomes pending: reopening the same folder counts as a fresh start.
    b.browser.openFolder(t.path() / "sub" / ".." / "sub" / ".");
    EXPECT_EQ(b.browser.currentFolder(), fs::canonical(sub));
    EXPECT_TRUE(b.browser.selectedFile().empty());
    EXPECT_EQ(b.browser.error(), "");
    EXPECT_TRUE(b.browser.isRefreshPending());

    // A link to a folder is opened as the folder it leads to.
    fs::create_directory_symlink(sub, t.path() / "shortcut");
    b.browser.openFolder(t.path() / "shortcut");
    EXPECT_EQ(b.browser.currentFolder(), fs::canonical(sub));
}

TEST(FileBrowser, OpenFolderFailureChangesNothingElse) {
    TempFolder t;
    t.file("clip.mp4");
    Browser b;
    b.chooseFirstIn(t.path());
    const fs::path before = b.browser.currentFolder();
    // Three ways to fail: a path that does not exist, a regular file and an empty path. Each must
    // give the same message and keep the folder, selection and listing.
    for (const fs::path& bad : {t.path() / "missing", t.path() / "clip.mp4", fs::path()}) {
        b.browser.openFolder(bad);
        EXPECT_EQ(b.browser.error(), "Cannot open folder.") << bad;
        EXPECT_EQ(b.browser.currentFolder(), before) << bad;
        EXPECT_EQ(b.browser.selectedFile(), t.path() / "clip.mp4") << bad;
        // chooseFirstIn has already read the folder, so a pending refresh here could only come
        // from the failed open.
        EXPECT_FALSE(b.browser.isRefreshPending()) << bad;
        EXPECT_EQ(b.browser.entries().size(), 1u);
    }
}

TEST(FileBrowser, RefreshAfterTheFolderIsDeleted) {
    TempFolder t;
    const fs::path doomed = t.folder("doomed");
    t.file("doomed/clip.mkv");
    Browser b;
    b.browser.openFolder(doomed);
    b.browser.refreshListing();
    EXPECT_EQ(b.browser.entries().size(), 1u);
    EXPECT_FALSE(b.browser.isRefreshPending());

    fs::remove_all(doomed);
    b.browser.requestRefresh();
    EXPECT_TRUE(b.browser.isRefreshPending());
    b.browser.refreshListing();
    EXPECT_EQ(b.browser.error(), "Folder is not available.");
    // A failed read has to drop the old entry, or the deleted file could still be chosen. The
    // request counts as served all the same, so a loop that refreshes while one is pending does
    // not retry on each frame.
    EXPECT_TRUE(b.browser.entries().empty());
    EXPECT_FALSE(b.browser.isRefreshPending());

    // The next successful read clears the line again.
    fs::create_directories(doomed);
    // No refresh is pending at this point, so this also shows that refreshListing reads the folder
    // whether or not one was requested.
    b.browser.refreshListing();
    EXPECT_EQ(b.browser.error(), "");
}

TEST(FileBrowser, ChoosingEntriesEntersFoldersAndOpensFilesPaused) {
    TempFolder t;
    t.folder("inner");
    t.file("clip.mp4", 10);
    Browser b;
    b.browser.openFolder(t.path());
    b.browser.refreshListing();
    ASSERT_EQ(b.browser.entries().size(), 2u);

    // Folders are listed before files: index 0 is inner and index 1 is clip.mp4, although clip.mp4
    // comes first by name.
    b.browser.chooseEntry(b.browser.entries()[1]);
    EXPECT_EQ(b.browser.selectedFile(), t.path() / "clip.mp4");
    ASSERT_EQ(b.opened.size(), 1u);
    EXPECT_EQ(b.opened[0].path, t.path() / "clip.mp4");
    EXPECT_FALSE(b.opened[0].autoplay);

    EXPECT_TRUE(b.browser.canOpenSelected());
    // The same selection is opened a second time, now with autoplay.
    b.browser.openSelected();
    ASSERT_EQ(b.opened.size(), 2u);
    EXPECT_TRUE(b.opened[1].autoplay);

    b.browser.chooseEntry(b.browser.entries()[0]);
    EXPECT_EQ(b.browser.currentFolder(), t.path() / "inner");
    EXPECT_TRUE(b.browser.selectedFile().empty());
    EXPECT_FALSE(b.browser.canOpenSelected());
    b.browser.openSelected();  // "Open" is disabled: nothing happens
    EXPECT_EQ(b.opened.size(), 2u);
}

TEST(FileBrowser, UpStopsAtTheRoot) {
    TempFolder t;
    const fs::path inner = t.folder("a/b");
    Browser b;
    b.browser.openFolder(inner);
    b.browser.goUp();
    EXPECT_EQ(b.browser.currentFolder(), t.path() / "a");

    b.browser.openFolder("/");
    b.browser.refreshListing();
    // The root has no parent to go to, so goUp must do nothing. The refresh before it has cleared
    // the pending flag, which would be set again if the root were reopened.
    b.browser.goUp();
    EXPECT_EQ(b.browser.currentFolder(), fs::path("/"));
    EXPECT_FALSE(b.browser.isRefreshPending());
    EXPECT_EQ(b.browser.error(), "");
}

TEST(FileBrowser, BrowseOffersTheMediaFilterFirstAndStartsInTheCurrentFolder) {
    TempFolder t;
    Browser b;
    b.browser.openFolder(t.path());
    b.browser.browse();  // cancelled: the fake answers an empty path
    ASSERT_EQ(b.platform.dialogs, 1);
    EXPECT_EQ(b.platform.dialogStart, t.path());
    ASSERT_EQ(b.platform.dialogFilters.size(), 2u);
    EXPECT_EQ(b.platform.dialogFilters[0].name, "Media files");
    ASSERT_TRUE(b.platform.dialogFilters[0].accepts);
    // The extension is matched without regard to case. "/x/.mp4" is refused further down because a
    // name that only starts with a dot has no extension, as std::filesystem sees it too.
    EXPECT_TRUE(b.platform.dialogFilters[0].accepts("/x/Clip.MP4"));
    EXPECT_TRUE(b.platform.dialogFilters[0].accepts("/x/song.opus"));
    EXPECT_FALSE(b.platform.dialogFilters[0].accepts("/x/notes.txt"));
    EXPECT_FALSE(b.platform.dialogFilters[0].accepts("/x/.mp4"));
    EXPECT_EQ(b.platform.dialogFilters[1].name, "All files");
    // This filter carries no predicate at all, so a platform has to test accepts before it calls
    // it.
    EXPECT_FALSE(b.platform.dialogFilters[1].accepts);
}

TEST(FileBrowser, BrowseCancelledChangesNothing) {
    TempFolder t;
    t.file("clip.mp4");
    Browser b;
    b.chooseFirstIn(t.path());
    // An older message is planted to show that a cancelled dialog does not even clear the error
    // line.
    b.browser.setError("Cannot open media file.");
    b.browser.browse();
    EXPECT_EQ(b.browser.currentFolder(), t.path());
    EXPECT_EQ(b.browser.selectedFile(), t.path() / "clip.mp4");
    EXPECT_EQ(b.browser.error(), "Cannot open media file.");
    EXPECT_FALSE(b.browser.isRefreshPending());
    EXPECT_EQ(b.opened.size(), 1u);  // only the click's paused open
}

TEST(FileBrowser, BrowseRejectsFilesWithoutAMediaExtension) {
    TempFolder t;
    const fs::path start = t.folder("start");
    Browser b;
    b.browser.openFolder(start);
    b.browser.refreshListing();
    // The file lies outside the start folder, so a browser that moved there before checking the
    // extension would be caught by the folder check below.
    b.platform.dialogAnswer = t.file("other/notes.txt");
    b.browser.browse();
    EXPECT_EQ(b.browser.error(), "Unsupported media file.");
    EXPECT_EQ(b.browser.currentFolder(), start);
    EXPECT_TRUE(b.browser.selectedFile().empty());
    EXPECT_TRUE(b.opened.empty());
}

TEST(FileBrowser, BrowseOpensTheFilesFolderAndPlaysIt) {
    TempFolder t;
    Browser b;
    b.browser.openFolder(t.folder("start"));
    b.browser.refreshListing();
    // A message left from an earlier failure, which the successful open has to clear.
    b.browser.setError("Cannot open folder.");
    const fs::path chosen = t.file("other/Clip.MKV", 5);
    b.platform.dialogAnswer = chosen;
    b.browser.browse();
    EXPECT_EQ(b.browser.currentFolder(), t.path() / "other");
    EXPECT_EQ(b.browser.selectedFile(), chosen);
    EXPECT_EQ(b.browser.error(), "");
    ASSERT_EQ(b.browser.entries().size(), 1u);  // the new folder is listed already
    EXPECT_EQ(b.browser.entries()[0].path, chosen);
    // Exactly one call: a file picked in the dialog is played at once, without the paused open
    // that a click on an entry causes.
    ASSERT_EQ(b.opened.size(), 1u);
    EXPECT_EQ(b.opened[0].path, chosen);
    EXPECT_TRUE(b.opened[0].autoplay);
}

// The message of a failed open must survive the listing of the chosen file's folder.
TEST(FileBrowser, BrowseKeepsTheMessageOfAFailedOpen) {
    TempFolder t;
    const fs::path chosen = t.file("other/broken.mp4", 5);
    FakePlatform platform;
    // Declared empty and filled afterwards because the callback needs the browser it belongs to.
    // It captures the pointer by reference and uses it only when a file is opened, by which time
    // the pointer is set.
    std::unique_ptr<FileBrowser> browser;
    browser = std::make_unique<FileBrowser>(
        [&](const fs::path&, bool) { browser->setError("Cannot open media file."); }, platform);
    browser->openFolder(t.folder("start"));
    browser->refreshListing();
    platform.dialogAnswer = chosen;
    // A successful refreshListing clears the error, so a refresh left pending after this call
    // would wipe the message in the next frame.
    browser->browse();
    // What the next frame does before it draws.
    if (browser->isRefreshPending()) browser->refreshListing();
    EXPECT_EQ(browser->error(), "Cannot open media file.");
    EXPECT_EQ(browser->currentFolder(), t.path() / "other");
    ASSERT_EQ(browser->entries().size(), 1u);
    EXPECT_EQ(browser->entries()[0].path, chosen);
}

TEST(FileBrowser, InitBrowserStartsInVideosElseHomeElseWorkingFolder) {
    TempFolder t;
    const fs::path home = t.folder("home");
    const fs::path videos = t.folder("home/Videos");
    {
        Browser b;
        b.platform.known[KnownFolder::Profile] = home;
        b.platform.known[KnownFolder::Videos] = videos;
        b.browser.initBrowser();
        EXPECT_EQ(b.browser.currentFolder(), videos);
        EXPECT_TRUE(b.browser.isRefreshPending());
        ASSERT_GE(b.browser.locations().size(), 3u);
        // Videos and Home come first and the drive root last; other known folders are not set
        // here, so the fake answers empty paths for them.
        EXPECT_EQ(b.browser.locations()[0].label, "Videos");
        EXPECT_EQ(b.browser.locations()[1].label, "Home");
        EXPECT_EQ(b.browser.locations().back().label, "/");
    }
    {
        Browser b;
        b.platform.known[KnownFolder::Profile] = home;
        // The platform names a Videos folder that is not on disk, so the start falls back to the
        // home folder.
        b.platform.known[KnownFolder::Videos] = home / "missing";
        b.browser.initBrowser();
        EXPECT_EQ(b.browser.currentFolder(), home);
    }
    {
        Browser b;
        // Neither the profile folder nor HOME leads to an existing folder, which leaves the
        // working folder of the process. Ending up there is not reported as an error.
        b.platform.known[KnownFolder::Profile] = t.path() / "no-home";
        b.platform.environment["HOME"] = (t.path() / "no-home").string();
        b.browser.initBrowser();
        EXPECT_EQ(b.browser.currentFolder(), fs::current_path());
        EXPECT_EQ(b.browser.error(), "");
    }
}

// The open-file dialog runs a loop of its own on the interface thread: the owner is told it is shown
// before it opens and that it is gone once it returns, whether a file was chosen or not, so the desktop's
// calls can be refused meanwhile instead of waiting for it.
TEST(FileBrowser, TheOwnerIsToldWhileTheDialogHoldsTheThread) {
    TempFolder t;
    const fs::path clip = t.file("clip.mp4", 10);
    // Once with a chosen file and once with the empty path of a cancelled dialog.
    for (const fs::path& answer : {clip, fs::path()}) {
        SCOPED_TRACE(answer.string());
        FakePlatform platform;
        std::vector<std::string> log;
        platform.dialogAnswer = answer;
        platform.duringDialog = [&] { log.push_back("dialog"); };
        FileBrowser browser([&](const fs::path&, bool) { log.push_back("open"); }, platform,
                            [&](bool shown) { log.push_back(shown ? "shown" : "gone"); });
        browser.browse();
        // "open" comes after "gone": the owner must have heard that the dialog is over before the
        // media is opened. After a cancel there is no "open", but "gone" is still due.
        const std::vector<std::string> expected = answer.empty()
                                                      ? std::vector<std::string>{"shown", "dialog", "gone"}
                                                      : std::vector<std::string>{"shown", "dialog", "gone", "open"};
        EXPECT_EQ(log, expected);
    }
}
