/*
 * Runs the real program as a child process and judges it by exit code and standard error alone.
 * The tests differ in the arguments and SDL drivers they pass, and indexOf turns log lines into
 * positions whose order can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/Process.h"

namespace {
const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                           "MESA_SHADER_CACHE_DISABLE=true"};

std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    // A missing line gives -1, which is below every real index, so the order checks fail on it
    // too.
    return it == lines.end() ? -1 : it - lines.begin();
}
}  // namespace

TEST(Entry, FailingSdlStartIsReportedWithExitCodeOne) {
    // SDL has no video driver of this name, so its video start fails.
    const process::Result r = process::runKelvora({}, {"SDL_VIDEODRIVER=nonexistent", "SDL_AUDIODRIVER=dummy"}, 10);
    EXPECT_EQ(r.exitCode, 1);
    // The whole list is compared, so one extra line on standard error also fails.
    EXPECT_EQ(process::lines(r.standardError), std::vector<std::string>{"Fallo en: Core::initialize"});
}

TEST(Entry, NoArgumentsRunsUntilQuitAndExitsZero) {
    const process::Result r = process::runKelvora({}, headless, 1.5);
    EXPECT_EQ(r.exitCode, 0);
    // Started without a session bus, as in a bare console: that is all it has to say.
    EXPECT_EQ(r.standardError, process::noSessionBusLine() + "\n");
}

TEST(Entry, MissingStartFileIsReportedAndTheWindowStaysUp) {
    const std::string path = "/nonexistent/kelvora/clip.mp4";
    // Only the first argument is used.
    const process::Result r = process::runKelvora({path, "/another/ignored.mp4"}, headless, 1.5);
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = process::lines(r.standardError);
    const auto opened = indexOf(lines, "No se pudo abrir archivo (ffmpeg)");
    const auto failed = indexOf(lines, "Fallo en: Context::initialize");
    const auto initial = indexOf(lines, "No se pudo abrir el archivo inicial: " + path);
    EXPECT_GE(opened, 0) << r.standardError;
    // Other lines may come between: positions 1, 2, 4 pass, while 1, -1, 4 fail here.
    EXPECT_GT(failed, opened) << r.standardError;
    EXPECT_GT(initial, failed) << r.standardError;
    EXPECT_EQ(r.standardError.find("ignored"), std::string::npos);
}
