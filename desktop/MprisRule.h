#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the desktop's player controls (MPRIS) ask for, turned into what the player does, free of SDL,
// Dear ImGui and GLib so that tests call it directly. Times are in seconds unless named micros.
namespace mpris_rule {

// The track id MPRIS clients name the open file by: an object path made from the file's path, the same for
// the same file. Empty for no file.
std::string trackIdFor(const std::string& path);

// Seek by `offsetMicros` from `position`: before the start goes to the start; at or past the end acts as
// Next when there is a next file (as MPRIS says), else goes to the end, where playback ends as it would
// have. `length` 0 is unknown and never counts as passed.
struct SeekOutcome {
    enum class Kind { SeekTo, Next };
    Kind kind = Kind::SeekTo;
    double target = 0.0;
};
SeekOutcome seekBy(double position, int64_t offsetMicros, double length, bool hasNext);

// SetPosition: the target, or nothing when the call is to be ignored (MPRIS): another track's id (a
// stale one), no file open, or a position outside 0..length.
std::optional<double> positionFor(const std::string& trackId, const std::string& currentTrackId, int64_t micros,
                                  double length);

// A Volume written: clamped to 0..1; nothing for a value that is not a number.
std::optional<double> volumeFor(double requested);

// A Rate written: within the player's speeds (0.5 to 2), 0 pauses (MPRIS), nothing for a negative value
// or one that is not a number.
struct RateOutcome {
    bool pause = false;
    double speed = 1.0;
};
std::optional<RateOutcome> rateFor(double requested);

// Whether the clock jumped between two loop turns, `elapsed` seconds apart, more than playing at `speed`
// (0 when it was not playing) explains: a seek nobody announced (a frame step, a kept position reached).
// Standing still while playing is the end of the file, not a jump.
bool jumped(double before, double after, double elapsed, double speed);

}  // namespace mpris_rule
