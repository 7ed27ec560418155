#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/BrowserEntry.h"

// What the file browser lists of a folder, and the small text rules the rest of the interface shares:
// which files are media files, how a path is named on screen, how the name filter matches and how sizes
// read. Free of SDL and Dear ImGui.
//
// Threads: every function may run on any thread; nothing here keeps state besides a constant table. The
// interface calls them on its own thread only.

// The 18 media extensions, lower-case with their leading dot, in the order the open-file dialog lists them.
const std::array<std::string_view, 18>& mediaExtensions();

// The one conversion from a path to narrow text used wherever a path reaches FFmpeg or the interface: the
// path's own bytes.
std::string narrowText(const std::filesystem::path& path);

// A copy of `text` with the bytes 'A' to 'Z' lower-cased; every other byte, including the bytes of
// multi-byte characters, unchanged.
std::string foldAscii(std::string_view text);

// True when the path's extension (from the last '.' of its last element, unless that '.' starts the
// element), ASCII letters folded, is one of mediaExtensions().
bool isMediaFile(const std::filesystem::path& path);

// The path's last element as narrow text, or the whole path's narrow text when the last element is empty
// (a root, or a path that ends in a separator).
std::string displayName(const std::filesystem::path& path);

// True when `filter` (folded) is empty or occurs anywhere in the entry's folded name.
bool matchesFilter(const BrowserEntry& entry, std::string_view filter);

// The listing order: folders first, then by folded name, bytes compared as unsigned values, a proper
// prefix first.
bool entryBefore(const BrowserEntry& a, const BrowserEntry& b);
void sortEntries(std::vector<BrowserEntry>& entries);

// "0 B", "1023 B", "1.0 KB", "1.5 MB", "1024.0 GB": B below 1024 bytes, otherwise one decimal of the
// largest unit up to GB under which the value stays below 1024.
std::string formatSize(std::uint64_t bytes);

// Narrow text made safe to draw: every byte that does not belong to a well-formed UTF-8 character, and
// every control character, becomes U+FFFD. File names on Linux are arbitrary bytes; the interface expects
// UTF-8. The original path keeps its bytes and still opens.
std::string drawableText(std::string_view narrow);

// A folder's listing: its sub-folders and media files, sorted, and the error line to show.
struct FolderListing {
    std::vector<BrowserEntry> entries;
    std::string errorText;  // "", "Folder is not available." or "Cannot read some items."
};

// Reads the direct children of `folder`. A folder that is missing or not a folder gives "Folder is not
// available."; one whose contents may not be read, or whose enumeration cannot be opened, lists empty
// without an error; children whose status cannot be read (dangling links) are skipped; an enumeration
// that fails part-way keeps what it read and gives "Cannot read some items.".
FolderListing listFolder(const std::filesystem::path& folder);
