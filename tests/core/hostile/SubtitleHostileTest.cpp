#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gui/Layout.h"
#include "support/GuiHarness.h"
#include "support/KelvoraChild.h"
#include "support/LoopScript.h"
#include "support/Process.h"
#include "support/SubtitleMedia.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

namespace fs = std::filesystem;

// Bad subtitle files beside a good clip: the clip plays on, what can be read of the file shows, and
// nothing crashes or stalls, in the real program and in the real interface loop.
namespace {

std::string assHeader(const std::string& font, int size) {
    return "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 240\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
           "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
           "MarginL, MarginR, MarginV, Encoding\nStyle: Default," +
           font + "," + std::to_string(size) +
           ",&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\n\n[Events]\n"
           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
}

std::string longLineEvent() {
    return "Dialogue: 0,0:00:02.00,0:00:03.20,Default,,0,0,0,,This line runs across most of the picture\n";
}

std::string bytes(size_t count, bool withNul) {
    std::mt19937 random(7);
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        auto b = static_cast<char>(random() & 0xFFu);
        if (!withNul && b == 0) b = 1;
        out += b;
    }
    return out;
}

struct BadCase {
    const char* label;
    const char* fileName;  // beside clip.mp4
    std::string content;
    bool longLineShows;  // the long line at 2.6 s is readable and shows
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.label; }

std::vector<BadCase> badCases() {
    std::string thousands = assHeader("DejaVu Sans", 22);
    // Thousands of short events over the clip, a few dozen on screen at once, some in a huge size.
    for (int i = 0; i < 3000; ++i) {
        const int start = (i * 37) % 390;  // hundredths
        const int end = start + 5;
        char line[200];
        std::snprintf(line, sizeof line,
                      "Dialogue: %d,0:00:%02d.%02d,0:00:%02d.%02d,Default,,0,0,0,,{\\fs%d\\pos(%d,%d)}E%d\n", i % 3,
                      start / 100, start % 100, end / 100, end % 100, i % 50 == 0 ? 4000 : 30 + i % 50, (i * 37) % 640,
                      (i * 53) % 240, i);
        thousands += line;
    }
    return {
        {"MalformedSrt", "clip.srt",
         "1\n00:00:00,600 --> 00:00:01,500\nHi\n2\n00:00:xx,000 --> broken\nlost line\n\n"
         "3\n00:00:02,000 --> 00:00:03,200\nThis line runs across most of the picture\n",
         true},
        {"ThousandsOfEventsAndHugeFonts", "clip.ass", thousands, false},
        {"MissingFont", "clip.ass", assHeader("No Such Font Anywhere", 22) + longLineEvent(), true},
        // Sizes are brought down to a quarter of the picture's height, so the line shows, large.
        {"HugeFontSize", "clip.ssa", assHeader("DejaVu Sans", 100000) + longLineEvent(), true},
        {"HugeSizesInTags", "clip.ass",
         assHeader("DejaVu Sans", 22) +
             "Dialogue: 0,0:00:02.00,0:00:03.20,Default,,0,0,0,,{\\fs100000\\fscx5000\\fscy1e9\\bord90000\\shad"
             "90000\\fsp100000\\blur9999}This line runs across most of the picture\n",
         false},
        {"InvalidUtf8", "clip.srt",
         "1\n00:00:00,600 --> 00:00:01,500\nbad \xC3\x28 \xFF\xC0 \x81\n\n"
         "2\n00:00:02,000 --> 00:00:03,200\nThis line runs across most of the picture \xE9\xE8\n",
         true},
        {"Empty", "clip.srt", "", false},
        {"EmptyVtt", "clip.vtt", "WEBVTT\n", false},
        {"BinaryWithNul", "clip.srt", bytes(200000, true), false},
        {"BinaryWithoutNul", "clip.eng.srt", bytes(200000, false), false},
    };
}

class BadSubtitleFile : public testing::TestWithParam<BadCase> {
protected:
    void SetUp() override {
        clip = folder.path() / "clip.mp4";
        fs::copy_file(subtitle_media::plainClip(), clip);
        std::ofstream(folder.path() / GetParam().fileName, std::ios::binary) << GetParam().content;
    }
    TempFolder folder;
    fs::path clip;
};

// Starts the real program on the clip, lets it play a moment past "PLAYING" and asks it to quit; a program
// that never plays is stopped, and the test fails.
process::Result playForAWhileAndQuit(const fs::path& clip) {
    KelvoraChild child({clip.string()}, process::headlessEnvironment);
    if (!child.started()) ADD_FAILURE() << "the program did not start";
    else if (!child.waitForLine("PLAYING", 60)) ADD_FAILURE() << "never played:\n" << child.standardError();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return child.finish(30.0);
}

}  // namespace

// The program started with the clip plays it and quits normally when asked.
TEST_P(BadSubtitleFile, TheProgramPlaysOn) {
    const process::Result r = playForAWhileAndQuit(clip);
    EXPECT_EQ(r.exitCode, 0) << r.standardError;
    EXPECT_NE(r.standardError.find("Subtitle file"), std::string::npos) << r.standardError;
}

// Through the interface loop: the clip plays through the line's time, the long line shows where it
// could be read, seeks come back, and the window keeps drawing.
TEST_P(BadSubtitleFile, TheInterfaceShowsWhatCanBeRead) {
    const BadCase& c = GetParam();
    Watchdog watchdog(120);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    LoopScript s(h);
    bool longLineSeen = false;
    int framesBefore = 0;
    s.then("open paused", [&] { h.session().open(clip, false); });
    s.waitUntil("loaded", [&] { return h.core.isMediaLoaded(); });
    s.then("seek into the long line", [&] {
        framesBefore = h.framesCaptured();
        h.session().seekTo(2.6, false);
    });
    s.waitUntil("settled there",
                [&] { return std::abs(h.core.position() - 2.6) < 0.05 && !h.core.sync().isSeeking(); });
    s.waitTurns(10);
    s.then("look for the line", [&] {
        // Light pixels in the lower half of the picture, where the line is placed.
        const layout::Rect area =
            layout::rootLayout(static_cast<float>(h.frameWidth()), static_cast<float>(h.frameHeight())).video;
        const layout::Rect p =
            layout::fitPicture(area.width, area.height, subtitle_media::width, subtitle_media::height, false);
        const int left = static_cast<int>(area.x + p.x), right = static_cast<int>(area.x + p.x + p.width);
        const int middle = static_cast<int>(area.y + p.y + p.height / 2),
                  bottom = static_cast<int>(area.y + p.y + p.height);
        int lit = 0;
        for (int y = middle; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const GuiHarness::Pixel px = h.pixel(x, y);
                if (px.r > 200 && px.g > 200 && px.b > 200) ++lit;
            }
        longLineSeen = lit > 100;
        h.key(SDLK_SPACE);
    });
    s.waitUntil(
        "played to the end", [&] { return h.core.position() > subtitle_media::seconds - 0.5; }, 2000);
    // Frames went on being drawn while the lines played (how many depends on the machine's load).
    s.then("the loop drew all along", [&] { EXPECT_GT(h.framesCaptured(), framesBefore + 10); });
    const bool done = s.run();
    h.core.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << err;
    if (c.longLineShows) {
        EXPECT_TRUE(longLineSeen) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadSubtitleFile, testing::ValuesIn(badCases()),
                         [](const testing::TestParamInfo<BadCase>& param) { return std::string(param.param.label); });

// A side file whose read fails (a vanished USB stick, a bad sector; read(2) of a process's own memory
// fails with EIO the same way) is skipped with one line, and the clip plays on to a normal quit.
TEST(UnreadableSubtitleFile, IsSkippedWithOneLineAndTheClipPlaysOn) {
    TempFolder folder;
    const fs::path clip = folder.path() / "clip.mp4";
    fs::copy_file(subtitle_media::plainClip(), clip);
    const fs::path side = folder.path() / "clip.srt";
    fs::create_symlink("/proc/self/mem", side);
    const process::Result r = playForAWhileAndQuit(clip);
    EXPECT_EQ(r.exitCode, 0) << r.standardError;
    const std::string skipped = "Subtitle file skipped (";
    const std::size_t at = r.standardError.find(skipped);
    ASSERT_NE(at, std::string::npos) << r.standardError;
    EXPECT_EQ(r.standardError.find(skipped, at + 1), std::string::npos) << "one line only:\n" << r.standardError;
    const std::string line = r.standardError.substr(at, r.standardError.find('\n', at) - at);
    EXPECT_NE(line.find(side.string()), std::string::npos) << line;
}
