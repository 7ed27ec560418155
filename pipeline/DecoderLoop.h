#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
class PacketQueue;
class Sync;

// What the video and audio decoders share: the opening of the codec, and the decode thread with the
// packet loop it runs. The loop passes the pause gate, takes packets and wakes the demuxer to read ahead,
// drops packets of a seek or an old serial, sends the rest to the codec, flushes the codec and waits
// through a seek, and drains the codec once the input has ended. The decoder supplies what differs: what
// it does with the frames the codec gives out, any work of its own when a seek flushes the codec, and
// whether the end of playback has come.
//
// Threads: openCodec, freeCodec and stop on the main thread (stop also from the owner's destructor);
// start on the main thread and on the seek worker (Core::seek restarts the decoders after the end of
// playback); flushCodec on the seek worker, and on the main thread for an exact seek or a track switch
// while the seek worker is idle; run, sendIfCurrent and receive on the decode thread, which start launches
// on the owner's thread body. Start and stop never overlap (Core guarantees it). The owner's
// `codecMutex` serialises every call on the codec context; the loop takes it only around single FFmpeg
// calls (a packet's seek test included, so no stale packet follows a seek's flush) and never while
// waiting on a queue or on Sync. The fields set by start are read by the decode thread and changed only
// while no thread runs.
class DecoderLoop {
public:
    // Takes every frame the codec has ready for the snapshot `serial`, using receive; decode thread.
    using ReceiveFrames = std::function<void(AVFrame* frame, uint64_t serial)>;
    // The owner's own work once a seek has flushed the codec, before the wait for the seek to end.
    using SeekFlushed = std::function<void()>;
    // Asked when the input has ended and the codec is drained; true ends the thread.
    using EndOfPlayback = std::function<bool(uint64_t serial)>;

    // `ownerCodecMutex` is the owner's lock around its codec; `frameFailure` is the diagnostic printed when
    // the thread cannot allocate its frame.
    DecoderLoop(Sync& playbackSync, std::mutex& ownerCodecMutex, const char* frameFailure)
        : sync(playbackSync), codecMutex(ownerCodecMutex), noFrameMessage(frameFailure) {}
    DecoderLoop(const DecoderLoop&) = delete;
    DecoderLoop& operator=(const DecoderLoop&) = delete;

    // Finds and opens the decoder for `stream` into `opened` (left null on failure); 0 or -1. More than
    // one of `threads` lets the codec decode with frame and slice threads where it can.
    static int openCodec(const AVStream* stream, const AVCodec*& codec, AVCodecContext*& opened, int threads = 1);
    // Frees the owner's codec under the codec lock and forgets the decoder; main thread, after stop.
    void freeCodec(AVCodecContext*& ownerContext, const AVCodec*& codec);
    // Drops what the owner's codec holds, under the codec lock (a seek); -1 when no codec is open. The
    // pointer is read under the lock too, as close may run on another thread.
    int flushCodec(AVCodecContext* const& ownerContext);

    // Stops a thread still held from before, then starts `body` on a new one; `body` calls run.
    void start(PacketQueue& packets, AVCodecContext* codec, std::function<void(std::stop_token)> body);
    // If a thread is held: requests its stop, wakes the pause gate and the state wait, joins it. The
    // caller aborts the queues the thread may wait on first.
    void stop();

    // The thread body's loop; 0 on a normal end, -1 when the work frame cannot be allocated.
    int run(std::stop_token stopToken, const std::atomic<int32_t>& state, const ReceiveFrames& receiveFrames,
            const SeekFlushed& seekFlushed, const EndOfPlayback& endOfPlayback);
    // Hands `packet` (null: the end of the input) to the codec, unless a seek has begun or the serial has
    // moved on from `serial`, which is tested under the codec lock; false when nothing was sent, else
    // `rc` holds the codec's answer.
    bool sendIfCurrent(const AVPacket* packet, uint64_t serial, int& rc);
    // Takes the next frame the codec has ready. False when the codec needs input or has given out
    // everything, or when a seek has begun or the serial has moved on (the frame is released then).
    bool receive(AVFrame* frame, uint64_t serial);

private:
    Sync& sync;              // the owner's; waited on by the decode thread
    std::mutex& codecMutex;  // the owner's; guards every call on codecContext
    const char* noFrameMessage;
    std::jthread thread;  // started and joined by the control thread calling start or stop

    // Set by start for the thread it launches; the owner keeps them alive while the thread runs.
    PacketQueue* packetQueue = nullptr;
    AVCodecContext* codecContext = nullptr;
};
