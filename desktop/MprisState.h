#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the player shows the desktop over MPRIS at one moment, computed on the main thread each loop turn
// and compared with the previous one so that PropertiesChanged goes out only for what changed. Free of
// GLib so tests compare snapshots directly; MprisService turns it into D-Bus values.
struct MprisState {
    std::string playbackStatus = "Stopped";  // "Playing", "Paused" or "Stopped"
    std::string trackId;                     // object path; empty when nothing is open
    std::string path;                        // the open file (xesam:url comes from it), empty when none
    std::string title;                       // xesam:title
    int64_t lengthMicros = 0;                // mpris:length; 0 when unknown
    int64_t positionMicros = 0;              // the master clock; never signalled (MPRIS)
    double volume = 1.0;
    double rate = 1.0;
    double minimumRate = 1.0;  // the player's slowest and fastest speeds; they never change while it runs
    double maximumRate = 1.0;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;

    bool operator==(const MprisState&) const = default;
};

namespace mpris_state {

// The names of the Player properties whose value differs between `before` and `after`, in the order the
// interface lists them; Position is never among them.
std::vector<std::string> changedProperties(const MprisState& before, const MprisState& after);

}  // namespace mpris_state
