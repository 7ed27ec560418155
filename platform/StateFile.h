#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "common/StateDocument.h"

// One of the player's small plain-text files (key-file format, read and written with GLib's GKeyFile),
// such as the settings under $XDG_CONFIG_HOME/kelvora/ or the resume positions under
// $XDG_STATE_HOME/kelvora/.
//
// Reading is defensive: a file that is empty, too large, not text (NUL bytes, invalid UTF-8), has an
// overlong line or does not parse reads as an empty document, with one diagnostic line per instance;
// a missing file is the first run and reads empty in silence. A file that is there but cannot be read (not
// a plain file, no permission, an I/O error) reads empty too, but is never written over: it may hold every
// entry kept so far. Writing goes through GLib's whole-file write (a temporary file renamed over the old
// one), so a crash or a full disk leaves the old file or the new one, never half of one; a folder that
// cannot be written is reported once and the caller goes on.
// Another player may write the same file at the same time: `update` holds an exclusive lock on a lock
// file beside it from its read to its rename, so neither loses what the other wrote. The lock is only ever
// tried, never waited on, a few times over a short while: a process that holds it for good (a hung player,
// a `flock` left running) costs a skipped save and one line, never a frozen window. The lock file is opened
// without following a link, so a link left at its name never creates a file where it points.
// A save killed half-way leaves GLib's temporary file (`positions.ini.XXXXXX`) beside the file: the
// constructor removes those of this file that are older than any save could still be writing.
//
// Threads: an instance is used by one thread at a time (the interface thread in the player); separate
// instances on the same file may run on any threads or in other processes.
class StateFile {
public:
    // Larger files are not read: a few thousand resume entries take well under a megabyte.
    static constexpr std::size_t maximumBytes = 8u << 20;
    // Longer lines are not read: an escaped path of the longest length Linux allows fits easily.
    static constexpr std::size_t maximumLineBytes = 64u << 10;

    // The lock is tried this far apart for at most this long: another player's save holds it for a few
    // milliseconds, and the wait stays under a tenth of a second, a few frames on screen.
    static constexpr std::chrono::milliseconds lockRetryPause{2};
    static constexpr std::chrono::milliseconds lockPatience{80};
    // A lock that is only tried favours whoever takes it again at once: a save that follows this
    // instance's last one this closely first leaves the lock free this long, a few retry pauses, so a
    // player trying meanwhile has its turn. Saves of one player are seconds apart and never wait here.
    static constexpr std::chrono::milliseconds lockCourtesy{8};
    // Temporary files older than this are a killed save's: a save that is still running writes a few
    // kilobytes and renames them within milliseconds.
    static constexpr std::chrono::seconds orphanAge{60};

    // Removes the orphan temporary files of `file` (see above). `patience` is how long update tries for
    // the lock: lockPatience on the interface thread; longer where a wait freezes no window.
    explicit StateFile(std::filesystem::path file, std::chrono::milliseconds patience = lockPatience);

    const std::filesystem::path& path() const { return file; }

    // The file's contents, or an empty document (see above).
    StateDocument read();
    // Reads the file under the lock, lets `change` edit the contents, and writes the result. False when
    // it could not be written, or not read (then nothing is written; reported once, as a folder that cannot
    // be written is).
    bool update(const std::function<void(StateDocument&)>& change);

    // The reason `text` is not a readable state file, or "" when it is one; `document` gets its contents.
    // Apart from the file so the checks can be tested on bytes.
    static std::string parse(const std::string& text, StateDocument& document);
    // Reports once, as read does, that the contents could not be used (`problem` says why): for the
    // callers that find a value they cannot use in a file that read well.
    void reportUnreadable(const std::string& problem);

    // Whether `name` is that of a temporary file GLib's whole-file write makes for the file named
    // `fileName` in the same folder: the name, a dot and six letters or digits.
    static bool isTemporaryName(const std::string& fileName, const std::string& name);

    // The document in key-file text.
    static std::string format(const StateDocument& document);

private:
    void removeOrphanTemporaries() const;

    // The contents as read describes; `cannotRead` tells a file that is there but could not be read (not a
    // plain file, no permission, an I/O error) from one that is missing or was read and found unusable.
    StateDocument readQuietly(std::string& problem, bool& cannotRead) const;

    std::filesystem::path file;
    std::chrono::milliseconds lockWait;
    bool reportedUnreadable = false;  // one line for a bad file, until a write replaces it
    bool reportedUnwritable = false;  // one line for a folder that cannot be written or a file not read
    std::chrono::steady_clock::time_point lastReleased{};  // when this instance last let go of the lock
};
