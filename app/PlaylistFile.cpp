/*
 * Turns a playlist on the disk into one flat Reading and writes entries back out. read makes the
 * path absolute and starts an Expander, whose expand parses one list and passes its entries to
 * take; take keeps an entry, counts it as skipped, or hands the name of another list to nested,
 * which calls expand again one level deeper. The levels share one Reading and one set of visited
 * lists, so counts add up and a nested list's entries land where its name stood.
 */
#include "app/PlaylistFile.h"

#include <glib.h>

#include <set>
#include <system_error>
#include <utility>

#include "app/SessionTuning.h"
#include "common/WholeFile.h"

namespace fs = std::filesystem;
using playlist_format::Kind;
using playlist_format::Reading;

namespace playlist_file {

namespace {

// The one name of a list however it is spelt (links, "..", a second slash), so a cycle is seen.
std::string identityOf(const fs::path& path) {
    std::error_code error;
    // weakly_canonical resolves links as far as the path exists, so a missing file still gets a
    // name; on an error the path is only tidied as text.
    const fs::path canonical = fs::weakly_canonical(path, error);
    return (error ? path.lexically_normal() : canonical).string();
}

bool isThere(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

class Expander {
public:
    explicit Expander(Reading& into) : out(into) {}

    // Reads the list at `path` into `out` at nesting `depth`; false when it could not be read (`problem`
    // says why), or is not a list but a stream (`stream`).
    bool expand(const fs::path& path, int depth, std::string& problem, bool& stream) {
        // Recorded before the entries are walked, so a list that names itself is already known
        // when nested looks. Nothing is taken out again: a list named twice is read once and
        // counted as skipped the second time.
        visited.insert(identityOf(path));
        std::string text;
        problem = whole_file::read(path.string(), session_tuning::maximumPlaylistBytes, text);
        if (!problem.empty()) return false;
        Reading reading = playlist_format::parse(text, playlist_format::Origin{path.string(), false});
        if (reading.kind == Kind::Stream) {
            stream = true;
            return false;
        }
        if (reading.kind == Kind::NotAList) {
            problem = reading.problem;
            return false;
        }
        out.skipped += reading.skipped;
        out.refused += reading.refused;
        // Only the outermost list keeps its problem as text. A nested one that broke off costs one
        // skip, and the entries read before the break still go in.
        if (depth > 0 && !reading.problem.empty()) ++out.skipped;  // the damaged end of a named list
        if (depth == 0) out.problem = reading.problem;
        for (PlaylistEntry& entry : reading.entries) take(std::move(entry), depth);
        return true;
    }

private:
    void take(PlaylistEntry entry, int depth) {
        // The limit covers the whole expansion, not one list, and is tested first so that no
        // further list is opened once it is reached.
        if (out.entries.size() >= session_tuning::maximumPlaylistEntries) {
            ++out.skipped;
            return;
        }
        const bool local = !entry.location.empty() && entry.location.front() == '/';
        if (!local) {
            out.entries.push_back(std::move(entry));
            return;
        }
        // Judged by name before the disk is asked, so a missing list is counted in nested, not
        // here.
        if (playlist_format::kindByName(entry.location) != Kind::NotAList) {
            nested(std::move(entry), depth + 1);
            return;
        }
        if (isThere(entry.location)) out.entries.push_back(std::move(entry));
        else ++out.skipped;
    }

    void nested(PlaylistEntry entry, int depth) {
        const fs::path path(entry.location);
        if (visited.count(identityOf(path)) != 0 || depth > session_tuning::maximumPlaylistNesting) {
            ++out.skipped;
            return;
        }
        std::string problem;
        bool stream = false;
        // expand fails before it adds anything to `out`, so exactly one entry or one skip stands
        // for the failed list.
        if (expand(path, depth, problem, stream)) return;
        if (stream) out.entries.push_back(std::move(entry));
        else ++out.skipped;
    }

    Reading& out;
    std::set<std::string> visited;
};

std::string entries(std::size_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

}  // namespace

Reading read(const fs::path& given) {
    // Relative entries resolve against the list's folder, which a relative name would leave unknown.
    std::error_code error;
    const fs::path absolute = fs::absolute(given, error);
    const fs::path& path = error ? given : absolute;
    Reading reading;
    reading.kind = playlist_format::kindByName(path.string());
    if (reading.kind == Kind::NotAList) {
        reading.problem = "not a playlist";
        return reading;
    }
    Expander expander(reading);
    std::string problem;
    bool stream = false;
    if (!expander.expand(path, 0, problem, stream)) {
        // For a stream `problem` is empty, since the file itself was read; after other failures
        // the kind stays the one the name gave.
        reading.kind = stream ? Kind::Stream : reading.kind;
        reading.problem = problem;
    }
    return reading;
}

std::string summary(const std::string& name, const Reading& reading) {
    std::string parts = reading.problem;
    auto part = [&](const std::string& text) { parts += (parts.empty() ? "" : "; ") + text; };
    // Two skipped and one refused without a problem give "Playlist entries left out (2 entries
    // missing or unusable; 1 entry from the network not http or https): " and then the name.
    if (reading.skipped > 0) part(entries(reading.skipped) + " missing or unusable");
    if (reading.refused > 0) part(entries(reading.refused) + " from the network not http or https");
    if (parts.empty()) return "";
    const char* head = reading.problem.empty()   ? "Playlist entries left out"
                       : reading.entries.empty() ? "Playlist not read"
                                                 : "Playlist read in part";
    return std::string(head) + " (" + parts + "): " + name;
}

std::string write(const fs::path& path, const std::vector<PlaylistEntry>& entries, mode_t mode) {
    const Kind kind = playlist_format::kindByName(path.string());
    if (kind == Kind::NotAList) return "not a playlist name (.m3u8, .m3u, .pls or .xspf)";
    const std::string text = playlist_format::format(entries, kind);
    GError* error = nullptr;
    if (g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, static_cast<int>(mode), &error))
        return "";
    // The message is copied before the error that owns it is freed.
    std::string message = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

}  // namespace playlist_file
