/*
 * Runs the program as a child process and watches it from outside, through its exit code, the
 * lines it prints and the bus. The first test gives it session bus addresses that lead nowhere and
 * expects normal playback with a single notice. The second starts a private bus, waits for the
 * program's name on it and then controls it with gdbus until Quit ends it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/KelvoraChild.h"
#include "support/MprisClient.h"
#include "support/PrivateBus.h"
#include "support/Process.h"
#include "support/StandardMedia.h"

// The program and the session bus: without one it says so once and plays; with one, the desktop finds it
// by its name, can read it and make it quit, and the name goes with it.
namespace {

// Lets the child run on a machine with no display or sound device, and keeps Mesa from using its
// shader cache on disk.
const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                           "MESA_SHADER_CACHE_DISABLE=true"};

// Takes the first list by value, so the shared `headless` stays as it is from case to case.
std::vector<std::string> with(std::vector<std::string> environment, const std::vector<std::string>& more) {
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
}

// The condition is tried before the clock is looked at, so it runs at least once. Time spent
// inside it, such as a bus call, can stretch the wait beyond `seconds`.
bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

TEST(MprisEntry, WithoutASessionBusOneLineAndPlaybackGoesOn) {
    // Short, because each case plays it to the end.
    const std::string clip = standard_media::h264Aac(2.0);
    ASSERT_FALSE(clip.empty());
    struct Case {
        const char* what;
        std::vector<std::string> environment;
    };
    // XDG_RUNTIME_DIR is set as well because D-Bus libraries fall back to the user's bus in that
    // folder; left alone, the child could find the real desktop's bus.
    const std::vector<Case> cases = {
        {"none named, no user bus", {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=/nonexistent-kelvora"}},
        {"an address nobody listens on",
         {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent-kelvora/bus", "XDG_RUNTIME_DIR=/nonexistent-kelvora"}},
        {"an address that would start a bus", {"DBUS_SESSION_BUS_ADDRESS=autolaunch:", "XDG_RUNTIME_DIR="}},
    };
    for (const Case& c : cases) {
        KelvoraChild child({clip}, with(headless, c.environment));
        ASSERT_TRUE(child.started()) << c.what;
        EXPECT_TRUE(child.waitForLine("PLAYING", 60.0)) << c.what << ": " << child.standardError();
        EXPECT_TRUE(child.waitForLine("Decoder terminó", 60.0)) << c.what << ": " << child.standardError();
        const process::Result result = child.finish();
        EXPECT_EQ(result.exitCode, 0) << c.what;
        const std::vector<std::string> lines = process::lines(result.standardError);
        // The text in the parentheses may vary with the case, so only what stands around it is
        // matched. The count is taken after the child has ended, so a notice repeated late would
        // be seen too.
        const auto told = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("No D-Bus session bus (", 0) == 0 &&
                   line.find("): the desktop's player controls are off") != std::string::npos;
        });
        EXPECT_EQ(told, 1) << c.what << ": " << result.standardError;
    }
}

// The installed way: the desktop (here gdbus, as a script would) calls the running program.
TEST(MprisEntry, TheProgramAnswersOnThePrivateBusAndQuits) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started()) << bus.output();
    // Long enough to be still playing while the gdbus commands run one after another.
    const std::string clip = standard_media::h264Aac(30.0);
    ASSERT_FALSE(clip.empty());
    MprisClient watcher(bus.address());
    ASSERT_TRUE(watcher.connected());
    // The address reaches the child through its own environment; the test's environment is not
    // changed.
    KelvoraChild child({clip}, with(headless, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(waitFor([&] { return watcher.nameHasOwner("org.mpris.MediaPlayer2.kelvora"); }, 60.0))
        << child.standardError();
    // The command goes through a shell, so the address is quoted. Each call appends its method and
    // arguments to this prefix, and the timeout turns a missing answer into a failed command.
    const std::string gdbus = "DBUS_SESSION_BUS_ADDRESS=" + process::shellQuoted(bus.address()) +
                              " gdbus call --session --timeout 20 --dest org.mpris.MediaPlayer2.kelvora"
                              " --object-path /org/mpris/MediaPlayer2 --method ";
    const process::Result identity =
        process::runCommand(gdbus + "org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2 Identity");
    EXPECT_EQ(identity.exitCode, 0) << identity.standardError;
    // gdbus prints a variant in GVariant text form, with the value between angle brackets.
    EXPECT_NE(identity.standardError.find("<'Kelvora'>"), std::string::npos) << identity.standardError;
    // Pause has to meet a playing file, or the Paused status awaited below would not show that the
    // call worked.
    ASSERT_TRUE(waitFor([&] { return watcher.text(MprisClient::player, "PlaybackStatus") == "Playing"; }, 60.0));
    const process::Result pause = process::runCommand(gdbus + "org.mpris.MediaPlayer2.Player.Pause");
    EXPECT_EQ(pause.exitCode, 0) << pause.standardError;
    EXPECT_TRUE(waitFor([&] { return watcher.text(MprisClient::player, "PlaybackStatus") == "Paused"; }, 30.0));
    EXPECT_TRUE(child.waitForLine("PAUSE", 30.0)) << child.standardError();
    // gdbus exits with a failure when the method returns an error, so the exit code alone shows
    // the refusal.
    const process::Result refused =
        process::runCommand(gdbus + "org.mpris.MediaPlayer2.Player.OpenUri 'file:///nonexistent-kelvora/x.mp4'");
    EXPECT_NE(refused.exitCode, 0) << refused.standardError;
    // Success here means the caller got its answer before the program went away.
    const process::Result quit = process::runCommand(gdbus + "org.mpris.MediaPlayer2.Quit");
    EXPECT_EQ(quit.exitCode, 0) << quit.standardError;
    // Quit, not the test's own request below, ends it: the name is given back first.
    EXPECT_TRUE(waitFor([&] { return !watcher.nameHasOwner("org.mpris.MediaPlayer2.kelvora"); }, 30.0));
    EXPECT_EQ(child.finish().exitCode, 0);
}
