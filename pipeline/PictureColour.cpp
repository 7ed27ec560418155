/*
 * Chooses the YUV matrix for a picture, putting a recognised colour space before its size, and
 * says which colours the texture can take directly.
 */
#include "pipeline/PictureColour.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace picture_colour {

PictureColour::Matrix matrixFor(int colorspace, int32_t width, int32_t height) {
    switch (colorspace) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_SMPTE240M: return PictureColour::Matrix::Bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC: return PictureColour::Matrix::Bt601;
    default: break;
    }
    // Either limit is enough: 1280x534 is BT.709 by width and 1024x768 by height, while 720x576 is
    // BT.601.
    return width >= hdFromWidth || height > sdUpToHeight ? PictureColour::Matrix::Bt709 : PictureColour::Matrix::Bt601;
}

bool texturable(const PictureColour& colour) {
    return !(colour.fullRange && colour.matrix == PictureColour::Matrix::Bt709);
}

}  // namespace picture_colour
