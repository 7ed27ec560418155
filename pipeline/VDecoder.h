#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

#include "pipeline/DecoderLoop.h"
#include "pipeline/FrameQueue.h"
#include "pipeline/PictureConverter.h"
#include "pipeline/PictureShape.h"
#include "pipeline/StreamTime.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVStream;
class Context;
class PacketQueue;
class Sync;

// Decodes the chosen video stream into planar YUV 4:2:0 pictures, stamped with their time in seconds, the
// Sync serial, their shape and colours, and queues them in `frameQueue` for presentation. Follows the seek protocol of Sync:
// drops work of an old serial, flushes the codec during a seek, and anchors the clocks on the first
// picture after one.
//
// A file without sound has no audio decoder to declare the end of playback; this decoder does it then,
// once the clock (moved by the silence the device plays) has reached the duration, or the end of the last
// picture when the file states no duration, so the demuxer winds down as it does for files with sound.
// Once its input has ended and the codec is drained it publishes where the pictures end (Sync::videoEnd),
// which is how the audio decoder ends a file of unknown length.
//
// Threads: initialize, interrupt and close on the main thread; start on the main thread and on the seek
// worker (Core::seek restarts the decode thread after the end of playback); flush on the seek worker, and
// on the main thread for an exact seek or a track switch while the seek worker is idle;
// the decode thread runs decodeLoop, which runs `loop` (the packet loop shared with the audio decoder),
// and calls `holdClockAt` at the end of a soundless file. `codecMutex` serialises every call on
// `codecContext` between the decode thread (through `loop` too) and flush; it is held only around single
// FFmpeg calls. Pictures the codec gives out as planar YUV 4:2:0 are queued as references to its own
// buffers (no copy); the reference travels with the picture and is dropped, returning the buffer to the
// codec's pool, by whichever thread lets go of the picture last: presentation when it replaces the shown
// one, or the thread that clears the queue. `converter` and the time conversion are used only by the decode thread while it runs and set
// up or freed only while it does not. `frameQueue` has its own lock.
class VDecoder {
public:
    // Keeps the audio clock at the end of playback, `end` seconds (APlayer::holdClockAt); decode thread.
    using HoldClockAt = std::function<void(double end)>;

    // Decodes packets from `packetSource` (the demuxer's video queue) of the file open in `file`.
    VDecoder(Sync& playbackSync, const Context& file, PacketQueue& packetSource,
             const std::atomic<int32_t>& playerState, HoldClockAt holdClock);
    ~VDecoder();
    VDecoder(const VDecoder&) = delete;
    VDecoder& operator=(const VDecoder&) = delete;

    // Opens the decoder for `stream`, the played video stream (none when null: nothing is decoded).
    // `soundless`: the file has no audio stream, so this decoder declares the end of playback.
    int initialize(const AVStream* stream, bool soundless);
    int start();
    int interrupt();
    int close();
    int flush();

    FrameQueue frameQueue;  // filled by the decode thread, emptied by presentation

private:
    int decodeLoop(std::stop_token stopToken);
    // Takes every picture the codec has ready and queues it; returns when the codec needs input or is
    // empty, on a seek or a change of serial, or when the frame queue refuses a picture.
    void receiveFrames(AVFrame* frame, VideoFrame& work, uint64_t serial, std::stop_token& stopToken);
    // Moves the codec's picture into `picture` when the screen can take it as it is; false (with `frame`
    // untouched) when it must be converted.
    static bool keep(AVFrame* frame, VideoFrame& picture);
    // At the end of the input with the codec drained: publishes where the pictures end, and in a file
    // without sound declares the end of playback once the clock is there.
    bool endOfPictures(uint64_t serial);
    // How long `frame` is shown: its own duration, else one picture at the stream's rate.
    double pictureDuration(const AVFrame* frame) const;

    // Given at construction and outliving this object; each synchronises itself.
    Sync& sync;
    const Context& context;             // read by initialize only (the file's start time and duration)
    PacketQueue& packets;               // the demuxer's video queue; popped by the decode thread
    const std::atomic<int32_t>& state;  // the player's; read by the decode thread
    const HoldClockAt holdClockAt;      // called on the decode thread, once per end of a soundless file

    AVCodecContext* codecContext = nullptr;  // owned; calls under codecMutex
    const AVCodec* codec = nullptr;
    PictureConverter converter;          // pictures the screen cannot take as they are; cached scaler
    PacketQueue* packetQueue = nullptr;  // `packets` from initialize to close; null otherwise
    std::mutex codecMutex;
    DecoderLoop loop;  // the decode thread and its packet loop

    // Fixed by initialize for the open file, read by the decode thread.
    StreamTime time;             // the stream's timestamps in seconds, and the file's duration
    PictureShape streamShape;    // the container's pixel shape and display matrix
    bool declaresEnd = false;    // the file has no audio stream, so the end of playback is declared here
    double frameInterval = 0.0;  // seconds of one picture at the stream's rate; 0 when it states none

    // Decode thread only: the end of the latest picture given out at the position of `picturesEndSerial`.
    double picturesEnd = 0.0;
    uint64_t picturesEndSerial = 0;
};
