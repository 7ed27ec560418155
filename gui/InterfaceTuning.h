#pragma once

#include <cstdint>

// Timing and step values of the interface, in one place so they are tuned together. Layout pixel sizes
// live in gui/Layout.h.
namespace tuning {

// The main loop sleeps in the event wait and draws only when something on screen may change.
// Frames drawn after the last input: hover highlights, a press spread over frames and a tooltip's
// window sizing itself each take a frame of Dear ImGui to show.
constexpr std::uint32_t settleFramesAfterInput = 4;
// Pace of those frames and of frames while a control is held: a 60 Hz display shows no more.
constexpr std::uint32_t interfaceFrameMs = 16;
// While a video plays, a frame asked for only by a pointer move or settling after it is drawn with the next
// picture when that is due within this: one picture of 24 fps video, so a hover highlight is at most that
// late, and a sweeping pointer does not double the frames drawn.
constexpr std::uint32_t softDrawWaitMs = 42;
// A text field's caret blinks (on 0.8 s, off 0.4 s in Dear ImGui); this redraw pace shows it on time.
constexpr std::uint32_t caretRedrawMs = 100;
// While playing or settling, presentation looks for a due picture at least this often (the decoder queues
// pictures unannounced and the clock moves in audio-buffer steps): a quarter of a 25 fps picture's time.
constexpr std::uint32_t pictureWaitPollMs = 10;
// Longest sleep with nothing to do: every change is announced by an event, so this is only a safety net.
constexpr std::uint32_t idleWakeMs = 1000;

// A drop still open this long after its last event lost its end in SDL's full event queue, and is acted on
// with what arrived: a desktop hands SDL a drop's files all at once, so they arrive within a turn or two.
constexpr double dropQuietSeconds = 0.5;

// An action's on-screen message stays this long: long enough to read a few words, as in mpv and VLC.
constexpr double messageSeconds = 1.5;
// The saved picture's message names a whole path: twice as long to read it.
constexpr double savedMessageSeconds = 3.0;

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

// A hover picture kept for a time this many pixels of the seek bar from the pointed one still stands for it
// while the pointer moves on: a quick sweep covers about this much in a frame, so the picture follows the
// pointer instead of vanishing until the worker catches up.
constexpr double hoverTolerancePixels = 12.0;

}  // namespace tuning
