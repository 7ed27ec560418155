#pragma once

#include "pipeline/PacketQueue.h"

class Core;

// Stream choice, the demuxing thread and the two packet queues.
class Demuxer {
public:
    int initialize() { return 0; }
    int start() { return 0; }
    int stop() { return 0; }
    int close() { return 0; }
    int flush() { return 0; }
    int seek(double) { return 0; }
    bool hasAudio() const { return false; }
    bool hasVideo() const { return false; }

    Core* core = nullptr;
    PacketQueue videoPackets;
    PacketQueue audioPackets;
};
