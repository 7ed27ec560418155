#pragma once

#include <cstddef>
#include <string>

// Reads a whole file that comes from outside the player (a subtitle beside a video, a dropped file, a
// font): every failure comes back as text, nothing is thrown. The standard streams cannot do this:
// libstdc++'s istreambuf_iterator throws std::ios_failure on a read(2) error whatever the exception mask,
// and a vanished USB stick or a bad sector would end the program.
//
// Only a plain file is read (a pipe or a device at that name would block the caller), opened without
// blocking and without a controlling terminal.
//
// Threads: any.
namespace whole_file {

// Reads `path` into `contents`; "" when it was read whole, otherwise why not ("too large" past
// `maximumBytes`, "not a plain file", or the system's text for the error). `contents` is empty on failure.
std::string read(const std::string& path, std::size_t maximumBytes, std::string& contents);

}  // namespace whole_file
