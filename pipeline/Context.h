#pragma once

#include <cstdint>

struct AVFormatContext;
class Core;

// The opened audio device and its obtained format.
struct AudioOutput {
    uint32_t device = 0;
    int sampleRate = 0;
    int channels = 0;
};

// The open media file and the audio device.
class Context {
public:
    int initialize() { return 0; }
    int close() { return 0; }
    AVFormatContext* formatContext() const { return formatContext_; }
    AudioOutput& audioOutput() { return audioOutput_; }

    Core* core = nullptr;

private:
    AVFormatContext* formatContext_ = nullptr;
    AudioOutput audioOutput_;
};
