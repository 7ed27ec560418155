/*
 * Decides from the text of a location alone which protocols FFmpeg may use and how long it may
 * stall. scheme does the parsing, and isUrl, protocolWhitelist and openOptions branch on its
 * lower-case result, where no scheme counts as a local path. openDictionary turns the option list
 * into an AVDictionary. Nothing here opens the input or keeps state.
 */
#include "pipeline/InputLocation.h"

#include <cctype>
#include <string>

extern "C" {
#include <libavutil/dict.h>
}

#include "pipeline/PlaybackTuning.h"

namespace input_location {

namespace {

bool isWeb(const std::string& name) { return name == "http" || name == "https"; }

// A coarser duration converts on the way in, so 2 s comes out as 2000000, in the unit FFmpeg's
// timeouts use.
std::string microseconds(std::chrono::microseconds value) { return std::to_string(value.count()); }

}  // namespace

std::string scheme(const std::string& location) {
    const size_t colon = location.find("://");
    // One letter before the colon is a drive letter, not a scheme.
    if (colon == std::string::npos || colon < 2) return "";
    if (!std::isalpha(static_cast<unsigned char>(location[0]))) return "";
    std::string name;
    for (size_t i = 0; i < colon; ++i) {
        // The cast keeps bytes above 127 from reaching the ctype functions as negative values,
        // which is undefined.
        const auto c = static_cast<unsigned char>(location[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
        name.push_back(static_cast<char>(std::tolower(c)));
    }
    return name;
}

bool isUrl(const std::string& location) {
    const std::string name = scheme(location);
    return !name.empty() && name != "file";
}

std::string protocolWhitelist(const std::string& location) {
    const std::string name = scheme(location);
    // crypto and data: a local or fetched HLS playlist may name encrypted segments or inline keys.
    if (name.empty() || name == "file") return "file,crypto,data";
    if (isWeb(name)) return "http,https,tls,tcp,crypto,data";
    if (name == "rtsp" || name == "rtsps") return "rtsp,rtsps,rtp,srtp,udp,tcp,tls";
    if (name == "rtmp" || name == "rtmps") return "rtmp,rtmps,tcp,tls";
    if (name == "udp" || name == "rtp") return "udp,rtp";
    if (name == "tcp") return "tcp";
    return "";
}

std::vector<std::pair<std::string, std::string>> openOptions(const std::string& location) {
    std::vector<std::pair<std::string, std::string>> options;
    options.emplace_back("protocol_whitelist", protocolWhitelist(location));
    if (!isUrl(location)) return options;
    options.emplace_back("rw_timeout", microseconds(network_input::readTimeout));
    const std::string name = scheme(location);
    // rtsp reads `timeout` as the time to wait for an incoming connection (listen mode), not the socket's.
    if (name != "rtsp" && name != "rtsps" && name != "udp" && name != "rtp")
        options.emplace_back("timeout", microseconds(network_input::connectTimeout));
    if (isWeb(name)) {
        options.emplace_back("reconnect", "1");
        // The reconnect option alone leaves out streams that cannot seek, such as live ones; this
        // one includes them.
        options.emplace_back("reconnect_streamed", "1");
        options.emplace_back("reconnect_delay_max", std::to_string(network_input::reconnectDelayMax.count()));
    }
    return options;
}

AVDictionary* openDictionary(const std::string& location) {
    AVDictionary* dictionary = nullptr;
    // With flags 0 av_dict_set copies both strings, so the temporary list may go away after the
    // loop; the first call allocates the dictionary.
    for (const auto& [key, value] : openOptions(location)) av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
    return dictionary;
}

}  // namespace input_location
