/*
 * Starts the core, then its sync and vplayer, ending with exit code 1 at the first that fails, and
 * then hands control to the Gui until its loop returns.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "common/Diagnostics.h"
#include "core/Core.h"
#include "gui/Gui.h"

int main(int argc, char** argv) {
    Core core;
    if (core.initialize() < 0) {
        diagnostics::writeLine("Fallo en: Core::initialize");
        return 1;
    }
    if (core.sync.initialize() < 0) {
        diagnostics::writeLine("Fallo en: Sync::initialize");
        return 1;
    }
    if (core.vplayer.initialize() < 0) {
        diagnostics::writeLine("Fallo en: VPlayer::initialize");
        return 1;
    }
    int result = 0;
    {
        Gui gui(core, core.vplayer);
        // The first file plays; the others given with it are what > and < go through.
        const std::vector<std::filesystem::path> files(argv + 1, argv + argc);
        // A file that cannot be opened is only reported: the loop below runs all the same.
        if (!files.empty() && gui.openFiles(files) < 0)
            diagnostics::writeLine("No se pudo abrir el archivo inicial: " + files.front().string());
        result = gui.run();
        core.stop();
    }
    // A negative result from the loop becomes 1.
    return result < 0 ? 1 : 0;
}
