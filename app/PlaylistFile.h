#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PlaylistEntry.h"
#include "app/PlaylistFormat.h"

// Playlist files on the disk: reading a local list with the lists it names, and saving one.
//
// A local list may name other lists; they are read in its place, each at most once (a list that names
// itself, or two that name each other, end there) and at most session_tuning::maximumPlaylistNesting
// deep. A named list that is already read, too deep, missing or unreadable counts as one skipped entry, as
// does a local file that is not there (or is a folder). A named .m3u8 that is an HLS stream stays an entry:
// it is played, not read; so does a list named by URL, which is not fetched here. Reading never throws:
// what went wrong comes back in the Reading.
//
// Threads: any; nothing here keeps state. The player calls it on the main thread.
namespace playlist_file {

// The list at `path`, nested lists read in place. kind Stream: `path` is an HLS playlist to
// be played as it is; NotAList with a problem: the name is not that of a list.
playlist_format::Reading read(const std::filesystem::path& path);

// The one diagnostic line saying what of the list `name` was left out, or "" when nothing was.
std::string summary(const std::string& name, const playlist_format::Reading& reading);

// Writes `entries` to `path` in the format its extension names (.m3u8 and .m3u: extended M3U in UTF-8,
// .pls, .xspf) through GLib's whole-file write, so a failed save leaves the old file or none, never half a
// list. `mode` is that of a new file, before the umask. "" when written, otherwise why not.
std::string write(const std::filesystem::path& path, const std::vector<PlaylistEntry>& entries, mode_t mode = 0666);

}  // namespace playlist_file
