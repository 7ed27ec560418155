#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/PlaylistEntry.h"
#include "gui/Layout.h"
#include "gui/PlaylistPanel.h"
#include "support/GuiHarness.h"
#include "support/LoopScript.h"
#include "support/MediaFixtures.h"
#include "support/TempFolder.h"

// The playlist through the real loop: files given together play one after another with the view's marked
// row following, a drag and a Delete in the view change what comes next, and the list survives a restart
// without playing.
namespace {

// A one-second clip of its own grey with a tone, so a list of three plays through in a few seconds.
std::string playlistClip(int level) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", level, level, level);
    return fixtures::media("playlist-grey-" + std::to_string(level) + ".mp4",
                           std::string("-f lavfi -i color=c=") + colour +
                               ":size=160x120:rate=25:duration=1 -f lavfi -i sine=frequency=330:duration=1 "
                               "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

struct PlaylistClips {
    TempFolder temp;
    std::filesystem::path a, b, c;
    PlaylistClips() {
        a = temp.path() / "first.mp4";
        b = temp.path() / "second.mp4";
        c = temp.path() / "third.mp4";
        std::filesystem::copy_file(playlistClip(0x40), a);
        std::filesystem::copy_file(playlistClip(0x80), b);
        std::filesystem::copy_file(playlistClip(0xC0), c);
    }
};

// The middle of the view's row `row` as the last frame drew it.
std::optional<SDL_Point> playlistRowPoint(GuiHarness& h, std::size_t row) {
    const auto rect = h.gui().playlistPanel().itemRect("row:" + std::to_string(row));
    if (!rect) return std::nullopt;
    return SDL_Point{static_cast<int>((rect->minX + rect->maxX) / 2), static_cast<int>((rect->minY + rect->maxY) / 2)};
}

std::vector<std::string> playlistLocations(GuiHarness& h) {
    std::vector<std::string> locations;
    for (const PlaylistEntry& entry : h.session().playlist().entries()) locations.push_back(entry.location);
    return locations;
}

void showPlaylistView(LoopScript& s, GuiHarness& h) {
    s.waitTurns(3);  // a button takes a click once a frame has drawn it
    s.then("choose the Playlist view", [&h] {
        const layout::Rect at = layout::leftPanel(layout::rootLayout(960, 540).browser).playlist;
        h.click(static_cast<int>(at.x + at.width / 2), static_cast<int>(at.y + at.height / 2));
    });
    s.waitUntil("the view shown", [&h] { return h.gui().isPlaylistShown(); });
    s.waitTurns(3);
}

// Turns enough for a one-second clip to play out on a loaded machine.
constexpr int playlistClipTurns = 3000;

}  // namespace

TEST(PlaylistView, FilesGivenTogetherPlayThroughAndADragAndDeleteChangeWhatComesNext) {
    const PlaylistClips f;
    ASSERT_FALSE(playlistClip(0x40).empty());
    const TempFolder home;
    const StateFolders folders = GuiHarness::foldersIn(home.path());
    {
        GuiHarness h(folders);
        ASSERT_TRUE(h.ready());
        LoopScript s(h);
        // The view first: on a loaded machine the first one-second clip could end while it comes up.
        showPlaylistView(s, h);
        s.then("given three files", [&] { EXPECT_EQ(h.session().openFiles({f.a, f.b, f.c}), 0); });
        const std::filesystem::path* order[] = {&f.a, &f.b, &f.c};
        for (std::size_t row = 0; row < 3; ++row) {
            const std::filesystem::path& file = *order[row];
            s.waitUntil(
                "row " + std::to_string(row) + " marked while it plays",
                [&h, row, &file] {
                    return h.gui().playlistPanel().markedRow() == row && h.core.currentPath() == file.string() &&
                           h.core.position() > 0.1;
                },
                playlistClipTurns);
        }
        s.waitUntil(
            "the last ends and nothing follows", [&h] { return h.core.hasPlaybackEnded(); }, playlistClipTurns);
        s.waitTurns(20);
        s.then("still the last", [&] {
            EXPECT_EQ(h.core.currentPath(), f.c.string());
            EXPECT_EQ(h.gui().playlistPanel().markedRow(), 2u);
        });

        // The third dragged onto the second: first, third, second.
        std::optional<SDL_Point> from, onto;
        s.then("press on row 2", [&] {
            from = playlistRowPoint(h, 2);
            onto = playlistRowPoint(h, 1);
            ASSERT_TRUE(from && onto);
            h.mouseMove(from->x, from->y);
            h.mouseButton(from->x, from->y, true);
        });
        s.waitTurns(3);
        s.then("drag up", [&] { h.mouseMove(from->x, (from->y + onto->y) / 2); });
        s.waitTurns(3);
        s.then("over row 1", [&] { h.mouseMove(onto->x, onto->y); });
        s.waitTurns(3);
        s.then("release", [&] { h.mouseButton(onto->x, onto->y, false); });
        s.waitUntil("reordered", [&] {
            return playlistLocations(h) == std::vector<std::string>{f.a.string(), f.c.string(), f.b.string()};
        });
        // The second, now last, selected and deleted.
        s.then("select row 2", [&] {
            const std::optional<SDL_Point> last = playlistRowPoint(h, 2);
            ASSERT_TRUE(last);
            h.click(last->x, last->y);
        });
        s.waitUntil("selected", [&] { return h.gui().playlistPanel().selectedRow() == 2u; });
        // Held over a frame: Dear ImGui reads the key's state once per frame.
        s.then("press Delete", [&] { h.keyEvent(SDLK_DELETE, true); });
        s.then("release Delete", [&] { h.keyEvent(SDLK_DELETE, false); });
        s.waitUntil("removed", [&] {
            return playlistLocations(h) == std::vector<std::string>{f.a.string(), f.c.string()};
        });
        // The first again, by a double-click on its row: the third, moved up, follows it and ends the list.
        std::optional<SDL_Point> at;
        s.waitUntil("row 0 drawn", [&] { return (at = playlistRowPoint(h, 0)).has_value(); });
        s.then("click row 0", [&] { h.click(at->x, at->y); });
        s.waitTurns(2);
        s.then("click it again", [&] { h.click(at->x, at->y); });
        s.waitUntil(
            "the first plays again",
            [&] { return h.gui().playlistPanel().markedRow() == 0u && h.core.currentPath() == f.a.string(); }, 200);

        s.waitUntil(
            "the third follows the first, marked",
            [&] { return h.core.currentPath() == f.c.string() && h.gui().playlistPanel().markedRow() == 1u; },
            playlistClipTurns);
        s.waitUntil(
            "and ends the list", [&h] { return h.core.hasPlaybackEnded(); }, playlistClipTurns);
        s.waitTurns(20);
        s.then("the second, removed, does not follow", [&] { EXPECT_EQ(h.core.currentPath(), f.c.string()); });
        ASSERT_TRUE(s.run());
    }
    // The loop's end kept the list; the next start shows it and plays nothing.
    GuiHarness h(folders);
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    showPlaylistView(s, h);
    s.waitTurns(20);
    s.then("the list back, stopped", [&] {
        EXPECT_EQ(playlistLocations(h), (std::vector<std::string>{f.a.string(), f.c.string()}));
        EXPECT_FALSE(h.core.isMediaLoaded());
        EXPECT_FALSE(h.gui().playlistPanel().markedRow());
        EXPECT_TRUE(playlistRowPoint(h, 1).has_value()) << "its rows drawn";
    });
    ASSERT_TRUE(s.run());
}
