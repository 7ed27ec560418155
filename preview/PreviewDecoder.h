#pragma once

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
// lock; calls come from the interface thread and from the preview worker.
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
    // 0 with a planar YUV 4:2:0 picture (serial 0) in `frame`, -1 when none could be produced or when a
    // stop was requested through `stopToken` (checked between packets, so a long decode ends promptly).
    int decodeAt(double time, VideoFrame& frame, const std::stop_token& stopToken = {});

    bool isOpen() const { return formatContext && codecContext && stream; }

private:
    // Converts a decoded picture into `out` (left untouched on failure), always into a buffer of its
    // own: the cache keeps it long after the decoder has reused its pictures.
    bool convert(const AVFrame* picture, double pts, VideoFrame& out);

    AVFormatContext* formatContext = nullptr;  // owned; null when closed
    AVCodecContext* codecContext = nullptr;    // owned; null when closed
    const AVCodec* codec = nullptr;            // not owned
    AVStream* stream = nullptr;                // the chosen video stream of formatContext; not owned
    PictureConverter converter;                // its scaler cached across calls
    PictureShape streamShape;                  // the chosen stream's pixel shape and display matrix
};
