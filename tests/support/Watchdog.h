#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// Turns a hang into a failure: the test names each phase it enters, and a phase that is still running
// after the limit makes the watchdog print the phase on the original standard error stream (also while
// a test captures it) and abort the process. Aborting is the only way out of a deadlocked main thread,
// and it fails the test program instead of letting it sit until CI's own time limit.
//
// Threads: phase and the destructor run on the test's thread; the watchdog thread only waits and reads
// `current` and `deadline` under `mutex`.
class Watchdog {
public:
    explicit Watchdog(double limitSeconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts a new phase: its clock starts now.
    void phase(std::string what);

private:
    void watch();

    const std::chrono::duration<double> limit;
    int errorFd = -1;  // a copy of the standard error stream made before any capture
    std::mutex mutex;
    std::condition_variable wake;
    std::string current;                             // guarded by mutex
    std::chrono::steady_clock::time_point deadline;  // guarded by mutex
    bool done = false;                               // guarded by mutex
    std::thread thread;
};
