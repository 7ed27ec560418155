#include "pipeline/PictureShape.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace picture_shape {

namespace {

// The clockwise quarter turn in y-down coordinates: (x, y) to (-y, x).
void turnClockwise(double& x, double& y) {
    const double nx = -y;
    y = x;
    x = nx;
}

// Where a source point (x, y), relative to the picture's centre, is seen for `shape`.
void place(const PictureShape& shape, double& x, double& y) {
    if (shape.mirrored) x = -x;
    for (int32_t i = 0; i < shape.quarterTurns; ++i) turnClockwise(x, y);
}

bool sensible(int64_t num, int64_t den) {
    if (num <= 0 || den <= 0) return false;
    const double ratio = static_cast<double>(num) / static_cast<double>(den);
    return ratio <= absurdAspect && ratio >= 1.0 / absurdAspect;
}

}  // namespace

void sampleAspect(int64_t num, int64_t den, int32_t& outNum, int32_t& outDen) {
    outNum = 1;
    outDen = 1;
    if (!sensible(num, den)) return;
    const int64_t divisor = std::gcd(num, den);
    // Within absurdAspect of each other, a ratio of 32-bit values reduced stays in 32 bits; one that
    // does not (two enormous co-prime terms) is no shape a file means either.
    if (num / divisor > INT32_MAX || den / divisor > INT32_MAX) return;
    outNum = static_cast<int32_t>(num / divisor);
    outDen = static_cast<int32_t>(den / divisor);
}

Size displaySize(int32_t codedWidth, int32_t codedHeight, const PictureShape& shape) {
    if (codedWidth <= 0 || codedHeight <= 0) return {};
    int32_t num = 1, den = 1;
    sampleAspect(shape.aspectNum, shape.aspectDen, num, den);
    double width = codedWidth, height = codedHeight;
    if (num > den) width = width * num / den;
    else height = height * den / num;
    if (shape.quarterTurns % 2 != 0) return {height, width};
    return {width, height};
}

void orientation(double a, double b, double c, double d, int32_t& quarterTurns, bool& mirrored) {
    quarterTurns = 0;
    mirrored = false;
    const double det = a * d - b * c;
    if (!std::isfinite(det) || det == 0.0) return;
    mirrored = det < 0.0;
    // The source's downward axis is seen along (c, d); mirroring leaves it alone and the turn moves it
    // from (0, 1), so its angle from there is the turn whether mirrored or not.
    const double angle = std::atan2(-c, d);  // radians, clockwise on the screen
    const long turns = std::lround(angle / (std::numbers::pi / 2.0));
    quarterTurns = static_cast<int32_t>(((turns % 4) + 4) % 4);
}

CodedSize fitWithin(int32_t codedWidth, int32_t codedHeight, const PictureShape& shape, int32_t boxWidth,
                    int32_t boxHeight) {
    const Size seen = displaySize(codedWidth, codedHeight, shape);
    if (seen.width <= 0 || seen.height <= 0) return {};
    double factor = 1.0;
    if (boxWidth > 0) factor = std::min(factor, boxWidth / seen.width);
    if (boxHeight > 0) factor = std::min(factor, boxHeight / seen.height);
    if (factor >= 1.0) return {codedWidth, codedHeight};
    auto scaled = [&](int32_t side) {
        return static_cast<int32_t>(std::clamp(std::lround(side * factor), 1L, static_cast<long>(side)));
    };
    return {scaled(codedWidth), scaled(codedHeight)};
}

std::array<Corner, 4> textureCorners(const PictureShape& shape) {
    // Each source corner goes to the seen corner it lands on; seen corners in the order TL, TR, BR, BL.
    std::array<Corner, 4> out{};
    const Corner source[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Corner& s : source) {
        double x = s.u - 0.5, y = s.v - 0.5;
        place(shape, x, y);
        const bool right = x > 0.0, bottom = y > 0.0;
        const int slot = bottom ? (right ? 2 : 3) : (right ? 1 : 0);
        out[static_cast<size_t>(slot)] = s;
    }
    return out;
}

PictureShape fromStream(const AVStream* stream) {
    PictureShape shape;
    if (!stream) return shape;
    sampleAspect(stream->sample_aspect_ratio.num, stream->sample_aspect_ratio.den, shape.aspectNum, shape.aspectDen);
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (data && size >= 9 * sizeof(int32_t)) {
        int32_t m[9];
        std::memcpy(m, data, sizeof m);
        orientation(m[0], m[1], m[3], m[4], shape.quarterTurns, shape.mirrored);
    }
    return shape;
}

PictureShape forFrame(const PictureShape& streamShape, const AVFrame* frame) {
    PictureShape shape = streamShape;
    if (frame && sensible(frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den))
        sampleAspect(frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den, shape.aspectNum, shape.aspectDen);
    return shape;
}

}  // namespace picture_shape
