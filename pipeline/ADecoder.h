#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "pipeline/DecoderLoop.h"
#include "pipeline/StreamTime.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct SwrContext;
class Core;
class PacketQueue;

// Decodes the chosen audio stream, converts every frame to the audio device's format, rate and channel
// count, and hands the samples with their start time to APlayer, keeping about one second queued there.
// Follows the seek protocol of Sync like the video decoder, and declares the end of playback.
//
// Threads: initialize, start, interrupt and close on the main thread; flush on the seek worker; the
// decode thread runs decodeLoop, which runs `loop` (the packet loop shared with the video decoder).
// `codecMutex` serialises every call on `codecContext` between the decode thread (through `loop` too) and
// flush; it is held only around single FFmpeg calls and never while another lock is taken.
// `resampler` and the fields fixed by initialize are used by the decode thread only while it runs and
// changed only while it does not (the decode thread itself rebuilds the resampler when the decoded
// format changes mid-stream).
class ADecoder {
public:
    ADecoder() = default;
    ~ADecoder();
    ADecoder(const ADecoder&) = delete;
    ADecoder& operator=(const ADecoder&) = delete;

    int initialize();
    int start();
    int interrupt();
    int close();
    int flush();

    Core* core = nullptr;  // set by Core::initialize

private:
    int decodeLoop(std::stop_token stopToken, std::atomic<int32_t>& state);
    // Takes every frame the codec has ready, converts it and writes it to the player; returns when the
    // codec needs input or is empty, or when the frame in hand is given up (stop, seek, new serial).
    void receiveFrames(AVFrame* frame, uint64_t serial, std::stop_token& stopToken, std::atomic<int32_t>& state);
    // (Re)creates the resampler for input of this sample format, rate and channel count; false on failure.
    bool setUpResampler(AVSampleFormat inputFormat, int inputRate, int inputChannels);
    bool endOfPlayback(uint64_t serial);

    AVCodecContext* codecContext = nullptr;  // owned; calls under codecMutex
    const AVCodec* codec = nullptr;
    SwrContext* resampler = nullptr;         // owned
    PacketQueue* packetQueue = nullptr;      // the demuxer's audioPackets; null without audio
    std::mutex codecMutex;
    DecoderLoop loop{codecMutex, "No se aloco aframe"};  // the decode thread and its packet loop

    // Fixed by initialize for the open file and the open device.
    int outputRate = 0;
    int outputChannels = 0;
    AVSampleFormat outputFormat = AV_SAMPLE_FMT_NONE;
    StreamTime time;           // the stream's timestamps in seconds, and the file's duration
    // The input the resampler was made for.
    AVSampleFormat inputFormat = AV_SAMPLE_FMT_NONE;
    int inputRate = 0;
    int inputChannels = 0;
};
