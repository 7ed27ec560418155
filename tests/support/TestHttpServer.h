#pragma once

#include <sys/types.h>

#include <string>

// The tests' own HTTP server (test_http_server.py beside this file) run as a child process on 127.0.0.1
// with free ports, serving one folder. No test reaches the internet: every network input a test opens
// is one of these.
//
// Threads: one test thread makes, asks and destroys it.
class TestHttpServer {
public:
    // Starts the server on `folder`; a failed start fails the calling test and leaves isRunning false.
    explicit TestHttpServer(const std::string& folder);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool isRunning() const { return child > 0 && port > 0; }
    // "http://127.0.0.1:PORT"; a path after it is answered normally, or as its first component says
    // (stall, stallafter-N, drop-N, throttle, throttle-RATE, status404, live; see the script).
    std::string baseUrl() const;
    // The URL of `name` in the served folder, answered in `mode` ("plain" for normally).
    std::string url(const std::string& name, const std::string& mode = "plain") const;
    // A URL whose connect is never answered: the port listens, its queue is full, nothing accepts.
    std::string silentUrl(const std::string& name) const;

private:
    pid_t child = -1;
    int port = -1;
    int silentPort = -1;
};
