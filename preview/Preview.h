#pragma once

#include <string>

#include "pipeline/VideoFrame.h"

// Scrub-preview decoder, cache and worker.
class Preview {
public:
    int ensureOpen(const std::string&) { return -1; }
    int frameAt(double, VideoFrame&) { return -1; }
    int requestFrame(double) { return -1; }
    bool lookupCached(double, double, VideoFrame&) { return false; }
    void stop() {}
};
