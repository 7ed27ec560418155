#include "pipeline/FrameTiming.h"

#include <algorithm>
#include <utility>

#include "pipeline/PlaybackTuning.h"

namespace frame_timing {

using playback_timing::earlyTolerance;
using playback_timing::lateLimit;
using playback_timing::limitSlack;
using playback_timing::settleWindow;

Choice selectFrame(FrameQueue& queue, Sync& sync, VideoFrame& current, bool& currentValid, VideoFrame& pending,
                   bool& pendingValid) {
    const bool settling = sync.isSettling();
    const double target = sync.seekTarget();
    const double master = settling ? 0.0 : sync.masterClock();

    auto stale = [&](const VideoFrame& f) { return f.serial != sync.serial(); };
    auto tooEarly = [&](const VideoFrame& f) {
        return settling && sync.isAnchored() && f.pts < target - settleWindow - limitSlack;
    };
    auto late = [&](const VideoFrame& f) { return !settling && f.pts - master < -lateLimit - limitSlack; };
    auto due = [&](const VideoFrame& f) {
        return !settling && (!currentValid || f.pts - master <= earlyTolerance + limitSlack);
    };
    auto droppable = [&](const VideoFrame& f) { return stale(f) || tooEarly(f) || late(f); };
    // The clock stands until both sides of a seek are ready, and only the seek's first picture may be
    // shown before then: taking the pictures the decoder queues meanwhile would carry the screen past the
    // place the seek landed on (a paused frame step whose sound is slow to come would end pictures after
    // its target, and stay there).
    auto landed = [&] { return settling && currentValid && current.serial == sync.serial(); };

    bool shown = false;
    if (pendingValid) {
        if (droppable(pending)) {
            pendingValid = false;
        } else if (!landed() && (settling || due(pending))) {
            current = std::move(pending);
            currentValid = true;
            shown = true;
            pendingValid = false;
        } else {
            return Choice::Nothing;  // the held picture is still early, or waits for the clock; nothing else is taken
        }
    }

    VideoFrame f;
    while (queue.tryPop(f)) {
        if (droppable(f)) continue;
        if (landed() || (!settling && !due(f))) {
            pending = std::move(f);
            pendingValid = true;
            break;
        }
        // A later picture that is also due replaces this one: at most one upload per call.
        current = std::move(f);
        currentValid = true;
        shown = true;
        if (settling) break;
    }
    if (!shown) return Choice::Nothing;
    return settling ? Choice::ShowSettling : Choice::Show;
}

double timeUntilDue(const VideoFrame& frame, const Sync& sync) {
    return std::max(0.0, frame.pts - sync.masterClock() - earlyTolerance - limitSlack);
}

}  // namespace frame_timing
