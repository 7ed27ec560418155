#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "pipeline/DecoderLoop.h"
#include "pipeline/StreamTime.h"
#include "pipeline/FrameQueue.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct SwsContext;
class Core;
class PacketQueue;

// Decodes the chosen video stream into planar YUV 4:2:0 pictures, stamped with their time in seconds and
// the Sync serial, and queues them in `frameQueue` for presentation. Follows the seek protocol of Sync:
// drops work of an old serial, flushes the codec during a seek, and anchors the clocks on the first
// picture after one.
//
// A file without sound has no audio decoder to declare the end of playback; this decoder does it then,
// once the clock (moved by the silence the device plays) has reached the duration, so the demuxer winds
// down as it does for files with sound.
//
// Threads: initialize, start, interrupt and close on the main thread; flush on the seek worker; the
// decode thread runs decodeLoop, which runs `loop` (the packet loop shared with the audio decoder).
// `codecMutex` serialises every call on `codecContext` between the decode thread (through `loop` too) and
// flush; it is held only around single FFmpeg calls. `scaler` and the time conversion are used only by
// the decode thread while it runs and set up or freed only while it does not. `frameQueue` has its own
// lock.
class VDecoder {
public:
    VDecoder() = default;
    ~VDecoder();
    VDecoder(const VDecoder&) = delete;
    VDecoder& operator=(const VDecoder&) = delete;

    int initialize();
    int start();
    int interrupt();
    int close();
    int flush();

    Core* core = nullptr;    // set by Core::initialize
    FrameQueue frameQueue;   // filled by the decode thread, emptied by presentation

private:
    int decodeLoop(std::stop_token stopToken, std::atomic<int32_t>& state);
    // Takes every picture the codec has ready and queues it; returns when the codec needs input or is
    // empty, on a seek or a change of serial, or when the frame queue refuses a picture.
    void receiveFrames(AVFrame* frame, VideoFrame& work, uint64_t serial, std::stop_token& stopToken);
    bool convert(const AVFrame* frame, VideoFrame& work);
    bool endOfSilentPlayback(uint64_t serial);

    AVCodecContext* codecContext = nullptr;  // owned; calls under codecMutex
    const AVCodec* codec = nullptr;
    SwsContext* scaler = nullptr;            // owned; cached from picture to picture
    PacketQueue* packetQueue = nullptr;      // the demuxer's videoPackets; null when closed
    std::mutex codecMutex;
    DecoderLoop loop{codecMutex, "No se aloco vframe"};  // the decode thread and its packet loop

    // Fixed by initialize for the open file, read by the decode thread.
    StreamTime time;           // the stream's timestamps in seconds, and the file's duration
    bool declaresEnd = false;  // the file has no audio stream, so the end of playback is declared here
};
