// The place in the file is saved from the interface loop; another process that holds the positions file's
// lock for good (a hung player, a `flock` left running) must cost skipped saves and one line, never a
// frozen window.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "pipeline/ErrorCapture.h"
#include "support/GuiHarness.h"
#include "support/Process.h"
#include "support/StandardMedia.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

extern char** environ;

namespace {
// Whether some other open file description holds an exclusive lock on `lockFile`.
bool lockedElsewhere(const std::filesystem::path& lockFile) {
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool busy = flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return busy;
}

// `flock -x LOCK sleep 30` in a process group of its own, ended with the group: flock hands the lock to
// the sleep it starts.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& lockFile) {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const std::string file = lockFile.string();
        char* argv[] = {const_cast<char*>("flock"), const_cast<char*>("-x"), const_cast<char*>(file.c_str()),
                        const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        if (posix_spawnp(&pid, "flock", nullptr, &attributes, argv, environ) != 0) pid = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~LockHolder() {
        if (pid <= 0) return;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;
};
}  // namespace

// A clip plays while saves are due every fifth of a second and the lock is held throughout: the loop turns
// on and the clip plays three seconds (each of some fifteen saves would have waited for the holder's 30 s
// before), every turn happened while the lock was held, and the skipped saves cost one line.
TEST(SaveLock, ALockHeldForGoodCostsSkippedSavesAndOneLineWhileTheLoopTurnsOn) {
    Watchdog watchdog(120);
    const TempFolder home;
    const StateFolders folders = GuiHarness::foldersIn(home.path());
    std::filesystem::create_directories(folders.positionsFile.parent_path());
    const std::filesystem::path lockFile = folders.positionsFile.string() + ".lock";
    const std::string clip = standard_media::h264Aac(20.0);
    ASSERT_FALSE(clip.empty());

    watchdog.phase("the holder takes the lock");
    LockHolder holder(lockFile);
    ASSERT_TRUE(holder.started());
    for (int i = 0; i < 1000 && !lockedElsewhere(lockFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(lockedElsewhere(lockFile));

    watchdog.phase("playing with the lock held");
    constexpr double saveEvery = 0.2;
    constexpr double playedSeconds = 3.0;
    GuiHarness h(folders, saveEvery);
    ASSERT_TRUE(h.ready());
    ErrorCapture errors;
    int turns = 0;
    double longestGap = 0.0;
    auto last = std::chrono::steady_clock::now();
    h.run(
        [&](int turn) {
            const auto now = std::chrono::steady_clock::now();
            if (turn > 0) longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
            last = now;
            turns = turn;
            if (turn == 0) h.session().open(clip, true);
            return h.core.position() < playedSeconds;
        },
        5000);
    const bool stillHeld = lockedElsewhere(lockFile);
    const double played = h.core.position();
    h.core.stop();
    const std::string err = errors.text();
    std::printf("[ figure ] %d turns while the lock was held, the longest gap between two %.0f ms\n", turns,
                longestGap * 1000);
    EXPECT_GE(played, playedSeconds) << err;
    EXPECT_TRUE(stillHeld) << "every turn happened while the lock was held";
    const std::string skipped = "Failed to save " + folders.positionsFile.string() + " (another process holds";
    const auto lines = process::lines(err);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(skipped, 0) == 0; }),
              1)
        << err;
}
