#pragma once

#include "pipeline/FrameQueue.h"
#include "pipeline/Sync.h"
#include "pipeline/VideoFrame.h"

// Timing rules of presentation, free of SDL so that they can be tested on their own. The limits are
// those of playback_timing: a picture more than lateLimit behind the master clock is dropped, one at most
// earlyTolerance ahead is due, and while settling one more than settleWindow before the target is
// dropped; each is compared with limitSlack to spare. While settling the seek's first picture is shown at
// once and the ones after it are held back for the clock, which starts once settling ends.
namespace frame_timing {

// Show: `current` holds a new picture to upload; ShowSettling: the same, chosen while settling after a
// seek, so that showing it reports the video side ready.
enum class Choice { Nothing, Show, ShowSettling };

// Takes from `queue` the picture that is due by `sync`'s clock, dropping stale, late and too-early
// pictures and holding back one early picture in `pending`. Returns Show when `current` received a new
// picture that the caller must upload. Never waits.
Choice selectFrame(FrameQueue& queue, Sync& sync, VideoFrame& current, bool& currentValid, VideoFrame& pending,
                   bool& pendingValid);

// Seconds until `frame` becomes due by `sync`'s master clock under the same rule selectFrame applies,
// 0 when it already is.
double timeUntilDue(const VideoFrame& frame, const Sync& sync);

}  // namespace frame_timing
