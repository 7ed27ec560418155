#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "app/PlaylistEntry.h"

// The ordered entries of the playlist, the one playing, and the rules for what comes next, free of SDL and
// Dear ImGui. Nothing here opens a file: the session asks which entry to open and says which one plays.
//
// The playing index follows its entry through insertions, removals and moves. Removing the playing entry
// leaves none playing, but the list remembers where it stood: what followed it is what comes next, and
// what preceded it is previous, so removing the song that plays does not send the list back to its start.
//
// Shuffling puts the playing entry first and the others in a random order behind it, so after a shuffle
// every other entry is still to come. With nothing playing every entry is shuffled.
//
// Threads: main thread only.
class Playlist {
public:
    enum class Repeat { Off, All, One };

    // A number drawn evenly from [0, bound), bound at least 1. Tests pass a fixed sequence.
    using RandomSource = std::function<std::size_t(std::size_t bound)>;
    // A source seeded from std::random_device, for the player.
    static RandomSource systemRandom();

    explicit Playlist(RandomSource random);

    const std::vector<PlaylistEntry>& entries() const { return items; }
    std::size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }

    // The index of the entry playing, or none.
    std::optional<std::size_t> playing() const { return current; }
    // Marks `index` as playing (none: nothing plays). False, and nothing changes, for an index past the end.
    bool setPlaying(std::optional<std::size_t> index);

    void append(std::vector<PlaylistEntry> added);
    // Puts `added` before the entry at `at` (at == size appends). False, and nothing changes, past the end.
    bool insert(std::size_t at, std::vector<PlaylistEntry> added);
    // False, and nothing changes, for an index past the end.
    bool remove(std::size_t index);
    // The entry at `from` ends up at index `to`, the others keeping their order (a drag in the list).
    // False, and nothing changes, when either is past the end.
    bool move(std::size_t from, std::size_t to);
    void clear();
    void shuffle();

    Repeat repeat() const { return repeatMode; }
    void setRepeat(Repeat mode) { repeatMode = mode; }

    // What plays when the playing entry ends by itself: the same one again with Repeat::One, the next one,
    // the first after the last with Repeat::All; none past the end otherwise, or when nothing played.
    std::optional<std::size_t> afterEnd() const;
    // What the user's next and previous give. Repeat::One repeats only what ends by itself: the user's next
    // goes on. The ends wrap only with Repeat::All. With nothing playing and no place kept, next starts
    // the list from its first entry and previous gives none.
    std::optional<std::size_t> next() const;
    std::optional<std::size_t> previous() const;
    bool canGoNext() const { return next().has_value(); }
    bool canGoPrevious() const { return previous().has_value(); }

private:
    // The index after `index` (which may be size(), the place past the last), wrapping with Repeat::All.
    std::optional<std::size_t> forwardFrom(std::size_t index) const;

    RandomSource draw;
    std::vector<PlaylistEntry> items;
    Repeat repeatMode = Repeat::Off;
    std::optional<std::size_t> current;
    // When the playing entry was removed: the index of the entry that followed it (size() when it was the
    // last). Kept only while nothing plays.
    std::optional<std::size_t> gap;
};
