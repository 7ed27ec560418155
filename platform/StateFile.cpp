/*
 * Keeps grouped keys and values in one text file that several processes may share. A save reads
 * the file afresh, lets the caller's function change the document and replaces the file whole,
 * under an exclusive lock on a neighbouring file; plain reads take no lock. Failures fall into two
 * kinds: a file that could not be read is left alone, while one whose content is unusable counts
 * as empty and is replaced by the next save. Each kind of trouble, reading or saving, is reported
 * once until a save succeeds.
 */
#include "platform/StateFile.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "common/Diagnostics.h"

namespace fs = std::filesystem;

namespace {
struct KeyFileFree {
    void operator()(GKeyFile* keyFile) const { g_key_file_free(keyFile); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// Frees a null-terminated GLib string array together with its strings, so the early returns need
// no cleanup of their own.
struct StringsFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using Strings = std::unique_ptr<gchar*, StringsFree>;

// Takes over `error` and frees it once its message is copied; a null one gives "unknown error".
std::string takeMessage(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Tries for an exclusive lock on `path` (created if need be) for `patience` and holds it while it lives;
// `problem` says why it holds none.
class LockGuard {
public:
    // O_CLOEXEC keeps child programs from inheriting the descriptor, which would hold the lock
    // after this object is gone. The lock belongs to this one opening of the file, so a second
    // guard in the same process is shut out too.
    LockGuard(const fs::path& path, std::chrono::milliseconds patience)
        : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600)) {
        if (fd < 0) {
            problem = "cannot open " + path.string() + ": " + std::generic_category().message(errno);
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (true) {
            int result = 0;
            // A signal may interrupt the call; that says nothing about the lock, so it is tried
            // again at once.
            do result = flock(fd, LOCK_EX | LOCK_NB);
            while (result != 0 && errno == EINTR);
            if (result == 0) return;
            if (errno != EWOULDBLOCK) {
                problem = "cannot lock " + path.string() + ": " + std::generic_category().message(errno);
                return;
            }
            // Checked after an attempt, so even a patience of zero tries once.
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(StateFile::lockRetryPause);
        }
        problem = "another process holds " + path.string();
    }
    ~LockGuard() {
        if (fd >= 0) ::close(fd);  // closing the last descriptor releases the lock
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    // Relies on each failing path of the constructor setting `problem`.
    bool held() const { return problem.empty(); }
    std::string problem;

private:
    int fd;
};
}  // namespace

StateFile::StateFile(fs::path path, std::chrono::milliseconds patience) : file(std::move(path)), lockWait(patience) {
    removeOrphanTemporaries();
}

bool StateFile::isTemporaryName(const std::string& fileName, const std::string& name) {
    // g_file_set_contents_full names its temporary file "%s.XXXXXX" through g_mkstemp.
    constexpr std::size_t suffix = 6;
    // For "state.ini" (9 characters) a match has 9 + 1 + 6 = 16, as in "state.ini.A1b2C3". The
    // exact length also keeps "state.ini.lock" out.
    if (fileName.empty() || name.size() != fileName.size() + 1 + suffix) return false;
    if (name.compare(0, fileName.size(), fileName) != 0 || name[fileName.size()] != '.') return false;
    return std::all_of(name.end() - suffix, name.end(), [](char c) { return g_ascii_isalnum(c); });
}

// Runs without the lock, from the constructor. Errors are swallowed: a missing folder just ends
// the loop before it starts, and a file that cannot be removed stays.
void StateFile::removeOrphanTemporaries() const {
    const std::string fileName = file.filename().string();
    std::error_code error;
    fs::directory_iterator it(file.parent_path(), fs::directory_options::skip_permission_denied, error);
    const auto now = fs::file_time_type::clock::now();
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (!isTemporaryName(fileName, it->path().filename().string())) continue;
        std::error_code entryError;
        // Only what GLib leaves, a plain file; a link or folder of that name is someone else's.
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError)) continue;
        const auto written = it->last_write_time(entryError);
        // A young file may belong to a save another process is still making, which would fail if
        // its temporary vanished. A time in the future gives a negative age, so that file is kept
        // too.
        if (entryError || now - written < orphanAge) continue;
        fs::remove(it->path(), entryError);
    }
}

// Returns "" on success, else the reason, with `document` left empty: groups are added only after
// the whole text has loaded.
std::string StateFile::parse(const std::string& text, StateDocument& document) {
    document = StateDocument{};
    if (text.empty()) return "empty";
    if (text.size() > maximumBytes) return "too large";
    if (text.find('\0') != std::string::npos) return "not text";
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "not UTF-8 text";
    // Measures lines without their newline. For "a\nbc" the first is 1 byte and the next starts at
    // 2; that one ends at 4, the text's end, and 5 stops the loop.
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t end = text.find('\n', lineStart);
        if (end == std::string::npos) end = text.size();
        if (end - lineStart > maximumLineBytes) return "a line too long";
        lineStart = end + 1;
    }
    KeyFile keyFile(g_key_file_new());
    GError* error = nullptr;
    // Without flags GLib drops comments, so the line format() puts on top does not pile up from
    // save to save.
    if (!g_key_file_load_from_data(keyFile.get(), text.data(), text.size(), G_KEY_FILE_NONE, &error))
        return takeMessage(error);
    const Strings groups(g_key_file_get_groups(keyFile.get(), nullptr));
    for (gchar** g = groups.get(); g && *g; ++g) {
        StateGroup group{*g, {}};
        const Strings keys(g_key_file_get_keys(keyFile.get(), *g, nullptr, nullptr));
        for (gchar** k = keys.get(); k && *k; ++k) {
            // The raw value, with no unescaping; format() writes it back equally raw, so escapes
            // survive a round trip unchanged.
            gchar* value = g_key_file_get_value(keyFile.get(), *g, *k, nullptr);
            if (value) group.values.emplace_back(*k, value);
            g_free(value);
        }
        document.groups.push_back(std::move(group));
    }
    return "";
}

std::string StateFile::format(const StateDocument& document) {
    KeyFile keyFile(g_key_file_new());
    // A group comes into being with its first value, so one without values is not written.
    for (const StateGroup& group : document.groups)
        for (const auto& [key, value] : group.values)
            g_key_file_set_value(keyFile.get(), group.name.c_str(), key.c_str(), value.c_str());
    gsize length = 0;
    gchar* data = g_key_file_to_data(keyFile.get(), &length, nullptr);
    // A first line of its own, so a file with nothing kept is still not an empty one, which is a fault.
    std::string text = "# Kelvora rewrites this file whole on every save.\n";
    if (data) text.append(data, length);
    g_free(data);
    return text;
}

// `cannotRead` separates a file whose content is unknown from one that was seen to be unusable;
// update() replaces only the latter. A missing file is neither and gives an empty document with no
// problem.
StateDocument StateFile::readQuietly(std::string& problem, bool& cannotRead) const {
    StateDocument document;
    problem.clear();
    cannotRead = false;
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // Must come before the test of `error`, which may be set for a missing file as well.
    if (status.type() == fs::file_type::not_found) return document;  // the first run
    if (error) {
        problem = error.message();
        cannotRead = true;
        return document;
    }
    // Only a plain file is opened: reading a pipe left at this name would block the interface.
    if (!fs::is_regular_file(status)) {
        problem = "not a plain file";
        cannotRead = true;
        return document;
    }
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) {
        problem = error.message();
        cannotRead = true;
        return document;
    }
    // `cannotRead` stays false, so the next save replaces the file. parse() checks the size again,
    // as the file may have grown by the time it is read.
    if (size > maximumBytes) {
        problem = "too large";
        return document;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    GError* readError = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, &length, &readError)) {
        problem = takeMessage(readError);
        cannotRead = true;
        return document;
    }
    const std::string text(contents, length);
    g_free(contents);
    problem = parse(text, document);
    return document;
}

StateDocument StateFile::read() {
    std::string problem;
    bool cannotRead = false;
    StateDocument document = readQuietly(problem, cannotRead);
    if (!problem.empty()) reportUnreadable(problem);
    return document;
}

void StateFile::reportUnreadable(const std::string& problem) {
    if (reportedUnreadable) return;
    reportedUnreadable = true;
    diagnostics::writeLine("Failed to read " + file.string() + " (" + problem + "): using the defaults");
}

// `change` runs at most once, while the lock is held, and gets an empty document when the file is
// missing or unusable. It must not call update() for the same file: that call would wait out its
// patience and fail.
bool StateFile::update(const std::function<void(StateDocument&)>& change) {
    const fs::path folder = file.parent_path();
    auto fail = [&](const std::string& reason) {
        if (!reportedUnwritable) {
            reportedUnwritable = true;
            diagnostics::writeLine("Failed to save " + file.string() + " (" + reason + "): going on without it");
        }
        return false;
    };
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return fail(g_strerror(errno));
    const auto sinceReleased = std::chrono::steady_clock::now() - lastReleased;
    // Waiting processes poll for the lock with pauses instead of queueing, so one that saves
    // repeatedly could retake it before they look again. Holding back here gives them a turn.
    if (sinceReleased < lockCourtesy) std::this_thread::sleep_for(lockCourtesy - sinceReleased);
    // Destroyed after the lock below, whichever way this returns.
    struct NoteRelease {
        std::chrono::steady_clock::time_point& at;
        ~NoteRelease() { at = std::chrono::steady_clock::now(); }
    } const noteRelease{lastReleased};
    // The lock has a file of its own because a save renames a new file over the old one; a lock on
    // the data file would stay with the replaced one.
    const LockGuard lock(fs::path(file.string() + ".lock"), lockWait);
    // Written without the lock, the save could undo another player's.
    if (!lock.held()) return fail(lock.problem);
    std::string problem;
    bool cannotRead = false;
    StateDocument document = readQuietly(problem, cannotRead);
    // What could not be read may hold every entry kept so far: only a file that read as unusable is
    // replaced.
    if (cannotRead) return fail(problem + "; kept as it is");
    if (!problem.empty()) reportUnreadable(problem);
    change(document);
    const std::string text = format(document);
    GError* error = nullptr;
    if (!g_file_set_contents_full(file.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error))
        return fail(takeMessage(error));
    // Written whole: a bad file it replaced is gone, and a folder that failed before works again.
    reportedUnreadable = false;
    reportedUnwritable = false;
    return true;
}
