#pragma once

#include <cstdint>

// The colours a picture's YUV planes stand for: the matrix they were made with and whether they span
// the full 0..255 or the studio range 16..235 (16..240 for colour). Travels with the picture from the
// decoder to the screen; a plain value.
struct PictureColour {
    enum class Matrix : uint8_t { Bt601, Bt709 };
    Matrix matrix = Matrix::Bt601;
    bool fullRange = false;

    bool operator==(const PictureColour&) const = default;
};

// The colour rules, free of SDL: what a file states, and what the screen's texture can show as it is.
namespace picture_colour {

// Pictures of unstated colours this wide or taller than this are taken as BT.709 (high definition), the
// rest as BT.601, as mpv and FFmpeg's own scaler guess.
constexpr int32_t hdFromWidth = 1280;
constexpr int32_t sdUpToHeight = 576;

// The matrix of FFmpeg colour space `colorspace` (an AVColorSpace) for a `width` x `height` picture:
// BT.709 and BT.601 as stated (SMPTE 240M and FCC, close relatives, as BT.709 and BT.601); unstated or
// unknown ones by the picture's size.
PictureColour::Matrix matrixFor(int colorspace, int32_t width, int32_t height);

// Whether the screen's YUV texture shows these colours as they are. It knows BT.601 and BT.709 in studio
// range and BT.601 in full range (JPEG); full-range BT.709 must first be brought to studio range.
bool texturable(const PictureColour& colour);

}  // namespace picture_colour
