#pragma once

#include <filesystem>
#include <optional>
#include <vector>

union SDL_Event;
class MouseFeed;

// The SDL events of the window that need gathering or translating before the loop acts on them: the
// pointer (handed to MouseFeed) and the files of a drop, which SDL delivers one event each between a
// drop's begin and complete events.
//
// Threads: main thread only.
class WindowEvents {
public:
    // Hands the pointer's motion, buttons and leaving the window to `mouse`; other events are ignored.
    static void feedMouse(MouseFeed& mouse, const SDL_Event& event);

    // Takes a drop event that arrives at `now` (seconds on a steady clock); the whole drop once it is
    // complete (a file without a drop begun, as older drivers send, is a drop of its own), else nothing.
    // Frees the text SDL allocated for the event.
    std::optional<std::vector<std::filesystem::path>> takeDrop(const SDL_Event& event, double now);
    static bool isDrop(const SDL_Event& event);
    // A drop whose end never came, once nothing of it has arrived for tuning::dropQuietSeconds: SDL's
    // event queue holds 65,535 events, and a larger drop loses its last files and its end there.
    std::optional<std::vector<std::filesystem::path>> takeUnfinishedDrop(double now);
    // Seconds until takeUnfinishedDrop would hand over the drop in progress; none without one.
    std::optional<double> unfinishedDropIn(double now) const;

private:
    std::vector<std::filesystem::path> droppedPaths;  // the drop in progress
    bool dropInProgress = false;
    double lastDropEvent = 0.0;  // when the drop in progress last had an event
};
