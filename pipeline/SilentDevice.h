#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/DevicePacer.h"

// Stands in for the audio device when none can be opened or the one in use is lost: a thread that asks
// for one device buffer per buffer duration, as SDL's callback would, and throws the samples away. So the
// audio player, its FIFO and the master clock run exactly as with sound, and nothing above the Context
// needs to know that nobody listens.
//
// Threads: open, close, pause and the lock are called by the Context's owner threads (main thread, seek
// worker), never from inside a fill (pause would wait for itself); `fill` runs on this object's thread with
// `deviceMutex` held, as SDL holds its device lock around the callback. pause changes `paused` under
// `deviceMutex` too, as SDL's does, and the thread reads it again under that lock before each fill.
// `gateMutex` guards `paused` and nothing else; it is taken inside `deviceMutex`, never around it, and is
// never held while filling.
class SilentDevice {
public:
    using Fill = std::function<void(uint8_t* stream, int length)>;

    // Paced by the steady clock, or by `paceBy` (a clock a test moves).
    SilentDevice() : SilentDevice(std::make_shared<SteadyPacer>()) {}
    explicit SilentDevice(std::shared_ptr<DevicePacer> paceBy) : pacer(std::move(paceBy)) {}
    ~SilentDevice();
    SilentDevice(const SilentDevice&) = delete;
    SilentDevice& operator=(const SilentDevice&) = delete;

    // Starts the pacing thread, paused (as SDL opens a device): `bufferFrames` frames of `frameBytes`
    // bytes, filled every bufferFrames / rate seconds. Closes whatever was open first.
    void open(int rate, int bufferFrames, int frameBytes, Fill fillBuffer);
    // Stops and joins the thread; no fill runs afterwards. Safe when closed.
    void close();
    bool isOpen() const { return thread.joinable(); }
    // Waits for a fill under way: once it returns no fill runs until the device is unpaused.
    void pause(bool pausing);
    bool isPaused();
    // While held, no fill runs (SDL_LockAudioDevice's counterpart).
    void lock() { deviceMutex.lock(); }
    void unlock() { deviceMutex.unlock(); }

    // The deadline of the next buffer after one due at `due` was filled at `now`: one period on, unless
    // that is already more than `catchUpLimit` periods late (the thread was starved or the machine
    // suspended), when the pacing starts again from `now` instead of filling a burst of buffers.
    static std::chrono::steady_clock::time_point nextDeadline(std::chrono::steady_clock::time_point due,
                                                              std::chrono::steady_clock::duration period,
                                                              std::chrono::steady_clock::time_point now);

private:
    // A device that is this many buffers behind has lost its pace rather than run a little late.
    static constexpr int catchUpLimit = 4;

    void run(const std::stop_token& stopToken);

    const std::shared_ptr<DevicePacer> pacer;  // this thread's only once it runs
    Fill fill;                                 // written by open before the thread starts
    std::vector<uint8_t> buffer;               // this thread's only
    std::chrono::nanoseconds period{0};        // written by open before the thread starts
    std::mutex deviceMutex;                    // held around every fill and by pause
    std::mutex gateMutex;                      // guards `paused`; taken inside deviceMutex, never around it
    std::condition_variable_any gate;          // woken by pause and by a stop request
    bool paused = true;
    std::jthread thread;  // last: joined before the members it uses go
};
