#pragma once

#include <cstdint>

struct AVFormatContext;
class Core;

// The opened audio device and its obtained format.
struct AudioOutput {
    int32_t deviceId = -1;       // open only when > 0
    int32_t freq = -1;
    uint16_t format = 0xFFFF;
    uint8_t channels = 0xFF;
    uint8_t silence = 0xFF;
    uint16_t samples = 0xFFFF;
    uint32_t size = 0xFFFFFFFF;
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
