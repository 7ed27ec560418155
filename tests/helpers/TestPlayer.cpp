// The player as the interface harness brings it up, as a program of its own: for tests that need several
// players at once, each in its own process, with what only a test sets (how often the place in the file
// playing is saved). It plays the file, from its kept place, until it is asked to quit (SIGTERM, which SDL
// turns into a quit request), and then keeps the place as the program does.
//
// Usage: kelvora_test_player SETTINGS_FILE POSITIONS_FILE SAVE_SECONDS MEDIA_FILE

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "support/GuiHarness.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SETTINGS_FILE POSITIONS_FILE SAVE_SECONDS MEDIA_FILE\n", argv[0]);
        return 2;
    }
    // Headless unless told otherwise, as every test program.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    const StateFolders folders{argv[1], argv[2]};
    GuiHarness h(folders, std::strtod(argv[3], nullptr));
    if (!h.ready()) return 1;
    h.session().open(argv[4], true);
    h.run([](int) { return true; }, std::numeric_limits<int>::max(), GuiHarness::Turns::AsTheLoopDecides);
    h.core.stop();
    return 0;
}
