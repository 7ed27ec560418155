#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/PlaylistEntry.h"

// The text of playlist files, free of the disk so that tests call it on strings: M3U and M3U8 (with or
// without #EXTM3U, #EXTINF:<seconds>,<title>), PLS ([playlist], FileN=, TitleN=, LengthN=, in N order) and
// XSPF (XML read with GLib's GMarkup, which expands no external entities; <location> is a URI,
// <duration> milliseconds). Text may start with a byte-order mark and end its lines in CR LF.
//
// An entry resolves against the list's own location: a relative path against the folder of a local list,
// a relative reference against the URL of a list from the network. A local list may name local files and
// URLs of the schemes in `playable`; a list from the network may name http and https only, and anything
// else it names (file:// URIs, plain paths, other schemes) is refused and counted: a page must not make the
// player open the user's files. Entries that name nothing usable (a line that does not parse, a URL of an
// unknown scheme) are skipped and counted. Whether a local file is there is the reader's question
// (playlist_file), not this one's.
//
// Threads: any; nothing here keeps state.
namespace playlist_format {

enum class Kind {
    NotAList,
    M3u,
    Pls,
    Xspf,
    // An HLS playlist (#EXT-X- tags): a stream FFmpeg plays, not a list of entries.
    Stream,
};

// The schemes an entry may have in a local list (a list from the network: http and https).
inline constexpr std::string_view playable[] = {"http", "https", "rtsp", "rtmp", "udp", "file"};

// Where a list came from: the absolute path of a local list file, or the URL a list was fetched from.
struct Origin {
    std::string location;
    bool remote = false;
};

struct Reading {
    Kind kind = Kind::NotAList;
    std::vector<PlaylistEntry> entries;
    std::size_t skipped = 0;  // entries naming nothing usable
    std::size_t refused = 0;  // entries a list from the network may not name
    // Why the list could not be read, or was read only up to a fault (damaged XML): "" when it was read.
    std::string problem;
};

// The kind a name says by its extension (of the path of a URL, its query and fragment aside): M3u, Pls,
// Xspf or NotAList. An .m3u8 may still turn out to be a Stream once its text is seen.
Kind kindByName(std::string_view name);

// The kind of a list named `name` holding `text`. The extension decides; a list from the network whose
// name says nothing (a URL such as /list?id=3) is known by its first line instead (#EXTM3U, [playlist],
// <?xml or <playlist). M3U text with #EXT-X- tags is a Stream.
Kind detect(std::string_view name, std::string_view text, bool remote);

// The entries of `text`, the list found at `origin`, in the list's order; at most
// session_tuning::maximumPlaylistEntries (the rest skipped). Text past session_tuning::maximumPlaylistBytes
// is not read. A Stream or NotAList comes back with no entries.
Reading parse(std::string_view text, const Origin& origin);

// The text of a list of `kind` (M3u: extended M3U in UTF-8; Pls; Xspf) holding `entries`. Local paths go
// out as they are, or as file:// URIs where the format could not carry them (a line end in the name, bytes
// that are not UTF-8) and always in XSPF; lengths as whole seconds (milliseconds in XSPF).
std::string format(const std::vector<PlaylistEntry>& entries, Kind kind);

}  // namespace playlist_format
