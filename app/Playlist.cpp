/*
 * Holds the entries in play order and answers with indexes, leaving it to the caller to open an
 * entry and report it through setPlaying. Two optional positions carry the state: `current` is the
 * playing entry, `gap` the place a removed playing entry left, and at most one of them is set.
 * Edits of the list adjust whichever is set, and next, previous and afterEnd derive their answer
 * from it without changing anything.
 */
#include "app/Playlist.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <utility>

Playlist::RandomSource Playlist::systemRandom() {
    // Shared so the std::function stays copyable; one engine per playlist, seeded once.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound == 0 ? 0 : bound - 1)(*engine);
    };
}

Playlist::Playlist(RandomSource random) : draw(random ? std::move(random) : systemRandom()) {}

bool Playlist::setPlaying(std::optional<std::size_t> index) {
    if (index && *index >= items.size()) return false;
    current = index;
    gap.reset();
    return true;
}

void Playlist::append(std::vector<PlaylistEntry> added) {
    items.insert(items.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

bool Playlist::insert(std::size_t at, std::vector<PlaylistEntry> added) {
    if (at > items.size()) return false;
    const std::size_t count = added.size();
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    // An insertion at the playing index pushes that entry back too: with 2 playing, three entries
    // put at 2 make it 5.
    if (current && at <= *current) *current += count;
    // Entries put exactly where the removed one stood come right after it.
    if (gap && at < *gap) *gap += count;
    return true;
}

bool Playlist::remove(std::size_t index) {
    if (index >= items.size()) return false;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    if (current) {
        if (*current == index) {
            gap = index;
            current.reset();
        } else if (*current > index) {
            --*current;
        }
    } else if (gap && *gap > index) {
        // A gap equal to `index` stays as it is: the entry behind the erased one slides into that
        // place and is now what comes next.
        --*gap;
    }
    return true;
}

bool Playlist::move(std::size_t from, std::size_t to) {
    if (from >= items.size() || to >= items.size()) return false;
    if (from == to) return true;
    const auto first = items.begin();
    if (from < to)
        std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                    first + static_cast<std::ptrdiff_t>(to) + 1);
    else
        std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from) + 1);
    if (current && *current == from) {
        current = to;
    } else if (std::optional<std::size_t>& place = current ? current : gap; place) {
        // As a removal at `from` followed by an insertion at `to`, by the rules of remove and insert.
        if (*place > from) --*place;
        // With 3 playing, a move from 1 to 3 has just made it 2, and 3 <= 2 fails, so it stays 2;
        // a move from 5 to 3 makes it 4. For the gap the test is strict, as an entry dropped on
        // that very place should come next.
        if (current ? to <= *place : to < *place) ++*place;
    }
    return true;
}

void Playlist::clear() {
    items.clear();
    current.reset();
    gap.reset();
}

void Playlist::shuffle() {
    gap.reset();
    std::size_t start = 0;
    if (current) {
        const auto first = items.begin();
        std::rotate(first, first + static_cast<std::ptrdiff_t>(*current),
                    first + static_cast<std::ptrdiff_t>(*current) + 1);
        current = 0;
        start = 1;
    }
    // Fisher-Yates over the entries behind the playing one; a source that strays past its bound is folded
    // back into it rather than trusted.
    for (std::size_t i = items.size(); i > start + 1; --i) {
        // With five entries and the first one playing, i = 5 gives a span of 4 and a pick from 1
        // to 4, so index 0 is left alone.
        const std::size_t span = i - start;
        const std::size_t pick = start + draw(span) % span;
        std::swap(items[i - 1], items[pick]);
    }
}

std::optional<std::size_t> Playlist::forwardFrom(std::size_t index) const {
    if (index < items.size()) return index;
    if (repeatMode == Repeat::All && !items.empty()) return 0;
    return std::nullopt;
}

std::optional<std::size_t> Playlist::afterEnd() const {
    if (current && repeatMode == Repeat::One) return current;
    // After a removal even Repeat::One goes on to the next entry, as the one to repeat is gone.
    if (current || gap) return next();
    return std::nullopt;
}

std::optional<std::size_t> Playlist::next() const {
    if (current) return forwardFrom(*current + 1);
    if (gap) return forwardFrom(*gap);
    return forwardFrom(0);
}

std::optional<std::size_t> Playlist::previous() const {
    std::optional<std::size_t> from;
    if (current) from = *current;
    else if (gap) from = *gap;
    if (!from || items.empty()) return std::nullopt;
    // When the last of three was removed while playing, gap and size are both 2 and the answer is
    // 1.
    if (*from > 0) return std::min(*from, items.size()) - 1;
    if (repeatMode == Repeat::All) return items.size() - 1;
    return std::nullopt;
}
