/*
 * Prepares HLS inputs in the shared media cache: a real segmented clip made once by ffmpeg, and
 * small handwritten playlists that can name any segment URI.
 */
#include "support/NetworkMedia.h"

#include <filesystem>
#include <fstream>

#include "support/MediaFixtures.h"

namespace network_media {

std::string servedName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string hlsPlaylist() {
    // A keyframe every 25 frames at 25 fps is one per second, which lets the muxer cut at each 1 s
    // mark. ffmpeg fills in %d, counting from 0.
    return fixtures::media("net-hls-4s.m3u8",
                           "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                           "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -ac 2 -shortest "
                           "-f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename " +
                               fixtures::shellQuote(fixtures::mediaDir() + "/net-hls-4s%d.ts"));
}

std::string hlsFirstSegment() {
    // Asking for the playlist first makes ffmpeg create the segments if needed.
    const std::filesystem::path playlist = hlsPlaylist();
    return (playlist.parent_path() / "net-hls-4s0.ts").string();
}

// Rewritten on every call, unlike the cached media, so one name can be reused with another URI.
std::string playlistNaming(const std::string& name, const std::string& segmentUri) {
    const std::string path = fixtures::mediaDir() + "/" + name;
    std::ofstream out(path, std::ios::trunc);
    out << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
        << "#EXTINF:1.0,\n"
        << segmentUri << "\n#EXT-X-ENDLIST\n";
    return path;
}

}  // namespace network_media
