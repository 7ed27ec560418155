#pragma once

#include <filesystem>
#include <vector>

#include "app/PlaylistEntry.h"

// The playlist of the last run, kept as an M3U8 list in the state folder (StateFolders::playlistFile), so
// the next run can show it again. It comes back stopped: which entry played is not kept, and the resume
// positions already bring each file back to its place when it is opened.
//
// A missing file is the first run and loads empty in silence; a file that cannot be read, or entries whose
// files are gone, cost one diagnostic line each load. A failed save is reported once and the caller goes
// on; the save replaces the file whole (playlist_file::write), so a crash never leaves half a list.
//
// Threads: main thread only.
class LastPlaylist {
public:
    // `file` may be empty: nothing is kept.
    explicit LastPlaylist(std::filesystem::path file);

    // Replaces the kept list with `entries`. False when nothing could be kept.
    bool save(const std::vector<PlaylistEntry>& entries);
    // The kept entries, those whose files are gone left out.
    std::vector<PlaylistEntry> load() const;

private:
    std::filesystem::path file;
    bool reportedUnwritable = false;  // one line for a folder that cannot be written, until a save works
};
