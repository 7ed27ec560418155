#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "pipeline/DecoderLoop.h"
#include "pipeline/StreamTime.h"
#include "pipeline/TempoFilter.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVStream;
struct SwrContext;
class APlayer;
class Context;
class PacketQueue;
class Sync;

// Decodes the chosen audio stream, converts every frame to the audio device's format, rate and channel
// count, and hands the samples with their start time to APlayer, keeping about one second queued there.
// Follows the seek protocol of Sync like the video decoder, and declares the end of playback.
//
// Threads: initialize, interrupt and close on the main thread; start on the main thread and on the seek
// worker (Core::seek restarts the decode thread after the end of playback); flush on the seek worker, and
// on the main thread for an exact seek or a track switch while the seek worker is idle;
// the decode thread runs decodeLoop, which runs `loop` (the packet loop shared with the video decoder)
// and writes to the player.
// `codecMutex` serialises every call on `codecContext` between the decode thread (through `loop` too) and
// flush; it is held only around single FFmpeg calls and never while another lock is taken.
// `resampler` and the fields fixed by initialize are used by the decode thread only while it runs and
// changed only while it does not (the decode thread itself rebuilds the resampler when the decoded
// format changes mid-stream).
class ADecoder {
public:
    // Decodes packets from `packetSource` (the demuxer's audio queue) of the file open in `file`, for the
    // device `file` opened, into `output`. `playbackEnded` is called on the decode thread when it declares
    // the end of playback: without pictures nothing else tells the interface, which sleeps meanwhile.
    ADecoder(Sync& playbackSync, const Context& file, PacketQueue& packetSource, APlayer& output,
             const std::atomic<int32_t>& playerState, std::function<void()> playbackEnded = {});
    ~ADecoder();
    ADecoder(const ADecoder&) = delete;
    ADecoder& operator=(const ADecoder&) = delete;

    // Opens the decoder for `stream`, the played audio stream (none when null: nothing is decoded).
    // `withPictures`: the file has a video stream, whose end counts too when the file states no length.
    int initialize(const AVStream* stream, bool withPictures = false);
    int start();
    int interrupt();
    int close();
    int flush();
    // Plays the sound `speed` times as fast, at the same pitch, from the next decoded frame on; any thread.
    void setSpeed(double speed) { requestedSpeed.store(speed); }

private:
    int decodeLoop(std::stop_token stopToken);
    // Takes every frame the codec has ready, converts it and writes it to the player; returns when the
    // codec needs input or is empty, or when the frame in hand is given up (stop, seek, new serial).
    void receiveFrames(AVFrame* frame, uint64_t serial, std::stop_token& stopToken);
    // Converts `inputSamples` of `input` (null: what the resampler still holds) and writes them to the
    // player from `pts` on (none: untimed). False when the position was given up (stop, seek, new serial).
    bool convertAndWrite(const uint8_t** input, int inputSamples, std::optional<double> pts, uint64_t serial,
                         std::stop_token& stopToken);
    // Writes what the resampler holds at the end of the input, then starts a fresh one.
    void writeTail(uint64_t serial, std::stop_token& stopToken);
    // (Re)creates the resampler for input of this sample format, rate and channel count; false on failure.
    bool setUpResampler(AVSampleFormat inputFormat, int inputRate, int inputChannels);
    bool endOfPlayback(uint64_t serial, std::stop_token& stopToken);

    // Given at construction and outliving this object; each synchronises itself.
    Sync& sync;
    const Context& context;             // read by initialize only (device format, file's start time)
    PacketQueue& packets;               // the demuxer's audio queue; popped by the decode thread
    APlayer& player;                    // written to by the decode thread
    const std::atomic<int32_t>& state;  // the player's; read by the decode thread
    std::function<void()> announceEnd;  // called by the decode thread; may be empty

    AVCodecContext* codecContext = nullptr;  // owned; calls under codecMutex
    const AVCodec* codec = nullptr;
    SwrContext* resampler = nullptr;     // owned
    PacketQueue* packetQueue = nullptr;  // `packets` while a file with sound is open; null otherwise
    std::mutex codecMutex;
    DecoderLoop loop;  // the decode thread and its packet loop

    // Fixed by initialize for the open file and the open device.
    int outputRate = 0;
    int outputChannels = 0;
    AVSampleFormat outputFormat = AV_SAMPLE_FMT_NONE;
    StreamTime time;  // the stream's timestamps in seconds, and the file's duration
    // The input the resampler was made for.
    AVSampleFormat inputFormat = AV_SAMPLE_FMT_NONE;
    int inputRate = 0;
    int inputChannels = 0;
    bool expectsPictures = false;  // the file has a video stream

    // Decode thread only: the media time where the sound last written ends (none when untimed), the
    // serial it was written under, and whether the resampler's tail has been written since the last frame.
    std::optional<double> writtenEnd;
    uint64_t writtenSerial = 0;
    bool tailWritten = false;

    // Speed: asked for by any thread, applied by the decode thread, which alone uses the filter and the
    // times of its output.
    std::atomic<double> requestedSpeed{1.0};
    TempoFilter tempo;
    uint64_t tempoSerial = 0;  // the seek serial the filter's content belongs to
    double tempoStart = -1.0;  // media time of the filter's first input since it was emptied; -1 unknown
    int64_t tempoOutput = 0;   // sample frames it has given out since
};
