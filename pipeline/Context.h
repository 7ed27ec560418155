#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "pipeline/SilentDevice.h"

struct AVFormatContext;

// The opened audio device and its obtained format. Every field holds its "no device" value while nothing
// plays; a real device is open only when deviceId > 0. When none could be opened the format is the one
// asked for and the silent stand-in plays it (deviceId stays -1).
struct AudioOutput {
    int32_t deviceId = -1;     // open only when > 0
    int32_t freq = -1;         // Hz
    uint16_t format = 0xFFFF;  // SDL sample format, e.g. AUDIO_S16LSB
    uint8_t channels = 0xFF;
    uint8_t silence = 0xFF;      // byte value of silence
    uint16_t samples = 0xFFFF;   // device buffer, sample frames
    uint32_t size = 0xFFFFFFFF;  // device buffer, bytes
};

// The open media file (its FFmpeg format context) and the audio output that every open file needs,
// whether or not the file has sound: the SDL device, or, when none can be opened or it is lost, a
// SilentDevice that consumes the same format at the same pace, so that playback and its clock go on.
//
// Threads: initialize and close run on the main thread while no pipeline thread runs (Core::open starts
// them afterwards, Core::stop joins them before). Afterwards the demuxer thread reads and the seek worker
// seeks the format context, each under Sync::lockFormat; its read-only fields (streams, duration, start
// time) are read without a lock. audioCallback, and through it `fill`, runs on SDL's audio thread while
// the device is open and unpaused; interruptRequested on whichever thread is inside an FFmpeg call on the
// file. The output operations (pauseOutput, lockOutput/unlockOutput, isOutputPaused) run on the main
// thread or the seek worker; deviceRemoved and deviceAdded on the main thread. `outputMutex` guards which
// output is in use (audioOutput_.deviceId and `silent`) against those two; it is never taken by the
// callback, and is taken before the SDL device lock. Every other member is written only while no other
// thread uses it.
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

    // Opens `path` and the audio device, closing whatever was open first; 0 or -1 when the file cannot be
    // opened. Without a device the file plays in silence.
    int initialize(const std::string& path);
    // Closes the audio device, then the file. Always 0; safe when nothing is open.
    int close();
    // Any thread: a blocked open or read of the input gives up within FFmpeg's next look at the hook
    // (a network wait looks every 100 ms or so), and every later one fails at once until the next
    // initialize. Stopping and opening another input call it before joining anything.
    void interruptInput() { interruptRequested_.store(true); }
    // Whether the open input is read through the network (input_location::isUrl); main thread.
    bool isStreamed() const { return streamed_; }

    AVFormatContext* formatContext() const { return formatContext_; }
    AudioOutput& audioOutput() { return audioOutput_; }
    const AudioOutput& audioOutput() const { return audioOutput_; }

    // The output of the open file, real or silent: pause or resume it, or hold it so that no fill runs.
    void pauseOutput(bool pausing);
    void lockOutput();
    void unlockOutput();
    // True while a real device plays (false with nothing open or in silence).
    bool hasAudioDevice() const { return audioDevicePresent.load(); }

    // Bytes handed over to the output in use, real or silent, since the Context was made: the sound's own
    // time, which a test measures the pictures' pace against. Any thread.
    int64_t bytesTaken() const { return bytesTaken_.load(std::memory_order_relaxed); }

    // SDL reported device `id` removed: if it is ours, playback goes on in silence from where it is. True
    // when it was ours.
    bool deviceRemoved(uint32_t id);
    // SDL reported a device added: a file playing in silence moves to a device that now opens. True when
    // sound came back.
    bool deviceAdded();

    // The SDL audio callback; `userdata` is the Context.
    static void audioCallback(void* userdata, uint8_t* stream, int len);

private:
    // FFmpeg's I/O interrupt hook: a blocking read or open gives up once the player is quitting or the
    // input is interrupted, so stopping never waits on a stalled input.
    static int interruptRequested(void* opaque);
    // Opens the SDL device into `audioOutput_`, paused; false when there is none. Caller holds outputMutex.
    bool openDevice();
    // Plays the open format into the silent stand-in, paused or not. Caller holds outputMutex.
    void openSilence(bool pausing);

    // What the device is asked for. SDL converts to the hardware's format itself, so these are what the
    // player works in whatever the hardware does.
    static constexpr int deviceRate = 48000;              // Hz; the rate most sound hardware runs at natively
    static constexpr uint8_t deviceChannels = 2;          // stereo: every file is mixed to two channels
    static constexpr uint16_t deviceBufferFrames = 1024;  // ~21 ms at 48 kHz: short enough that pause and
                                                          // seek respond at once, long enough not to starve

    const std::atomic<int32_t>& state;             // the player's; read by interruptRequested
    std::atomic<bool> interruptRequested_{false};  // set by interruptInput (any thread), cleared by
                                                   // initialize; read by interruptRequested
    bool streamed_ = false;                        // written by initialize and close only
    const AudioFill fill;                          // called on the audio thread only
    AVFormatContext* formatContext_ = nullptr;     // owned; null when no file is open
    AudioOutput audioOutput_;                      // deviceId guarded by outputMutex once a file plays
    std::mutex outputMutex;                        // which output is in use; see the class comment
    SilentDevice silent;                           // open while no device plays a file; guarded by outputMutex
    bool outputPaused = true;                      // as last asked; guarded by outputMutex (a lost device
                                                   // cannot be asked)
    std::atomic<bool> audioDevicePresent{false};   // any thread reads it
    std::atomic<int64_t> bytesTaken_{0};           // added to by the callback; any thread reads it
};
