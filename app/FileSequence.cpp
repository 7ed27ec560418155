/*
 * Finds the neighbour of the open file, in the list given to setList if that holds it, otherwise
 * in its folder. No position is stored: step looks `current` up anew each time and reads the
 * folder again whenever the list does not hold the file. Both setList and step pass paths through
 * fullPath, which is what makes them comparable.
 */
#include "app/FileSequence.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/FolderListing.h"

namespace fs = std::filesystem;

namespace {
// Works on the text of the path: "a/../b" becomes "b", but links are not resolved, so a link and
// its target remain two files. If no absolute path can be formed, the path is used as given.
fs::path fullPath(const fs::path& path) {
    std::error_code error;
    fs::path full = fs::absolute(path, error);
    return error ? path : full.lexically_normal();
}
}  // namespace

void FileSequence::setList(const std::vector<fs::path>& given) {
    // Cleared before the size check, so giving a single file also ends an earlier list.
    files.clear();
    if (given.size() < 2) return;
    for (const fs::path& file : given) files.push_back(fullPath(file));
}

std::optional<fs::path> FileSequence::neighbourInListing(const std::vector<BrowserEntry>& entries,
                                                         std::string_view filter, const fs::path& current,
                                                         bool forward) {
    // A made-up entry for `current`, not a folder by default, so entryBefore can place it among
    // the files by name even when it is not listed.
    BrowserEntry self;
    self.path = current;
    self.name = displayName(current);
    // Searched without the filter: a current file the filter hides still marks its place.
    const auto selfAt =
        std::find_if(entries.begin(), entries.end(), [&](const BrowserEntry& e) { return e.path == current; });
    auto playable = [&](const BrowserEntry& e) { return !e.isFolder && e.path != current && matchesFilter(e, filter); };
    if (forward) {
        // Listed: what follows it. Not listed: the first entry its name sorts before.
        auto from = selfAt != entries.end() ? selfAt + 1
                                            : std::find_if(entries.begin(), entries.end(),
                                                           [&](const BrowserEntry& e) { return entryBefore(self, e); });
        const auto found = std::find_if(from, entries.end(), playable);
        if (found != entries.end()) return found->path;
        return std::nullopt;
    }
    // The search stops short of this position. If c.mp4 is gone from a, b, d, it points at d.
    auto until = selfAt != entries.end() ? selfAt
                                         : std::find_if(entries.begin(), entries.end(),
                                                        [&](const BrowserEntry& e) { return !entryBefore(e, self); });
    // A reverse iterator refers to the element before its base, so the search starts at b in that
    // case and runs towards the front.
    const auto found = std::find_if(std::make_reverse_iterator(until), entries.rend(), playable);
    if (found != entries.rend()) return found->path;
    return std::nullopt;
}

FileSequence::Outcome FileSequence::step(const fs::path& current, bool forward, std::string_view filter) const {
    const fs::path full = fullPath(current);
    if (const auto at = std::find(files.begin(), files.end(), full); at != files.end()) {
        if (forward && at + 1 != files.end()) return {*(at + 1), ""};
        if (!forward && at != files.begin()) return {*(at - 1), ""};
        return {{}, forward ? "Last file in the list" : "First file in the list"};
    }
    // A folder that is not available gives no entries, so the step ends in the message for the
    // last or first file.
    const FolderListing listing = listFolder(full.parent_path());
    if (std::optional<fs::path> next = neighbourInListing(listing.entries, filter, full, forward))
        return {std::move(*next), ""};
    return {{}, forward ? "Last file in the folder" : "First file in the folder"};
}
