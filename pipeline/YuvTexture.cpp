#include "pipeline/YuvTexture.h"

#include <SDL.h>

#include <string>

#include "common/Diagnostics.h"

namespace {

// SDL's conversion for a picture's colours; the decoders hand over only colours it has one for.
SDL_YUV_CONVERSION_MODE conversionFor(const PictureColour& colour) {
    if (colour.fullRange) return SDL_YUV_CONVERSION_JPEG;
    return colour.matrix == PictureColour::Matrix::Bt709 ? SDL_YUV_CONVERSION_BT709 : SDL_YUV_CONVERSION_BT601;
}

}  // namespace

void YuvTexture::destroy() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
}

int YuvTexture::create(SDL_Renderer* renderer, int width, int height, const PictureColour& colour,
                       const char* failureMessage) {
    // SDL's mode is global: the OpenGL renderer fixes its shader when the texture is made, the software
    // renderer converts with the mode of the moment at each update, so it is set for both.
    SDL_SetYUVConversionMode(conversionFor(colour));
    texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) {
        diagnostics::writeLine(std::string(failureMessage) + SDL_GetError());
        return -1;
    }
    width_ = width;
    height_ = height;
    colour_ = colour;
    return 0;
}

int YuvTexture::upload(SDL_Renderer* renderer, const VideoFrame& frame) {
    if (!renderer || frame.pixelFormat != 0 || !frame.hasPixels()) return -1;
    // A buffer shorter than its geometry would make SDL read past it. The decoder's own pictures are
    // allocated for their geometry by FFmpeg.
    if (frame.width <= 0 || frame.height <= 0 || frame.pitch[0] < frame.width ||
        frame.pitch[1] < (frame.width + 1) / 2 || frame.pitch[2] < (frame.width + 1) / 2)
        return -1;
    if (!frame.decoded.held() &&
        frame.bytes.size() < static_cast<size_t>(frame.pitch[0]) * frame.height +
                                 static_cast<size_t>(frame.pitch[1] + frame.pitch[2]) * ((frame.height + 1) / 2))
        return -1;

    if (!picture_colour::texturable(frame.colour)) return -1;
    if (!texture_ &&
        create(renderer, frame.width, frame.height, frame.colour, "No se pudo crear textura YUV SDL: ") < 0)
        return -1;

    if (width_ != frame.width || height_ != frame.height || colour_ != frame.colour) {
        destroy();
        if (create(renderer, frame.width, frame.height, frame.colour, "No se pudo recrear textura YUV SDL: ") < 0)
            return -1;
    }
    SDL_SetYUVConversionMode(conversionFor(frame.colour));

    // Straight from the planes, wherever they are kept: the only pass over the pixels between decoder and
    // texture.
    if (SDL_UpdateYUVTexture(texture_, nullptr, frame.planeY(), frame.pitch[0], frame.planeU(), frame.pitch[1],
                             frame.planeV(), frame.pitch[2]) != 0) {
        diagnostics::writeLine(std::string("No se pudo actualizar textura YUV SDL: ") + SDL_GetError());
        return -1;
    }
    return 0;
}
