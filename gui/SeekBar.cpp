#include "gui/SeekBar.h"

#include <algorithm>
#include <cmath>

#include "gui/InterfaceTuning.h"

namespace seekbar {

double shownClock(double position, double duration) {
    double clock = std::max(position, 0.0);
    if (duration > 0) clock = std::min(duration, clock);
    return clock;
}

float knobTime(float held, float clock, float duration, bool followsClock) {
    const float at = followsClock ? clock : held;
    return duration > 0 ? std::max(std::min(at, duration), 0.0f) : 0.0f;
}

bool scrubRequestDue(const ScrubThrottle& last, double target, std::uint32_t now, bool force) {
    // Unsigned subtraction keeps the interval right across the tick counter's wrap.
    return force || std::fabs(target - last.lastTarget) >= tuning::scrubRequestDistance ||
           now - last.lastTicks >= tuning::scrubRequestIntervalMs;
}

bool hoverRequestDue(double last, double target, double secondsPerPixel) {
    return last < 0 || std::fabs(target - last) >= secondsPerPixel;
}

double hoverTolerance(double secondsPerPixel) {
    return std::max(tuning::scrubCacheTolerance, tuning::hoverTolerancePixels * secondsPerPixel);
}

std::vector<float> chapterMarks(const std::vector<double>& starts, double duration, float left, float right) {
    std::vector<float> marks;
    if (!(duration > 0)) return marks;
    for (double start : starts) {
        if (!(start > 0) || start >= duration) continue;
        // The knob's arithmetic, in the same float steps, so a mark and the knob at its time meet exactly.
        const float fraction = std::clamp(static_cast<float>(start) / static_cast<float>(duration), 0.0f, 1.0f);
        marks.push_back(left + (right - left) * fraction);
    }
    return marks;
}

}  // namespace seekbar
