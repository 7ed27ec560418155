#pragma once

#include <string>

// Media for the tests of network inputs, made in the shared media cache, which a TestHttpServer serves.
namespace network_media {

// The name, within the media cache (fixtures::mediaDir), of a file of it given by path.
std::string servedName(const std::string& path);

// An HLS playlist of a 4 s clip (320x240 25 fps pictures and a 440 Hz tone) in 1 s segments named
// net-hls-4s<N>.ts beside it; its path.
std::string hlsPlaylist();

// The path of the playlist's first segment.
std::string hlsFirstSegment();

// Writes a playlist named `name` into the cache whose only segment is `segmentUri`; its path.
std::string playlistNaming(const std::string& name, const std::string& segmentUri);

}  // namespace network_media
