#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/StateDocument.h"

// When a file's position is kept to resume it later, and how the kept positions are written down: one
// group per file, named by its path, holding the size and modification time the file had (a file that
// changed since starts from the beginning), the position and when it was last kept (the oldest entries go
// first once there are too many). Free of SDL, GLib and the player, so the rules are tested on their own.
//
// Threads: plain functions; any thread.
namespace resume_rule {

// A file shorter than this starts from the beginning, as a song or a clip would: resuming it saves little.
constexpr double shortestResumable = 60.0;
// A position with less than this share of the file still to come counts as watched...
constexpr double endShare = 0.05;
// ...and so does one within this many seconds of the end (the credits of a short film).
constexpr double endSeconds = 10.0;
// A file closed this close to the start leaves what was kept as it was: opening a file and closing it
// again before watching anything (or before the resuming seek got there) must not lose the place.
constexpr double earliestResumable = 5.0;
// Entries kept at most: a few years of regular viewing, and still a file read in milliseconds.
constexpr std::size_t maximumEntries = 3000;

// A file as it is known again: the same path, size and modification time.
struct FileIdentity {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

// Keep the position; Clear what was kept (the file is too short, or it was watched to the end); Leave
// what was kept untouched (nothing has been watched yet).
enum class Verdict { Keep, Clear, Leave };

// What becomes of a file closed at `position` of `duration` seconds (an unknown duration, 0, keeps
// nothing).
Verdict judge(double position, double duration);

// The position kept for `file`, when the document holds one for its path with the same size and
// modification time and a usable position.
std::optional<double> find(const StateDocument& document, const FileIdentity& file);
// Keeps `position` for `file`, replacing what was kept for its path, stamped `stamp` (any clock that
// grows); then drops the oldest entries beyond maximumEntries and any entry that cannot be read.
void keep(StateDocument& document, const FileIdentity& file, double position, std::int64_t stamp);
// Forgets what was kept for `path`.
void forget(StateDocument& document, std::string_view path);
// Applies judge's verdict.
void record(StateDocument& document, const FileIdentity& file, double position, double duration, std::int64_t stamp);

}  // namespace resume_rule
