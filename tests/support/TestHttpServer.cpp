/*
 * Runs the Python server script as a child process and learns its two ports from the first line it
 * prints through a pipe. The constructor blocks until that line arrives, the child closes its
 * output or a wait times out; the URL methods then only build strings from the ports.
 */
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {
// Python starts in well under a second; a loaded machine is given far more.
constexpr int httpServerStartMs = 15000;

std::string httpServerScript() {
    return (std::filesystem::path(__FILE__).parent_path() / "test_http_server.py").string();
}
}  // namespace

TestHttpServer::TestHttpServer(const std::string& folder) {
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    const std::string script = httpServerScript();
    child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execlp("python3", "python3", script.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        // _exit ends the failed child without running the exit handlers or flushing the stdio
        // buffers inherited from the test.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file instead of a
    // full timeout.
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        ADD_FAILURE() << "fork failed";
        return;
    }
    std::string line;
    pollfd waitFor{out[0], POLLIN, 0};
    // A pipe may deliver the line in pieces; the timeout applies to each wait, not to the whole
    // start.
    while (line.find('\n') == std::string::npos && poll(&waitFor, 1, httpServerStartMs) > 0) {
        char buffer[128];
        const ssize_t got = read(out[0], buffer, sizeof(buffer));
        if (got <= 0) break;
        line.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    if (std::sscanf(line.c_str(), "PORT %d SILENT %d", &port, &silentPort) != 2) {
        port = -1;
        ADD_FAILURE() << "the test HTTP server did not start: '" << line << "'";
    }
}

TestHttpServer::~TestHttpServer() {
    // Also guards kill: a pid of -1 would signal every process the user may signal. waitpid then
    // reaps the child.
    if (child <= 0) return;
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
}

std::string TestHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

std::string TestHttpServer::url(const std::string& name, const std::string& mode) const {
    return baseUrl() + "/" + mode + "/" + name;
}

std::string TestHttpServer::silentUrl(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(silentPort) + "/" + name;
}
