#pragma once

#include <cstdint>
#include <vector>

struct VideoFrame;

// A shown picture turned into 8-bit RGB at its own size, for saving it as an image: rows top to bottom,
// 3 bytes a pixel (red, green, blue), no gap between rows.
//
// Threads: any; the picture is only read.
struct FrameSnapshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // Converts `frame` (planar YUV 4:2:0, own or decoder-held planes) with swscale; an empty snapshot when
    // the frame holds no pixels or the conversion fails.
    static FrameSnapshot fromFrame(const VideoFrame& frame);
    bool empty() const { return rgb.empty(); }
};
