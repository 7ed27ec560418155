#pragma once

#include <array>
#include <cstdint>

struct AVFrame;
struct AVStream;

// How a decoded picture is meant to be seen, which its coded size alone does not say: the shape of its
// pixels (DVDs and broadcast recordings store 16:9 and 4:3 pictures in 720 pixels of width) and the turn
// a camera's container asks for (a phone films portrait pictures lying on their side). Travels with the
// picture from the decoder to the screen; a plain value, copied by any thread that holds it.
struct PictureShape {
    // The sample (pixel) aspect ratio, width over height of one pixel: 1:1 when the file states none or
    // one that cannot be meant.
    int32_t aspectNum = 1;
    int32_t aspectDen = 1;
    int32_t quarterTurns = 0;  // clockwise quarter turns for display, 0..3
    bool mirrored = false;     // flipped left to right before it is turned

    bool operator==(const PictureShape&) const = default;
};

// The arithmetic of PictureShape, free of SDL and Dear ImGui; the FFmpeg readers at the end only pick
// the values out of the stream and the frame.
namespace picture_shape {

// A pixel wider or narrower than this many times its height is a broken file, not a picture anyone
// means: mpv and FFmpeg's own tools draw such pictures square as well.
constexpr double absurdAspect = 100.0;

// `num`:`den` as played: 1:1 when either is 0 or negative, or the ratio is beyond absurdAspect either way.
// Reduced to lowest terms.
void sampleAspect(int64_t num, int64_t den, int32_t& outNum, int32_t& outDen);

struct Size {
    double width = 0.0;
    double height = 0.0;
};
// The size a `codedWidth` x `codedHeight` picture is seen at: stretched along the side its pixel shape
// enlarges (as mpv does, so no detail is thrown away), then turned. Zero for an empty picture.
Size displaySize(int32_t codedWidth, int32_t codedHeight, const PictureShape& shape);

// The coded size to scale a `codedWidth` x `codedHeight` picture to so that it is seen (displaySize) within a
// `boxWidth` x `boxHeight` box: both sides by the same factor, so its pixel shape is kept, never enlarged,
// and at least 1 x 1. A box side of 0 or less sets no bound on that side. Zero for an empty picture.
struct CodedSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const CodedSize&) const = default;
};
CodedSize fitWithin(int32_t codedWidth, int32_t codedHeight, const PictureShape& shape, int32_t boxWidth,
                    int32_t boxHeight);

// The turn and mirroring of a display matrix's 2 x 2 part as FFmpeg lays it out (`a` `b` `c` `d` are its
// elements 0, 1, 3 and 4, in any common scale): a source point (x, y), y downwards, is seen at
// (a x + c y, b x + d y). Angles between quarter turns go to the nearest one. A matrix that maps nothing
// (all zero) leaves the picture as it is.
void orientation(double a, double b, double c, double d, int32_t& quarterTurns, bool& mirrored);

// A point of the texture, 0..1 from its top-left corner.
struct Corner {
    float u = 0.0f;
    float v = 0.0f;
    bool operator==(const Corner&) const = default;
};
// The texture's points to draw at the seen rectangle's top-left, top-right, bottom-right and bottom-left
// corners, in that order: drawing the texture's quad with them turns and mirrors the picture on the way
// to the screen, with nothing converted.
std::array<Corner, 4> textureCorners(const PictureShape& shape);

// The stream's own part of the shape: the container's pixel shape and the display matrix of its side
// data. Null gives the plain shape.
PictureShape fromStream(const AVStream* stream);
// `streamShape` with the pixel shape of the decoded `frame` where it states one (the codec's value wins
// over the container's, which only stands in when the codec says nothing).
PictureShape forFrame(const PictureShape& streamShape, const AVFrame* frame);

}  // namespace picture_shape
