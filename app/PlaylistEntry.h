#pragma once

#include <optional>
#include <string>

// One entry of a playlist: what to open and what the list said about it.
//
// Threads: plain data.
struct PlaylistEntry {
    // An absolute local path (raw bytes, as Linux names files) or a URL with its scheme; never relative.
    std::string location;
    std::optional<std::string> title;     // UTF-8, as the list gave it
    std::optional<double> lengthSeconds;  // what the list claimed; the file may differ

    bool operator==(const PlaylistEntry&) const = default;
};
