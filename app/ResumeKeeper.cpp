/*
 * Connects the player to the positions file: the path, position and duration come from the player,
 * stat supplies the rest of the file's identity, and resume_rule decides what changes inside a
 * StateFile update. turn() is the periodic route and ends in keepCurrent(); the two share savedFor
 * and lastSaved to time the next save. keepCurrent() and forgetCurrent() ask the player which file
 * is open, so they must run before that media is closed or replaced.
 */
#include "app/ResumeKeeper.h"

#include <sys/stat.h>

#include <chrono>
#include <utility>

#include "core/PlayerControls.h"

ResumeKeeper::ResumeKeeper(PlayerControls& playerControls, std::filesystem::path positionsFile,
                           std::function<double()> now, double saveEvery)
    : player(playerControls), clock(std::move(now)), saveInterval(saveEvery) {
    if (!positionsFile.empty()) file.emplace(std::move(positionsFile));
}

std::optional<resume_rule::FileIdentity> ResumeKeeper::identify(const std::string& path) {
    struct stat info {};
    // Directories, devices and paths stat cannot find have no identity, so no position is looked
    // up or saved for them.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Widened to 64 bits before multiplying; 5 s and 20 ns become 5000000020.
    const std::int64_t modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return resume_rule::FileIdentity{path, static_cast<std::uint64_t>(info.st_size), modified};
}

std::optional<double> ResumeKeeper::positionFor(const std::string& path) {
    if (!file) return std::nullopt;
    const std::optional<resume_rule::FileIdentity> identity = identify(path);
    if (!identity) return std::nullopt;
    return resume_rule::find(file->read(), *identity);
}

void ResumeKeeper::keepCurrent() {
    if (!file || !player.isMediaLoaded()) return;
    const std::optional<resume_rule::FileIdentity> identity = identify(player.currentPath());
    if (!identity) return;
    const double position = player.position();
    const double duration = player.duration();
    // Wall-clock time orders the entries, so the order holds across runs and between two players.
    const std::int64_t stamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    file->update([&](StateDocument& document) { resume_rule::record(document, *identity, position, duration, stamp); });
    // Moved even when the verdict was to clear or leave, so turn() waits a full interval after
    // those too.
    lastSaved = clock();
    savedFor = player.currentPath();
}

void ResumeKeeper::forgetCurrent() {
    if (!file || !player.isMediaLoaded()) return;
    const std::string path = player.currentPath();
    // Goes by path alone, without stat, so it also works once the file is gone from disk.
    file->update([&](StateDocument& document) { resume_rule::forget(document, path); });
}

void ResumeKeeper::turn() {
    if (!file || !player.isMediaLoaded()) return;
    const double now = clock();
    if (savedFor != player.currentPath()) {
        // A new file: its first save comes one interval after it opened.
        savedFor = player.currentPath();
        lastSaved = now;
        return;
    }
    // With an interval of 10 and lastSaved at 100, a turn at 109.9 returns and one at 110 saves. A
    // pause does not move lastSaved, so the first playing turn after a long one saves at once.
    if (player.playbackState() != Playing || player.hasPlaybackEnded() || now - lastSaved < saveInterval) return;
    keepCurrent();
}
