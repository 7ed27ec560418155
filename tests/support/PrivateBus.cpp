#include "support/PrivateBus.h"

#include <signal.h>

#include <string>
#include <vector>

#include "support/Process.h"

PrivateBus::PrivateBus() {
    // --fork returns once the bus listens, after printing where and under which process it runs.
    const process::Result result =
        process::runCommand("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1");
    startOutput = result.standardError;
    const std::vector<std::string> lines = process::lines(result.standardError);
    if (result.exitCode != 0 || lines.size() < 2 || lines[0].rfind("unix:", 0) != 0) return;
    try {
        pid = static_cast<pid_t>(std::stol(lines[1]));
    } catch (const std::exception&) {
        return;
    }
    busAddress = lines[0];
}

PrivateBus::~PrivateBus() {
    if (pid > 0) kill(pid, SIGTERM);
}
