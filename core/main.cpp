#include <iostream>
#include <string>

#include "core/Core.h"
#include "gui/Gui.h"

int main(int argc, char** argv) {
    Core core;
    if (core.initialize() < 0) {
        std::cerr << "Fallo en: Core::initialize" << std::endl;
        return 1;
    }
    if (core.sync.initialize() < 0) {
        std::cerr << "Fallo en: Sync::initialize" << std::endl;
        return 1;
    }
    if (core.vplayer.initialize() < 0) {
        std::cerr << "Fallo en: VPlayer::initialize" << std::endl;
        return 1;
    }
    if (argc > 1) {
        const std::string path = argv[1];
        if (core.open(path, true) < 0) std::cerr << "No se pudo abrir el archivo inicial: " << path << std::endl;
    }
    int result = 0;
    {
        Gui gui(core);
        result = gui.run();
        core.stop();
    }
    return result < 0 ? 1 : 0;
}
