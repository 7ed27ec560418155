#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "pipeline/VideoFrame.h"
#include "support/MediaFixtures.h"

// A generated clip whose every picture carries its own frame number as ten grey-scale columns: the first
// always white, the last always black, the eight between them the bits of the number (least significant
// first, white for 1). The number can be read back from a decoded picture or from the screen.
namespace numbered {

// Two seconds of sound and no picture.
inline std::string audioOnly() {
    return fixtures::media("preview-audio-only.m4a", "-f lavfi -i sine=frequency=440:duration=2 -c:a aac");
}

constexpr int columns = 10;
constexpr double fps = 25.0;
constexpr int frameCount = 200;  // 8 s
constexpr double keyFrameInterval = 2.0;

// 320 x 180, 25 fps, H.264 with B-frames and a key frame exactly every 2 s (no extra ones at the changes
// of the bars), plus 8 s of sine sound. Pictures at 0.00, 0.04, 0.08 ... (MP4 keeps the first one at 0
// despite the B-frame delay).
inline std::string clip() {
    return fixtures::media(
        "preview-numbered-gop2.mp4",
        "-f lavfi -i \"color=c=black:size=320x180:rate=25:duration=8,format=yuv420p,"
        "geq=lum='if(lt(X*10/W,1),235,if(gte(X*10/W,9),16,16+219*mod(floor(N/pow(2,floor(X*10/W)-1)),2)))'"
        ":cb=128:cr=128\" -f lavfi -i sine=frequency=440:duration=8 -c:v libx264 -g 50 -keyint_min 50 -sc_threshold 0 "
        "-bf 2 -crf 18 -pix_fmt yuv420p -c:a aac -shortest");
}

// Reads the number given the brightness (0..255) at a point in picture coordinates scaled to [0, 1).
// -1 when the marker columns are not where they belong.
inline int readNumber(const std::function<int(double fx, double fy)>& brightness) {
    auto bright = [&](int column) { return brightness((column + 0.5) / columns, 0.5) > 128; };
    if (!bright(0) || bright(columns - 1)) return -1;
    int n = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (bright(bit + 1)) n |= 1 << bit;
    return n;
}

inline int frameNumber(const VideoFrame& frame) {
    if (frame.pixelFormat != 0 || frame.width <= 0 || frame.height <= 0) return -1;
    return readNumber([&](double fx, double fy) {
        const int x = static_cast<int>(fx * frame.width), y = static_cast<int>(fy * frame.height);
        return static_cast<int>(frame.planeY()[static_cast<size_t>(y) * frame.pitch[0] + x]);
    });
}

// The number of the picture a preview request for `t` answers with: the first one at or after t - 0.05 s
// among those decoded from the key frame at or before `t` (so a key frame between t - 0.05 and t is the
// answer itself); past the end, the last picture.
inline int expectedFrame(double t) {
    const int framesPerKey = static_cast<int>(keyFrameInterval * fps);
    const int keyFrame = std::min(static_cast<int>(std::floor(std::max(t, 0.0) / keyFrameInterval)) * framesPerKey,
                                  (frameCount - 1) / framesPerKey * framesPerKey);
    for (int n = keyFrame; n < frameCount; ++n)
        if (n / fps >= t - 0.05) return n;
    return frameCount - 1;
}

}  // namespace numbered
