#pragma once

#include <string_view>

// The player's diagnostic lines on the error stream. Several threads write them (the interface, the
// demuxer, the decoders, the preview worker) and FFmpeg logs to the same stream from its own threads, so
// every line goes out in one locked write of its text and its line end: written piecewise, a line could
// be split by another thread's output between its parts.
namespace diagnostics {

// Any thread.
void writeLine(std::string_view text);

}  // namespace diagnostics
