#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

// The time the silent device keeps its pace by. Playing, it is the steady clock; a test hands the device a
// clock it moves itself, so the device's pace is checked in buffers per second of that clock and does not
// depend on how busy the machine is.
//
// Threads: `now` and `waitUntil` are called by the device's thread only.
class DevicePacer {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~DevicePacer() = default;
    virtual Clock::time_point now() = 0;
    // Waits on `gate`, with `lock` held on entry and on return, until `deadline` by this pacer's time, a
    // stop request, or until `woken` holds when the gate is notified. Returns woken().
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& gate,
                           const std::stop_token& stopToken, Clock::time_point deadline,
                           const std::function<bool()>& woken) = 0;
};

// The pacer of a device that plays for a listener: the steady clock.
class SteadyPacer final : public DevicePacer {
public:
    Clock::time_point now() override { return Clock::now(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& gate,
                   const std::stop_token& stopToken, Clock::time_point deadline,
                   const std::function<bool()>& woken) override {
        return gate.wait_until(lock, stopToken, deadline, woken);
    }
};
