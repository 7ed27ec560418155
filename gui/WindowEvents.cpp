/*
 * Turns raw SDL events into pointer calls and whole lists of dropped files. A drop gathers in one
 * list across takeDrop calls, which hands it over at its end. If that end is lost,
 * unfinishedDropIn gives the wait after which takeUnfinishedDrop yields the list instead.
 */
#include "gui/WindowEvents.h"

#include <SDL.h>

#include <algorithm>
#include <utility>

#include "gui/InterfaceTuning.h"

#include "gui/MouseFeed.h"

void WindowEvents::feedMouse(MouseFeed& mouse, const SDL_Event& event) {
    auto buttonIndex = [](Uint8 b) {
        return b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : -1;
    };
    switch (event.type) {
    case SDL_MOUSEMOTION: mouse.moved(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        mouse.button(buttonIndex(event.button.button), event.type == SDL_MOUSEBUTTONDOWN,
                     static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) mouse.left();
        break;
    default: break;
    }
}

bool WindowEvents::isDrop(const SDL_Event& event) {
    return event.type == SDL_DROPBEGIN || event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT ||
           event.type == SDL_DROPCOMPLETE;
}

// Pass only events isDrop accepts: any other would restart the quiet time and, with no drop begun,
// return an empty list.
std::optional<std::vector<std::filesystem::path>> WindowEvents::takeDrop(const SDL_Event& event, double now) {
    lastDropEvent = now;
    if (event.type == SDL_DROPBEGIN) {
        // Discards files of an earlier drop that never completed.
        droppedPaths.clear();
        dropInProgress = true;
        return std::nullopt;
    }
    if (event.type == SDL_DROPFILE && event.drop.file) droppedPaths.emplace_back(event.drop.file);
    // The path above holds its own copy, so the text can go; dropped text is freed too, though
    // never gathered.
    if ((event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) && event.drop.file) SDL_free(event.drop.file);
    if (event.type == SDL_DROPCOMPLETE || !dropInProgress) {
        dropInProgress = false;
        return std::exchange(droppedPaths, {});
    }
    return std::nullopt;
}

std::optional<std::vector<std::filesystem::path>> WindowEvents::takeUnfinishedDrop(double now) {
    if (!dropInProgress || now - lastDropEvent < tuning::dropQuietSeconds) return std::nullopt;
    dropInProgress = false;
    return std::exchange(droppedPaths, {});
}

std::optional<double> WindowEvents::unfinishedDropIn(double now) const {
    if (!dropInProgress) return std::nullopt;
    // Overdue gives 0, not a negative wait: last event at 10, quiet time 2, now 13.
    return std::max(0.0, lastDropEvent + tuning::dropQuietSeconds - now);
}
