#pragma once

#include <string>
#include <utility>
#include <vector>

struct AVDictionary;

// What an input named on the command line or in a playlist is: a local file or a URL, and what FFmpeg may
// do while opening it. Playback (Context) and the preview (PreviewDecoder) open through the same rule, so
// a stream the player plays is a stream the preview can read, and neither reaches further than the other.
//
// Threads: pure functions, any thread.
namespace input_location {

// The scheme of `location` in lower case ("http", "rtsp") when it starts like a URL (letters, digits,
// '+', '-' or '.' after a first letter, then "://"); empty for a local path, also "C:/..." or "file.mp4".
std::string scheme(const std::string& location);

// A location read through the network (any scheme but file), where opening and reading can stall.
bool isUrl(const std::string& location);

// The protocols FFmpeg may open on behalf of `location`, comma-separated: a local file stays on local
// files, a web input on the web protocols (a playlist fetched over http must not make FFmpeg read
// file:///etc/passwd), other network schemes their own minimal set. Empty for a scheme it does not know:
// such an input is not opened.
std::string protocolWhitelist(const std::string& location);

// The options given to avformat_open_input for `location`, as key and value: the whitelist, and for a
// URL the connect and read timeouts (and for http(s) the reconnects).
std::vector<std::pair<std::string, std::string>> openOptions(const std::string& location);

// openOptions as the dictionary FFmpeg takes; the caller frees it with av_dict_free.
AVDictionary* openDictionary(const std::string& location);

}  // namespace input_location
