/*
 * Converts decoded pictures to 8-bit 4:2:0 through a cached swscale context. convert calls
 * prepare, which works out the wanted colours, compares them and the geometry with the cached key,
 * and builds a new context only when something differs; convert then lays out the output buffer
 * and scales into it. statedColour feeds both showableAsIs and prepare, so the two judge a frame's
 * colours alike. The key fields have meaning only while scaler is not null.
 */
#include "pipeline/PictureConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

bool fullRangeByName(int format) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
    }
}

bool isRgb(int format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    // An unknown format has no descriptor and counts as not RGB.
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

}  // namespace

PictureConverter::~PictureConverter() { reset(); }

void PictureConverter::reset() {
    if (scaler) sws_freeContext(scaler);
    // A null scaler is enough to make prepare rebuild, so inputRange and output may keep their old
    // values here.
    scaler = nullptr;
    width = height = 0;
    targetWidth = targetHeight = 0;
    format = -1;
}

PictureColour PictureConverter::statedColour(const AVFrame* frame) {
    PictureColour colour;
    colour.matrix = picture_colour::matrixFor(frame->colorspace, frame->width, frame->height);
    colour.fullRange = frame->color_range == AVCOL_RANGE_JPEG || fullRangeByName(frame->format);
    return colour;
}

bool PictureConverter::showableAsIs(const AVFrame* frame) {
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) return false;
    if (frame->width <= 0 || frame->height <= 0) return false;
    // A linesize of 0 means the plane is missing and a negative one that its rows run bottom up;
    // neither is shown directly.
    for (int i = 0; i < 3; ++i)
        if (frame->linesize[i] <= 0) return false;
    return picture_colour::texturable(statedColour(frame));
}

bool PictureConverter::prepare(const AVFrame* frame, int outWidth, int outHeight) {
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0) return false;
    // One missing dimension discards both: 640 x 0 gives the picture's own size, not a height
    // scaled to fit.
    if (outWidth <= 0 || outHeight <= 0) {
        outWidth = frame->width;
        outHeight = frame->height;
    }
    // RGB pictures are brought to YUV by swscale's default matrix (BT.601) in studio range; YUV keeps the
    // file's matrix (swscale changes no matrix between YUV layouts) and, where the texture can show it,
    // its range too.
    PictureColour wanted;
    // Stays -1 for RGB and for YUV that states no range; src_range is then left unset, while
    // statedColour still counts such YUV as studio range.
    int range = -1;
    if (!isRgb(frame->format)) {
        wanted = statedColour(frame);
        if (frame->color_range == AVCOL_RANGE_JPEG || fullRangeByName(frame->format)) range = 1;
        else if (frame->color_range == AVCOL_RANGE_MPEG) range = 0;
        // Full-range BT.709 thus gets source range 1 and destination range 0, and swscale brings
        // luma from 0..255 to 16..235.
        if (!picture_colour::texturable(wanted)) wanted.fullRange = false;
    }
    if (scaler && width == frame->width && height == frame->height && format == frame->format && inputRange == range &&
        output == wanted && targetWidth == outWidth && targetHeight == outHeight)
        return true;

    // The old scaler goes first, so a failure below leaves none and the next call tries again
    // instead of matching an old key.
    reset();
    SwsContext* made = sws_alloc_context();
    if (!made) return false;
    // The ranges are set before the scaler is initialised: swscale picks a plain copy for a layout change
    // between equal ranges, and would not convert a range set afterwards.
    bool set = av_opt_set_int(made, "srcw", frame->width, 0) >= 0 &&
               av_opt_set_int(made, "srch", frame->height, 0) >= 0 &&
               av_opt_set_int(made, "src_format", frame->format, 0) >= 0 &&
               av_opt_set_int(made, "dstw", outWidth, 0) >= 0 && av_opt_set_int(made, "dsth", outHeight, 0) >= 0 &&
               av_opt_set_int(made, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
               av_opt_set_int(made, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
               av_opt_set_int(made, "dst_range", wanted.fullRange ? 1 : 0, 0) >= 0;
    if (set && range >= 0) set = av_opt_set_int(made, "src_range", range, 0) >= 0;
    if (!set || sws_init_context(made, nullptr, nullptr) < 0) {
        sws_freeContext(made);
        return false;
    }
    // Stored only after initialisation has succeeded, together with the key that describes it.
    scaler = made;
    width = frame->width;
    height = frame->height;
    format = frame->format;
    targetWidth = outWidth;
    targetHeight = outHeight;
    inputRange = range;
    output = wanted;
    return true;
}

bool PictureConverter::convert(const AVFrame* frame, VideoFrame& out, int outWidth, int outHeight) {
    if (!prepare(frame, outWidth, outHeight)) return false;
    const int32_t w = targetWidth, h = targetHeight;
    out.decoded.reset();
    out.width = w;
    out.height = h;
    out.pixelFormat = 0;
    // Chroma widths round up, so an odd width keeps its last column: 5 pixels give pitches of 5, 3
    // and 3.
    out.pitch = {w, (w + 1) / 2, (w + 1) / 2, 0};
    out.bytes.resize(VideoFrame::bufferSize(w, h));
    out.colour = output;
    uint8_t* planes[4] = {out.planeY(), out.planeU(), out.planeV(), nullptr};
    const int strides[4] = {out.pitch[0], out.pitch[1], out.pitch[2], 0};
    return sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
}
