/*
 * One table drives wake_rule::decide, which turns a snapshot of what happened and what is due into
 * two answers: whether to draw now and how long to sleep. Each row starts from a quiet or a
 * playing snapshot, changes a few fields and states both answers. The two are separate: a row may
 * draw and still sleep long, or skip drawing and wake early for a known change. Expected sleeps
 * are mostly built from the tuning constants, and some rows hold only while those constants keep
 * their order of size.
 */
#include "gui/WakeRule.h"

#include <gtest/gtest.h>

#include "gui/InterfaceTuning.h"

namespace {

// Divided by 1000.0 because decide answers in seconds. This is the sleep when nothing is due; the
// rows with 0.7 and 0.4 show a known change cutting it short.
const double idle = tuning::idleWakeMs / 1000.0;
const double frame = tuning::interfaceFrameMs / 1000.0;
// The longest sleep while pictures are expected: one due in poll * 3 still gives poll, one due in
// poll / 4 gives poll / 4. Playing rows with input expect poll as well, so it must not exceed
// frame.
const double poll = tuning::pictureWaitPollMs / 1000.0;
const double caret = tuning::caretRedrawMs / 1000.0;
// Settling ends when framesSinceInput reaches this count. The frame at settled - 1 is still drawn
// but already sleeps idle, while a count of 1 must still sleep frame, so the constant has to be
// above 2.
const int settled = static_cast<int>(tuning::settleFramesAfterInput);
// A picture due within, and after, the wait a soft reason to draw may take.
const double soon = tuning::softDrawWaitMs / 1000.0 * 0.75;
// Rows using soon or later expect a sleep of poll, so neither may be shorter than poll.
const double later = tuning::softDrawWaitMs / 1000.0 * 1.25;

// Nothing happened for a while: the starting point every case changes.
wake_rule::Inputs quiet() {
    wake_rule::Inputs in;
    // A lower count would read as settling and make otherwise quiet rows draw.
    in.framesSinceInput = settled;
    return in;
}

wake_rule::Inputs playing() {
    wake_rule::Inputs in = quiet();
    in.playing = true;
    // Set apart from playing because it is what brings the poll sleep: the paused seek row sets it
    // alone and gets poll, while the row playing without pictures leaves it unset and sleeps until
    // its subtitle change.
    in.picturesExpected = true;
    return in;
}

struct Case {
    const char* what;
    wake_rule::Inputs in;
    bool draw;
    // Expected sleep in seconds, checked for rows that draw too.
    double sleep;
};

// The snapshot is taken by value and the lambda edits that copy, so a row's changes cannot leak
// into another row. Being a template, it accepts each lambda's own type.
template <class F>
wake_rule::Inputs with(wake_rule::Inputs in, F change) {
    change(in);
    return in;
}

}  // namespace

TEST(WakeRule, DrawsOnlyWhenSomethingMayChangeAndSleepsUntilTheNextChange) {
    // A pointer move alone and settling are soft reasons: they give way only while playing with a
    // picture due within the soft wait. One firm reason beside them, such as a worker's report,
    // draws at once. onlyPointerMoved qualifies inputArrived, so a key or click sets inputArrived
    // alone. While paused, nextPictureIn and subtitleChangeIn have no effect, since time does not
    // bring them closer, but messageChangeIn still counts.
    const Case cases[] = {
        {"nothing loaded, no input", quiet(), false, idle},
        {"input", with(quiet(), [](auto& i) { i.inputArrived = true; }), true, frame},
        {"input resets the settling count",
         with(quiet(), [](auto& i) { i.inputArrived = true, i.framesSinceInput = settled + 5; }), true, frame},
        {"settling after input", with(quiet(), [](auto& i) { i.framesSinceInput = 1; }), true, frame},
        {"last settling frame", with(quiet(), [](auto& i) { i.framesSinceInput = settled - 1; }), true, idle},
        {"settled", with(quiet(), [](auto& i) { i.framesSinceInput = settled; }), false, idle},
        {"a worker reported", with(quiet(), [](auto& i) { i.workerReported = true; }), true, idle},
        {"a picture was shown, paused", with(quiet(), [](auto& i) { i.pictureShown = true; }), true, idle},
        {"the state changed", with(quiet(), [](auto& i) { i.stateChanged = true; }), true, idle},
        {"a control is held", with(quiet(), [](auto& i) { i.itemActive = true; }), true, frame},
        {"a click still to be spread", with(quiet(), [](auto& i) { i.mouseChangesPending = true; }), true, frame},
        {"a seek runs", with(quiet(), [](auto& i) { i.seekRunning = true; }), true, frame},
        {"a text field is edited", with(quiet(), [](auto& i) { i.textInput = true; }), true, caret},
        {"paused, a held-back picture never comes due", with(quiet(), [](auto& i) { i.nextPictureIn = 0.002; }), false,
         idle},
        {"settling after a paused seek", with(quiet(), [](auto& i) { i.picturesExpected = true; }), false, poll},
        {"playing, no picture held back", playing(), false, poll},
        {"playing, a picture due before the next look", with(playing(), [](auto& i) { i.nextPictureIn = poll / 4; }),
         false, poll / 4},
        {"playing, a picture due later than the next look",
         with(playing(), [](auto& i) { i.nextPictureIn = poll * 3; }), false, poll},
        {"playing, a picture already due", with(playing(), [](auto& i) { i.nextPictureIn = 0.0; }), false, 0.0},
        {"playing, a new picture shown",
         with(playing(), [](auto& i) { i.pictureShown = true, i.nextPictureIn = poll / 2; }), true, poll / 2},
        {"playing, the time label turns before anything else",
         with(playing(), [](auto& i) { i.labelChangeIn = poll / 5; }), false, poll / 5},
        {"playing, the time label turned", with(playing(), [](auto& i) { i.labelChanged = true; }), true, poll},
        {"paused, a message goes away later", with(quiet(), [](auto& i) { i.messageChangeIn = 0.7; }), false, 0.7},
        {"a message expired", with(quiet(), [](auto& i) { i.messageChanged = true; }), true, idle},
        {"playing, a message goes away before the next look",
         with(playing(), [](auto& i) { i.messageChangeIn = poll / 3; }), false, poll / 3},
        {"a subtitle line started or ended", with(quiet(), [](auto& i) { i.subtitleChanged = true; }), true, idle},
        {"playing, a subtitle line changes before the next look",
         with(playing(), [](auto& i) { i.subtitleChangeIn = poll / 4; }), false, poll / 4},
        {"playing without pictures, a subtitle line changes later",
         with(quiet(), [](auto& i) { i.playing = true, i.subtitleChangeIn = 0.4; }), false, 0.4},
        {"paused, a subtitle line does not come by waiting", with(quiet(), [](auto& i) { i.subtitleChangeIn = 0.4; }),
         false, idle},
        // A pointer move or settling waits for a picture due soon, and is drawn with it; a worker's report
        // does not wait.
        {"playing, the pointer moved, a picture due soon",
         with(playing(), [](auto& i) { i.inputArrived = i.onlyPointerMoved = true, i.nextPictureIn = soon; }), false,
         poll},
        {"playing, a worker reported, a picture due soon",
         with(playing(), [](auto& i) { i.workerReported = true, i.nextPictureIn = soon; }), true, poll},
        {"playing, the pointer moved as a worker reported",
         with(playing(),
              [](auto& i) { i.inputArrived = i.onlyPointerMoved = i.workerReported = true, i.nextPictureIn = soon; }),
         true, poll},
        {"playing, settling, a picture due soon",
         with(playing(), [](auto& i) { i.framesSinceInput = 1, i.nextPictureIn = soon; }), false, poll},
        {"playing, the pointer moved, the picture due later",
         with(playing(), [](auto& i) { i.inputArrived = i.onlyPointerMoved = true, i.nextPictureIn = later; }), true,
         poll},
        {"playing, the pointer moved, no picture held back",
         with(playing(), [](auto& i) { i.inputArrived = i.onlyPointerMoved = true; }), true, poll},
        {"playing, a key or click is drawn at once",
         with(playing(), [](auto& i) { i.inputArrived = true, i.nextPictureIn = soon; }), true, poll},
        {"playing, a control held is drawn at once",
         with(playing(), [](auto& i) { i.workerReported = i.itemActive = true, i.nextPictureIn = soon; }), true, poll},
        {"playing, the state changed is drawn at once",
         with(playing(), [](auto& i) { i.workerReported = i.stateChanged = true, i.nextPictureIn = soon; }), true,
         poll},
        {"paused, the pointer moved with a picture held back",
         with(quiet(), [](auto& i) { i.inputArrived = i.onlyPointerMoved = true, i.nextPictureIn = soon; }), true,
         frame},
    };
    for (const Case& c : cases) {
        const wake_rule::Decision d = wake_rule::decide(c.in);
        EXPECT_EQ(d.draw, c.draw) << c.what;
        // Checked even if draw was wrong, so one run shows both answers of a failing row.
        EXPECT_DOUBLE_EQ(d.sleepSeconds, c.sleep) << c.what;
    }
}
