#pragma once

#include <string>

// Real media files for tests, made with Debian's `ffmpeg` command and kept between test programs in one
// cache folder (KELVORA_TEST_MEDIA, else a folder under the system's temporary directory).
namespace fixtures {

// The cache folder, created on first use.
std::string mediaDir();

// Returns the path of `name` inside the cache, running `ffmpeg -y -loglevel error <ffmpegArgs> <path>`
// first when the file does not exist yet. Fails the calling test (and returns "") when ffmpeg fails.
std::string media(const std::string& name, const std::string& ffmpegArgs);

// Writes `content` to `name` inside the cache (an input for ffmpeg such as a subtitle script) unless a
// file of that name exists already; returns its path.
std::string textFile(const std::string& name, const std::string& content);

// Runs a shell command, returns its exit status.
int run(const std::string& command);

// Quotes a string for the shell.
std::string shellQuote(const std::string& text);

}  // namespace fixtures
