#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/SeekWorker.h"

namespace {

using namespace std::chrono_literals;

// A seek function whose seeks can be held open by the test, recording targets and resumes.
class GatedSeeks {
public:
    int seek(double t, bool exact) {
        std::unique_lock<std::mutex> lock(mutex);
        targets.push_back(t);
        exacts.push_back(exact);
        started.notify_all();
        cond.wait_for(lock, 10s, [&] { return released >= static_cast<int>(targets.size()); });
        return failNext ? (failNext = false, -1) : 0;
    }
    void resume() {
        std::lock_guard<std::mutex> lock(mutex);
        ++resumes;
    }
    bool waitStarted(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return started.wait_for(lock, 10s, [&] { return targets.size() >= count; });
    }
    void releaseOne() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++released;
        }
        cond.notify_all();
    }
    void releaseAll() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = 1000;
        }
        cond.notify_all();
    }
    std::vector<double> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return targets;
    }
    std::vector<bool> seenExact() {
        std::lock_guard<std::mutex> lock(mutex);
        return exacts;
    }
    int resumeCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return resumes;
    }

    std::mutex mutex;
    std::condition_variable cond, started;
    std::vector<double> targets;
    std::vector<bool> exacts;
    int released = 0;
    int resumes = 0;
    bool failNext = false;
};

struct Fixture {
    GatedSeeks gate;
    SeekWorker worker{[this](double t, bool exact) { return gate.seek(t, exact); }, [this] { gate.resume(); }};
    Fixture() { worker.start(); }
    // Waits until nothing is pending or running.
    void drain() {
        for (int i = 0; i < 1000 && worker.isActive(); ++i) std::this_thread::sleep_for(5ms);
        ASSERT_FALSE(worker.isActive());
    }
};

}  // namespace

// Only the latest request is carried out, with its own exactness: unlike the wish to resume, an exact
// request replaced by a plain one (a chapter key, then a drag of the seek bar) does not make it exact.
TEST(SeekWorker, RequestsDuringASeekCoalesceToTheLatest) {
    Fixture f;
    f.worker.requestSeek(10.0, false, true);
    ASSERT_TRUE(f.gate.waitStarted(1));
    f.worker.requestSeek(20.0, false, true);
    f.worker.requestSeek(30.0, false, true);
    f.worker.requestSeek(40.0, false);
    f.gate.releaseAll();
    f.drain();
    EXPECT_EQ(f.gate.seen(), (std::vector<double>{10.0, 40.0}));
    EXPECT_EQ(f.gate.seenExact(), (std::vector<bool>{true, false}));
    EXPECT_EQ(f.gate.resumeCount(), 0);
}

TEST(SeekWorker, ResumeTable) {
    struct Case {
        const char* name;
        bool firstResume, secondResume, cancelDuring, failSecond;
        int resumes;
    };
    const Case cases[] = {
        // A resume wish survives a later request that does not ask for it.
        {"resume then no resume", true, false, false, false, 1},
        {"no resume at all", false, false, false, false, 0},
        {"cancel during the seek", true, true, true, false, 0},
        {"failed latest seek", true, true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.worker.requestSeek(1.0, c.firstResume);
        ASSERT_TRUE(f.gate.waitStarted(1));
        if (c.cancelDuring) {
            f.worker.cancelSeeks();
        } else {
            f.worker.requestSeek(2.0, c.secondResume);
            f.gate.failNext = c.failSecond;  // only read after the first seek returns
        }
        f.gate.releaseOne();
        if (!c.cancelDuring) {
            ASSERT_TRUE(f.gate.waitStarted(2));
            f.gate.failNext = c.failSecond;
            f.gate.releaseOne();
        }
        f.drain();
        EXPECT_EQ(f.gate.resumeCount(), c.resumes);
        EXPECT_EQ(f.gate.seen().size(), c.cancelDuring ? 1u : 2u);  // the superseded seek never resumes
        EXPECT_FALSE(f.worker.isResumeWanted());
    }
}

TEST(SeekWorker, WaitIdleReturnsAtOnceAndQuitDropsAPendingRequest) {
    Fixture f;
    f.worker.waitSeekIdle();  // nothing runs: must not block
    f.worker.requestSeek(5.0, true);
    ASSERT_TRUE(f.gate.waitStarted(1));
    f.worker.requestSeek(6.0, true);  // pending when quit comes
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        f.gate.releaseAll();
    });
    f.worker.quit();  // finishes the running seek, then ends without the pending one
    releaser.join();
    EXPECT_EQ(f.gate.seen(), (std::vector<double>{5.0}));
    EXPECT_EQ(f.gate.resumeCount(), 0);
}

TEST(SeekWorker, WaitSeekIdleWaitsForTheRunningSeek) {
    Fixture f;
    f.worker.requestSeek(3.0, false);
    ASSERT_TRUE(f.gate.waitStarted(1));
    f.worker.cancelSeeks();
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        f.worker.waitSeekIdle();
        returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    f.gate.releaseAll();
    waiter.join();
    EXPECT_TRUE(returned.load());
}
