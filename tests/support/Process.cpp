/*
 * Runs child processes for tests and collects their exit code and output. The player is forked
 * directly, so that it can be given its own environment, a time to run and a signal to quit, and
 * its error output passes through a temporary file. Other commands go through a shell and are read
 * from a pipe until they end. An exit code of -1 means that no normal exit was seen.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/TempFolder.h"

namespace process {

std::string noSessionBusLine() {
    return "No D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set): the desktop's player controls are off";
}

std::vector<std::string> withOwnStateFolders(std::vector<std::string> environment) {
    // One folder for the test program, removed when it exits; made before any child is forked.
    static const TempFolder remembered;
    // Matching the name together with its "=" keeps a longer name with the same beginning from
    // counting. An assignment with an empty value does count, so a test can set one on purpose.
    auto names = [&](const std::string& name) {
        return std::any_of(environment.begin(), environment.end(),
                           [&](const std::string& a) { return a.rfind(name + "=", 0) == 0; });
    };
    if (!names("XDG_CONFIG_HOME")) environment.push_back("XDG_CONFIG_HOME=" + (remembered.path() / "config").string());
    if (!names("XDG_STATE_HOME")) environment.push_back("XDG_STATE_HOME=" + (remembered.path() / "state").string());
    // Nor the user's session bus: a player there would take the desktop's player controls. Without a bus
    // each child says so in one line (noSessionBusLine); a test that wants one names its own.
    if (!names("DBUS_SESSION_BUS_ADDRESS")) environment.emplace_back("DBUS_SESSION_BUS_ADDRESS=");
    // D-Bus clients may look for a bus socket in the runtime folder when no address is given, so
    // the child gets a fresh folder in place of the user's.
    if (!names("XDG_RUNTIME_DIR")) {
        const std::filesystem::path runtime = remembered.path() / "runtime";
        std::error_code ignored;
        std::filesystem::create_directories(runtime, ignored);
        environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    }
    return environment;
}

Result runKelvora(const std::vector<std::string>& args, const std::vector<std::string>& environment, double runSeconds,
                  double waitSeconds) {
    const std::string errPath =
        (std::filesystem::temp_directory_path() / ("kelvora-stderr-" + std::to_string(getpid()))).string();
    // Made before the fork and kept in a variable, because putenv stores the pointers themselves
    // and the strings must last until execv.
    const std::vector<std::string> assignments = withOwnStateFolders(environment);
    const pid_t pid = fork();
    if (pid == 0) {
        // With a file instead of a pipe the child can write any amount while the parent only
        // waits, and never blocks on a full pipe.
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, STDERR_FILENO);
        for (const std::string& assignment : assignments) putenv(const_cast<char*>(assignment.c_str()));
        std::vector<char*> argv;
        std::string binary = KELVORA_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and static destructors
        // copied from the test program, which would otherwise remove the folder the parent still
        // uses.
        _exit(127);
    }
    Result result;
    if (pid < 0) return result;

    using clock = std::chrono::steady_clock;
    // True means the child has been reaped and `status` is filled in, so it must not be waited for
    // again.
    auto waitUntil = [&](clock::time_point deadline, int& status) {
        while (clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    int status = 0;
    // A child that ends by itself is noticed within about 20 ms, so `runSeconds` is an upper bound
    // and no signal is sent in that case.
    bool exited = waitUntil(
        clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(runSeconds)), status);
    if (!exited) {
        kill(pid, SIGTERM);
        exited = waitUntil(
            clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(waitSeconds)),
            status);
        if (!exited) {
            // `exited` stays false here, so a killed child reports -1. The wait is still needed to
            // reap it.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    if (exited && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    std::ifstream in(errPath);
    std::stringstream buffer;
    buffer << in.rdbuf();
    result.standardError = buffer.str();
    std::filesystem::remove(errPath);
    return result;
}

Result runCommand(const std::string& commandLine) {
    Result result;
    // popen reads only standard output, so the redirection is what brings error output into the
    // result.
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.standardError.append(buffer, n);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// A quote in the text closes the quoting, is added escaped and reopens it, so a'b becomes
// 'a'\''b'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A newline at the end adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // The search goes on after the end of each match, so "aa" is counted twice in "aaaa", not
    // three times.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace process
