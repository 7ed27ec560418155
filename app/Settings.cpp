/*
 * Converts between the player's settings and the groups and keys of a state document. Reading
 * starts from the defaults and replaces them value by value, so one bad entry does not cost the
 * others. Writing uses the same names, so the next run finds what this one stored.
 */
#include "app/Settings.h"

#include <cmath>
#include <optional>

namespace {
constexpr std::string_view playerGroup = "player", browserGroup = "browser";
constexpr std::string_view volumeKey = "volume", muteKey = "mute", playNextKey = "play-next", folderKey = "folder";
}  // namespace

Settings Settings::fromDocument(const StateDocument& document, std::string& problem) {
    Settings settings;
    problem.clear();
    // Later failures leave the first name standing: bad volume and mute texts together give
    // "unreadable volume".
    auto fallBack = [&](std::string_view key) {
        if (problem.empty()) problem = "unreadable " + std::string(key);
    };
    if (const StateGroup* player = document.find(playerGroup)) {
        if (const std::string* text = player->find(volumeKey)) {
            const std::optional<double> level = StateDocument::parseNumber<double>(text);
            // Out of range is refused, not clamped: 1.5 leaves the volume at 1.0 and soundKept
            // false.
            if (level && std::isfinite(*level) && *level >= 0.0 && *level <= 1.0) {
                settings.volume = static_cast<float>(*level);
                settings.soundKept = true;
            } else {
                fallBack(volumeKey);
            }
        }
        if (const std::string* text = player->find(muteKey)) {
            // Only these exact spellings count; "True" or "1" falls back.
            if (*text == "true" || *text == "false") settings.muted = *text == "true";
            else fallBack(muteKey);
        }
        if (const std::string* text = player->find(playNextKey)) {
            if (*text == "true" || *text == "false") settings.playNextWhenEnded = *text == "true";
            else fallBack(playNextKey);
        }
    }
    if (const StateGroup* browser = document.find(browserGroup)) {
        if (const std::string* text = browser->find(folderKey)) {
            const std::optional<std::string> path = StateDocument::unescapePath(*text);
            // A relative path would depend on the working directory of each run.
            if (path && std::filesystem::path(*path).is_absolute()) settings.folder = *path;
            else fallBack(folderKey);
        }
    }
    return settings;
}

void Settings::writeTo(StateDocument& document) const {
    StateGroup& player = document.group(playerGroup);
    player.set(volumeKey, StateDocument::numberText(volume));
    player.set(muteKey, muted ? "true" : "false");
    player.set(playNextKey, playNextWhenEnded ? "true" : "false");
    // With no folder to write, one already in the document stays.
    if (!folder.empty()) document.group(browserGroup).set(folderKey, StateDocument::escapePath(folder.native()));
}
