#pragma once

#include <optional>
#include <string>
#include <vector>

// The subtitle files that sit beside a media file and belong to it, as mpv and VLC find them: for
// "clip.mkv", "clip.srt", "clip.ass", "clip.ssa", "clip.vtt" and "clip.LANG.srt" (and so on for the other
// endings). The name matching is free of the file system so tests call it directly.
namespace subtitle_files {

struct SideFile {
    std::string path;
    std::string language;  // the tag between the stem and the ending ("eng", "pt-BR"); empty when none
};

// When `candidate` (a file name without folder) is a subtitle file of the media file named `media`, the
// language tag it carries (empty when none); nothing when it is not one. Endings are matched without
// regard to case; the stem must match exactly, as file names on Linux do.
std::optional<std::string> sideFileLanguage(const std::string& media, const std::string& candidate);

// The side files among `names` (file names in the media file's folder `folder`), untagged ones first,
// then by language and name, so the order is the same on every open.
std::vector<SideFile> matchSideFiles(const std::string& folder, const std::string& media,
                                     const std::vector<std::string>& names);

// Whether `name` ends like a subtitle file this player reads (.srt, .ass, .ssa, .vtt, in any case).
bool isSubtitleFile(const std::string& name);

// Lists the folder of `mediaPath` and returns its side files; none when the folder cannot be read.
std::vector<SideFile> findSideFiles(const std::string& mediaPath);

}  // namespace subtitle_files
