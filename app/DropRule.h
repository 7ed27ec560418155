#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/SessionTuning.h"

// What dropping files on the window does, free of SDL and Dear ImGui so that tests call it directly. As in
// mpv and VLC a dropped media file plays at once. Of several dropped items the first media file, in the
// order the desktop gave them, plays and the other media files are the ones that follow it (the rest are
// left aside); with no media file among them the subtitle files are added to the file playing, as in mpv
// (the first one shown); with neither the first folder opens in the file browser; anything else is refused
// with the file browser's usual message, and whatever was playing plays on.
//
// Threads: any; nothing here keeps state. The interface calls it on its own thread.
namespace drop_rule {

enum class Kind { MediaFile, SubtitleFile, Folder, Other };

// A folder (links followed), a file the file browser counts as media (isMediaFile, a regular file) or a
// playlist file (.m3u, .m3u8, .pls, .xspf), which counts as media, a
// subtitle file the player reads (subtitle_files::isSubtitleFile, a regular file), or anything else:
// missing, a device, a file of another type.
Kind classify(const std::filesystem::path& path);

enum class Action { Nothing, Play, AddSubtitles, OpenFolder, Refuse };

struct Decision {
    Action action = Action::Nothing;
    std::filesystem::path path;  // the file to play or the folder to open
    // Playing: every media file dropped, in order; the first plays and the others follow it, as files
    // given together on the command line do. Adding subtitles: every subtitle file dropped, in order.
    std::vector<std::filesystem::path> files;
    std::size_t ignored = 0;  // dropped items left aside when something was played or opened
    bool bounded = false;     // `files` stopped at the bound: more of that kind were dropped, or may have been
};

// An empty drop does nothing. At most `maximumFiles` files are played or added, the first ones; once that
// many media files are found the rest of the drop is not looked at (each look reads the disk).
Decision decide(const std::vector<std::filesystem::path>& dropped,
                const std::function<Kind(const std::filesystem::path&)>& kindOf = classify,
                std::size_t maximumFiles = session_tuning::maximumDroppedFiles);

}  // namespace drop_rule
