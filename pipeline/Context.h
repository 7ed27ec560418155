#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct AVFormatContext;

// The opened audio device and its obtained format. Every field holds its "no device" value while no
// device is open; a device is open only when deviceId > 0.
struct AudioOutput {
    int32_t deviceId = -1;     // open only when > 0
    int32_t freq = -1;         // Hz
    uint16_t format = 0xFFFF;  // SDL sample format, e.g. AUDIO_S16LSB
    uint8_t channels = 0xFF;
    uint8_t silence = 0xFF;      // byte value of silence
    uint16_t samples = 0xFFFF;   // device buffer, sample frames
    uint32_t size = 0xFFFFFFFF;  // device buffer, bytes
};

// The open media file (its FFmpeg format context) and the SDL audio output device that every open file
// needs, whether or not the file has sound.
//
// Threads: initialize and close run on the main thread while no pipeline thread runs (Core::open starts
// them afterwards, Core::stop joins them before). Afterwards the demuxer thread reads and the seek worker
// seeks the format context, each under Sync::lockFormat; its read-only fields (streams, duration, start
// time) are read without a lock. audioCallback, and through it `fill`, runs on SDL's audio thread while
// the device is open and unpaused; interruptRequested on whichever thread is inside an FFmpeg call on the
// file. No member needs a lock of its own: each is written only while no other thread uses it.
class Context {
public:
    // Takes the device's buffer to fill; audio thread.
    using AudioFill = std::function<void(uint8_t* stream, int length)>;

    // The device callback hands its buffer to `fill`; without one it plays silence. `state` lets a
    // blocking read give up once it is Quit.
    explicit Context(const std::atomic<int32_t>& playerState, AudioFill audioFill = {});
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Opens `path` and the audio device, closing whatever was open first; 0 or -1.
    int initialize(const std::string& path);
    // Closes the audio device, then the file. Always 0; safe when nothing is open.
    int close();

    AVFormatContext* formatContext() const { return formatContext_; }
    AudioOutput& audioOutput() { return audioOutput_; }
    const AudioOutput& audioOutput() const { return audioOutput_; }

    // The SDL audio callback; `userdata` is the Context.
    static void audioCallback(void* userdata, uint8_t* stream, int len);

private:
    // FFmpeg's I/O interrupt hook: a blocking read or open gives up once the player is quitting, so
    // stopping never waits on a stalled input.
    static int interruptRequested(void* opaque);

    // What the device is asked for. SDL converts to the hardware's format itself, so these are what the
    // player works in whatever the hardware does.
    static constexpr int deviceRate = 48000;              // Hz; the rate most sound hardware runs at natively
    static constexpr uint8_t deviceChannels = 2;          // stereo: every file is mixed to two channels
    static constexpr uint16_t deviceBufferFrames = 1024;  // ~21 ms at 48 kHz: short enough that pause and
                                                          // seek respond at once, long enough not to starve

    const std::atomic<int32_t>& state;          // the player's; read by interruptRequested
    const AudioFill fill;                       // called on the audio thread only
    AVFormatContext* formatContext_ = nullptr;  // owned; null when no file is open
    AudioOutput audioOutput_;
};
