#pragma once

#include "pipeline/FrameQueue.h"
#include "pipeline/Sync.h"
#include "pipeline/VideoFrame.h"

// Timing rules of presentation, free of SDL so that they can be tested on their own.
namespace frame_timing {

constexpr double lateLimit = 0.1;        // more than this behind the master clock: dropped
constexpr double earlyTolerance = 0.005; // at most this ahead of the master clock: due
constexpr double settleWindow = 0.15;    // while settling, more than this before the target: dropped

// Times are differences of doubles (10.005 - 10.0 is 0.0050000000000008), so every limit is compared with
// this much slack; otherwise a picture exactly on a limit would fall on either side by rounding.
constexpr double limitSlack = 1e-9;

// Show: `current` holds a new picture to upload; ShowSettling: the same, chosen while settling after a
// seek, so that showing it reports the video side ready.
enum class Choice { Nothing, Show, ShowSettling };

// Takes from `queue` the picture that is due by `sync`'s clock, dropping stale, late and too-early
// pictures and holding back one early picture in `pending`. Returns Show when `current` received a new
// picture that the caller must upload. Never waits.
Choice selectFrame(FrameQueue& queue, Sync& sync, VideoFrame& current, bool& currentValid, VideoFrame& pending,
                   bool& pendingValid);

}  // namespace frame_timing
