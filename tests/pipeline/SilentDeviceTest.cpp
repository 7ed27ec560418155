#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "pipeline/SilentDevice.h"
#include "support/ManualPacer.h"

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

namespace {
// 480 frames at 48 kHz: a buffer every 10 ms of the pacer's time.
constexpr int deviceRate = 48000, deviceBufferFrames = 480, deviceFrameBytes = 4;
constexpr milliseconds period(10);

struct PacedDevice {
    std::shared_ptr<ManualPacer> pacer = std::make_shared<ManualPacer>();
    SilentDevice device{pacer};
    std::atomic<int> fills{0};
    PacedDevice() {
        device.open(deviceRate, deviceBufferFrames, deviceFrameBytes, [this](uint8_t*, int) { ++fills; });
    }
    // Moves the pacer's time on in `steps` steps of `step` and returns the buffers filled meanwhile.
    int play(int steps, milliseconds step) {
        const int before = fills;
        for (int i = 0; i < steps; ++i) {
            pacer->advance(step);
            EXPECT_TRUE(pacer->settle()) << "the device did not come back to wait after step " << i;
        }
        return fills - before;
    }
};
}  // namespace

// Counted in the device's own time: one buffer at the start, then one per period, however the time
// arrives, in small steps or in whole periods; so the clock it drives runs at the media's pace.
TEST(SilentDevice, FillsOneBufferPerPeriodOfItsPacersTime) {
    PacedDevice d;
    d.device.pause(false);
    ASSERT_TRUE(d.pacer->settle());
    EXPECT_EQ(d.fills, 1) << "the first buffer is due at once";
    EXPECT_EQ(d.play(100, period), 100);
    EXPECT_EQ(d.play(200, milliseconds(1)), 20);
    EXPECT_EQ(d.play(10, milliseconds(35)), 35);
    d.device.close();
}

// Paused, the device fills nothing however long it waits; resumed, it goes on from the moment it was
// resumed, not with the buffers it would have filled meanwhile.
TEST(SilentDevice, FillsNothingWhilePausedAndResumesFromThen) {
    PacedDevice d;
    d.device.pause(false);
    ASSERT_TRUE(d.pacer->settle());
    EXPECT_EQ(d.play(10, period), 10);
    d.device.pause(true);
    const int atPause = d.fills;
    d.pacer->advance(std::chrono::seconds(2));
    // Paused, the device waits on its gate, not on the pacer: give its thread real time to go wrong.
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(d.fills, atPause);
    d.device.pause(false);
    ASSERT_TRUE(d.pacer->settle());
    EXPECT_EQ(d.fills, atPause + 1) << "one buffer at the resume, none for the time paused";
    EXPECT_EQ(d.play(10, period), 10);
}

// A device whose thread was starved for far longer than a few buffers starts its pace again from then,
// with one buffer, instead of a burst that would run the clock ahead all at once.
TEST(SilentDevice, AfterAStallStartsAgainInsteadOfABurst) {
    PacedDevice d;
    d.device.pause(false);
    ASSERT_TRUE(d.pacer->settle());
    d.pacer->advance(milliseconds(500));
    ASSERT_TRUE(d.pacer->settle());
    // The first buffer, the late one, and the one due at once as the pace starts again: not the fifty missed.
    EXPECT_EQ(d.fills, 3);
    EXPECT_EQ(d.play(10, period), 10);
}
