/*
 * Picks the folders the browser offers and the one it opens in, by asking the source functions and
 * falling back when an answer is empty. homeFolder is the common fallback of videosFolder and
 * knownOrInHome. Those lookups do not check that a folder exists; buildLocations and startFolder
 * do that through isFolder.
 */
#include "gui/Locations.h"

#include <system_error>

#include "app/FolderListing.h"

namespace fs = std::filesystem;

Locations::Sources Locations::platformSources(Platform& platform) {
    Sources s;
    // This lambda and two of those below hold a reference to `platform`, which must outlive the
    // Sources and every copy of it.
    s.knownFolder = [&platform](KnownFolder folder) { return platform.knownFolderPath(folder); };
    s.environmentVariable = [&platform](const std::string& name) { return platform.environmentVariable(name); };
    s.workingFolder = [] {
        // The error_code overload turns a failure, such as a deleted working folder, into an empty
        // path instead of an exception.
        std::error_code error;
        fs::path cwd = fs::current_path(error);
        return error ? fs::path() : cwd;
    };
    s.roots = [&platform] { return platform.driveRoots(); };
    return s;
}

bool Locations::isFolder(const fs::path& path) {
    if (path.empty()) return false;
    std::error_code error;
    // A missing or unreadable path answers false here rather than throwing.
    const fs::file_status status = fs::status(path, error);
    return !error && fs::is_directory(status);
}

void Locations::addLocationIfFolder(std::vector<LocationEntry>& list, std::string label, const fs::path& path) {
    if (isFolder(path)) list.push_back({std::move(label), path});
}

fs::path Locations::homeFolder() const {
    if (fs::path profile = sources.knownFolder(KnownFolder::Profile); !profile.empty()) return profile;
    // An empty HOME names no folder; a relative "" would make Desktop and Downloads relative to the
    // working folder.
    if (const std::optional<std::string> home = sources.environmentVariable("HOME"); home && !home->empty())
        return fs::path(*home);
    return sources.workingFolder();
}

fs::path Locations::videosFolder() const {
    if (fs::path videos = sources.knownFolder(KnownFolder::Videos); !videos.empty()) return videos;
    return homeFolder();
}

fs::path Locations::knownOrInHome(KnownFolder folder, const char* element) const {
    if (fs::path known = sources.knownFolder(folder); !known.empty()) return known;
    // Without any home folder the joined path would be relative to whatever the working folder is.
    const fs::path home = homeFolder();
    return home.empty() ? fs::path() : home / element;
}

std::vector<LocationEntry> Locations::buildLocations() const {
    std::vector<LocationEntry> list;
    // Duplicates are kept: when the platform knows no Videos folder, "Videos" and "Home" both lead
    // to the home folder.
    addLocationIfFolder(list, "Videos", videosFolder());
    addLocationIfFolder(list, "Home", homeFolder());
    addLocationIfFolder(list, "Desktop", knownOrInHome(KnownFolder::Desktop, "Desktop"));
    addLocationIfFolder(list, "Downloads", knownOrInHome(KnownFolder::Downloads, "Downloads"));
    for (const fs::path& root : sources.roots()) addLocationIfFolder(list, narrowText(root), root);
    return list;
}

fs::path Locations::startFolder() const {
    fs::path start = videosFolder();
    // videosFolder falls back only on an empty answer, so a Videos folder that is known but no
    // longer exists is caught here. The last fallback is returned without a check.
    if (!isFolder(start)) start = homeFolder();
    if (!isFolder(start)) start = sources.workingFolder();
    return start;
}
