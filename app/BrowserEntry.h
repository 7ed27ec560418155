#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// One listed child of the file browser's current folder: a sub-folder or a media file.
struct BrowserEntry {
    std::filesystem::path path;   // the folder's path joined with the child's name, as the enumeration gave it
    std::string name;             // displayName(path): the child's name as narrow text (raw bytes)
    bool isFolder = false;        // the child's status, links followed, says folder
    std::uint64_t sizeBytes = 0;  // 0 for folders and when the size cannot be read
};
