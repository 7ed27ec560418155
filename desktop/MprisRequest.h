#pragma once

#include <cstdint>
#include <string>

// One thing a D-Bus client asked of the player (a method call or a property written), as MprisService
// hands it to the main thread. Plain data: the bus thread fills it, the main thread carries it out.
struct MprisRequest {
    enum class Kind {
        Play,
        Pause,
        PlayPause,
        Stop,
        Next,
        Previous,
        Seek,
        SetPosition,
        OpenFile,
        Quit,
        Raise,
        SetVolume,
        SetRate
    };
    Kind kind = Kind::Play;
    int64_t micros = 0;   // Seek: the offset; SetPosition: the position
    double value = 0.0;   // SetVolume, SetRate
    std::string text;     // SetPosition: the track id; OpenFile: the local path the URI names
    uint64_t answer = 0;  // the waiting method call to answer (MprisService::answer); 0 for a property written
};
