/*
 * Turns the chapters a file states into a clean, sorted list and works out where a time or a
 * chapter key falls in it. The constructor filters, sorts and names once; the lookups only read
 * entries_ and rely on its ascending starts. next and previous both count from currentAt, which
 * builds on indexAt, and return a Jump. They neither seek nor remember it, so the caller passes
 * the landed chapter back in.
 */
#include "app/ChapterList.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/FolderListing.h"

namespace {
// The title without surrounding blanks; a title of blanks alone names nothing.
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

ChapterList::ChapterList(const std::vector<Chapter>& stated, double duration) {
    struct Kept {
        double start;
        size_t order;  // place in the file's list, so equal starts keep the file's order
    };
    std::vector<Kept> kept;
    kept.reserve(stated.size());
    for (size_t i = 0; i < stated.size(); ++i) {
        const double start = stated[i].start;
        if (!std::isfinite(start)) continue;
        if (duration > 0.0 && start >= duration) continue;
        // Moved to 0 before sorting, so chapters at -2 and -1 become equal and the stable sort
        // leaves them in the file's order.
        kept.push_back({std::max(start, 0.0), i});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.start < b.start; });
    // Each start is compared with the last one kept, not the last one seen: of 10.0, 10.0006 and
    // 10.0012 only the middle one goes.
    for (const Kept& k : kept) {
        // A second chapter at the same start could never be shown or reached: the first listed stays.
        if (!entries_.empty() && k.start - entries_.back().start < sameStartSeconds) continue;
        Entry entry;
        entry.start = k.start;
        const std::string_view title = trimmed(stated[k.order].title);
        entry.named = !title.empty();
        // Numbered by place in the cleaned list, which matches the number message() shows.
        entry.name = entry.named ? drawableText(title) : "Chapter " + std::to_string(entries_.size() + 1);
        entries_.push_back(std::move(entry));
    }
}

int ChapterList::indexAt(double time) const {
    // Finds the first chapter starting after `time`; the one before it holds the time. With starts
    // 0, 60 and 120, time 60 finds index 2 and gives 1.
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), time,
                                        [](double t, const Entry& entry) { return t < entry.start; });
    return static_cast<int>(after - entries_.begin()) - 1;
}

int ChapterList::currentAt(double time, std::optional<int> landed) const {
    const int held = indexAt(time);
    // A landed chapter ahead of the clock wins, so quick presses add up; once the clock passes
    // into a later chapter, that one wins. An index outside the list is ignored.
    if (landed && *landed >= 0 && *landed < count()) return std::max(held, *landed);
    return held;
}

std::optional<ChapterList::Jump> ChapterList::next(double time, std::optional<int> landed) const {
    // Before the first chapter the current index is -1, so this leads to chapter 0.
    const int target = currentAt(time, landed) + 1;
    if (target >= count()) return std::nullopt;
    return Jump{target, entries_[static_cast<size_t>(target)].start};
}

std::optional<ChapterList::Jump> ChapterList::previous(double time, std::optional<int> landed,
                                                       double restartWithin) const {
    if (empty()) return std::nullopt;
    const int current = currentAt(time, landed);
    const double currentStart = current >= 0 ? entries_[static_cast<size_t>(current)].start : 0.0;
    // With a start at 60 and a limit of 3, time 65 returns to 60 and 62 goes one chapter back.
    // While the clock still trails a landed chapter the difference is negative, so another press
    // goes further back.
    const int target = time - currentStart > restartWithin ? current : current - 1;
    if (target >= 0) return Jump{target, entries_[static_cast<size_t>(target)].start};
    // Before the first chapter there is the start of the file; a first chapter at 0 is that start.
    return entries_.front().start <= 0.0 ? Jump{0, 0.0} : Jump{-1, 0.0};
}

std::string ChapterList::message(int index) const {
    if (index < 0 || index >= count()) return "Start of the file";
    const Entry& entry = entries_[static_cast<size_t>(index)];
    const std::string place = "Chapter " + std::to_string(index + 1) + "/" + std::to_string(count());
    return entry.named ? place + ": " + entry.name : place;
}
