#pragma once

#include <cmath>

#include "gui/Layout.h"
#include "support/ControlsPoints.h"
#include "tests/preview/NumberedClip.h"

// Pointing at times on the seek bar of the harness's window, with the arithmetic the interface uses.
namespace bar_pointer {

// The time the seek bar reads under the pointer at x, as the interface computes it.
inline double pointedTime(int x, double duration) {
    const ControlsPoints bar = controlsPoints();
    return layout::timeAtPointer(static_cast<float>(x), static_cast<float>(bar.seekLeft),
                                 static_cast<float>(bar.seekRight), static_cast<float>(duration));
}

// A pointer position near `seconds` of the numbered clip whose time is not within 5 ms of the boundary
// between two pictures, so the expected picture does not hinge on rounding.
inline int pointerFor(double seconds, double duration) {
    const ControlsPoints bar = controlsPoints();
    int x = bar.seekLeft + static_cast<int>(std::lround((bar.seekRight - bar.seekLeft) * seconds / duration));
    for (int i = 0; i < 10; ++i, ++x) {
        const double slack = pointedTime(x, duration) - 0.05;
        const double phase = slack * numbered::fps - std::floor(slack * numbered::fps);
        if (phase > 0.125 && phase < 0.875) break;
    }
    return x;
}

}  // namespace bar_pointer
