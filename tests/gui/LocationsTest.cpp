/*
 * Checks which folders are offered as places to browse and which one is opened first. FakeSources
 * stands in for the system: a test fills its maps, asks it for a Locations object, and may go on
 * changing the answers, because the object calls back into the fake. Folders that must exist are
 * created in a temporary folder, since building the list and choosing the start folder both look
 * at the disk, while finding the home folder does not.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/Locations.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Answers a test can change between calls.
struct FakeSources {
    std::map<KnownFolder, fs::path> known;
    std::map<std::string, std::string> environment;
    fs::path working;
    std::vector<fs::path> roots;
    // Counts the questions about known folders, so that a test can tell fresh lookups from
    // remembered ones.
    int knownQueries = 0;

    // The callbacks capture this, so the fake must outlive the returned object and must not be
    // moved meanwhile.
    Locations locations() {
        Locations::Sources s;
        s.knownFolder = [this](KnownFolder f) {
            ++knownQueries;
            auto it = known.find(f);
            // An unknown folder is reported as an empty path.
            return it == known.end() ? fs::path() : it->second;
        };
        s.environmentVariable = [this](const std::string& name) -> std::optional<std::string> {
            auto it = environment.find(name);
            // An unset variable gives nullopt, which keeps it apart from one that is set but
            // empty.
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
        s.workingFolder = [this] { return working; };
        s.roots = [this] { return roots; };
        return Locations(s);
    }
};

std::vector<std::string> labels(const std::vector<LocationEntry>& list) {
    std::vector<std::string> out;
    for (const LocationEntry& e : list) out.push_back(e.label);
    return out;
}

}  // namespace

TEST(Locations, NamedFoldersThenRootsInOrder) {
    TempFolder t;
    FakeSources f;
    // The label is fixed and does not follow the folder's name on disk: Vids is still listed as
    // Videos. Roots are labelled with their path.
    f.known[KnownFolder::Videos] = t.folder("Vids");
    f.known[KnownFolder::Profile] = t.folder("home");
    f.known[KnownFolder::Desktop] = t.folder("Desk");
    f.known[KnownFolder::Downloads] = t.folder("Down");
    f.roots = {"/", t.folder("media/usb")};
    const std::vector<LocationEntry> list = f.locations().buildLocations();
    ASSERT_EQ(labels(list), (std::vector<std::string>{"Videos", "Home", "Desktop", "Downloads", "/",
                                                      (t.path() / "media/usb").string()}));
    EXPECT_EQ(list[0].path, t.path() / "Vids");
    EXPECT_EQ(list[1].path, t.path() / "home");
    EXPECT_EQ(list[2].path, t.path() / "Desk");
    EXPECT_EQ(list[3].path, t.path() / "Down");
    EXPECT_EQ(list[4].path, fs::path("/"));
    EXPECT_EQ(list[5].path, t.path() / "media/usb");
}

TEST(Locations, FallbacksAndMissingFolders) {
    TempFolder t;
    FakeSources f;
    const fs::path home = t.folder("home");
    t.folder("home/Desktop");  // no Downloads folder in it
    // Only the profile is known. Desktop is then looked for inside it and found, Downloads is
    // looked for and dropped, and the root that does not exist is dropped too.
    f.known[KnownFolder::Profile] = home;
    f.roots = {"/", t.path() / "not-mounted"};
    const std::vector<LocationEntry> list = f.locations().buildLocations();
    // Without a Videos folder, Videos names the home folder itself; both appear.
    ASSERT_EQ(labels(list), (std::vector<std::string>{"Videos", "Home", "Desktop", "/"}));
    EXPECT_EQ(list[0].path, home);
    EXPECT_EQ(list[1].path, home);
    EXPECT_EQ(list[2].path, home / "Desktop");

    // Known folders that do not exist on disk are left out like any other.
    f.known[KnownFolder::Videos] = t.path() / "gone";
    f.known[KnownFolder::Downloads] = t.path() / "gone too";
    EXPECT_EQ(labels(f.locations().buildLocations()), (std::vector<std::string>{"Home", "Desktop", "/"}));
}

TEST(Locations, HomeFolderFallbackChain) {
    TempFolder t;
    FakeSources f;
    f.working = t.folder("cwd");
    f.environment["HOME"] = (t.path() / "env-home").string();
    // Neither this folder nor env-home is created: homeFolder() returns them without checking the
    // disk.
    f.known[KnownFolder::Profile] = t.path() / "profile";
    Locations l = f.locations();
    EXPECT_EQ(l.homeFolder(), t.path() / "profile");

    f.known.erase(KnownFolder::Profile);  // asked again on every call: nothing is cached
    EXPECT_EQ(l.homeFolder(), t.path() / "env-home");
    EXPECT_EQ(l.videosFolder(), t.path() / "env-home");

    // An empty HOME counts as unset, so the working folder is next in the chain.
    f.environment["HOME"] = "";
    EXPECT_EQ(l.homeFolder(), t.path() / "cwd");
    f.environment.erase("HOME");
    EXPECT_EQ(l.homeFolder(), t.path() / "cwd");
    // Four homeFolder() calls and one videosFolder() call came before, so a count above four shows
    // that each of them asked again.
    EXPECT_GT(f.knownQueries, 4);

    // With no folder known at all, nothing relative sneaks in.
    f.working.clear();
    EXPECT_EQ(l.homeFolder(), fs::path());
    EXPECT_TRUE(l.buildLocations().empty());
}

TEST(Locations, StartFolderIsVideosElseHomeElseWorkingFolder) {
    TempFolder t;
    FakeSources f;
    f.working = t.folder("cwd");
    f.known[KnownFolder::Profile] = t.folder("home");
    f.known[KnownFolder::Videos] = t.folder("home/Vids");
    Locations l = f.locations();
    EXPECT_EQ(l.startFolder(), t.path() / "home/Vids");

    // Unlike homeFolder(), startFolder() checks that its choice exists, so deleting a folder moves
    // it on to the next one.
    fs::remove(t.path() / "home/Vids");
    EXPECT_EQ(l.startFolder(), t.path() / "home");

    fs::remove_all(t.path() / "home");
    EXPECT_EQ(l.startFolder(), t.path() / "cwd");

    // A start folder that is a file does not count either.
    t.file("home");
    EXPECT_EQ(l.startFolder(), t.path() / "cwd");
}

TEST(Locations, AddsOnlyExistingFolders) {
    TempFolder t;
    std::vector<LocationEntry> list;
    Locations::addLocationIfFolder(list, "empty", fs::path());
    Locations::addLocationIfFolder(list, "missing", t.path() / "missing");
    Locations::addLocationIfFolder(list, "file", t.file("file.mp4"));
    fs::create_directory_symlink(t.folder("real"), t.path() / "link");
    Locations::addLocationIfFolder(list, "link", t.path() / "link");
    ASSERT_EQ(labels(list), (std::vector<std::string>{"link"}));
    // The link is followed to decide whether it is a folder, but the entry keeps the link's own
    // path.
    EXPECT_EQ(list[0].path, t.path() / "link");
}
