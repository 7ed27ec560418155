/*
 * Runs input locations through `scheme`, `isUrl`, `protocolWhitelist` and `openDictionary` and
 * compares the results with tables of expected values. The answers build on each other: whether a
 * location counts as a URL decides if local files may be reached, and its scheme decides which
 * protocols and network options it gets. The dictionary test also checks that the whitelist handed
 * to FFmpeg is the one `protocolWhitelist` returns.
 */
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavutil/dict.h>
}

#include "pipeline/InputLocation.h"

TEST(InputLocation, SchemeAndUrlOfEachKindOfLocation) {
    const struct {
        const char* location;
        const char* scheme;
        bool url;
    } cases[] = {
        {"/home/me/film.mkv", "", false},
        {"film.mkv", "", false},
        {"relative/dir/clip.mp4", "", false},
        {"C:/films/clip.mp4", "", false},  // a drive letter is no scheme
        {"C://films/clip.mp4", "", false},
        {"/odd/name with :// inside.mp4", "", false},
        {"file:///home/me/film.mkv", "file", false},
        {"http://127.0.0.1:8000/clip.mp4", "http", true},
        {"HTTPS://example.org/live.m3u8", "https", true},
        {"rtsp://camera.local/stream", "rtsp", true},
        {"rtmp://server/app/key", "rtmp", true},
        {"udp://239.0.0.1:1234", "udp", true},
        {"9p://host/x", "", false},  // a scheme starts with a letter
        {"ht tp://host/x", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(input_location::scheme(c.location), c.scheme) << c.location;
        EXPECT_EQ(input_location::isUrl(c.location), c.url) << c.location;
    }
}

TEST(InputLocation, WhitelistKeepsEachInputToItsOwnProtocols) {
    const struct {
        const char* location;
        const char* whitelist;
    } cases[] = {
        {"/home/me/film.mkv", "file,crypto,data"},
        {"/home/me/local.m3u8", "file,crypto,data"},
        {"file:///home/me/film.mkv", "file,crypto,data"},
        {"http://127.0.0.1:8000/index.m3u8", "http,https,tls,tcp,crypto,data"},
        {"https://example.org/clip.mp4", "http,https,tls,tcp,crypto,data"},
        {"rtsp://camera.local/stream", "rtsp,rtsps,rtp,srtp,udp,tcp,tls"},
        {"rtmp://server/app/key", "rtmp,rtmps,tcp,tls"},
        {"udp://239.0.0.1:1234", "udp,rtp"},
        {"gopher://old.host/x", ""},  // unknown: nothing may be opened
    };
    for (const auto& c : cases) {
        const std::string list = input_location::protocolWhitelist(c.location);
        // The added commas make the search match whole entries, including the first and last:
        // `file,crypto,data` is searched as `,file,crypto,data,`.
        EXPECT_EQ(list, c.whitelist) << c.location;
        // Local files are reachable from local inputs only: what a web manifest names never reaches them.
        const bool reachesFiles = (',' + list + ',').find(",file,") != std::string::npos;
        // The gopher row has an empty list, so it passes only if an unknown scheme still counts as
        // a URL.
        EXPECT_EQ(reachesFiles, !input_location::isUrl(c.location)) << c.location;
    }
}

TEST(InputLocation, NetworkOptionsOnlyForUrls) {
    const auto value = [](AVDictionary* d, const char* key) {
        const AVDictionaryEntry* entry = av_dict_get(d, key, nullptr, 0);
        return entry ? std::string(entry->value) : std::string("<none>");
    };
    const struct {
        const char* location;
        const char* rwTimeout;
        const char* timeout;
        const char* reconnect;
    } cases[] = {
        {"/home/me/film.mkv", "<none>", "<none>", "<none>"},
        {"file:///home/me/film.mkv", "<none>", "<none>", "<none>"},
        {"http://127.0.0.1/clip.mp4", "10000000", "10000000", "1"},
        {"https://example.org/a.m3u8", "10000000", "10000000", "1"},
        // rtsp reads `timeout` as a listen wait, so it gets none; no http reconnects outside http.
        {"rtsp://camera.local/stream", "10000000", "<none>", "<none>"},
        {"rtmp://server/app", "10000000", "10000000", "<none>"},
    };
    for (const auto& c : cases) {
        AVDictionary* options = input_location::openDictionary(c.location);
        EXPECT_EQ(value(options, "protocol_whitelist"), input_location::protocolWhitelist(c.location)) << c.location;
        EXPECT_EQ(value(options, "rw_timeout"), c.rwTimeout) << c.location;
        EXPECT_EQ(value(options, "timeout"), c.timeout) << c.location;
        EXPECT_EQ(value(options, "reconnect"), c.reconnect) << c.location;
        // Both reconnect options share one column, so they must be set together or not at all.
        EXPECT_EQ(value(options, "reconnect_streamed"), c.reconnect) << c.location;
        // The caller owns the dictionary. The checks above are EXPECTs, so a failing row still
        // gets here and frees it.
        av_dict_free(&options);
    }
}
