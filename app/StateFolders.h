#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Where the player keeps what it remembers, by the XDG base-directory rules: settings under
// $XDG_CONFIG_HOME/kelvora/ (else ~/.config/kelvora/), resume positions under $XDG_STATE_HOME/kelvora/
// (else ~/.local/state/kelvora/) and the last playlist beside them. A variable that is unset, empty or
// relative is ignored, as the rules say; with no usable home either, the path is empty and nothing is
// remembered.
//
// Threads: plain data.
struct StateFolders {
    std::filesystem::path settingsFile;
    std::filesystem::path positionsFile;

    // The last run's playlist (LastPlaylist), in the folder of the resume positions; empty when they are.
    std::filesystem::path playlistFile() const {
        return positionsFile.empty() ? std::filesystem::path() : positionsFile.parent_path() / "playlist.m3u8";
    }

    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;
    // Resolved through `environment` each time rather than GLib's per-process cache, so a test that
    // points HOME or the XDG variables somewhere else for one player gets that folder.
    static StateFolders fromEnvironment(const Lookup& environment);
};
