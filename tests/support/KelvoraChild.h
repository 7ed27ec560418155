#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/Process.h"

// The real `kelvora` program as a child process that a test can act on while it runs (change the file
// it plays, wait for a line), unlike process::runKelvora, which only lets it run for a fixed time.
//
// Threads: one test thread uses an instance.
class KelvoraChild {
public:
    // Starts KELVORA_BINARY with `args` and the extra environment assignments ("NAME=value").
    KelvoraChild(const std::vector<std::string>& args, const std::vector<std::string>& environment);
    // Starts `program` (an installed copy) the same way, in `workingFolder`.
    KelvoraChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment, const std::string& workingFolder);
    ~KelvoraChild();  // kills the child if finish was not called
    KelvoraChild(const KelvoraChild&) = delete;
    KelvoraChild& operator=(const KelvoraChild&) = delete;

    bool started() const { return pid > 0; }
    // What the child has written to its standard error stream so far.
    std::string standardError() const;
    // Waits at most `seconds` for `line` to appear as a whole line; false when it did not (or the child
    // ended first).
    bool waitForLine(const std::string& line, double seconds);
    // Asks the child to quit (SIGTERM) without waiting, so several children can be told at the same moment.
    void requestQuit();
    // Asks the child to quit (SIGTERM, which SDL turns into a quit request), waits at most `waitSeconds`,
    // then kills it. exitCode is -1 when it did not exit normally within the wait.
    process::Result finish(double waitSeconds = 20.0);

private:
    pid_t pid = -1;
    bool finished = false;  // the child has been reaped
    int exitCode = -1;      // its exit code once reaped, -1 when it did not exit normally
    std::string errPath;
};
