#include "pipeline/SilentDevice.h"

#include <utility>

SilentDevice::~SilentDevice() { close(); }

void SilentDevice::open(int rate, int bufferFrames, int frameBytes, Fill fillBuffer) {
    close();
    if (rate <= 0 || bufferFrames <= 0 || frameBytes <= 0) return;
    fill = std::move(fillBuffer);
    buffer.assign(static_cast<size_t>(bufferFrames) * static_cast<size_t>(frameBytes), 0);
    period = std::chrono::nanoseconds(static_cast<int64_t>(bufferFrames) * 1'000'000'000 / rate);
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        paused = true;
    }
    thread = std::jthread([this](const std::stop_token& stopToken) { run(stopToken); });
}

void SilentDevice::close() {
    if (!thread.joinable()) return;
    thread.request_stop();  // wakes the gate's wait through its stop token
    thread.join();
    thread = std::jthread();
    fill = {};
}

void SilentDevice::pause(bool pausing) {
    {
        // As SDL's pause holds its device lock: a fill under way ends first, and none starts once paused.
        std::lock_guard<std::mutex> device(deviceMutex);
        std::lock_guard<std::mutex> lock(gateMutex);
        paused = pausing;
    }
    gate.notify_all();
}

bool SilentDevice::isPaused() {
    std::lock_guard<std::mutex> lock(gateMutex);
    return paused;
}

std::chrono::steady_clock::time_point SilentDevice::nextDeadline(std::chrono::steady_clock::time_point due,
                                                                 std::chrono::steady_clock::duration period,
                                                                 std::chrono::steady_clock::time_point now) {
    const auto next = due + period;
    return now - next > catchUpLimit * period ? now : next;
}

void SilentDevice::run(const std::stop_token& stopToken) {
    DevicePacer::Clock::time_point due = pacer->now();
    bool wasPaused = true;
    while (!stopToken.stop_requested()) {
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            if (paused) {
                gate.wait(lock, stopToken, [this] { return !paused; });
                wasPaused = true;
                continue;
            }
            // A device resumes from the moment it is unpaused, not from where it stopped.
            if (wasPaused) due = pacer->now();
            wasPaused = false;
            // Sleeps until the buffer is due, waking early for a pause or a stop.
            if (pacer->waitUntil(lock, gate, stopToken, due, [this] { return paused; })) continue;
        }
        if (stopToken.stop_requested()) break;
        {
            std::lock_guard<std::mutex> lock(deviceMutex);
            // A pause may have come between the wait above and this lock.
            if (fill && !isPaused()) fill(buffer.data(), static_cast<int>(buffer.size()));
        }
        due = nextDeadline(due, period, pacer->now());
    }
}
