/*
 * Runs a thread that sleeps until the current phase's deadline and aborts the process if that
 * passes unchanged. Calling phase moves the deadline; the destructor sets done, wakes the thread
 * and joins it before the members go away.
 */
#include "support/Watchdog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

Watchdog::Watchdog(double limitSeconds)
    : limit(limitSeconds),
      errorFd(dup(STDERR_FILENO)),
      deadline(std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit)) {
    current = "start";
    thread = std::thread([this] { watch(); });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_all();
    thread.join();
    if (errorFd >= 0) close(errorFd);
}

void Watchdog::phase(std::string what) {
    std::lock_guard<std::mutex> lock(mutex);
    current = std::move(what);
    deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
}

void Watchdog::watch() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
        const auto until = deadline;
        // phase sends no wake-up, so the thread notices a new deadline when the old one expires.
        // With a 10 s limit and a phase begun at 4 s, it wakes at 10 s, sees the change and waits
        // until 14 s.
        if (wake.wait_until(lock, until, [&] { return done || deadline != until; })) continue;
        char text[512];
        const int n = std::snprintf(text, sizeof text, "watchdog: \"%s\" still running after %.0f s; aborting\n",
                                    current.c_str(), limit.count());
        if (errorFd >= 0 && n > 0) {
            const ssize_t ignored = write(errorFd, text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
            (void)ignored;
        }
        std::abort();
    }
}
