#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/ResumeRule.h"
#include "platform/StateFile.h"

class PlayerControls;

// Keeps the open file's position in the positions file, by resume_rule: when the file is replaced,
// stopped or the player quits, and every saveInterval while it plays, so a crash loses little; and finds
// the kept position when a file is opened again.
//
// Threads: main thread only (the interface calls every operation between its loop turns).
class ResumeKeeper {
public:
    // A crash loses at most this much of the place reached; each save rewrites a small file.
    static constexpr double defaultSaveInterval = 10.0;

    // `positionsFile` may be empty: nothing is kept. `now` gives seconds on a steady clock; a position is
    // saved every `saveEvery` seconds of it while playing.
    ResumeKeeper(PlayerControls& player, std::filesystem::path positionsFile, std::function<double()> now,
                 double saveEvery = defaultSaveInterval);

    // The kept position of the file at `path` as it is now on disk, if any.
    std::optional<double> positionFor(const std::string& path);
    // Keeps or clears the open file's position (nothing when no file is open).
    void keepCurrent();
    // Forgets the open file's position: the user chose to start over.
    void forgetCurrent();
    // Each loop turn: keeps the position once saveInterval has passed while playing.
    void turn();

    // The path, size and modification time of the file at `path`, or nothing when it cannot be read.
    static std::optional<resume_rule::FileIdentity> identify(const std::string& path);

private:
    PlayerControls& player;
    std::optional<StateFile> file;  // none: nothing is kept
    std::function<double()> clock;
    const double saveInterval;
    double lastSaved = 0.0;  // clock time of the last save while playing, or of the open
    std::string savedFor;    // the path lastSaved belongs to
};
