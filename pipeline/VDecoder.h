#pragma once

#include "pipeline/FrameQueue.h"

class Core;

// The video decoding thread and its frame queue.
class VDecoder {
public:
    int initialize() { return 0; }
    int start() { return 0; }
    int interrupt() { return 0; }
    int close() { return 0; }
    int flush() { return 0; }

    Core* core = nullptr;
    FrameQueue frameQueue;
};
