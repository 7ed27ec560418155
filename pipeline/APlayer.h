#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "pipeline/AudioChunkQueue.h"

struct AVAudioFifo;
class Context;
class Sync;

// Sits between the audio decoder and the audio device: keeps the converted samples in a growable FIFO,
// hands them to the device callback with the user's volume applied, and from the start times of the
// written blocks keeps the audio clock of Sync, the master clock. The clock is what is heard, not what
// was handed over: a filled buffer is played after the one the device holds, so the clock stands one
// device buffer behind the end of the samples handed over (SDL 2 reports no further latency).
//
// A file without an audio stream still needs a clock that runs while it plays: the device (or the
// Context's silent stand-in, when there is no device) is open and unpaused for such files too, so the
// silence the callback plays moves the clock, up to the duration.
//
// Threads: fill runs on SDL's audio thread, or the Context's silent stand-in's (with that output's lock
// held); write, queuedSamples,
// continueSilently and isContinuingSilently on the audio decoder thread; holdClockAt on a decoder thread
// at the end of playback; initialize and close on the main thread; reset, pause and resume on the main
// thread or the seek worker; the volume on the main thread. `mutex` guards the members marked below and
// nothing else is locked while it is held (Sync's clock and flags are atomics; markAudioReady, which
// wakes the state wait, is called after it is let go). Lock order: the output's lock (held around fill,
// taken by reset through Context::lockOutput) before `mutex`, never the other way round.
class APlayer {
public:
    // Plays into the device `file` opened; keeps the clock of `playbackSync`.
    APlayer(Sync& playbackSync, Context& file);
    ~APlayer();
    APlayer(const APlayer&) = delete;
    APlayer& operator=(const APlayer&) = delete;

    // Sets up for the open file and its device: `audioStream` false makes the played silence move the
    // clock, up to `duration` (seconds; 0 or less when unknown).
    int initialize(bool audioStream, double duration);
    int close();
    void reset();
    int pause();
    int resume();

    void setVolume(float v);
    float volume() const { return volume_.load(); }
    // Muting silences the output and leaves the volume as it was.
    void setMuted(bool muted) { muted_.store(muted); }
    bool isMuted() const { return muted_.load(); }
    // The pace the silence of a file without sound moves the clock at (sound carries its own, per block).
    void setSpeed(double speed) { speed_.store(speed); }

    int queuedSamples();
    // `speed`: media seconds each second of these samples plays, for sound played faster or slower.
    int write(const uint8_t* samples, int count, double pts, double speed = 1.0);
    // Called by the audio decoder when the stream's sound is over well before the file's end, or before
    // the pictures of a file that states no duration; until the next seek, the silence played once the
    // queue is empty moves the clock (up to the duration, when known), so the pictures that follow keep
    // their time. Ignored if the seek `serial` has already been replaced.
    void continueSilently(uint64_t serial);
    bool isContinuingSilently();
    void fill(uint8_t* stream, int length);
    // Asked by fill, with no lock of this class held, each time the sound it had ran out (or, for a file
    // without sound, every time): true when the input itself has run dry (Demuxer::inputDry), which starts
    // Sync's buffering. Set on the main thread before any file plays.
    void setInputDryCheck(std::function<bool()> check) { inputDry = std::move(check); }

    // End of playback: puts the audio clock at `end` and keeps it there, although the device still plays
    // what is left in the FIFO, until the next reset (a seek) or close.
    void holdClockAt(double end);

private:
    // fill's work under `mutex`; true when the device got less sound than it asked for.
    bool fillFromQueue(uint8_t* stream, int length);
    // The FIFO's first size, in sample frames; it grows as the decoder writes, so this only spares the
    // first few writes a reallocation.
    static constexpr int initialFifoFrames = 4096;

    std::function<bool()> inputDry;    // set before playback, then only called (audio thread)
    Sync& sync;                        // its clock is set by fill and holdClockAt (atomics, no lock)
    Context& context;                  // its output format, and its output paused, resumed and locked
    std::atomic<float> volume_{1.0f};  // always within [0, 1]; read once per fill
    std::atomic<bool> muted_{false};   // read once per fill
    std::atomic<double> speed_{1.0};   // read once per fill of silence
    AVAudioFifo* fifo = nullptr;       // guarded by mutex
    std::mutex mutex;                  // guards every member below
    bool clockValid = false;           // clock has been set from a chunk since the last reset
    double clock = 0.0;                // media time of the end of the samples last handed to the device
    AudioChunkQueue chunks;            // one per written block that has a start time
    bool clockHeld = false;            // the end has been declared: fill no longer moves the clock

    // The open file's device format and properties, copied by initialize so that the callback reads
    // nothing outside this object.
    int freq = 0;
    int channels = 0;
    uint8_t silence = 0;
    int frameBytes = 0;  // bytes per sample frame, 0 while closed
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    bool silentClock = false;       // the file has no audio stream
    bool soundEnded = false;        // the stream's sound is over before the file: silence moves the clock
    double endTime = 0.0;           // the duration, 0 or less when unknown
    double outputDelay = 0.0;       // seconds of one device buffer
    double handedSinceReset = 0.0;  // seconds of sound handed over since the last reset, for the clock's
                                    // delay: before the first buffer has gone through, less is waiting
    double gatedSeconds = 0.0;      // silence played while Sync's start gate was closed, since the open
};
