#include <SDL.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/PlayerWindow.h"
#include "app/Session.h"
#include "app/StateFolders.h"
#include "common/Diagnostics.h"
#include "core/Core.h"
#include "desktop/MprisBridge.h"
#include "desktop/MprisService.h"
#include "platform/Platform.h"

namespace {
double secondsNow() { return static_cast<double>(SDL_GetTicks64()) / 1000.0; }
}  // namespace

// The composition root: the player, then the session that decides what it plays, the desktop's player
// controls that send it commands, and last the window that shows it all (made by the interface layer,
// known here only as a PlayerWindow).
int main(int argc, char** argv) {
    Core core;
    if (core.initialize() < 0) {
        diagnostics::writeLine("Fallo en: Core::initialize");
        return 1;
    }
    if (core.sync().initialize() < 0) {
        diagnostics::writeLine("Fallo en: Sync::initialize");
        return 1;
    }
    if (core.vplayer().initialize() < 0) {
        diagnostics::writeLine("Fallo en: VPlayer::initialize");
        return 1;
    }
    int result = 0;
    {
        Platform& platform = Platform::instance();
        const StateFolders folders = StateFolders::fromEnvironment(
            [&platform](const std::string& name) { return platform.environmentVariable(name); });
        Session session(core, folders, secondsNow, ResumeKeeper::defaultSaveInterval, Playlist::systemRandom());
        MprisService mprisService;
        MprisBridge mpris(core, session, mprisService, secondsNow);
        const std::unique_ptr<PlayerWindow> window = makeWindow(core, core.vplayer(), session, &mpris);
        // Several files, or a playlist file, are the playlist and play one after another; one file plays alone.
        const std::vector<std::filesystem::path> files(argv + 1, argv + argc);
        if (!files.empty() && session.openFiles(files) < 0)
            diagnostics::writeLine("No se pudo abrir el archivo inicial: " + files.front().string());
        result = window->run();
        core.stop();
    }
    return result < 0 ? 1 : 0;
}
