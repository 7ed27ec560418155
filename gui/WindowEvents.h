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

    // Takes a drop event; the whole drop once it is complete (a file without a drop begun, as older
    // drivers send, is a drop of its own), else nothing. Frees the text SDL allocated for the event.
    std::optional<std::vector<std::filesystem::path>> takeDrop(const SDL_Event& event);
    static bool isDrop(const SDL_Event& event);

private:
    std::vector<std::filesystem::path> droppedPaths;  // the drop in progress
    bool dropInProgress = false;
};
