#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/ChapterList.h"
#include "gui/ImGuiCompat.h"
#include "gui/Layout.h"
#include "gui/SeekBar.h"
#include "support/ControlsPoints.h"
#include "support/GuiHarness.h"
#include "support/LoopScript.h"
#include "support/MediaFixtures.h"
#include "tests/preview/NumberedClip.h"
#include "tests/preview/ShownNumber.h"

// Chapters through the real loop: MKV and MP4 files made from an ffmetadata file over the numbered clip
// (key frames every 2 s, none at a chapter's start), so the picture on screen tells where a chapter key,
// the picture's menu or the seek bar's marks lead.
namespace {

// Chapters at frames 0, 30, 110 and 165 of the 25 fps clip.
const char* const storyChapters = R"(;FFMETADATA1
title=Numbered

[CHAPTER]
TIMEBASE=1/1000
START=0
END=1200
title=Opening

[CHAPTER]
TIMEBASE=1/1000
START=1200
END=4400
title=The Storm

[CHAPTER]
TIMEBASE=1/1000
START=4400
END=6600
title=Calm Before

[CHAPTER]
TIMEBASE=1/1000
START=6600
END=8000
title=Calm
)";

// What ffmpeg lets a file carry of bad chapters: one inside another, one without a title, one running past
// the end of the 8 s clip and one starting past it. (Matroska's reader keeps only chapters that start
// later than the ones before, so chapters out of order do not reach a player from a file.)
const char* const awkwardChapters = R"(;FFMETADATA1

[CHAPTER]
TIMEBASE=1/1000
START=0
END=3000
title=Whole part

[CHAPTER]
TIMEBASE=1/1000
START=1000
END=2000

[CHAPTER]
TIMEBASE=1/1000
START=5000
END=20000
title=Runs past the end

[CHAPTER]
TIMEBASE=1/1000
START=9000
END=12000
title=Past the end
)";

// The numbered clip with the chapters of `metadata` (written to `metaName`), as `name`.
std::string withChapters(const std::string& name, const std::string& metaName, const char* metadata) {
    const std::string clip = numbered::clip();
    const std::string meta = fixtures::textFile(metaName, metadata);
    if (clip.empty() || meta.empty()) return "";
    return fixtures::media(name, "-i " + fixtures::shellQuote(clip) + " -i " + fixtures::shellQuote(meta) +
                                     " -map 0 -map_metadata 1 -map_chapters 1 -c copy");
}

using numbered::shownNumber;

// The middles of the runs of the marks' amber along the row just above the seek bar's track, where only the
// marks (and the knob, kept away from them here) are drawn.
std::vector<float> amberRuns(GuiHarness& h) {
    const ControlsPoints bar = controlsPoints();
    const int y = bar.seekY - 5;  // the track spans 3 px either side of the row above seekY
    std::vector<float> runs;
    int runStart = -1;
    for (int x = bar.seekLeft - 2; x <= bar.seekRight + 2; ++x) {
        const GuiHarness::Pixel p = h.pixel(x, y);
        const bool amber = p.r > 200 && p.g > 130 && p.g < 210 && p.b < 100;
        if (amber && runStart < 0) runStart = x;
        if (!amber && runStart >= 0) {
            runs.push_back((static_cast<float>(runStart) + static_cast<float>(x - 1)) / 2.0f);
            runStart = -1;
        }
    }
    return runs;
}

std::vector<double> startsOf(const ChapterList& list) {
    std::vector<double> starts;
    for (const ChapterList::Entry& entry : list.entries()) starts.push_back(entry.start);
    return starts;
}
std::vector<std::string> namesOf(const ChapterList& list) {
    std::vector<std::string> names;
    for (const ChapterList::Entry& entry : list.entries()) names.push_back(entry.name);
    return names;
}

// The chapters' starts, as read from a file's own time base (1.2 s in nanoseconds is not the double 1.2).
void expectStartsNear(const ChapterList& list, const std::vector<double>& expected) {
    const std::vector<double> starts = startsOf(list);
    ASSERT_EQ(starts.size(), expected.size());
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], expected[i], 1e-6) << "chapter " << i;
}

// The marks where seekbar::chapterMarks puts them for the bar on screen, within a pixel of rounding.
void expectMarksAt(GuiHarness& h, const std::vector<double>& starts) {
    const ControlsPoints bar = controlsPoints();
    const std::vector<float> expected = seekbar::chapterMarks(
        starts, h.core.duration(), static_cast<float>(bar.seekLeft), static_cast<float>(bar.seekRight));
    const std::vector<float> seen = amberRuns(h);
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1.0) << "mark " << i;
}

// Whether the chapter's name was drawn beside the time label in the last frame.
bool chapterNameShown() {
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (std::string(window->Name).find("chapter_name") != std::string::npos && window->WasActive) return true;
    return false;
}

// Clicks row `row` of the open menu at `level`, hovering first so a submenu can open.
void clickMenuItem(LoopScript& s, GuiHarness& h, std::optional<SDL_Point>& item, const std::string& what, int level,
                   int row, int separators = 0) {
    s.waitUntil("find " + what, [&item, level, row, separators] {
        item = GuiHarness::menuItem(level, row, separators);
        return item.has_value();
    });
    s.then("hover " + what, [&h, &item] { h.mouseMove(item->x, item->y); });
    s.waitTurns(8);  // a submenu opens on hover
    s.then("click " + what, [&h, &item] { h.click(item->x, item->y); });
    s.waitTurns(4);
}

void openMenu(LoopScript& s, GuiHarness& h) {
    s.then("right click", [&h] { h.click(GuiHarness::pictureX, GuiHarness::pictureY, 1, SDL_BUTTON_RIGHT); });
    s.waitUntil("menu open", [] { return GuiHarness::menuItem(0, 0).has_value(); });
    s.waitTurns(3);
}

// The picture's menu: Chapters is the twelfth entry, after one separator.
constexpr int chaptersRow = 11, chaptersSeparators = 1;

}  // namespace

// `@` and `!` land on each chapter's first picture (not the key frame before it) with mpv's 2 s rule for
// `!`, the message names the chapter, the marks sit at the chapters' pixels and the menu's entry goes there.
// Messages last 1.5 s of wall time, which a loaded machine's landing may outlast: they are read on every
// turn until the landing, and the last one seen is checked.
TEST(Chapters, KeysMenuAndMarksFollowTheChaptersOfMkvAndMp4) {
    for (const char* extension : {"mkv", "mp4"}) {
        SCOPED_TRACE(extension);
        const std::string file =
            withChapters(std::string("chapters-story.") + extension, "chapters-story.txt", storyChapters);
        ASSERT_FALSE(file.empty());
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        LoopScript s(h);
        std::optional<SDL_Point> item;
        s.then("open paused", [&] { h.session().open(file, false); });
        s.waitUntil("the first picture", [&] { return shownNumber(h) == 0; });
        s.waitTurns(3);
        s.then("the chapters and their marks", [&] {
            expectStartsNear(h.session().chapters(), {0.0, 1.2, 4.4, 6.6});
            EXPECT_EQ(namesOf(h.session().chapters()),
                      (std::vector<std::string>{"Opening", "The Storm", "Calm Before", "Calm"}));
            expectMarksAt(h, {0.0, 1.2, 4.4, 6.6});
            EXPECT_TRUE(chapterNameShown());
        });

        const struct {
            const char* key;
            int frame;
            const char* message;
        } presses[] = {
            {"@", 30, "Chapter 2/4: The Storm"},    {"@", 110, "Chapter 3/4: Calm Before"},
            {"@", 165, "Chapter 4/4: Calm"},        {"@", 165, "Last chapter"},
            {"!", 110, "Chapter 3/4: Calm Before"},  // at a chapter's start: the one before
            {"!", 30, "Chapter 2/4: The Storm"},    {"!", 0, "Chapter 1/4: Opening"},
            {"@", 30, "Chapter 2/4: The Storm"},
        };
        int shown = -1;
        std::string seenMessage;
        // Whether the picture on screen is `frame` with no seek running; keeps the message seen on the way.
        auto landedOn = [&h, &shown, &seenMessage](int frame) {
            if (!h.shownMessage().empty()) seenMessage = h.shownMessage();
            shown = shownNumber(h);
            return !h.session().isSeeking() && shown == frame;
        };
        for (const auto& press : presses) {
            const std::string what = std::string(press.key) + " to frame " + std::to_string(press.frame);
            s.then(what, [&h, &seenMessage, key = press.key] {
                seenMessage.clear();
                h.text(key);
            });
            s.waitTurns(1);
            s.waitUntil("landed: " + what, [&landedOn, frame = press.frame] { return landedOn(frame); });
            s.then("message: " + what, [&seenMessage, message = press.message] { EXPECT_EQ(seenMessage, message); });
        }

        // More than 2 s into "The Storm", `!` goes back to its start.
        s.then("play", [&] { h.key(SDLK_SPACE); });
        s.waitUntil(
            "3.8 s", [&] { return h.core.position() > 3.8; }, 3000);
        s.then("pause", [&] { h.key(SDLK_SPACE); });
        s.waitTurns(3);
        s.then("! late in the chapter", [&] {
            seenMessage.clear();
            h.text("!");
        });
        s.waitUntil("back at its start", [&] { return landedOn(30); });
        s.then("restart message", [&] {
            EXPECT_EQ(seenMessage, "Chapter 2/4: The Storm");
            EXPECT_EQ(h.session().currentChapter(), 1);
        });

        openMenu(s, h);
        clickMenuItem(s, h, item, "Chapters", 0, chaptersRow, chaptersSeparators);
        s.then("forget the messages so far", [&] { seenMessage.clear(); });
        clickMenuItem(s, h, item, "Calm", 1, 3);
        s.waitUntil("at Calm", [&] { return landedOn(165); });
        s.then("the menu's message", [&] {
            EXPECT_EQ(seenMessage, "Chapter 4/4: Calm");
            EXPECT_EQ(h.session().currentChapter(), 3);
        });
        EXPECT_TRUE(s.run()) << "last picture shown: " << shown;
    }
}

// Bad chapters as far as ffmpeg writes them, tidied; and a file without chapters has no marks, the keys
// only say so and the menu's entry stays closed.
TEST(Chapters, AwkwardChaptersAreTidiedAndAFileWithoutThemHasNone) {
    const struct {
        const char* extension;
        double duration;  // as the file states it
        std::vector<double> starts;
        std::vector<std::string> names;
    } awkward[] = {
        {"mkv", 8.0, {0.0, 1.0, 5.0}, {"Whole part", "Chapter 2", "Runs past the end"}},
        // ffmpeg's MP4 writer leaves the untitled chapter out and stretches the file's stated length to the
        // chapters' last end (20 s for 8 s of pictures and sound), so the chapter at 9 s is within it.
        {"mp4", 20.0, {0.0, 5.0, 9.0}, {"Whole part", "Runs past the end", "Past the end"}},
    };
    for (const auto& c : awkward) {
        SCOPED_TRACE(c.extension);
        const std::string file =
            withChapters(std::string("chapters-awkward.") + c.extension, "chapters-awkward.txt", awkwardChapters);
        ASSERT_FALSE(file.empty());
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        LoopScript s(h);
        s.then("open paused", [&] { h.session().open(file, false); });
        s.waitUntil("the first picture", [&] { return shownNumber(h) == 0; });
        s.waitTurns(3);
        s.then("tidied", [&] {
            EXPECT_NEAR(h.core.duration(), c.duration, 0.05);
            expectStartsNear(h.session().chapters(), c.starts);
            EXPECT_EQ(namesOf(h.session().chapters()), c.names);
            expectMarksAt(h, c.starts);
        });
        s.then("@ from the start", [&] { h.text("@"); });
        s.waitUntil("the second chapter", [&] {
            return !h.session().isSeeking() &&
                   shownNumber(h) == static_cast<int>(std::lround(c.starts[1] * numbered::fps));
        });
        ASSERT_TRUE(s.run());
    }

    const std::string plain = numbered::clip();
    ASSERT_FALSE(plain.empty());
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    std::optional<SDL_Point> item;
    s.then("open paused", [&] { h.session().open(plain, false); });
    s.waitUntil("the first picture", [&] { return shownNumber(h) == 0; });
    s.waitTurns(3);
    s.then("no marks, no name", [&] {
        EXPECT_TRUE(h.session().chapters().empty());
        EXPECT_TRUE(amberRuns(h).empty());
        EXPECT_FALSE(chapterNameShown());
    });
    for (const char* key : {"@", "!"}) {
        s.then(std::string("press ") + key, [&h, key] { h.text(key); });
        s.waitTurns(5);
        s.then(std::string("after ") + key, [&] {
            EXPECT_EQ(h.shownMessage(), "No chapters");
            EXPECT_FALSE(h.session().isSeeking());
            EXPECT_EQ(shownNumber(h), 0);
        });
    }
    openMenu(s, h);
    s.waitUntil("find Chapters",
                [&] { return (item = GuiHarness::menuItem(0, chaptersRow, chaptersSeparators)).has_value(); });
    s.then("hover Chapters", [&] { h.mouseMove(item->x, item->y); });
    s.waitTurns(8);
    s.then("no submenu", [&] { EXPECT_FALSE(GuiHarness::menuItem(1, 0).has_value()); });
    ASSERT_TRUE(s.run());
}
