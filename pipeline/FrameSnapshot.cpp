/*
 * Turns one planar picture into packed RGB with a scaler created and freed within the call. The
 * result is filled only after swscale has delivered the full height, so each early return hands
 * back the empty snapshot made at the start.
 */
#include "pipeline/FrameSnapshot.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "pipeline/VideoFrame.h"

FrameSnapshot FrameSnapshot::fromFrame(const VideoFrame& frame) {
    FrameSnapshot snapshot;
    if (frame.pixelFormat != 0 || !frame.hasPixels() || frame.width <= 0 || frame.height <= 0) return snapshot;
    // Exact, not fast: one picture, and a saved image should carry the picture's own pixels.
    SwsContext* scaler =
        sws_getContext(frame.width, frame.height, AV_PIX_FMT_YUV420P, frame.width, frame.height, AV_PIX_FMT_RGB24,
                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!scaler) return snapshot;
    // Widened to size_t before multiplying, so the product is not formed in int; 1920 x 1080 needs
    // 6,220,800 bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 3);
    const uint8_t* const planes[3] = {frame.planeY(), frame.planeU(), frame.planeV()};
    const int pitches[3] = {frame.pitch[0], frame.pitch[1], frame.pitch[2]};
    uint8_t* const out[1] = {rgb.data()};
    const int outPitch[1] = {frame.width * 3};
    const int rows = sws_scale(scaler, planes, pitches, 0, frame.height, out, outPitch);
    sws_freeContext(scaler);
    if (rows != frame.height) return snapshot;
    snapshot.width = frame.width;
    snapshot.height = frame.height;
    snapshot.rgb = std::move(rgb);
    return snapshot;
}
