/*
 * Checks the playlist panel's decisions without drawing it: the text of a row, the command a drop
 * asks for, the row selected after a removal, the label of the repeat button and the filters of
 * the open dialog. The functions are called on the class itself with plain values, so no panel has
 * to be built.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/Command.h"
#include "app/Playlist.h"
#include "app/PlaylistEntry.h"
#include "gui/PlaylistPanel.h"
#include "platform/Platform.h"

TEST(PlaylistPanel, ARowShowsTheListsTitleOrTheFilesNameAndALengthOnlyWhenKnown) {
    struct Case {
        PlaylistEntry entry;
        std::optional<double> length;
        const char* shown;
    };
    // An empty title counts as missing, and a length of 0, as for a live stream, counts as
    // unknown. 95 s is shown as 01:35; hours appear once needed, so 3661 s is 1:01:01.
    const Case cases[] = {
        {{"/music/01 intro.flac", std::nullopt, std::nullopt}, std::nullopt, "01 intro.flac"},
        {{"/music/01 intro.flac", "Intro", 95.0}, 95.0, "Intro  01:35"},
        {{"https://example.org/live/stream.m3u8", std::nullopt, std::nullopt}, 0.0, "stream.m3u8"},
        {{"/music/b.ogg", "", std::nullopt}, 3661.0, "b.ogg  1:01:01"},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaylistPanel::rowText(c.entry, c.length), c.shown);
}

TEST(PlaylistPanel, ADroppedRowTakesThePlaceOfTheRowItLandsOn) {
    struct Case {
        std::size_t from, onto, count;
        std::optional<Command> asked;
    };
    // With three rows the valid positions are 0 to 2, so dropping onto 3 or from 5 asks for
    // nothing.
    const Case cases[] = {
        {2, 0, 3, Command::move(2, 0)}, {0, 2, 3, Command::move(0, 2)}, {1, 1, 3, std::nullopt},  // back where it was
        {0, 3, 3, std::nullopt},                                                                  // past the list
        {5, 0, 3, std::nullopt},  // a row the list no longer has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " onto " + std::to_string(c.onto));
        EXPECT_EQ(PlaylistPanel::dropCommand(c.from, c.onto, c.count), c.asked);
    }
}

TEST(PlaylistPanel, DeletingTheSelectedRowSelectsTheOneThatTookItsPlace) {
    struct Case {
        std::size_t removed, countBefore;
        std::optional<std::size_t> selected;
    };
    // The selection keeps its index unless the last row went: removing row 2 of 3 selects row 1,
    // and removing the sole row selects none.
    const Case cases[] = {{0, 3, 0}, {1, 3, 1}, {2, 3, 1}, {0, 1, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(PlaylistPanel::selectionAfterRemoval(c.removed, c.countBefore), c.selected);
}

TEST(PlaylistPanel, TheRepeatButtonNamesTheModeAsItsMessageDoes) {
    EXPECT_STREQ(PlaylistPanel::repeatLabel(Playlist::Repeat::Off), "Repeat: off");
    EXPECT_STREQ(PlaylistPanel::repeatLabel(Playlist::Repeat::All), "Repeat: all");
    EXPECT_STREQ(PlaylistPanel::repeatLabel(Playlist::Repeat::One), "Repeat: one");
}

TEST(PlaylistPanel, TheOpenDialogOffersPlaylistsFirstThenEveryFile) {
    const std::vector<OpenDialogFilter> filters = PlaylistPanel::dialogFilters();
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, "Playlists");
    // The extension is matched whatever its case.
    for (const char* name : {"/a/mix.m3u", "/a/mix.M3U8", "/a/radio.pls", "/a/set.xspf"})
        EXPECT_TRUE(filters[0].accepts(name)) << name;
    // The last name is m3u without a dot, so it has no extension and must be refused.
    for (const char* name : {"/a/film.mp4", "/a/notes.txt", "/a/m3u"}) EXPECT_FALSE(filters[0].accepts(name)) << name;
    // An empty predicate stands for no filtering, so it has to be tested before it is called.
    EXPECT_FALSE(filters[1].accepts) << "all files";
}
