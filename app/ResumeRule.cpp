/*
 * Turns a playback position into an edit of a StateDocument held in memory. record() asks judge()
 * and then calls keep() or forget(), while find() is the reading side. find() and keep() both go
 * through readEntry(), so a group it rejects is not found and disappears at the next keep().
 * Groups are named by escaped path, so a path must be escaped before it is compared with a group
 * name.
 */
#include "app/ResumeRule.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace resume_rule {

namespace {
constexpr std::string_view sizeKey = "size", modifiedKey = "modified", positionKey = "position", usedKey = "used";

struct Entry {
    FileIdentity file;
    double position = 0.0;
    std::int64_t used = 0;
};

std::optional<Entry> readEntry(const StateGroup& group) {
    const std::optional<std::string> path = StateDocument::unescapePath(group.name);
    const auto size = StateDocument::parseNumber<std::uint64_t>(group.find(sizeKey));
    const auto modified = StateDocument::parseNumber<std::int64_t>(group.find(modifiedKey));
    const auto position = StateDocument::parseNumber<double>(group.find(positionKey));
    const auto used = StateDocument::parseNumber<std::int64_t>(group.find(usedKey));
    // One missing or malformed value rejects the whole group. A position of 0 passes; NaN,
    // infinite and negative ones do not.
    if (!path || !size || !modified || !position || !used || !std::isfinite(*position) || *position < 0.0)
        return std::nullopt;
    return Entry{FileIdentity{*path, *size, *modified}, *position, *used};
}
}  // namespace

Verdict judge(double position, double duration) {
    if (!std::isfinite(position) || !std::isfinite(duration) || duration < shortestResumable) return Verdict::Clear;
    const double remaining = duration - position;
    // The larger limit decides, and they meet at 200 s: a 100 s file clears with under 10 s left,
    // a 7200 s one with under 360 s, so from just past 6840 s. A position beyond the duration
    // leaves a negative remainder and clears too.
    if (remaining < endSeconds || remaining < endShare * duration) return Verdict::Clear;
    if (position < earliestResumable) return Verdict::Leave;
    return Verdict::Keep;
}

std::optional<double> find(const StateDocument& document, const FileIdentity& file) {
    const StateGroup* group = document.find(StateDocument::escapePath(file.path));
    if (!group) return std::nullopt;
    const std::optional<Entry> entry = readEntry(*group);
    // An entry for a changed file stays in the document, unused, until keep() overwrites it or it
    // is forgotten or cut.
    if (!entry || entry->file != file) return std::nullopt;
    return entry->position;
}

void keep(StateDocument& document, const FileIdentity& file, double position, std::int64_t stamp) {
    StateGroup& group = document.group(StateDocument::escapePath(file.path));
    group.values.clear();
    group.set(sizeKey, StateDocument::numberText(file.size));
    group.set(modifiedKey, StateDocument::numberText(file.modified));
    group.set(positionKey, StateDocument::numberText(position));
    group.set(usedKey, StateDocument::numberText(stamp));

    // Entries another version wrote, or that were damaged, are dropped rather than carried along.
    std::vector<std::pair<std::int64_t, StateGroup>> kept;
    // The loop below moves the groups out of the document, so `group` must not be used from here
    // on. Each entry is read before its group is moved.
    kept.reserve(document.groups.size());
    for (StateGroup& g : document.groups)
        if (const std::optional<Entry> entry = readEntry(g)) kept.emplace_back(entry->used, std::move(g));
    // Up to the limit the document keeps its order; with 3001 readable entries it is sorted by
    // stamp and the one with the lowest is dropped.
    if (kept.size() > maximumEntries) {
        // The newest first, so the oldest are cut off the end; ties keep the file's order.
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        kept.resize(maximumEntries);
    }
    document.groups.clear();
    for (auto& item : kept) document.groups.push_back(std::move(item.second));
}

void forget(StateDocument& document, std::string_view path) {
    const std::string name = StateDocument::escapePath(path);
    // Without a group of that name this changes nothing.
    std::erase_if(document.groups, [&](const StateGroup& g) { return g.name == name; });
}

void record(StateDocument& document, const FileIdentity& file, double position, double duration, std::int64_t stamp) {
    switch (judge(position, duration)) {
    case Verdict::Keep: keep(document, file, position, stamp); break;
    case Verdict::Clear: forget(document, file.path); break;
    case Verdict::Leave: break;
    }
}

}  // namespace resume_rule
