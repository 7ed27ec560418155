#include "pipeline/VPlayer.h"

#include <SDL.h>

#include <string>

#include "common/Diagnostics.h"
#include "pipeline/FrameQueue.h"
#include "pipeline/FrameTiming.h"
#include "pipeline/Sync.h"

VPlayer::VPlayer(Sync& playbackSync, FrameQueue& pictures) : sync(playbackSync), frameQueue(pictures) {}

VPlayer::~VPlayer() {
    interrupt();
    destroyWindow();
}

int VPlayer::initialize() { return createWindow(initialWidth, initialHeight); }

int VPlayer::createWindow(int width, int height) {
    if (window_ && renderer_) return 0;
    window_ = SDL_CreateWindow("Kelvora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window_) {
        diagnostics::writeLine(std::string("No se pudo crear ventana SDL: ") + SDL_GetError());
        return -1;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) {
        diagnostics::writeLine(std::string("No se pudo crear renderer SDL: ") + SDL_GetError());
        destroyWindow();
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex);
    texture = nullptr;
    hasPicture = false;
    return 0;
}

void VPlayer::destroyWindow() {
    {
        // The texture belongs to the renderer, so it goes first.
        std::lock_guard<std::mutex> lock(mutex);
        if (texture) SDL_DestroyTexture(texture);
        texture = nullptr;
        hasPicture = false;
    }
    if (renderer_) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
}

void VPlayer::clearPicture() {
    std::lock_guard<std::mutex> lock(mutex);
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    hasPicture = false;
}

namespace {

// SDL's conversion for a picture's colours; the decoders hand over only colours it has one for.
SDL_YUV_CONVERSION_MODE conversionFor(const PictureColour& colour) {
    if (colour.fullRange) return SDL_YUV_CONVERSION_JPEG;
    return colour.matrix == PictureColour::Matrix::Bt709 ? SDL_YUV_CONVERSION_BT709 : SDL_YUV_CONVERSION_BT601;
}

}  // namespace

int VPlayer::createTexture(int width, int height, const PictureColour& colour, const char* failureMessage) {
    // SDL's mode is global: the OpenGL renderer fixes its shader when the texture is made, the software
    // renderer converts with the mode of the moment at each update, so it is set for both.
    SDL_SetYUVConversionMode(conversionFor(colour));
    textureColour = colour;
    texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture) {
        diagnostics::writeLine(std::string(failureMessage) + SDL_GetError());
        return -1;
    }
    return 0;
}

int VPlayer::uploadFrame(const VideoFrame& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!renderer_ || frame.pixelFormat != 0 || !frame.hasPixels()) return -1;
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
    if (!texture && createTexture(frame.width, frame.height, frame.colour, "No se pudo crear textura YUV SDL: ") < 0)
        return -1;

    Uint32 format = 0;
    int w = 0, h = 0;
    if (SDL_QueryTexture(texture, &format, nullptr, &w, &h) != 0 || format != SDL_PIXELFORMAT_IYUV ||
        w != frame.width || h != frame.height || textureColour != frame.colour) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
        if (createTexture(frame.width, frame.height, frame.colour, "No se pudo recrear textura YUV SDL: ") < 0)
            return -1;
    }
    SDL_SetYUVConversionMode(conversionFor(frame.colour));

    // Straight from the planes, wherever they are kept: the only pass over the pixels between decoder and
    // texture.
    if (SDL_UpdateYUVTexture(texture, nullptr, frame.planeY(), frame.pitch[0], frame.planeU(), frame.pitch[1],
                             frame.planeV(), frame.pitch[2]) != 0) {
        diagnostics::writeLine(std::string("No se pudo actualizar textura YUV SDL: ") + SDL_GetError());
        return -1;
    }
    hasPicture = true;
    shape = frame.shape;
    return 0;
}

PictureShape VPlayer::currentShape() {
    std::lock_guard<std::mutex> lock(mutex);
    return shape;
}

int VPlayer::currentTexture(SDL_Texture*& outTexture, int& outWidth, int& outHeight) {
    std::lock_guard<std::mutex> lock(mutex);
    int w = 0, h = 0;
    if (texture && hasPicture && SDL_QueryTexture(texture, nullptr, nullptr, &w, &h) == 0) {
        outTexture = texture;
        outWidth = w;
        outHeight = h;
        return 0;
    }
    outTexture = nullptr;
    outWidth = 0;
    outHeight = 0;
    return -1;
}

int VPlayer::presentFrame() {
    const auto choice = frame_timing::selectFrame(frameQueue, sync, current, currentValid, pending, pendingValid);
    if (choice == frame_timing::Choice::Nothing) return 0;
    if (uploadFrame(current) < 0) return -1;
    if (choice == frame_timing::Choice::ShowSettling) sync.markVideoReady();
    return 1;
}

std::optional<double> VPlayer::nextPictureDelay() const {
    if (!pendingValid || sync.isSettling()) return std::nullopt;
    return frame_timing::timeUntilDue(pending, sync);
}

bool VPlayer::isSettling() const { return sync.isSettling(); }

void VPlayer::forgetPictures() {
    // Dropped, not only marked invalid: a picture held by reference keeps the closed decoder's buffers.
    current = VideoFrame{};
    pending = VideoFrame{};
    currentValid = false;
    pendingValid = false;
}

void VPlayer::interrupt() { frameQueue.setAborted(true); }
