#pragma once

#include "pipeline/PictureColour.h"
#include "pipeline/VideoFrame.h"

struct AVFrame;
struct SwsContext;

// Brings a decoded picture into what the screen's texture takes: planar YUV 4:2:0, 8 bits, in colours the
// texture can show (PictureColour). Pictures already in that form are shown as they are and never come
// here; the rest are converted by swscale, keeping the file's own matrix and range wherever the texture
// shows them, and bringing only full-range BT.709 (which it cannot) to studio range.
//
// Threads: not synchronised; each decoder owns one and uses it on one thread at a time (the playback
// decoder on its decode thread, the preview under its decoder lock).
class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // The colours `frame` states by its own fields (the YUVJ formats are full range by name).
    static PictureColour statedColour(const AVFrame* frame);
    // Whether `frame` can go to the screen as it is, with no pass over its pixels.
    static bool showableAsIs(const AVFrame* frame);

    // Makes the scaler ready for pictures like `frame`, given out at `outWidth` x `outHeight` (0 x 0: the
    // picture's own size); false when it cannot take them.
    bool prepare(const AVFrame* frame, int outWidth = 0, int outHeight = 0);
    // Converts `frame` into `out`'s own buffer, which keeps its memory from call to call, at `outWidth` x
    // `outHeight` (0 x 0: its own size), and sets its geometry and colours; its time, serial and shape are
    // left to the caller. False when it cannot.
    bool convert(const AVFrame* frame, VideoFrame& out, int outWidth = 0, int outHeight = 0);
    // Frees the scaler (a file is closed).
    void reset();

private:
    SwsContext* scaler = nullptr;  // owned; kept while pictures keep the key below
    // What the scaler was made for.
    int width = 0;
    int height = 0;
    int format = -1;
    int targetWidth = 0;
    int targetHeight = 0;
    int inputRange = -1;   // 1 full, 0 studio, -1 left to swscale (RGB and unstated input)
    PictureColour output;  // the colours of what the scaler gives out
};
