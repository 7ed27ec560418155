#pragma once

#include <filesystem>
#include <string>

// One entry of the browser's "Location" chooser: a user folder or a file-system root.
struct LocationEntry {
    std::string label;           // "Videos", "Home", "Desktop", "Downloads", or a root's own path text
    std::filesystem::path path;  // the folder the entry opens
};
