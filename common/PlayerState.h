#pragma once

#include <cstdint>

// The playback state every thread reads. Paused is also held while a file is being opened and during
// every seek; Quit is transient (set first by Core::stop so every loop leaves, replaced by Idle at its end).
enum PlayerState : int32_t {
    Idle = 0,
    Playing = 1,
    Paused = 2,
    Quit = 3,
};
