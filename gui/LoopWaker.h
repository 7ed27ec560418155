#pragma once

#include <cstdint>

union SDL_Event;

// Wakes the main loop from its event wait with an SDL user event of a type registered once per process.
// The workers report a few times a second at most, so wake-ups are not coalesced: a flag saying one is
// queued would go wrong whenever someone flushes SDL's queue.
//
// Threads: wake may be called from any thread (SDL_PushEvent is thread-safe); isWake on the main thread.
// `eventType` is written only by the constructor.
class LoopWaker {
public:
    LoopWaker();

    void wake() const;
    bool isWake(const SDL_Event& event) const;

private:
    std::uint32_t eventType;
};
