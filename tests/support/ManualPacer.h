#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "pipeline/DevicePacer.h"

// A device pacer whose time moves only when the test moves it. The device's thread polls it (a test is
// short, and the device cannot be woken by a clock it does not own); `settle` waits, in real time, until
// that thread has done all it would do at the present time and waits for a later one.
//
// Threads: advance and settle on the test's thread; now and waitUntil on the device's.
class ManualPacer final : public DevicePacer {
public:
    explicit ManualPacer(Clock::time_point start = Clock::time_point{std::chrono::seconds(1)}) : time(start) {}

    Clock::time_point now() override { return time.load(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& gate,
                   const std::stop_token& stopToken, Clock::time_point deadline,
                   const std::function<bool()>& woken) override {
        while (!woken() && !stopToken.stop_requested()) {
            if (time.load() >= deadline) return woken();
            parkedAt = deadline;
            gate.wait_for(lock, stopToken, pollPeriod, woken);
        }
        parkedAt = Clock::time_point::max();
        return woken();
    }

    void advance(Clock::duration by) { time = time.load() + by; }
    // True once the device waits for a moment after the present one; false when it still had not after
    // `realSeconds` (the device is stuck, paused, or not waiting on its pacer).
    bool settle(double realSeconds = 5.0) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        while (std::chrono::steady_clock::now() < until) {
            const Clock::time_point parked = parkedAt.load();
            if (parked != Clock::time_point::max() && parked > time.load()) return true;
            std::this_thread::sleep_for(pollPeriod);
        }
        return false;
    }

private:
    // Short next to any period a device is opened with in the tests.
    static constexpr std::chrono::milliseconds pollPeriod{1};

    std::atomic<Clock::time_point> time;
    std::atomic<Clock::time_point> parkedAt{Clock::time_point::max()};
};
