#include <gtest/gtest.h>

#include <cstdlib>

// Every test program runs headless unless told otherwise: SDL's offscreen video and dummy audio drivers,
// no Mesa shader cache in the home folder, GTK without a session bus.
int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("GSETTINGS_BACKEND", "memory", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
