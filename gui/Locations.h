#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/LocationEntry.h"
#include "platform/Platform.h"

// The browser's quick jumps and its start-up folder: the user's Videos, home, Desktop and Downloads
// folders, then every file-system root, each kept only when it exists as a folder. The platform answers
// the questions (known folders, environment, working folder, roots); the choice among the answers and the
// fallbacks are made here, free of SDL and Dear ImGui, so tests can give any answers.
//
// Threads: the interface thread; nothing is cached, every query asks the sources again.
class Locations {
public:
    struct Sources {
        std::function<std::filesystem::path(KnownFolder)> knownFolder;  // empty when unknown
        std::function<std::optional<std::string>(const std::string&)> environmentVariable;
        std::function<std::filesystem::path()> workingFolder;       // empty when unknown
        std::function<std::vector<std::filesystem::path>()> roots;  // in the order to list them
    };

    explicit Locations(Sources answers) : sources(std::move(answers)) {}

    // The platform's answers, and the process's working folder.
    static Sources platformSources(Platform& platform);

    // The profile folder; else $HOME when set and not empty; else the working folder.
    std::filesystem::path homeFolder() const;
    // The Videos folder; else the home folder itself.
    std::filesystem::path videosFolder() const;
    // "Videos", "Home", "Desktop" (else home/Desktop), "Downloads" (else home/Downloads), then each root
    // labelled with its own path text; only those that exist as folders.
    std::vector<LocationEntry> buildLocations() const;
    // Where the browser opens: the Videos folder when it is a folder, else the home folder when it is one,
    // else the working folder (which may be empty when even that is unknown).
    std::filesystem::path startFolder() const;

    // Appends {label, path} when the path is not empty and its status, links followed, says folder.
    static void addLocationIfFolder(std::vector<LocationEntry>& list, std::string label,
                                    const std::filesystem::path& path);
    // The path is not empty and its status, links followed, says folder.
    static bool isFolder(const std::filesystem::path& path);

private:
    // The known folder, else the home folder joined with `element`.
    std::filesystem::path knownOrInHome(KnownFolder folder, const char* element) const;

    Sources sources;
};
