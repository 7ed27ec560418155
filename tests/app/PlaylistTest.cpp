/*
 * Checks which entry a playlist says comes next, where the playing mark ends up after edits, and
 * what a shuffle does to the order. Lists are written as letters: playlistOf builds one from a
 * string, the test changes it, and shown or letterAt turns the result back into text to compare
 * with a table row. The random source goes in when the list is built, so a shuffle's draws are
 * under the test's control, except in the one case that uses the system's source.
 */
#include "app/Playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {
using Repeat = Playlist::Repeat;

// A source that must not be asked: the tests that use it do not shuffle.
std::size_t noDraws(std::size_t) {
    // ADD_FAILURE marks the test as failed without stopping it, so a value still has to be
    // returned, and 0 lies within any bound above zero.
    ADD_FAILURE() << "drew a random number";
    return 0;
}

// Entries "/m/A", "/m/B", ... for the letters of `letters`.
std::vector<PlaylistEntry> entries(const std::string& letters) {
    std::vector<PlaylistEntry> list;
    // Only the location is filled in. Its last character is the letter, which is what shown and
    // letterAt read back, so a helper that changes the path must keep the letter last.
    for (char c : letters) list.push_back(PlaylistEntry{std::string("/m/") + c, std::nullopt, std::nullopt});
    return list;
}

// The playing index must lie inside the list, or be empty for nothing playing; otherwise
// setPlaying refuses it and the expectation fails here, before the caller's own checks. A test
// that shuffles must pass its own source, since the default one fails on the first draw.
Playlist playlistOf(const std::string& letters, std::optional<std::size_t> playing,
                    Playlist::RandomSource random = noDraws) {
    Playlist playlist(std::move(random));
    playlist.append(entries(letters));
    EXPECT_TRUE(playlist.setPlaying(playing));
    return playlist;
}

// The letters in order, the playing one in brackets: "AB[C]D".
std::string shown(const Playlist& playlist) {
    std::string text;
    for (std::size_t i = 0; i < playlist.size(); ++i) {
        const char letter = playlist.entries()[i].location.back();
        // An empty optional never equals an index, so with nothing playing no letter gets
        // brackets. Each letter is one character and the brackets add two more, which the shuffle
        // tests rely on when they cut the text at position 3.
        text += playlist.playing() == i ? std::string("[") + letter + "]" : std::string(1, letter);
    }
    return text;
}

std::string letterAt(const Playlist& playlist, std::optional<std::size_t> index) {
    // at() throws for an index past the end, so a wrong answer from the playlist fails the test
    // instead of reading outside the list.
    return index ? std::string(1, playlist.entries().at(*index).location.back()) : "-";
}

std::string repeatName(Repeat r) { return r == Repeat::Off ? "off" : r == Repeat::All ? "all" : "one"; }
}  // namespace

TEST(Playlist, WhatComesNextByRepeatModeAndPlace) {
    struct Case {
        const char* letters;
        std::optional<std::size_t> playing;
        Repeat repeat;
        const char* afterEnd;  // letter, or "-" for none
        const char* next;
        const char* previous;
    };
    // With three entries, repeat all wraps 2 on to 0 and 0 back to 2, and a single entry becomes
    // its own neighbour on both sides. Without repeat the same steps give "-".
    const Case cases[] = {
        {"ABC", 0, Repeat::Off, "B", "B", "-"},
        {"ABC", 1, Repeat::Off, "C", "C", "A"},
        {"ABC", 2, Repeat::Off, "-", "-", "B"},
        {"ABC", 2, Repeat::All, "A", "A", "B"},
        {"ABC", 0, Repeat::All, "B", "B", "C"},
        // Repeat one holds only what ends by itself: the user's next and previous go on, stopping at the ends.
        {"ABC", 1, Repeat::One, "B", "C", "A"},
        {"ABC", 2, Repeat::One, "C", "-", "B"},
        {"ABC", 0, Repeat::One, "A", "B", "-"},
        {"A", 0, Repeat::Off, "-", "-", "-"},
        {"A", 0, Repeat::All, "A", "A", "A"},
        // Nothing playing: nothing ended, and next starts the list.
        {"ABC", std::nullopt, Repeat::Off, "-", "A", "-"},
        {"ABC", std::nullopt, Repeat::All, "-", "A", "-"},
        {"", std::nullopt, Repeat::All, "-", "-", "-"},
    };
    for (const Case& c : cases) {
        // The default source is in use, so these questions must be answered without drawing a
        // random number.
        Playlist playlist = playlistOf(c.letters, c.playing);
        playlist.setRepeat(c.repeat);
        SCOPED_TRACE(shown(playlist) + " repeat " + repeatName(c.repeat));
        EXPECT_EQ(letterAt(playlist, playlist.afterEnd()), c.afterEnd);
        EXPECT_EQ(letterAt(playlist, playlist.next()), c.next);
        EXPECT_EQ(letterAt(playlist, playlist.previous()), c.previous);
        // The expected flag comes from the row's letter and not from next(), so the flag and the
        // index are each held to the table. The std::string is needed because comparing two char
        // pointers would compare addresses.
        EXPECT_EQ(playlist.canGoNext(), std::string(c.next) != "-");
        EXPECT_EQ(playlist.canGoPrevious(), std::string(c.previous) != "-");
    }
}

TEST(Playlist, ThePlayingIndexFollowsItsEntryThroughEdits) {
    struct Case {
        const char* what;
        std::function<bool(Playlist&)> edit;
        bool done;
        const char* after;
    };
    // The list starts as AB[C]DE with 2 playing. Inserting two entries at 1 moves the playing
    // index to 4; inserting at 5, the size, is allowed, while 6 is refused. In move(from, to) the
    // second number is the index the entry has afterwards: move(0, 3) gives B[C]DAE, with A at 3
    // and the playing index down to 1.
    const Case cases[] = {
        {"insert before", [](Playlist& p) { return p.insert(1, entries("XY")); }, true, "AXYB[C]DE"},
        {"insert at the playing one", [](Playlist& p) { return p.insert(2, entries("X")); }, true, "ABX[C]DE"},
        {"insert after", [](Playlist& p) { return p.insert(3, entries("X")); }, true, "AB[C]XDE"},
        {"insert at the end", [](Playlist& p) { return p.insert(5, entries("X")); }, true, "AB[C]DEX"},
        {"insert past the end", [](Playlist& p) { return p.insert(6, entries("X")); }, false, "AB[C]DE"},
        {"append",
         [](Playlist& p) {
             p.append(entries("XY"));
             return true;
         },
         true, "AB[C]DEXY"},
        {"remove before", [](Playlist& p) { return p.remove(0); }, true, "B[C]DE"},
        {"remove after", [](Playlist& p) { return p.remove(4); }, true, "AB[C]D"},
        {"remove past the end", [](Playlist& p) { return p.remove(5); }, false, "AB[C]DE"},
        {"move the playing one back", [](Playlist& p) { return p.move(2, 0); }, true, "[C]ABDE"},
        {"move the playing one on", [](Playlist& p) { return p.move(2, 4); }, true, "ABDE[C]"},
        {"move from before to after", [](Playlist& p) { return p.move(0, 3); }, true, "B[C]DAE"},
        {"move from before to its place", [](Playlist& p) { return p.move(0, 2); }, true, "B[C]ADE"},
        {"move from after to its place", [](Playlist& p) { return p.move(4, 2); }, true, "ABE[C]D"},
        {"move from after to before", [](Playlist& p) { return p.move(3, 1); }, true, "ADB[C]E"},
        {"move within those after", [](Playlist& p) { return p.move(4, 3); }, true, "AB[C]ED"},
        {"move in place", [](Playlist& p) { return p.move(1, 1); }, true, "AB[C]DE"},
        {"move past the end", [](Playlist& p) { return p.move(1, 5); }, false, "AB[C]DE"},
        {"clear",
         [](Playlist& p) {
             p.clear();
             return true;
         },
         true, ""},
    };
    for (const Case& c : cases) {
        // Every row starts from a fresh list, so no edit carries over to the next. Rows that
        // expect a refusal also expect the text unchanged, which shows that a refused edit does
        // nothing by halves.
        Playlist playlist = playlistOf("ABCDE", 2);
        EXPECT_EQ(c.edit(playlist), c.done) << c.what;
        EXPECT_EQ(shown(playlist), c.after) << c.what;
    }
    Playlist playlist = playlistOf("ABC", 1);
    // Index 3 is one past the end of ABC. The refusal must leave B playing and not clear the mark.
    EXPECT_FALSE(playlist.setPlaying(3));
    EXPECT_EQ(shown(playlist), "A[B]C");
}

TEST(Playlist, RemovingThePlayingEntryKeepsItsPlaceInTheList) {
    struct Case {
        const char* what;
        std::function<void(Playlist&)> edit;  // after C, the playing entry, was removed from ABCDE
        Repeat repeat;
        const char* afterEnd;
        const char* next;
        const char* previous;
    };
    // Removing C leaves ABDE with a gap before index 2, so next is D and previous is B. The gap
    // moves with later edits: inserting X at 0 pushes it to 3, and move(0, 3) gives BDEA with the
    // gap at 1, still between B and D. An entry inserted at the gap itself comes next.
    const Case cases[] = {
        {"nothing else", [](Playlist&) {}, Repeat::Off, "D", "D", "B"},
        {"repeat one: its entry is gone", [](Playlist&) {}, Repeat::One, "D", "D", "B"},
        {"the entry after it removed too", [](Playlist& p) { p.remove(2); }, Repeat::Off, "E", "E", "B"},
        {"an entry before it removed", [](Playlist& p) { p.remove(0); }, Repeat::Off, "D", "D", "B"},
        {"an entry put before it", [](Playlist& p) { p.insert(0, entries("X")); }, Repeat::Off, "D", "D", "B"},
        {"an entry put in its place", [](Playlist& p) { p.insert(2, entries("X")); }, Repeat::Off, "X", "X", "B"},
        {"the next one moved away", [](Playlist& p) { p.move(2, 0); }, Repeat::Off, "E", "E", "B"},
        {"an entry moved in from before", [](Playlist& p) { p.move(0, 3); }, Repeat::Off, "D", "D", "B"},
        {"the last ones removed",
         [](Playlist& p) {
             // The higher index goes first. Removing 2 first would leave ABE, where 3 is already
             // past the end.
             p.remove(3);
             p.remove(2);
         },
         Repeat::Off, "-", "-", "B"},
        {"the last ones removed, repeat all",
         [](Playlist& p) {
             // This leaves AB with the gap at the end, so repeat all wraps to A where the row
             // above, without repeat, finds nothing.
             p.remove(3);
             p.remove(2);
         },
         Repeat::All, "A", "A", "B"},
        {"a new entry plays", [](Playlist& p) { p.setPlaying(0); }, Repeat::Off, "B", "B", "-"},
        {"everything cleared", [](Playlist& p) { p.clear(); }, Repeat::All, "-", "-", "-"},
    };
    for (const Case& c : cases) {
        Playlist playlist = playlistOf("ABCDE", 2);
        ASSERT_TRUE(playlist.remove(2));
        EXPECT_EQ(playlist.playing(), std::nullopt);
        c.edit(playlist);
        // Under repeat one there is no entry left to hold, so the end goes on to D just as the
        // user's next does.
        playlist.setRepeat(c.repeat);
        SCOPED_TRACE(std::string(c.what) + ": " + shown(playlist));
        EXPECT_EQ(letterAt(playlist, playlist.afterEnd()), c.afterEnd);
        EXPECT_EQ(letterAt(playlist, playlist.next()), c.next);
        EXPECT_EQ(letterAt(playlist, playlist.previous()), c.previous);
    }
}

// The playing C moves to the front and the other four take three draws, with bounds 4, 3 and 2;
// the last place leaves no choice.
TEST(Playlist, ShuffleKeepsThePlayingEntryFirstAndReachesEveryOrderOnce) {
    // Four entries behind the playing one: every sequence of draws a source can give (4 x 3 x 2) must give
    // a different order, so all 24 orders come out once each, as an even source makes them equally likely.
    std::set<std::string> orders;
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = 0; b < 3; ++b)
            for (std::size_t c = 0; c < 2; ++c) {
                std::vector<std::size_t> draws{a, b, c};
                std::vector<std::size_t> bounds;
                // The source captures draws and bounds by reference, so both are declared before
                // the playlist and outlive it. It has three values to give, one for each draw the
                // shuffle may make.
                Playlist playlist = playlistOf("ABCDE", 2, [&](std::size_t bound) {
                    bounds.push_back(bound);
                    const std::size_t value = draws.front();
                    draws.erase(draws.begin());
                    return value;
                });
                playlist.shuffle();
                const std::string order = shown(playlist);
                EXPECT_EQ(order.substr(0, 3), "[C]") << order;
                EXPECT_EQ(bounds, (std::vector<std::size_t>{4, 3, 2}));
                std::string others = order.substr(3);
                // The order is stored before the sort below destroys it. A sequence of draws that
                // repeated an earlier order would add nothing to the set, and the final count
                // would fall short of 24.
                orders.insert(others);
                std::sort(others.begin(), others.end());
                EXPECT_EQ(others, "ABDE");
                EXPECT_EQ(letterAt(playlist, playlist.next()), order.substr(3, 1)) << "the rest is still to come";
            }
    EXPECT_EQ(orders.size(), 24u);
}

TEST(Playlist, ShuffleWithNothingPlayingAndWithASourcePastItsBound) {
    Playlist idle = playlistOf("ABCD", std::nullopt, [](std::size_t) { return std::size_t{0}; });
    idle.shuffle();
    EXPECT_EQ(idle.playing(), std::nullopt);
    std::string order = shown(idle);
    EXPECT_NE(order, "ABCD") << "the first entry takes part when none plays";
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, "ABCD");

    // A source that strays is folded into its bound, never used to index past the list.
    Playlist wild = playlistOf("ABCDEF", 5, [](std::size_t bound) { return bound * 7 + 3; });
    wild.shuffle();
    order = shown(wild);
    EXPECT_EQ(order.substr(0, 3), "[F]");
    std::sort(order.begin() + 3, order.end());
    EXPECT_EQ(order, "[F]ABCDE");

    // The player's source gives a permutation too.
    Playlist real = playlistOf("ABCDEFGH", 0, Playlist::systemRandom());
    real.shuffle();
    order = shown(real);
    EXPECT_EQ(order.substr(0, 3), "[A]");
    std::sort(order.begin() + 3, order.end());
    EXPECT_EQ(order, "[A]BCDEFGH");
}
