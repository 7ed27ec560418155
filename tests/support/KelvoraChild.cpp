/*
 * Starts a program with fork and exec, its standard error redirected to a temporary file that the
 * parent reads back by path. waitForLine polls that file and finish ends the child and collects
 * its result. Either of them may be the one that reaps the child, and finished records it, because
 * a reaped pid may be reused by the system and must not be signalled or waited for again.
 */
#include "support/KelvoraChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

KelvoraChild::KelvoraChild(const std::vector<std::string>& args, const std::vector<std::string>& environment)
    : KelvoraChild(KELVORA_BINARY, args, environment, "") {}

KelvoraChild::KelvoraChild(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment, const std::string& workingFolder) {
    // The process id separates test programs running side by side, the counter the children within
    // one of them.
    static std::atomic<int> counter{0};
    errPath = (std::filesystem::temp_directory_path() /
               ("kelvora-child-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                  .string();
    // Everything the child needs is prepared before fork: only async-signal-safe calls follow in it.
    std::vector<std::string> assignments = process::withOwnStateFolders(environment);
    std::string binary = program;
    const std::string folder = workingFolder;
    // argv points into these strings, so they are complete before the first pointer is taken and
    // must stay untouched until exec.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid = fork();
    if (pid == 0) {
        if (fd >= 0) dup2(fd, STDERR_FILENO);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        // putenv stores the pointer itself, so the strings have to live until exec.
        for (std::string& assignment : assignments) putenv(assignment.data());
        execv(binary.c_str(), argv.data());
        // A failed exec shows up as exit code 127 and a failed chdir as 126, since started is
        // already true once fork worked. _exit skips the exit handlers the child inherited from
        // the test.
        _exit(127);
    }
    if (fd >= 0) ::close(fd);
}

KelvoraChild::~KelvoraChild() {
    // A failed fork leaves pid at -1, and kill with -1 would signal every process the user may
    // signal.
    if (pid > 0 && !finished) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(errPath, ignored);
}

std::string KelvoraChild::standardError() const {
    std::ifstream in(errPath, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool KelvoraChild::waitForLine(const std::string& line, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        // The file is reread from its start each round, so a line written before this call counts
        // too.
        const auto lines = process::lines(standardError());
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            finished = true;
            // The status can be collected only once, so the code is kept here for a later finish.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void KelvoraChild::requestQuit() {
    if (pid > 0 && !finished) kill(pid, SIGTERM);
}

process::Result KelvoraChild::finish(double waitSeconds) {
    process::Result result;
    if (pid <= 0) return result;
    int status = 0;
    bool exited = finished;
    result.exitCode = exitCode;
    if (!exited) {
        kill(pid, SIGTERM);
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(waitSeconds));
        while (!exited && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        finished = true;
        // A child that had to be killed, or that died from a signal, keeps -1.
        if (exited && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    // Read only after the child is reaped, so that its last words are included.
    result.standardError = standardError();
    return result;
}
