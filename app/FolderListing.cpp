#include "app/FolderListing.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

const std::array<std::string_view, 18>& mediaExtensions() {
    // A constant table: built before first use, so concurrent first calls are safe.
    static constexpr std::array<std::string_view, 18> extensions = {
        ".mp4",  ".m4v", ".mkv", ".mov", ".avi",  ".webm", ".wmv", ".flv", ".mpg",
        ".mpeg", ".ts",  ".mp3", ".wav", ".flac", ".ogg",  ".m4a", ".aac", ".opus",
    };
    return extensions;
}

std::string narrowText(const fs::path& path) { return path.native(); }

std::string foldAscii(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool isMediaFile(const fs::path& path) {
    // path::extension follows the same rule: none for ".", ".." and a name whose only dot leads it, "."
    // for a name ending in a dot.
    const std::string extension = foldAscii(narrowText(path.extension()));
    if (extension.empty()) return false;
    const auto& table = mediaExtensions();
    return std::find(table.begin(), table.end(), extension) != table.end();
}

std::string displayName(const fs::path& path) {
    std::string name = narrowText(path.filename());
    return name.empty() ? narrowText(path) : name;
}

bool matchesFilter(const BrowserEntry& entry, std::string_view filter) {
    const std::string folded = foldAscii(filter);
    if (folded.empty()) return true;
    return foldAscii(entry.name).find(folded) != std::string::npos;
}

bool entryBefore(const BrowserEntry& a, const BrowserEntry& b) {
    if (a.isFolder != b.isFolder) return a.isFolder;
    // std::string compares through char_traits<char>, which orders bytes as unsigned values.
    return foldAscii(a.name) < foldAscii(b.name);
}

void sortEntries(std::vector<BrowserEntry>& entries) {
    // Fold each name once instead of on every comparison.
    std::vector<std::pair<std::string, BrowserEntry>> keyed;
    keyed.reserve(entries.size());
    for (BrowserEntry& entry : entries) {
        std::string key = foldAscii(entry.name);
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.isFolder != b.second.isFolder) return a.second.isFolder;
        return a.first < b.first;
    });
    entries.clear();
    for (auto& item : keyed) entries.push_back(std::move(item.second));
}

std::string formatSize(std::uint64_t bytes) {
    static constexpr const char* units[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value *= 1.0 / 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

namespace {
// Length of the well-formed UTF-8 character at the start of `text`, or 0 when it is not one.
size_t utf8CharLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
        if (lead == 0xED && byte(1) > 0x9F) return 0;  // UTF-16 surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
        if (lead == 0xF4 && byte(1) > 0x8F) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}
}  // namespace

std::string drawableText(std::string_view narrow) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(narrow.size());
    size_t i = 0;
    while (i < narrow.size()) {
        const size_t length = utf8CharLength(narrow.substr(i));
        const unsigned char c = static_cast<unsigned char>(narrow[i]);
        if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7F))) {
            out += replacement;
            ++i;
        } else {
            out.append(narrow.substr(i, length));
            i += length;
        }
    }
    return out;
}

FolderListing listFolder(const fs::path& folder) {
    FolderListing listing;
    std::error_code error;
    const fs::file_status folderStatus = fs::status(folder, error);
    if (error || !fs::is_directory(folderStatus)) {
        listing.errorText = "Folder is not available.";
        return listing;
    }
    // A folder whose contents may not be read enumerates as empty; any other failure to open the
    // enumeration also leaves the listing empty, without a message.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return listing;
    const fs::directory_iterator end;
    while (it != end) {
        const fs::directory_entry& child = *it;
        std::error_code childError;
        const fs::file_status childStatus = child.status(childError);  // links followed
        if (!childError && fs::exists(childStatus)) {
            const bool isFolder = fs::is_directory(childStatus);
            // Only regular files are offered: opening a pipe, socket or device that happens to carry a
            // media extension would block the interface thread inside FFmpeg until something writes to it.
            const bool isPlainFile = fs::is_regular_file(childStatus);
            if (isFolder || (isPlainFile && isMediaFile(child.path()))) {
                BrowserEntry entry;
                entry.path = child.path();
                entry.name = displayName(entry.path);
                entry.isFolder = isFolder;
                if (!isFolder) {
                    std::error_code sizeError;
                    const std::uintmax_t size = child.file_size(sizeError);
                    entry.sizeBytes = sizeError ? 0 : static_cast<std::uint64_t>(size);
                }
                listing.entries.push_back(std::move(entry));
            }
        }
        it.increment(error);
        if (error) {
            listing.errorText = "Cannot read some items.";
            break;
        }
    }
    sortEntries(listing.entries);
    return listing;
}
