#include <string>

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
    if (argc > 1) {
        const std::string path = argv[1];
        if (core.open(path, true) < 0) diagnostics::writeLine("No se pudo abrir el archivo inicial: " + path);
        // A desktop's "Open with" may pass several files (Exec=kelvora %F); one plays at a time.
        if (argc > 2) diagnostics::writeLine("Archivos adicionales ignorados: " + std::to_string(argc - 2));
    }
    int result = 0;
    {
        Gui gui(core, core.vplayer);
        result = gui.run();
        core.stop();
    }
    return result < 0 ? 1 : 0;
}
