/*
 * Decides by name which subtitle files in a folder belong to a media file. The listing function
 * collects the names of regular files and passes them to the matcher, which asks for each name's
 * language tag, drops names that do not match and sorts the rest. Only the listing touches the
 * disk, and nothing is kept between calls.
 */
#include "subtitles/SubtitleFiles.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>

namespace subtitle_files {
namespace {

// The text formats libavformat reads as side files.
constexpr std::array<const char*, 4> endings = {".srt", ".ass", ".ssa", ".vtt"};
// A language tag is short (ISO 639 codes with an optional region, "eng", "pt-BR", "zh-Hans"); anything
// longer between the stem and the ending belongs to another file's name.
constexpr size_t maxTagLength = 8;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithFolded(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) { return lower(a) == lower(b); });
}

// Digits fail the test, so beside "clip.mkv" the file "clip.2.srt" is not taken as tagged "2".
bool isTag(const std::string& tag) {
    if (tag.empty() || tag.size() > maxTagLength) return false;
    if (tag.front() == '-' || tag.back() == '-') return false;
    return std::all_of(tag.begin(), tag.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; });
}

}  // namespace

bool isSubtitleFile(const std::string& name) {
    return std::any_of(endings.begin(), endings.end(), [&](const char* ending) {
        return name.size() > std::char_traits<char>::length(ending) && endsWithFolded(name, ending);
    });
}

std::optional<std::string> sideFileLanguage(const std::string& media, const std::string& candidate) {
    const size_t dot = media.rfind('.');
    // Only the last dot splits, so "a.b.mkv" has the stem "a.b"; a name whose only dot comes
    // first, like ".clip", stays whole.
    const std::string stem = dot == std::string::npos || dot == 0 ? media : media.substr(0, dot);
    // A subtitle file opened as the media itself would otherwise match as its own side file.
    if (stem.empty() || candidate == media) return std::nullopt;
    for (const char* ending : endings) {
        const std::string end = ending;
        if (!endsWithFolded(candidate, end)) continue;
        const std::string base = candidate.substr(0, candidate.size() - end.size());
        if (base == stem) return std::string();
        // The size test comes first, so the dot's index is in range and at least one character
        // follows it: "clip.pt-BR" against "clip" leaves "pt-BR".
        if (base.size() > stem.size() + 1 && base.compare(0, stem.size(), stem) == 0 && base[stem.size()] == '.') {
            std::string tag = base.substr(stem.size() + 1);
            if (isTag(tag)) return tag;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<SideFile> matchSideFiles(const std::string& folder, const std::string& media,
                                     const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, SideFile>> found;  // sorted by name within each group
    for (const std::string& name : names) {
        if (const auto language = sideFileLanguage(media, name)) {
            const std::filesystem::path path = std::filesystem::path(folder) / name;
            found.push_back({name, SideFile{path.string(), *language}});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.second.language.empty() != b.second.language.empty()) return a.second.language.empty();
        if (a.second.language != b.second.language) return a.second.language < b.second.language;
        // A folder lists its names in no fixed order; the name settles ties, "clip.eng.ass" before
        // "clip.eng.srt".
        return a.first < b.first;
    });
    std::vector<SideFile> files;
    files.reserve(found.size());
    for (auto& [name, file] : found) files.push_back(std::move(file));
    return files;
}

std::vector<SideFile> findSideFiles(const std::string& mediaPath) {
    const std::filesystem::path media(mediaPath);
    const std::filesystem::path folder = media.has_parent_path() ? media.parent_path() : std::filesystem::path(".");
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, error);
    // A folder that cannot be opened sets `error` and skips the loop; a failure midway ends it,
    // and the names read so far are still matched.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // Separate from `error`, so an entry whose type cannot be read is passed over without
        // ending the listing.
        std::error_code typeError;
        if (it->is_regular_file(typeError)) names.push_back(it->path().filename().string());
    }
    return matchSideFiles(media.has_parent_path() ? folder.string() : std::string(), media.filename().string(), names);
}

}  // namespace subtitle_files
