#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pipeline/SilentDevice.h"

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The pacing rule: each buffer is due one period after the one before, so lateness does not add up; a
// device far behind starts again from now instead of filling a burst.
TEST(SilentDevice, NextBufferIsDueOnePeriodOnUnlessFarBehind) {
    const Clock::time_point due{milliseconds(1000)};
    const milliseconds period(20);
    struct Case {
        const char* what;
        milliseconds filledAfterDue;
        Clock::time_point expected;
    };
    const Case cases[] = {
        {"on time", milliseconds(0), due + period},
        {"a little late", milliseconds(15), due + period},
        {"a buffer late", milliseconds(40), due + period},
        {"four periods behind the next", milliseconds(20 + 80), due + period},
        {"further behind", milliseconds(20 + 81), due + milliseconds(20 + 81)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SilentDevice::nextDeadline(due, period, due + c.filledAfterDue), c.expected);
    }
}

// Opened paused; a bad format opens nothing; closing twice is harmless.
TEST(SilentDevice, OpensPausedAndRefusesAnEmptyFormat) {
    int fills = 0;
    SilentDevice device;
    device.open(48000, 0, 4, [&](uint8_t*, int) { ++fills; });
    EXPECT_FALSE(device.isOpen());
    device.open(48000, 480, 4, [&](uint8_t*, int length) {
        EXPECT_EQ(length, 480 * 4);
        ++fills;
    });
    EXPECT_TRUE(device.isOpen());
    EXPECT_TRUE(device.isPaused());
    std::this_thread::sleep_for(milliseconds(60));
    device.lock();
    EXPECT_EQ(fills, 0);
    device.unlock();
    device.close();
    device.close();
    EXPECT_FALSE(device.isOpen());
}

// SDL's pause holds the device lock, so once it returns no callback is running and none runs until the
// device is unpaused; the players rely on it (nothing more reaches the clock of a paused output). The first
// fill is held inside until well after pause has been called from another thread: pause must not come back
// before that fill does.
TEST(SilentDevice, PauseWaitsForTheFillUnderWay) {
    std::mutex mutex;
    std::condition_variable changed;
    bool filling = false, release = false, pauseReturned = false;
    bool returnedDuringTheFill = false;
    int fills = 0;
    SilentDevice device;
    device.open(48000, 480, 4, [&](uint8_t*, int) {
        std::unique_lock<std::mutex> lock(mutex);
        if (++fills > 1) return;
        filling = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        returnedDuringTheFill = pauseReturned;
    });
    device.pause(false);
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return filling; });
    }
    std::thread pauser([&] {
        device.pause(true);
        std::lock_guard<std::mutex> lock(mutex);
        pauseReturned = true;
        changed.notify_all();
    });
    {
        // A pause that does not wait comes back at once; one that waits is still inside when the fill ends.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, milliseconds(300), [&] { return pauseReturned; });
        release = true;
        changed.notify_all();
    }
    pauser.join();
    EXPECT_TRUE(device.isPaused());
    device.close();
    EXPECT_FALSE(returnedDuringTheFill);
}
