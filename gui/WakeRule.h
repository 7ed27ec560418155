#pragma once

#include <optional>

// When the main loop draws and how long it may sleep afterwards, free of SDL and Dear ImGui so that tests
// can call it directly. The loop sleeps in the event wait, so input and the workers' reports end any sleep
// early; the sleep decided here only covers what nobody announces: a picture becoming due, a picture the
// decoder queues, Dear ImGui settling after input, a held control, and the time label.
namespace wake_rule {

struct Inputs {
    bool inputArrived = false;         // window or input events this turn
    bool onlyPointerMoved = false;     // ...and they were all pointer moves
    bool workerReported = false;       // a worker's wake-up arrived this turn (seek done, preview ready...)
    bool pictureShown = false;         // presentation uploaded a new picture this turn
    bool stateChanged = false;         // playing, paused, loaded or not, since the last frame drawn
    bool labelChanged = false;         // the shown second of the position changed since the last frame
    bool messageChanged = false;       // the on-screen message appeared, changed or expired since then
    bool subtitleChanged = false;      // a subtitle line started or ended since the last frame drawn
    int framesSinceInput = 0;          // frames drawn since the last input
    bool itemActive = false;           // Dear ImGui: a button, the seek bar or the slider is held
    bool textInput = false;            // Dear ImGui: a text field is being edited (its caret blinks)
    bool mouseChangesPending = false;  // press or release changes still to be spread over frames
    bool seekRunning = false;          // the seek worker has a request
    bool playing = false;
    bool picturesExpected = false;  // presentation may find a picture due unannounced (playing pictures, settling)
    std::optional<double> nextPictureIn;     // seconds until the held-back picture is due
    std::optional<double> labelChangeIn;     // seconds until the shown second of the position changes
    std::optional<double> messageChangeIn;   // seconds until the on-screen message goes away
    std::optional<double> subtitleChangeIn;  // seconds until a subtitle line starts or ends (while playing)
    std::optional<double> dropEndsIn;        // seconds until a drop whose end never came is acted on
};

struct Decision {
    bool draw = false;
    double sleepSeconds = 0.0;  // the event wait's timeout after this turn
};

Decision decide(const Inputs& in);

}  // namespace wake_rule
