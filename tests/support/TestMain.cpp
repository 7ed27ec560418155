#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempFolder.h"

// Every test program runs headless unless told otherwise: SDL's offscreen video and dummy audio drivers,
// no Mesa shader cache in the home folder, GTK without a session bus. What the players it starts remember
// goes to a folder of its own, never the user's settings (a test that looks at it sets its own).
int main(int argc, char** argv) {
    const TempFolder remembered;
    setenv("XDG_CONFIG_HOME", (remembered.path() / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (remembered.path() / "state").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("GSETTINGS_BACKEND", "memory", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
