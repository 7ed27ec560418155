#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/BrowserEntry.h"

// Which file > and < (PageDown and PageUp) open: the files given together on the command line, in their
// order, while the open file is one of them; otherwise the media files of the open file's folder in the
// browser's order (folders first, then by name) and through the browser's name filter. Past either end
// nothing opens and the outcome says why.
//
// Threads: main thread only.
class FileSequence {
public:
    // What a step gives: the file to open, or an empty path and the message to show instead.
    struct Outcome {
        std::filesystem::path file;
        std::string message;
    };

    // The files given together; fewer than two make no list.
    void setList(const std::vector<std::filesystem::path>& given);
    const std::vector<std::filesystem::path>& list() const { return files; }

    // The file after (`forward`) or before `current`, reading its folder when the list does not hold it.
    Outcome step(const std::filesystem::path& current, bool forward, std::string_view filter) const;

    // The media file after or before `current` in `entries` (sorted by sortEntries) that passes `filter`.
    // `current` need not be listed (it may have been deleted or renamed): its name places it.
    static std::optional<std::filesystem::path> neighbourInListing(const std::vector<BrowserEntry>& entries,
                                                                   std::string_view filter,
                                                                   const std::filesystem::path& current, bool forward);

private:
    std::vector<std::filesystem::path> files;  // absolute; empty when there is no list
};
