/*
 * Decides what a drop on the window leads to, without carrying it out. classify reads the disk to
 * give one path its kind. decide runs it, or another function the caller passes, over the paths in
 * order, then lets a single kind settle the whole drop and returns the action with its paths.
 */
#include "app/DropRule.h"

#include <algorithm>
#include <system_error>

#include "app/FolderListing.h"
#include "app/PlaylistFormat.h"
#include "subtitles/SubtitleFiles.h"

namespace fs = std::filesystem;

namespace drop_rule {

Kind classify(const fs::path& path) {
    std::error_code error;
    // The error_code form reports failure without throwing, so a path that cannot be examined
    // becomes Other.
    const fs::file_status status = fs::status(path, error);
    if (error) return Kind::Other;
    if (fs::is_directory(status)) return Kind::Folder;
    // A playlist file plays as what it lists, so it drops as media does.
    const bool namesAList = playlist_format::kindByName(path.string()) != playlist_format::Kind::NotAList;
    if (fs::is_regular_file(status) && (isMediaFile(path) || namesAList)) return Kind::MediaFile;
    if (fs::is_regular_file(status) && subtitle_files::isSubtitleFile(path.filename().string()))
        return Kind::SubtitleFile;
    return Kind::Other;
}

Decision decide(const std::vector<fs::path>& dropped, const std::function<Kind(const fs::path&)>& kindOf,
                std::size_t maximumFiles) {
    Decision decision;
    if (dropped.empty() || maximumFiles == 0) return decision;
    std::vector<Kind> kinds;
    kinds.reserve(std::min(dropped.size(), maximumFiles));
    std::size_t media = 0;
    // Once the bound's worth of media files is found, nothing further can change what plays.
    for (std::size_t i = 0; i < dropped.size() && media < maximumFiles; ++i) {
        // kinds[i] belongs to dropped[i]; kinds may end up shorter than dropped, never longer.
        kinds.push_back(kindOf(dropped[i]));
        if (kinds.back() == Kind::MediaFile) ++media;
    }
    // The order here is the priority: a folder dropped ahead of a media file still loses to it.
    for (const Kind wanted : {Kind::MediaFile, Kind::SubtitleFile, Kind::Folder}) {
        const auto found = std::find(kinds.begin(), kinds.end(), wanted);
        if (found == kinds.end()) continue;
        decision.action = wanted == Kind::MediaFile      ? Action::Play
                          : wanted == Kind::SubtitleFile ? Action::AddSubtitles
                                                         : Action::OpenFolder;
        decision.path = dropped[static_cast<std::size_t>(found - kinds.begin())];
        if (wanted != Kind::Folder) {
            std::size_t ofKind = 0;
            for (std::size_t i = 0; i < kinds.size(); ++i) {
                if (kinds[i] != wanted) continue;
                // Counting goes on past the bound while `files` stops at it. Only subtitles can
                // get that far, since the scan above ends at the last media file allowed.
                if (++ofKind <= maximumFiles) decision.files.push_back(dropped[i]);
            }
            // The second case is media: with a bound of 2 and five items whose first two are
            // media, three were not looked at, so more may exist.
            decision.bounded = ofKind > maximumFiles || (ofKind == maximumFiles && kinds.size() < dropped.size());
            decision.ignored = dropped.size() - decision.files.size();
        } else {
            decision.ignored = dropped.size() - 1;
        }
        return decision;
    }
    decision.action = Action::Refuse;
    return decision;
}

}  // namespace drop_rule
