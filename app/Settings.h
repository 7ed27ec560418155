#pragma once

#include <filesystem>
#include <string>

#include "common/StateDocument.h"

// What the player remembers between runs besides positions, and how it is written in the settings file.
// A value that is missing or unreadable takes its default; keys this version does not know are left in
// the document as they were, so a newer version's settings survive an older one writing its own.
//
// Threads: plain data; the interface thread reads and writes it.
struct Settings {
    float volume = 1.0f;             // within [0, 1]
    bool muted = false;              // m: silent at the volume above
    bool soundKept = false;          // the document held a usable volume: the player takes both from it
    bool playNextWhenEnded = false;  // L: the next file of the folder or list starts when one ends
    std::filesystem::path folder;    // the browser's folder; empty for the start-up folder

    // The values `document` holds; `problem` names the first that had to fall back, or is left empty.
    static Settings fromDocument(const StateDocument& document, std::string& problem);
    // Sets this version's keys in `document`, leaving the others.
    void writeTo(StateDocument& document) const;
};
