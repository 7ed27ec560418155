#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/ControlsPoints.h"
#include "support/GuiHarness.h"
#include "support/HostileMedia.h"
#include "support/KelvoraChild.h"
#include "support/LoopScript.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"
#include "support/StandardMedia.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

namespace fs = std::filesystem;

// Damaged, misleading and oddly named files, each opened on the command line (the real program as a child
// process) and through the file browser of the real interface loop. A file is either refused with the
// error lines of the failed open, or it plays what it can; nothing crashes or hangs, and afterwards the
// window still renders and a good file still opens and plays.
namespace {

enum class Outcome { Refused, Plays, Either };

struct HostileCase {
    const char* label;     // test name suffix
    std::string fileName;  // with one of the browser's media extensions
    std::function<bool(const fs::path& target)> make;
    Outcome expected;
    const char* failedStep = "";  // the "Fallo en: " step of a refusal, when known
};

// Test output names a case by its label rather than dumping its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }

std::string text(size_t lines) {
    std::string out;
    for (size_t i = 0; i < lines; ++i) out += "This is a plain text file, not a media file.\n";
    return out;
}

bool writeText(const fs::path& target) {
    const std::string t = text(40);
    return hostile::writeAll(target, std::vector<uint8_t>(t.begin(), t.end()));
}

bool copyOf(const std::string& source, const fs::path& target) {
    std::error_code error;
    return !source.empty() && fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
}

std::string smallIvf() {
    return fixtures::media("hostile-vp9.ivf",
                           "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libvpx-vp9 -deadline realtime "
                           "-cpu-used 8");
}

std::string smallRawAvi() {
    return fixtures::media("hostile-raw-32x24.avi",
                           "-f lavfi -i testsrc2=size=32x24:rate=25:duration=1 -c:v rawvideo -pix_fmt yuv420p");
}

std::vector<HostileCase> hostileCases() {
    using hostile::truncatedCopy;
    auto mp4 = [] { return standard_media::h264Aac(2.0); };
    auto ts = [] { return standard_media::mpeg2Mp2(2.0); };
    return {
        {"ZeroBytes", "empty.mp4", [](const fs::path& p) { return hostile::writeAll(p, {}); }, Outcome::Refused,
         "Context::initialize"},
        {"TextAsMp4", "notes.mp4", writeText, Outcome::Refused, "Context::initialize"},
        {"TextAsMkv", "notes.mkv", writeText, Outcome::Refused, "Context::initialize"},
        // The MPEG-4 muxer writes its index at the end, so any cut loses it.
        {"Mp4CutAt10", "cut10.mp4", [=](const fs::path& p) { return truncatedCopy(mp4(), p, 0.1); }, Outcome::Refused,
         "Context::initialize"},
        {"Mp4CutAt50", "cut50.mp4", [=](const fs::path& p) { return truncatedCopy(mp4(), p, 0.5); }, Outcome::Refused,
         "Context::initialize"},
        {"Mp4CutAt90", "cut90.mp4", [=](const fs::path& p) { return truncatedCopy(mp4(), p, 0.9); }, Outcome::Refused,
         "Context::initialize"},
        // A transport stream has no index: what is left plays.
        {"TsCutAt10", "cut10.ts", [=](const fs::path& p) { return truncatedCopy(ts(), p, 0.1); }, Outcome::Either},
        {"TsCutAt50", "cut50.ts", [=](const fs::path& p) { return truncatedCopy(ts(), p, 0.5); }, Outcome::Plays},
        {"TsCutAt90", "cut90.ts", [=](const fs::path& p) { return truncatedCopy(ts(), p, 0.9); }, Outcome::Plays},
        {"ScrambledHeader", "scrambled-head.mp4",
         [=](const fs::path& p) { return hostile::scrambledCopy(mp4(), p, 0, 64, 7); }, Outcome::Either},
        {"ScrambledMiddle", "scrambled-middle.mp4",
         [=](const fs::path& p) {
             const auto size = fs::file_size(mp4());
             return hostile::scrambledCopy(mp4(), p, size / 2, 4096, 11);
         },
         Outcome::Plays},
        {"ScrambledMiddleTs", "scrambled-middle.ts",
         [=](const fs::path& p) {
             const auto size = fs::file_size(ts());
             return hostile::scrambledCopy(ts(), p, size / 2, 4096, 13);
         },
         Outcome::Plays},
        {"Y4mClaiming30000", "huge.mkv", [](const fs::path& p) { return hostile::writeY4mClaiming(p, 30000, 30000); },
         Outcome::Refused, "Context::initialize"},
        {"IvfClaiming65535", "huge-ivf.webm",
         [](const fs::path& p) { return hostile::ivfClaiming(smallIvf(), p, 65535, 65535); }, Outcome::Plays},
        {"AviClaiming8000", "huge-8000.avi",
         [](const fs::path& p) { return hostile::aviClaiming(smallRawAvi(), p, 8000, 8000); }, Outcome::Plays},
        {"AviClaiming30000", "huge-30000.avi",
         [](const fs::path& p) { return hostile::aviClaiming(smallRawAvi(), p, 30000, 30000); }, Outcome::Plays},
        {"OnePixelVp9", "one-pixel.webm",
         [](const fs::path& p) {
             return copyOf(fixtures::media("hostile-1x1.webm",
                                           "-f lavfi -i testsrc2=size=64x64:rate=25:duration=1 -f lavfi -i "
                                           "sine=duration=1 -vf scale=1:1 -c:v libvpx-vp9 -c:a libopus -shortest"),
                           p);
         },
         Outcome::Plays},
        {"OnePixelRaw", "one-pixel.mkv",
         [](const fs::path& p) {
             return copyOf(fixtures::media("hostile-1x1-raw.mkv",
                                           "-f lavfi -i testsrc2=size=64x64:rate=25:duration=1 -vf scale=1:1 "
                                           "-c:v rawvideo -pix_fmt yuv420p"),
                           p);
         },
         Outcome::Plays},
        // Elementary streams carry no timestamps; the raw H.264 stream gets a listed extension so the
        // browser shows it (the content, not the name, decides how it is read).
        {"RawH264", "elementary-h264.mpg",
         [](const fs::path& p) {
             return copyOf(fixtures::media("hostile-raw.h264",
                                           "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 "
                                           "-preset ultrafast -f h264"),
                           p);
         },
         Outcome::Plays},
        {"RawAdts", "elementary.aac",
         [](const fs::path& p) {
             return copyOf(fixtures::media("hostile-raw.aac", "-f lavfi -i sine=duration=2 -c:a aac -f adts"), p);
         },
         Outcome::Plays},
        {"NamePercent", "clip %s%n%x.mp4", [=](const fs::path& p) { return copyOf(mp4(), p); }, Outcome::Plays},
        {"NameSpaces", " two  spaces .mp4", [=](const fs::path& p) { return copyOf(mp4(), p); }, Outcome::Plays},
        {"NameNewline", "line\nbreak.mp4", [=](const fs::path& p) { return copyOf(mp4(), p); }, Outcome::Plays},
        {"NameNotUtf8", "bad-\xC3\x28-\xFF\xFE.mp4", [=](const fs::path& p) { return copyOf(mp4(), p); },
         Outcome::Plays},
        {"TextWithHostileName", "%s%n \n\xFF.mkv", writeText, Outcome::Refused, "Context::initialize"},
    };
}

std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line, std::ptrdiff_t from = 0) {
    if (from < 0 || from > static_cast<std::ptrdiff_t>(lines.size())) return -1;
    auto it = std::find(lines.begin() + from, lines.end(), line);
    return it == lines.end() ? -1 : it - lines.begin();
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) { return indexOf(lines, line) >= 0; }

class HostileFile : public testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        const HostileCase& c = GetParam();
        file = folder.path() / c.fileName;
        ASSERT_TRUE(c.make(file)) << "could not make " << c.label;
        good = folder.path() / "good.mp4";
        ASSERT_TRUE(copyOf(standard_media::h264Aac(2.0), good));
    }

    TempFolder folder;
    fs::path file;
    fs::path good;
};

}  // namespace

// The program started with the file: refused with the component's line, the failed step and the start-up
// line naming the path, or played; either way it keeps running and quits normally when asked.
TEST_P(HostileFile, OnTheCommandLine) {
    const HostileCase& c = GetParam();
    const std::string path = file.string();
    const std::string refusedLine = "No se pudo abrir el archivo inicial: " + path;
    KelvoraChild child({path}, process::headlessEnvironment);
    ASSERT_TRUE(child.started());
    // The outcome is known once PLAYING or the refusal shows (the refusal's line may span several lines
    // when the path holds a newline, so it is looked for as text).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string err = child.standardError();
        if (hasLine(process::lines(err), "PLAYING") || err.find(refusedLine + "\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Let it play, or sit with nothing open, for a moment before asking it to quit.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const process::Result r = child.finish(30.0);
    const auto lines = process::lines(r.standardError);

    EXPECT_EQ(r.exitCode, 0) << "crashed, leaked or did not quit\n" << r.standardError;
    const bool refused = r.standardError.find(refusedLine + "\n") != std::string::npos;
    const bool played = hasLine(lines, "PLAYING");
    EXPECT_NE(refused, played) << r.standardError;
    if (c.expected == Outcome::Refused) {
        EXPECT_TRUE(refused) << r.standardError;
    }
    if (c.expected == Outcome::Plays) {
        EXPECT_TRUE(played) << r.standardError;
    }
    if (refused) {
        const std::string failed = std::string("Fallo en: ") + c.failedStep;
        const auto failedAt = *c.failedStep ? indexOf(lines, failed) : -1;
        if (*c.failedStep) {
            EXPECT_GE(failedAt, 0) << r.standardError;
            if (failed == "Fallo en: Context::initialize") {
                EXPECT_EQ(indexOf(lines, "No se pudo abrir archivo (ffmpeg)"), failedAt - 1) << r.standardError;
            }
        }
        // Whatever failed, its step was named before the start-up gave up.
        const auto anyStep = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.rfind("Fallo en: ", 0) == 0; });
        EXPECT_NE(anyStep, lines.end()) << r.standardError;
        EXPECT_LT(r.standardError.find("Fallo en: "), r.standardError.find(refusedLine)) << r.standardError;
    }
}

// The file chosen in the browser: refused with "Cannot open media file." or played; the loop keeps
// rendering, and the good file next to it opens and plays afterwards.
TEST_P(HostileFile, ThroughTheBrowser) {
    const HostileCase& c = GetParam();
    Watchdog watchdog(90);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    LoopScript s(h);
    bool loaded = false;
    int framesBefore = 0;
    s.then("open the folder", [&] { h.gui().fileBrowser().openFolder(folder.path()); });
    s.clickBrowserItem("##media_combo");
    s.clickBrowserItem(LoopScript::mediaKey(file.string()));
    s.waitUntil("open finished", [&] {
        watchdog.phase(std::string("opening ") + c.label);
        return h.core.isMediaLoaded() || h.gui().error() == "Cannot open media file.";
    });
    s.then("note the outcome", [&] {
        loaded = h.core.isMediaLoaded();
        if (c.expected == Outcome::Refused) {
            EXPECT_FALSE(loaded);
        }
        if (c.expected == Outcome::Plays) {
            EXPECT_TRUE(loaded);
        }
        if (loaded) {
            EXPECT_EQ(h.gui().error(), "");
            h.key(SDLK_SPACE);
        } else {
            EXPECT_EQ(h.core.state().load(), Idle);
        }
        framesBefore = h.framesCaptured();
    });
    s.waitTurns(20);
    s.then("seek forward and back", [&] {
        watchdog.phase(std::string("playing ") + c.label);
        if (loaded) h.key(SDLK_RIGHT);
    });
    s.waitTurns(10);
    s.then("back", [&] {
        if (loaded) h.key(SDLK_LEFT);
    });
    s.waitTurns(10);
    s.then("the loop still renders", [&] { EXPECT_GE(h.framesCaptured(), framesBefore + 30); });
    s.clickBrowserItem("##media_combo");
    s.clickBrowserItem(LoopScript::mediaKey(good.string()));
    s.waitUntil("the good file opened", [&] {
        watchdog.phase("opening the good file after " + std::string(c.label));
        return h.core.isMediaLoaded() && h.core.currentPath() == good.string();
    });
    s.then("play it", [&] {
        EXPECT_EQ(h.gui().error(), "");
        h.key(SDLK_SPACE);
    });
    s.waitUntil("the good file plays", [&] {
        return h.core.state().load() == Playing && h.core.sync().masterClock() > 0.3 && h.gui().shownFrame();
    });
    const bool done = s.run();
    watchdog.phase("stopping after " + std::string(c.label));
    h.core.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << err;
    if (!loaded) {
        EXPECT_NE(err.find("Fallo en: "), std::string::npos) << err;
    }
    if (!loaded && *c.failedStep) {
        EXPECT_NE(err.find(std::string("Fallo en: ") + c.failedStep), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, testing::ValuesIn(hostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& param) {
                             return std::string(param.param.label);
                         });

namespace {

// What happens to the file while it plays.
enum class Change { Cut, Deleted };

void change(const fs::path& file, Change how) {
    std::error_code error;
    if (how == Change::Cut) fs::resize_file(file, fs::file_size(file) / 3, error);
    else fs::remove(file, error);
    EXPECT_FALSE(error) << error.message();
}

}  // namespace

// Playback started from the command line goes on (to what is left) when the file is cut short or
// deleted under it, and the program still quits normally.
TEST(HostileFileWhilePlaying, OnTheCommandLine) {
    for (const Change how : {Change::Cut, Change::Deleted}) {
        SCOPED_TRACE(how == Change::Cut ? "cut" : "deleted");
        TempFolder folder;
        const fs::path file = folder.path() / "changing.mp4";
        ASSERT_TRUE(copyOf(standard_media::h264Aac(4.0), file));
        KelvoraChild child({file.string()}, process::headlessEnvironment);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitForLine("PLAYING", 60)) << child.standardError();
        change(file, how);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const process::Result r = child.finish(30.0);
        EXPECT_EQ(r.exitCode, 0) << r.standardError;
        EXPECT_EQ(r.standardError.find("No se pudo abrir el archivo inicial"), std::string::npos) << r.standardError;
    }
}

// The same through the browser, with seeks and a scrub after the change (the preview's second opening
// of a deleted file fails; a cut file has less to show), then another file opens and plays.
TEST(HostileFileWhilePlaying, ThroughTheBrowser) {
    const ControlsPoints bar = controlsPoints();
    for (const Change how : {Change::Cut, Change::Deleted}) {
        SCOPED_TRACE(how == Change::Cut ? "cut" : "deleted");
        Watchdog watchdog(90);
        TempFolder folder;
        const fs::path file = folder.path() / "changing.mp4";
        const fs::path good = folder.path() / "good.mp4";
        ASSERT_TRUE(copyOf(standard_media::h264Aac(4.0), file));
        ASSERT_TRUE(copyOf(standard_media::h264Aac(2.0), good));
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        testing::internal::CaptureStderr();
        LoopScript s(h);
        s.then("open the folder", [&] { h.gui().fileBrowser().openFolder(folder.path()); });
        s.clickBrowserItem("##media_combo");
        s.clickBrowserItem(LoopScript::mediaKey(file.string()));
        s.waitUntil("loaded", [&] { return h.core.isMediaLoaded(); });
        s.then("play", [&] { h.key(SDLK_SPACE); });
        s.waitUntil("playing", [&] { return h.core.state().load() == Playing && h.core.sync().masterClock() > 0.3; });
        s.then("change the file", [&] {
            watchdog.phase("playing a changed file");
            change(file, how);
        });
        s.waitTurns(20);
        s.then("forward", [&] { h.key(SDLK_RIGHT); });
        s.waitTurns(15);
        s.then("back", [&] { h.key(SDLK_LEFT); });
        s.waitTurns(15);
        s.then("press the seek bar", [&] {
            h.mouseMove(bar.seekLeft + 200, bar.seekY);
            h.mouseButton(bar.seekLeft + 200, bar.seekY, true);
        });
        s.then("drag", [&] { h.mouseMove(bar.seekLeft + 500, bar.seekY); });
        s.waitTurns(5);
        s.then("drag further", [&] { h.mouseMove(bar.seekRight - 50, bar.seekY); });
        s.waitTurns(5);
        s.then("release", [&] { h.mouseButton(bar.seekRight - 50, bar.seekY, false); });
        s.waitTurns(20);
        s.clickBrowserItem("##media_combo");
        s.clickBrowserItem(LoopScript::mediaKey(good.string()));
        s.waitUntil("the good file opened", [&] {
            watchdog.phase("opening the good file");
            return h.core.isMediaLoaded() && h.core.currentPath() == good.string();
        });
        s.then("play it", [&] { h.key(SDLK_SPACE); });
        s.waitUntil("the good file plays", [&] {
            return h.core.state().load() == Playing && h.core.sync().masterClock() > 0.3 && h.gui().shownFrame();
        });
        const bool done = s.run();
        h.core.stop();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(done) << err;
        EXPECT_EQ(h.gui().error(), "") << err;
    }
}
