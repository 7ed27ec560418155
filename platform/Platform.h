#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DecodedImage.h"

// The user's well-known folders the file browser offers as locations.
enum class KnownFolder { Videos, Profile, Desktop, Downloads, Pictures };

// One choice of the open-file dialog's file-type list: its name and the test a file must pass to be shown.
// A filter without a test shows every file.
struct OpenDialogFilter {
    std::string name;
    std::function<bool(const std::filesystem::path&)> accepts;
};

// The operating-system services the interface needs, behind one interface so that the rest of the program
// stays platform-neutral. No operation writes a message: every failure yields the empty result and the
// caller falls back.
//
// Threads: meant for the interface thread (the one that called initComApartment). decodeImageFile also
// works on any other thread; environmentVariable must not race with code that changes the environment.
class Platform {
public:
    virtual ~Platform() = default;

    // The implementation for the platform the program is built for.
    static Platform& instance();

    // Prepares the calling thread for the services below; 0 on success, negative on failure. Call
    // shutdownComApartment at the end of the run only when this succeeded.
    virtual int initComApartment() = 0;
    virtual void shutdownComApartment() = 0;

    // The first frame of an image file as straight-alpha RGBA8 rows, or nothing when the file cannot be read
    // or decoded, its width or height is 0, or its pixel buffer would exceed 0xFFFFFFFE bytes.
    virtual std::optional<DecodedImage> decodeImageFile(const std::filesystem::path& path) = 0;

    // The folder's path, or an empty path when the system does not know it.
    virtual std::filesystem::path knownFolderPath(KnownFolder folder) = 0;

    // Writes `width` x `height` pixels of 8-bit RGB (rows top to bottom, no gap between them) as a PNG file
    // at `path`; false when it cannot be written (nothing is left behind then). A platform without an
    // image writer always gives false.
    virtual bool writePngFile(const std::filesystem::path& path, int width, int height, const uint8_t* rgb) {
        (void)path;
        (void)width;
        (void)height;
        (void)rgb;
        return false;
    }

    // The roots of the file systems the user can browse, in the order to list them; a path's own text
    // serves as its label.
    virtual std::vector<std::filesystem::path> driveRoots() = 0;

    // The folders where applications' shared data is looked for, most important first: the user's own
    // (XDG_DATA_HOME, by default ~/.local/share) and the system's (XDG_DATA_DIRS, by default /usr/local/share
    // and /usr/share). Empty when the platform has no such folders.
    virtual std::filesystem::path userDataFolder() { return {}; }
    virtual std::vector<std::filesystem::path> systemDataFolders() { return {}; }

    // The variable's value, or nothing when it is not set (a variable set to "" gives "").
    virtual std::optional<std::string> environmentVariable(const std::string& name) = 0;

    // Asks the user for one existing file with the system's own open-file dialog, modal over the active
    // window, offering `filters` in order with the first preselected and starting in `startFolder` when
    // that is an existing folder. Blocks until the dialog closes. The chosen file's full path, or an empty
    // path when the user cancels or anything fails (a platform without such a dialog always gives empty).
    virtual std::filesystem::path showOpenDialog(const std::filesystem::path& startFolder,
                                                 const std::vector<OpenDialogFilter>& filters) {
        (void)startFolder;
        (void)filters;
        return {};
    }
};
