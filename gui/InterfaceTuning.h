#pragma once

#include <cstdint>

// Timing and step values of the interface, in one place so they are tuned together. Layout pixel sizes
// live in gui/Layout.h.
namespace tuning {

// Pause of the main loop after each frame: about 120 turns a second keeps presentation within a frame of
// a 60 Hz display while leaving the cores to the decoders.
constexpr std::uint32_t loopDelayMs = 8;

// Back / Forward and the Left / Right keys move this far: long enough to pass a keyframe interval of
// common files, short enough to stay in the same scene. The buttons' tooltips name the step.
constexpr double skipSeconds = 5.0;

// While the seek bar is held, a new background preview is asked for once the pointer has moved this far
// from the last one asked for: smaller moves would keep the preview decoder busy with pictures that are
// replaced before they are shown...
constexpr double scrubRequestDistance = 0.75;
// ...or once this long has passed since, so a slow drag still updates the picture a few times a second.
constexpr std::uint32_t scrubRequestIntervalMs = 120;
// A decoded preview within this many seconds of the pointed time is shown: close enough to read as the
// place pointed at, wide enough that a picture is nearly always ready while dragging.
constexpr double scrubCacheTolerance = 1.0;

}  // namespace tuning
