#include "gui/WakeRule.h"

#include <algorithm>

#include "gui/InterfaceTuning.h"

namespace wake_rule {

Decision decide(const Inputs& in) {
    const int settleFrames = static_cast<int>(tuning::settleFramesAfterInput);
    const int sinceInput = in.inputArrived ? 0 : in.framesSinceInput;
    const bool settling = sinceInput < settleFrames;
    const bool held = in.itemActive || in.mouseChangesPending || in.seekRunning;

    Decision d;
    d.draw = in.inputArrived || in.workerReported || in.pictureShown || in.stateChanged || in.labelChanged ||
             in.messageChanged || in.subtitleChanged || settling || held || in.textInput;
    // A pointer move or a settling frame while a video plays waits for the next picture when that is due
    // soon: drawn with it, it costs no frame of its own. A worker's report is drawn at once, as a wake-up
    // promises.
    const bool onlySoftReasons = (!in.inputArrived || in.onlyPointerMoved) && !in.workerReported && !in.pictureShown &&
                                 !in.stateChanged && !in.labelChanged && !in.messageChanged && !in.subtitleChanged &&
                                 !held && !in.textInput;
    if (d.draw && onlySoftReasons && in.playing && in.nextPictureIn &&
        *in.nextPictureIn <= tuning::softDrawWaitMs / 1000.0)
        d.draw = false;

    double sleep = tuning::idleWakeMs / 1000.0;
    auto atMost = [&sleep](double seconds) { sleep = std::min(sleep, std::max(0.0, seconds)); };
    const double frame = tuning::interfaceFrameMs / 1000.0;
    // The frame about to be drawn counts towards settling.
    if (held || (d.draw ? sinceInput + 1 : sinceInput) < settleFrames) atMost(frame);
    if (in.textInput) atMost(tuning::caretRedrawMs / 1000.0);
    // Paused, the clock stands still and a held-back picture never becomes due by waiting.
    if (in.playing && in.nextPictureIn) atMost(*in.nextPictureIn);
    // The master clock moves in steps of the audio device's buffer, so a due time computed from it can
    // come late by a step, and the decoder queues pictures unannounced: look again soon either way.
    if (in.picturesExpected) atMost(tuning::pictureWaitPollMs / 1000.0);
    if (in.playing && in.labelChangeIn) atMost(*in.labelChangeIn);
    // Paused or not, a message must go away on time, so the frame after its expiry is drawn.
    if (in.messageChangeIn) atMost(*in.messageChangeIn);
    // A line must appear and go with its sound even when no picture is due then (a still or no video).
    if (in.playing && in.subtitleChangeIn) atMost(*in.subtitleChangeIn);
    // Nothing announces that a drop's end was lost.
    if (in.dropEndsIn) atMost(*in.dropEndsIn);
    d.sleepSeconds = sleep;
    return d;
}

}  // namespace wake_rule
