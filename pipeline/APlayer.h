#pragma once

#include <cstdint>

class Core;

// The audio sample FIFO and the device's fill routine.
class APlayer {
public:
    int initialize() { return 0; }
    void pause() {}
    void resume() {}
    void reset() {}
    int close() { return 0; }
    void fill(uint8_t* stream, int len) { for (int i = 0; i < len; ++i) stream[i] = 0; }

    Core* core = nullptr;
};
