#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>

#include "pipeline/PictureConverter.h"
#include "pipeline/PictureShape.h"
#include "pipeline/VideoFrame.h"

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;

// A second, independent opening of the media file with its own video decoder and converter, producing the
// picture at an arbitrary time: seek back to the key frame at or before it, decode forwards, and pick a
// picture by the rule of FrameChoice.
//
// Threads: not safe to call concurrently. The owner (Preview) serialises every call under its decoder
// lock; calls come from the interface thread and from the preview worker. interruptInput alone may be
// called from any thread, without that lock, while another call is blocked on the input.
class PreviewDecoder {
public:
    PreviewDecoder() = default;
    ~PreviewDecoder();
    PreviewDecoder(const PreviewDecoder&) = delete;
    PreviewDecoder& operator=(const PreviewDecoder&) = delete;

    // 0 when `path` is open with a ready video decoder; -1 (after one line on the error stream for the
    // usual causes) otherwise, with nothing left open.
    int openFile(const std::string& path);
    // Frees everything openFile acquired; safe when nothing is open.
    void closeFile();
    // Any thread: a blocked open or read gives up within FFmpeg's next look at the hook, and every later
    // one fails at once, until the next openFile. The owner calls it before waiting for the worker.
    void interruptInput() { interruptRequested.store(true); }
    // How a decode gives out its pictures.
    struct Output {
        // The picture is scaled down to be seen within this box (picture_shape::fitWithin); 0 sets no bound.
        int boxWidth = 0;
        int boxHeight = 0;
        // Small pictures (hover) keep a scaler of their own, so they and the shown-size ones interleave
        // without a scaler rebuilt for each.
        bool small = false;
        // Called with the first usable picture (the key frame's) when it is not the answer itself, so a
        // caller can show something at once while the exact picture is decoded.
        std::function<void(VideoFrame&&)> firstPicture;
        // Asked between packets once the first picture is out: true gives the decode up (-1), as for a stop.
        std::function<bool()> abandon;
    };

    // 0 with a planar YUV 4:2:0 picture (serial 0) in `frame`, -1 when none could be produced or when a
    // stop was requested through `stopToken` (checked between packets, so a long decode ends promptly).
    int decodeAt(double time, VideoFrame& frame, const std::stop_token& stopToken, const Output& output);
    int decodeAt(double time, VideoFrame& frame, const std::stop_token& stopToken = {}) {
        return decodeAt(time, frame, stopToken, Output());
    }

    bool isOpen() const { return formatContext && codecContext && stream; }

private:
    // FFmpeg's I/O interrupt hook; `opaque` is the decoder's interruptRequested flag.
    static int inputInterrupted(void* opaque);
    // Converts a decoded picture into `out` (left untouched on failure), always into a buffer of its
    // own: the cache keeps it long after the decoder has reused its pictures.
    bool convert(const AVFrame* picture, double pts, const Output& output, VideoFrame& out);
    // The size `picture` is given out at for `output`, and in `shape` how it is meant to be seen.
    picture_shape::CodedSize outputSize(const AVFrame* picture, const Output& output, PictureShape& shape) const;
    // Readies the scaler `output` uses for `picture`; false when it cannot take it.
    bool prepare(const AVFrame* picture, const Output& output);
    PictureConverter& converterFor(const Output& output) { return output.small ? smallConverter : converter; }

    std::atomic<bool> interruptRequested{false};  // set by interruptInput (any thread), cleared by openFile
    AVFormatContext* formatContext = nullptr;     // owned; null when closed
    AVCodecContext* codecContext = nullptr;       // owned; null when closed
    const AVCodec* codec = nullptr;               // not owned
    AVStream* stream = nullptr;                   // the chosen video stream of formatContext; not owned
    PictureConverter converter;                   // its scaler cached across calls
    PictureConverter smallConverter;              // the same for Output::small
    PictureShape streamShape;                     // the chosen stream's pixel shape and display matrix
};
