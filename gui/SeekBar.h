#pragma once

#include <cstdint>
#include <vector>

// The seek bar's decisions, free of SDL and Dear ImGui so they can be tested on their own. Times are in
// seconds; a duration of 0 means the media cannot be sought (nothing open, or its length is unknown).
namespace seekbar {

// The playback clock as the bar shows it: never negative, never past a known duration.
double shownClock(double position, double duration);

// Where the knob goes this frame: at the clock when it follows the clock (the user does not hold it, no
// preview is up and no seek waits or runs), else where it was; kept within [0, duration], and at 0 when
// the media cannot be sought.
float knobTime(float held, float clock, float duration, bool followsClock);

// The last background preview asked for while scrubbing; a target below 0 means none yet.
struct ScrubThrottle {
    double lastTarget = -1.0;
    std::uint32_t lastTicks = 0;
};

// Whether a scrub to `target` at tick `now` (milliseconds, wrapping) should ask for a new background
// preview: always when forced (the press that starts a drag), else once the pointer has moved far enough
// from the last target or enough time has passed since it.
bool scrubRequestDue(const ScrubThrottle& last, double target, std::uint32_t now, bool force);

// Whether the hover picture should be asked for at `target` after the last one asked for at `last` (below 0:
// none yet): once the pointed time has moved by at least a pixel's worth of the bar, `secondsPerPixel`, so a
// pointer at rest asks once and a moving one follows every pixel.
bool hoverRequestDue(double last, double target, double secondsPerPixel);

// How far from the pointed time a kept hover picture may be and still stand for it: the pixels a pointer
// sweeps in a frame or two, and never under the scrub's own tolerance.
double hoverTolerance(double secondsPerPixel);

// Where the seek bar draws the marks of chapters starting at `starts` (seconds), on a bar from `left` to
// `right` pixels showing `duration`: at the pixel the knob takes at that time. None at the bar's beginning
// (a chapter at 0 starts where the bar does), none past its end, none when the media cannot be sought.
std::vector<float> chapterMarks(const std::vector<double>& starts, double duration, float left, float right);

}  // namespace seekbar
