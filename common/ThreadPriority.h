#pragma once

// The scheduling priority of the calling thread, for background work that must yield to playback.
namespace thread_priority {

// Raises the calling thread's niceness by `steps` (Linux gives each thread its own); false when the system
// refused, and the thread then runs as before: a lower priority is a courtesy, never a condition.
bool lowerCurrent(int steps);

}  // namespace thread_priority
