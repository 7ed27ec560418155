#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "gui/IconTexture.h"
#include "platform/DecodedImage.h"

struct SDL_Renderer;

// The interface's look and its data files: the Dear ImGui style, the Karla font and the transport-button
// icons, each looked for in a fixed list of places: around the working folder and the executable's folder
// (a build tree inside the source tree), then the installed data folder beside the executable
// (bin/../share/kelvora), then "kelvora" in the XDG data folders (the user's, then the system's; Debian's
// own Karla is found there too), and last the source tree's resources/ when the program runs from the
// build tree it was compiled in, wherever that lies. A missing font or icon is not fatal: Dear ImGui's
// built-in font or a text button stands in, with one diagnostic line.
//
// The candidate lists are pure functions of their search roots (an empty path means "unknown" and
// contributes no candidates); the wrappers without those arguments use the process's own.
//
// Threads: the style, font and icon operations run on the interface thread, which owns the Dear ImGui
// context and the renderer; the candidate and search functions may run anywhere. No state is kept here.
class Resources {
public:
    using Path = std::filesystem::path;

    // Everything the search for data files starts from.
    struct SearchRoots {
        Path workingFolder;
        Path executableFolder;
        Path installedData;                   // the installed data folder, relative to the executable's
        Path userDataFolder;                  // XDG_DATA_HOME
        std::vector<Path> systemDataFolders;  // XDG_DATA_DIRS, most important first
        Path buildFolder;                     // the build tree the program was compiled in
        Path sourceResources;                 // the source tree's resources/
    };

    // cwd/resources, cwd/Core/resources, base/resources, base/../resources, base/../../resources.
    static std::vector<Path> resourceFolders(const Path& workingFolder, const Path& executableFolder);
    // The folders above, then the data folders (base/installedData, user/kelvora, each system/kelvora), then
    // sourceResources when the executable's folder lies inside buildFolder: an installed copy must not read
    // files from wherever it happened to be built.
    static std::vector<Path> resourceFolders(const SearchRoots& roots);
    // cwd/F, cwd/../F, base/F, base/../../../F, with F = external/imgui/misc/fonts/Karla-Regular.ttf.
    static std::vector<Path> fontCandidates(const Path& workingFolder, const Path& executableFolder);
    // The candidates above, then fonts/Karla-Regular.otf in each data folder, then Debian's
    // fonts/truetype/karla/Karla-Regular.otf in each system data folder.
    static std::vector<Path> fontCandidates(const SearchRoots& roots);
    // The first candidate that exists as a regular file (links followed), else an empty path.
    static Path firstRegularFile(const std::vector<Path>& candidates);
    // The first folder/relativePath that exists as a regular file, else an empty path.
    static Path findResourceIn(const std::vector<Path>& folders, const Path& relativePath);

    // The process's working folder and the executable's folder (SDL_GetBasePath); empty when unknown.
    static Path workingFolder();
    static Path executableFolder();
    // The process's roots: the two folders above, the XDG data folders the platform reports, and the
    // install layout and build and source folders compiled in.
    static SearchRoots searchRoots();
    static std::vector<Path> resourceFolders();
    static std::vector<Path> fontCandidates();
    // `relativePath` uses "/" between its elements, e.g. "controles/pausa.png".
    static Path findResource(const Path& relativePath);

    // Writes the interface's sizes and colours into the current context's style; everything else keeps
    // the dark scheme the context was created with.
    static void applyStyle();
    // Makes the first existing font candidate the default font at 15 pixels, or writes one diagnostic line.
    // Requires a current context, before the first frame.
    static void loadFont();
    // As loadFont, over the given candidates; true when a font became the default. Only the first existing
    // candidate is tried, even when it cannot be loaded.
    static bool loadFontFrom(const std::vector<Path>& candidates);

    // Decodes an icon file and cleans its pixels: the light background reachable from the border becomes
    // transparent and, with fillEnclosed, translucent holes inside the picture become opaque white.
    static std::optional<DecodedImage> loadIconPixels(const Path& file, bool fillEnclosed);
    // Loads relativePath from the first resource folder holding it into a blended texture of `renderer`.
    // Without a renderer, returns false and leaves `icon` alone; otherwise any texture `icon` held is
    // destroyed first, so on failure the record is left null, 0, 0.
    static bool loadIcon(SDL_Renderer* renderer, const Path& relativePath, IconTexture& icon, bool fillEnclosed);
    static bool loadIconFrom(SDL_Renderer* renderer, const std::vector<Path>& folders, const Path& relativePath,
                             IconTexture& icon, bool fillEnclosed);
};
