#include "gui/LoopWaker.h"

#include <SDL.h>

namespace {
// Registered once: every Gui of the process (tests make many) shares the type.
std::uint32_t wakeEventType() {
    static const std::uint32_t type = SDL_RegisterEvents(1);
    return type;
}
}  // namespace

LoopWaker::LoopWaker() : eventType(wakeEventType()) {}

void LoopWaker::wake() const {
    if (eventType == static_cast<std::uint32_t>(-1)) return;
    SDL_Event event{};
    event.type = eventType;
    // Fails only without an event queue, when no loop waits to be woken.
    SDL_PushEvent(&event);
}

bool LoopWaker::isWake(const SDL_Event& event) const { return event.type == eventType; }
