#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;
class Core;

// The opened audio device and its obtained format. Every field holds its "no device" value while no
// device is open; a device is open only when deviceId > 0.
struct AudioOutput {
    int32_t deviceId = -1;       // open only when > 0
    int32_t freq = -1;           // Hz
    uint16_t format = 0xFFFF;    // SDL sample format, e.g. AUDIO_S16LSB
    uint8_t channels = 0xFF;
    uint8_t silence = 0xFF;      // byte value of silence
    uint16_t samples = 0xFFFF;   // device buffer, sample frames
    uint32_t size = 0xFFFFFFFF;  // device buffer, bytes
};

// The open media file (its FFmpeg format context) and the SDL audio output device that every open file
// needs, whether or not the file has sound.
//
// Threads: initialize, openPath and close run on the main thread while no pipeline thread runs (Core::open
// starts them afterwards, Core::stop joins them before). Afterwards the demuxer thread reads and the seek
// worker seeks the format context, each under Sync::formatLock; its read-only fields (streams, duration,
// start time) are read without a lock. audioCallback runs on SDL's audio thread while the device is open.
// No member needs a lock of its own: each is written only while no other thread uses it.
class Context {
public:
    Context() = default;
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Opens the file named by core->currentPath() and the audio device; 0 or -1.
    int initialize();
    // The work of initialize for an explicit path (also usable without a Core, the callback then plays
    // silence). Closes whatever was open first.
    int openPath(const std::string& path);
    // Closes the audio device, then the file. Always 0; safe when nothing is open.
    int close();

    AVFormatContext* formatContext() const { return formatContext_; }
    AudioOutput& audioOutput() { return audioOutput_; }

    // The SDL audio callback; `userdata` is the Context.
    static void audioCallback(void* userdata, uint8_t* stream, int len);

    Core* core = nullptr;  // set by Core::initialize

private:
    // FFmpeg's I/O interrupt hook: a blocking read or open gives up once the player is quitting, so
    // stopping never waits on a stalled input.
    static int interruptRequested(void* opaque);

    AVFormatContext* formatContext_ = nullptr;  // owned; null when no file is open
    AudioOutput audioOutput_;
};
