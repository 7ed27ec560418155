#pragma once

#include <string>
#include <vector>

// Runs the real `kelvora` program as a child process for tests of the program entry.
namespace process {

struct Result {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string standardError;
};

// Starts KELVORA_BINARY with `args` and the extra environment assignments ("NAME=value"), lets it run for
// `runSeconds`, then asks it to quit with SIGTERM (SDL turns that into a quit request) and waits at most
// `waitSeconds` more before killing it.
Result runKelvora(const std::vector<std::string>& args, const std::vector<std::string>& environment, double runSeconds,
                  double waitSeconds = 20.0);

// Runs a shell command line to its end; its standard output and error together come back in standardError.
Result runCommand(const std::string& commandLine);

// A path quoted for a shell command line.
std::string shellQuoted(const std::string& text);

// `environment` with XDG_CONFIG_HOME and XDG_STATE_HOME pointed at a folder of the test program's own
// unless it names them, so a player started by a test never reads or writes the user's settings; and,
// unless it names DBUS_SESSION_BUS_ADDRESS or XDG_RUNTIME_DIR, without a session bus, so it never appears
// among the user's players.
std::vector<std::string> withOwnStateFolders(std::vector<std::string> environment);

// The line a player started without a session bus writes (desktop/MprisService).
std::string noSessionBusLine();

// The lines of a text.
std::vector<std::string> lines(const std::string& text);

// How many times `what` occurs in `text`, not overlapping.
int occurrences(const std::string& text, const std::string& what);

// The environment of a player run headless: SDL's offscreen video and dummy sound, and no shader cache
// written by Mesa.
inline const std::vector<std::string> headlessEnvironment = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                                             "MESA_SHADER_CACHE_DISABLE=true"};

}  // namespace process
