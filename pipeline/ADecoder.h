#pragma once

class Core;

// The audio decoding thread.
class ADecoder {
public:
    int initialize() { return 0; }
    int start() { return 0; }
    int interrupt() { return 0; }
    int close() { return 0; }
    int flush() { return 0; }

    Core* core = nullptr;
};
