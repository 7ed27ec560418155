#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pipeline/FrameReference.h"
#include "pipeline/PictureColour.h"
#include "pipeline/PictureShape.h"

// One decoded picture in planar YUV 4:2:0 (FFmpeg pixel format 0). Its planes are either its own, Y, U, V
// back to back in `bytes`, or the decoder's picture itself, held in `decoded` with the decoder's pitches:
// a picture the codec already gave out in this layout reaches the screen without a copy.
// Passed by value between the decoders, presentation, the video output and the interface; copying one
// that holds the decoder's picture copies a reference, not pixels.
struct VideoFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelFormat = -1;  // 0 = planar YUV 4:2:0, 8 bits; -1 = empty record
    double pts = 0.0;          // seconds on the media timeline
    uint64_t serial = 0;       // Sync serial when the picture's packet was taken; 0 for previews
    std::vector<uint8_t> bytes;
    std::array<int32_t, 4> pitch{0, 0, 0, 0};
    FrameReference decoded;  // the decoder's picture when held instead of `bytes`
    PictureShape shape;      // how the picture is meant to be seen: pixel shape, turn
    PictureColour colour;    // what its planes' values stand for

    bool empty() const { return pixelFormat == -1 && bytes.empty() && !decoded.held(); }
    bool hasPixels() const { return decoded.held() || !bytes.empty(); }

    // Size of the buffer that a width x height picture needs in the layout above.
    static size_t bufferSize(int32_t width, int32_t height) {
        const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        return w * h + 2 * cw * ch;
    }

    // Memory the picture's pixels take, wherever they are kept: what the picture stores are bounded by.
    size_t byteSize() const { return decoded.held() ? decoded.planeBytes() : bytes.size(); }

    // Sets the geometry, pitches and a buffer of the right size for a YUV 4:2:0 picture.
    void allocateYuv420(int32_t w, int32_t h) {
        width = w;
        height = h;
        pixelFormat = 0;
        pitch = {w, (w + 1) / 2, (w + 1) / 2, 0};
        bytes.assign(bufferSize(w, h), 0);
        decoded.reset();
    }

    // Writable planes exist only in a picture's own buffer: null while the decoder's picture is held, as
    // its planes are shared and read-only.
    uint8_t* planeY() { return decoded.held() ? nullptr : bytes.data(); }
    uint8_t* planeU() { return decoded.held() ? nullptr : bytes.data() + static_cast<size_t>(pitch[0]) * height; }
    uint8_t* planeV() {
        return decoded.held() ? nullptr : planeU() + static_cast<size_t>(pitch[1]) * ((height + 1) / 2);
    }
    const uint8_t* planeY() const { return decoded.held() ? decoded.plane(0) : bytes.data(); }
    const uint8_t* planeU() const {
        return decoded.held() ? decoded.plane(1) : bytes.data() + static_cast<size_t>(pitch[0]) * height;
    }
    const uint8_t* planeV() const {
        return decoded.held() ? decoded.plane(2) : planeU() + static_cast<size_t>(pitch[1]) * ((height + 1) / 2);
    }

    void reset() { *this = VideoFrame{}; }
};
