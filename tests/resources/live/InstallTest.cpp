#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/KelvoraChild.h"
#include "support/Process.h"
#include "support/StandardMedia.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

// `cmake --install` of this build into a scratch prefix, and the installed program started from a folder
// that has nothing to do with it or with the source tree.
namespace {

// The application id the build gives the desktop entry, the icons and the D-Bus name.
const std::string installedId = KELVORA_APP_ID;
const char* const iconFiles[] = {"controles/izquierda.png", "controles/boton-de-play.png", "controles/pausa.png",
                                 "controles/derecha.png", "controles/detener.png"};
const std::string fontLine = "No se pudo cargar la fuente Karla; se usa la incorporada";

std::string iconLine(const char* file) { return std::string("No se pudo cargar el icono: ") + file; }

process::Result install(const fs::path& prefix) {
    return process::runCommand(process::shellQuoted(KELVORA_CMAKE_COMMAND) + " --install " +
                               process::shellQuoted(KELVORA_BUILD_DIR) + " --prefix " +
                               process::shellQuoted(prefix.string()));
}

}  // namespace

TEST(Install, PutsTheProgramItsDataAndTheDesktopFilesUnderThePrefix) {
    TempFolder temp;
    const fs::path prefix = temp.path() / "prefix";
    const process::Result r = install(prefix);
    ASSERT_EQ(r.exitCode, 0) << r.standardError;

    const fs::path share = prefix / "share";
    std::vector<fs::path> expected = {
        prefix / "bin" / "kelvora",
        share / "kelvora" / "fonts" / "Karla-Regular.otf",
        share / "applications" / (installedId + ".desktop"),
        share / "metainfo" / (installedId + ".metainfo.xml"),
        share / "icons" / "hicolor" / "scalable" / "apps" / (installedId + ".svg"),
    };
    for (const char* icon : iconFiles) expected.push_back(share / "kelvora" / icon);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        expected.push_back(share / "icons" / "hicolor" / folder / "apps" / (installedId + ".png"));
    }
    for (const fs::path& file : expected) EXPECT_TRUE(fs::is_regular_file(file)) << file;
    const fs::perms mode = fs::status(prefix / "bin" / "kelvora").permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);

    // The installed copies pass the validators as the shipped ones do.
    const process::Result desktop =
        process::runCommand("desktop-file-validate " +
                            process::shellQuoted((share / "applications" / (installedId + ".desktop")).string()));
    EXPECT_EQ(desktop.exitCode, 0) << desktop.standardError;
    const process::Result metainfo =
        process::runCommand("appstreamcli validate --no-net " +
                            process::shellQuoted((share / "metainfo" / (installedId + ".metainfo.xml")).string()));
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.standardError;
}

// The installed program, started with two files from an unrelated working folder, finds its icons and font
// beside itself or in the XDG data folders, and in nothing else: without its data folder it says which
// icons and font it could not load (and does not fall back on the source tree it was built from). The
// first file plays and the second is left aside with one line.
TEST(Install, InstalledProgramFindsItsDataFromAnyWorkingFolder) {
    const std::string clip = standard_media::h264Aac(2.0);
    ASSERT_FALSE(clip.empty());
    const struct {
        const char* name;
        const char* moveDataTo;  // where share/kelvora is moved, relative to the scratch root; "" leaves it
        bool removeData;
        bool dataFound;
    } cases[] = {
        {"as installed", "", false, true},
        {"in the user's data folder", "xdg-user/kelvora", false, true},
        {"in a system data folder", "xdg-system-2/kelvora", false, true},
        {"data folder removed", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path prefix = temp.path() / "prefix", elsewhere = temp.path() / "elsewhere";
        const process::Result installed = install(prefix);
        ASSERT_EQ(installed.exitCode, 0) << installed.standardError;
        for (const char* folder : {"elsewhere", "home", "xdg-user", "xdg-system-1", "xdg-system-2"})
            fs::create_directories(temp.path() / folder);
        const fs::path data = prefix / "share" / "kelvora";
        if (*c.moveDataTo) fs::rename(data, temp.path() / c.moveDataTo);
        if (c.removeData) fs::remove_all(data);

        // The XDG folders are the scratch ones, so Debian's own Karla in /usr/share is out of reach too.
        KelvoraChild child((prefix / "bin" / "kelvora").string(), {clip, clip + ".second.mp4"},
                           {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "MESA_SHADER_CACHE_DISABLE=true",
                            "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1", "HOME=" + (temp.path() / "home").string(),
                            "XDG_DATA_HOME=" + (temp.path() / "xdg-user").string(),
                            "XDG_DATA_DIRS=" + (temp.path() / "xdg-system-1").string() + ":" +
                                (temp.path() / "xdg-system-2").string()},
                           elsewhere.string());
        ASSERT_TRUE(child.started());
        // PLAYING comes before the interface starts; SDL turns the quit request into an event the loop
        // reads only after the icons are loaded.
        EXPECT_TRUE(child.waitForLine("PLAYING", 60.0)) << child.standardError();
        const process::Result r = child.finish(30.0);
        EXPECT_EQ(r.exitCode, 0) << r.standardError;
        const auto lines = process::lines(r.standardError);
        const auto has = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        for (const char* icon : iconFiles)
            EXPECT_EQ(has(iconLine(icon)), !c.dataFound) << icon << "\n" << r.standardError;
        EXPECT_EQ(has(fontLine), !c.dataFound) << r.standardError;
    }
}
