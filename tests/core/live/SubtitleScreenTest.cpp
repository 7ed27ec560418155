#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gui/ImGuiCompat.h"
#include "gui/KeyBindings.h"
#include "gui/Layout.h"
#include "support/GuiHarness.h"
#include "support/LoopScript.h"
#include "support/SubtitleMedia.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

namespace fs = std::filesystem;

// Subtitles as the user sees them: the real interface loop plays clips with subtitle tracks and the
// screen's pixels are read back. Light pixels over the dark picture are the lines' text; they must lie
// inside the picture's rectangle while a line is due and nowhere while none is.
namespace {

struct Span {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The video area and the picture's rectangle in it, from the same layout arithmetic the interface uses.
void placement(GuiHarness& h, Span& area, Span& picture) {
    const float w = static_cast<float>(h.frameWidth()), ht = static_cast<float>(h.frameHeight());
    const bool videoOnly = h.gui().isVideoOnly();
    const layout::Rect a = videoOnly ? layout::Rect{0, 0, w, ht} : layout::rootLayout(w, ht).video;
    const layout::Rect p = layout::fitPicture(a.width, a.height, static_cast<float>(subtitle_media::width),
                                              static_cast<float>(subtitle_media::height), videoOnly);
    area = {static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(a.x + a.width),
            static_cast<int>(a.y + a.height)};
    picture = {static_cast<int>(a.x + p.x), static_cast<int>(a.y + p.y), static_cast<int>(a.x + p.x + p.width),
               static_cast<int>(a.y + p.y + p.height)};
}

// Text pixels in the last frame: inside the picture (with their horizontal and vertical extent) and in
// the rest of the video area, leaving out the band at its top where the on-screen message is drawn.
struct Lit {
    int inside = 0;
    int outside = 0;
    int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
    int width() const { return inside ? maxX - minX + 1 : 0; }
};

Lit scan(GuiHarness& h) {
    constexpr int messageBand = 60;
    Span area, picture;
    placement(h, area, picture);
    Lit lit;
    for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) {
            const GuiHarness::Pixel p = h.pixel(x, y);
            if (std::min({p.r, p.g, p.b}) < 150) continue;
            if (picture.contains(x, y)) {
                ++lit.inside;
                lit.minX = std::min(lit.minX, x);
                lit.maxX = std::max(lit.maxX, x);
                lit.minY = std::min(lit.minY, y);
                lit.maxY = std::max(lit.maxY, y);
            } else if (y >= area.y0 + messageBand) {
                ++lit.outside;
            }
        }
    }
    return lit;
}

enum class Line { None, Short, Long };

// Which line shows, told apart by width: the long line spans far more of the picture than "Hi".
Line lineOf(GuiHarness& h, const Lit& lit) {
    Span area, picture;
    placement(h, area, picture);
    const int pictureWidth = picture.x1 - picture.x0;
    if (lit.inside < 3) return Line::None;
    if (lit.width() > pictureWidth / 4) return Line::Long;
    if (lit.width() < pictureWidth / 8) return Line::Short;
    return Line::None;  // neither: counted as a wrong frame by the callers
}

// The line due over the whole stretch [from, to] of the clock, with a margin for the frame's own time;
// nothing when the stretch touches a line's start or end.
std::optional<Line> dueOver(double from, double to) {
    constexpr double margin = 0.12;
    auto inside = [&](double start, double end) { return from >= start + margin && to <= end - margin; };
    auto clear = [&](double start, double end) { return to <= start - margin || from >= end + margin; };
    using namespace subtitle_media;
    if (inside(shortStart, shortEnd)) return Line::Short;
    if (inside(longStart, longEnd)) return Line::Long;
    if (clear(shortStart, shortEnd) && clear(longStart, longEnd)) return Line::None;
    return std::nullopt;
}

struct PlayCase {
    const char* label;
    std::function<std::string(const fs::path& folder)> clip;
    int track;         // the track to show, chosen with `j`
    bool atTheBottom;  // SubRip and timed text sit at the bottom, the ASS track's style at the top
};

void PrintTo(const PlayCase& c, std::ostream* out) { *out << c.label; }

std::vector<PlayCase> playCases() {
    return {
        {"MkvSubRip", [](const fs::path&) { return subtitle_media::mkvSrtAndAss(); }, 0, true},
        {"MkvAss", [](const fs::path&) { return subtitle_media::mkvSrtAndAss(); }, 1, false},
        {"Mp4TimedText", [](const fs::path&) { return subtitle_media::mp4TimedText(); }, 0, true},
        // Bars instead of text: a narrow one for the short line, a wide one for the long.
        {"MkvDvdBitmaps", [](const fs::path&) { return subtitle_media::mkvDvdBitmaps(); }, 0, true},
        {"SideFileWindows1252",
         [](const fs::path& folder) {
             const fs::path clip = folder / "clip.mp4";
             fs::copy_file(subtitle_media::plainClip(), clip);
             std::ofstream(folder / "clip.srt", std::ios::binary)
                 << subtitle_media::srtScript("Caf\xE9 d\xE9j\xE0 vu, \x93na\xEFve\x94 r\xE9sum\xE9 of the day");
             return clip.string();
         },
         0, true},
    };
}

class SubtitlesOnScreen : public testing::TestWithParam<PlayCase> {};

}  // namespace

// Played from the start: each line's text shows inside the picture during its time, the short line
// narrow and the long one wide, at the track's place; nothing shows between and after the lines, and
// never outside the picture.
TEST_P(SubtitlesOnScreen, EachLineShowsInsideThePictureDuringItsTime) {
    const PlayCase& c = GetParam();
    TempFolder folder;
    const std::string clip = c.clip(folder.path());
    ASSERT_FALSE(clip.empty());
    Watchdog watchdog(120);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();

    int phase = 0;
    int turnsSincePress = 3;
    double previous = -1.0;
    int rightFrames[3] = {0, 0, 0};  // by Line
    int wrongFrames = 0, outsideFrames = 0, wrongPlace = 0;
    std::string wrongAt;
    h.run(
        [&](int) {
            switch (phase) {
            case 0:
                h.session().open(clip, false);
                phase = 1;
                return true;
            case 1:  // the track wanted, through the key, each press seen before the next
                if (!h.core.isMediaLoaded() || ++turnsSincePress < 3) return true;
                if (h.core.subtitleTrack() != c.track) {
                    h.text("j");
                    turnsSincePress = 0;
                    return true;
                }
                h.key(SDLK_SPACE);
                phase = 2;
                return true;
            default: {
                const double now = h.core.position();
                if (h.core.playbackState() != Playing || previous < 0.0) {
                    previous = now;
                    return true;
                }
                const Lit lit = scan(h);
                if (lit.outside > 0) ++outsideFrames;
                if (const std::optional<Line> due = dueOver(previous, now)) {
                    const Line shown = lineOf(h, lit);
                    if (shown == *due) {
                        ++rightFrames[static_cast<int>(shown)];
                    } else {
                        ++wrongFrames;
                        wrongAt += " " + std::to_string(now) + " (" + std::to_string(lit.inside) + " lit, " +
                                   std::to_string(lit.width()) + " wide)";
                    }
                    if (shown != Line::None) {
                        Span area, picture;
                        placement(h, area, picture);
                        const bool bottom = lit.minY > (picture.y0 + picture.y1) / 2;
                        if (bottom != c.atTheBottom) ++wrongPlace;
                    }
                }
                previous = now;
                return now < subtitle_media::seconds - 0.3;
            }
            }
        },
        3000);
    h.core.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(rightFrames[static_cast<int>(Line::Short)], 3) << err;
    EXPECT_GE(rightFrames[static_cast<int>(Line::Long)], 3) << err;
    EXPECT_GE(rightFrames[static_cast<int>(Line::None)], 3) << err;
    EXPECT_EQ(wrongFrames, 0) << "at" << wrongAt << "\n" << err;
    EXPECT_EQ(outsideFrames, 0) << err;
    EXPECT_EQ(wrongPlace, 0) << err;
}

INSTANTIATE_TEST_SUITE_P(Clips, SubtitlesOnScreen, testing::ValuesIn(playCases()),
                         [](const testing::TestParamInfo<PlayCase>& param) { return std::string(param.param.label); });

namespace {

// Steps run through the loop as it decides for itself (it sleeps until something wakes it), so a line
// that would appear only at the next unrelated wake-up fails its step. Each waits at most `limit`.
class WaitingScript {
public:
    explicit WaitingScript(GuiHarness& harness) : h(harness) {}
    void then(std::string what, std::function<void()> action) {
        steps.push_back({std::move(what), [action] {
                             action();
                             return true;
                         }});
    }
    void waitUntil(std::string what, std::function<bool()> done) {
        steps.push_back({std::move(what), std::move(done)});
    }
    bool run() {
        constexpr auto limit = std::chrono::seconds(15);
        size_t index = 0;
        auto since = std::chrono::steady_clock::now();
        h.run(
            [&](int) {
                while (index < steps.size() && steps[index].done()) {
                    ++index;
                    since = std::chrono::steady_clock::now();
                    if (index < steps.size()) return true;  // the next step sees the frame this one caused
                }
                if (index >= steps.size()) return false;
                if (std::chrono::steady_clock::now() - since > limit) {
                    ADD_FAILURE() << "step not done in time: " << steps[index].what;
                    return false;
                }
                return true;
            },
            100000, GuiHarness::Turns::AsTheLoopDecides);
        return index == steps.size();
    }

private:
    struct Step {
        std::string what;
        std::function<bool()> done;
    };
    GuiHarness& h;
    std::vector<Step> steps;
};

}  // namespace

// Paused, a seek (as a release of the seek bar asks for it) shows the line at the new time at once, and
// the keys work on it: `v` hides and shows, `j` goes to the next track, off and back, with the message
// naming the track; in video-only mode the lines follow the larger picture.
TEST(SubtitlesWhilePaused, SeeksKeysAndVideoOnlyMode) {
    const std::string clip = subtitle_media::mkvSrtAndAss();
    ASSERT_FALSE(clip.empty());
    Watchdog watchdog(180);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    WaitingScript s(h);
    // Paused, a seek's settling lasts until playback goes on; the clock stands at the target meanwhile.
    auto settledAt = [&](double t) {
        return h.core.playbackState() == Paused && std::abs(h.core.position() - t) < 0.05 && !h.core.sync().isSeeking();
    };
    auto shows = [&](Line line) {
        const Lit lit = scan(h);
        return lit.outside == 0 && lineOf(h, lit) == line;
    };
    auto message = [&] { return h.gui().onScreenMessage().text().value_or(""); };
    auto atTop = [&] {
        Span area, picture;
        placement(h, area, picture);
        const Lit lit = scan(h);
        return lit.inside > 0 && lit.maxY < (picture.y0 + picture.y1) / 2;
    };

    s.then("open paused", [&] { h.session().open(clip, false); });
    s.waitUntil("loaded", [&] { return h.core.isMediaLoaded(); });
    s.then("seek into the long line", [&] { h.session().seekTo(2.6, false); });
    s.waitUntil("the long line shows", [&] { return settledAt(2.6) && shows(Line::Long); });
    s.then("seek back into the short line", [&] { h.session().seekTo(1.0, false); });
    s.waitUntil("the short line shows", [&] { return settledAt(1.0) && shows(Line::Short); });
    s.then("seek between the lines", [&] { h.session().seekTo(1.8, false); });
    s.waitUntil("no line shows", [&] { return settledAt(1.8) && shows(Line::None); });
    s.then("seek into the long line again", [&] { h.session().seekTo(2.6, false); });
    s.waitUntil("the long line shows once more", [&] { return settledAt(2.6) && shows(Line::Long); });
    s.then("v", [&] { h.text("v"); });
    s.waitUntil("hidden", [&] { return shows(Line::None) && message() == "Subtitles hidden"; });
    s.then("v again", [&] { h.text("v"); });
    s.waitUntil("shown", [&] { return shows(Line::Long) && message() == "Subtitles visible"; });
    s.then("j", [&] { h.text("j"); });
    s.waitUntil("the ASS track, at the top",
                [&] { return shows(Line::Long) && atTop() && message() == "Subtitles 2/2: fre"; });
    s.then("j again", [&] { h.text("j"); });
    s.waitUntil("off", [&] { return shows(Line::None) && message() == "Subtitles off"; });
    s.then("j once more", [&] { h.text("j"); });
    int normalWidth = 0;
    s.waitUntil("the first track again, at the bottom", [&] {
        normalWidth = scan(h).width();
        return shows(Line::Long) && !atTop() && message() == "Subtitles 1/2: eng";
    });
    s.then("double-click the picture", [&] {
        Span area, picture;
        placement(h, area, picture);
        h.click((picture.x0 + picture.x1) / 2, (picture.y0 + picture.y1) / 2, 1);
        h.click((picture.x0 + picture.x1) / 2, (picture.y0 + picture.y1) / 2, 2);
    });
    s.waitUntil("video-only, the line inside the larger picture", [&] {
        if (!h.gui().isVideoOnly()) return false;
        Span area, picture;
        placement(h, area, picture);
        const Lit lit = scan(h);
        // Rendered at the size shown: the line is wider in the larger picture, not the same image.
        return lit.outside == 0 && lineOf(h, lit) == Line::Long && lit.width() > normalWidth * 5 / 4;
    });
    const bool done = s.run();
    h.core.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << err;
}

// The picture's menu lists the tracks by name with the shown one checked; choosing one shows it, "Subtitles
// off" and "Show subtitles" act as j and v do. The key list names j, J and v.
TEST(SubtitlesWhilePaused, PictureMenuChoosesTheTrack) {
    const std::string clip = subtitle_media::mkvSrtAndAss();
    ASSERT_FALSE(clip.empty());
    Watchdog watchdog(180);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    LoopScript s(h);
    auto message = [&] { return h.gui().onScreenMessage().text().value_or(""); };
    auto shows = [&](Line line) {
        const Lit lit = scan(h);
        return lit.outside == 0 && lineOf(h, lit) == line;
    };
    std::optional<SDL_Point> item;
    auto choose = [&](const std::string& what, int row, int separators) {
        s.then("right click for " + what, [&] {
            Span area, picture;
            placement(h, area, picture);
            h.click((picture.x0 + picture.x1) / 2, (picture.y0 + picture.y1) / 2, 1, SDL_BUTTON_RIGHT);
        });
        s.waitUntil("menu open", [&] { return GuiHarness::menuItem(0, 0).has_value(); });
        s.waitTurns(3);
        for (const auto& [level, itemRow, itemSeparators] : {std::tuple{0, 1, 0}, std::tuple{1, row, separators}}) {
            s.waitUntil("find " + what, [&, level = level, itemRow = itemRow, itemSeparators = itemSeparators] {
                item = GuiHarness::menuItem(level, itemRow, itemSeparators);
                return item.has_value();
            });
            s.then("hover " + what, [&] { h.mouseMove(item->x, item->y); });
            s.waitTurns(8);  // a submenu opens on hover
        }
        s.then("click " + what, [&] { h.click(item->x, item->y); });
        s.waitTurns(4);
    };
    s.then("open paused", [&] { h.session().open(clip, false); });
    s.waitUntil("loaded", [&] { return h.core.isMediaLoaded(); });
    s.then("seek into the long line", [&] { h.session().seekTo(2.6, false); });
    s.waitUntil("the English line shows", [&] { return h.core.subtitleTrack() == 0 && shows(Line::Long); });
    choose("2: fre", 1, 0);
    s.waitUntil("the French track",
                [&] { return h.core.subtitleTrack() == 1 && message() == "Subtitles 2/2: fre" && shows(Line::Long); });
    choose("Subtitles off", 2, 0);
    s.waitUntil("off",
                [&] { return h.core.subtitleTrack() == -1 && message() == "Subtitles off" && shows(Line::None); });
    choose("1: eng", 0, 0);
    s.waitUntil("the English track", [&] { return h.core.subtitleTrack() == 0 && shows(Line::Long); });
    choose("Show subtitles", 3, 1);
    s.waitUntil("hidden",
                [&] { return !h.core.subtitlesVisible() && message() == "Subtitles hidden" && shows(Line::None); });
    s.then("J", [&] { h.text("J"); });
    s.waitUntil("the previous track is off, J shows nothing",
                [&] { return h.core.subtitleTrack() == -1 && message() == "Subtitles off" && shows(Line::None); });
    s.then("J again", [&] { h.text("J"); });
    s.waitUntil("the last track, shown again",
                [&] { return h.core.subtitleTrack() == 1 && h.core.subtitlesVisible() && shows(Line::Long); });
    const bool done = s.run();
    h.core.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << err;
    std::string listed;
    for (const KeyBindings::Row& row : KeyBindings::rows()) listed += row.keys + "\n";
    EXPECT_NE(listed.find("j / J"), std::string::npos) << listed;
    EXPECT_NE(listed.find("v\n"), std::string::npos) << listed;
}

// A subtitle file dropped on the window while a clip is open becomes a track and shows at once, even
// paused; a dropped file that cannot be read says so and changes nothing; with nothing open a dropped
// subtitle file is refused like any other file that is not media.
TEST(SubtitlesWhilePaused, ADroppedSubtitleFileShowsAtOnce) {
    TempFolder folder;
    const fs::path subtitles = folder.path() / "dropped.srt", junk = folder.path() / "junk.srt";
    std::ofstream(subtitles, std::ios::binary) << subtitle_media::srtScript();
    {
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 5000; ++i) out << static_cast<char>(i * 7 % 256);
    }
    const std::string clip = subtitle_media::plainClip();
    ASSERT_FALSE(clip.empty());
    Watchdog watchdog(180);
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    LoopScript s(h);
    auto message = [&] { return h.gui().onScreenMessage().text().value_or(""); };
    auto shows = [&](Line line) {
        const Lit lit = scan(h);
        return lit.outside == 0 && lineOf(h, lit) == line;
    };
    s.waitTurns(10);  // the browser's first listing, which would clear its error line
    s.then("drop with nothing open", [&] { h.drop({subtitles}); });
    s.waitUntil("refused", [&] { return h.gui().error() == "Cannot open media file."; });
    s.then("open paused", [&] { h.session().open(clip, false); });
    s.waitUntil("loaded", [&] { return h.core.isMediaLoaded(); });
    s.then("seek into the long line", [&] { h.session().seekTo(2.6, false); });
    s.waitUntil("settled, no line", [&] {
        return std::abs(h.core.position() - 2.6) < 0.05 && !h.core.sync().isSeeking() && shows(Line::None) &&
               h.core.subtitleTracks().empty();
    });
    s.then("drop junk", [&] { h.drop({junk}); });
    s.waitUntil("junk refused", [&] { return message() == "Cannot read subtitle file: junk.srt"; });
    s.then("drop the file", [&] {
        EXPECT_TRUE(h.core.subtitleTracks().empty());
        h.drop({subtitles});
    });
    s.waitUntil("the line shows", [&] {
        return h.core.subtitleTracks().size() == 1 && h.core.subtitleTrack() == 0 &&
               message() == "Subtitles 1/1: dropped.srt" && shows(Line::Long);
    });
    s.then("still paused where it was", [&] {
        EXPECT_EQ(h.core.playbackState(), Paused);
        EXPECT_NEAR(h.core.position(), 2.6, 0.05);
        EXPECT_EQ(h.core.currentPath(), clip);
    });
    const bool done = s.run();
    h.core.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(done) << err;
}
