#pragma once

#include <sys/types.h>

#include <string>

// A session bus of the test's own (Debian's dbus-daemon with the session configuration), so a test can put
// a player on it and call it without touching the user's bus. Stopped when the object goes.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return !busAddress.empty(); }
    const std::string& address() const { return busAddress; }
    // What starting it said, for a test that fails to start one.
    const std::string& output() const { return startOutput; }

private:
    std::string busAddress;
    std::string startOutput;
    pid_t pid = -1;
};
