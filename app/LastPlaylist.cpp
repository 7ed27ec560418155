/*
 * Keeps the list of the previous run by handing both directions to playlist_file, with an empty
 * path turning both off. Saving makes the folder first and logs a failure as text, while loading
 * returns whatever could be read and logs what was left out.
 */
#include "app/LastPlaylist.h"

#include <glib.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "app/PlaylistFile.h"
#include "common/Diagnostics.h"

namespace fs = std::filesystem;

LastPlaylist::LastPlaylist(fs::path path) : file(std::move(path)) {}

bool LastPlaylist::save(const std::vector<PlaylistEntry>& entries) {
    if (file.empty()) return false;
    std::string problem;
    if (g_mkdir_with_parents(file.parent_path().c_str(), 0700) != 0) problem = g_strerror(errno);
    // Private like the resume positions beside it: the names of what someone plays are theirs.
    else problem = playlist_file::write(file, entries, 0600);
    if (problem.empty()) {
        reportedUnwritable = false;
        return true;
    }
    if (!reportedUnwritable) {
        reportedUnwritable = true;
        diagnostics::writeLine("Failed to save " + file.string() + " (" + problem + "): going on without it");
    }
    return false;
}

std::vector<PlaylistEntry> LastPlaylist::load() const {
    if (file.empty()) return {};
    std::error_code error;
    // symlink_status does not follow links, so a dangling link is not taken for a first run: it
    // goes on to the read below.
    if (fs::symlink_status(file, error).type() == fs::file_type::not_found) return {};  // the first run
    playlist_format::Reading reading = playlist_file::read(file);
    if (const std::string line = playlist_file::summary(file.string(), reading); !line.empty())
        diagnostics::writeLine(line);
    return std::move(reading.entries);
}
