/*
 * Owns the SDL window and renderer and puts decoded pictures into a texture. presentFrame lets
 * frame_timing choose from the queue, uploads the choice and reports back to Sync; drawing code
 * then fetches the result through currentTexture and currentShape. The window and renderer have to
 * exist before a picture is uploaded.
 */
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
    // Does nothing when both already exist, so a repeated call keeps the window and ignores the
    // new size.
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
        // Removes the window too, so a later call starts from nothing. It runs before the lock
        // below is taken, because destroyWindow locks the same non-recursive mutex.
        destroyWindow();
        return -1;
    }
    std::lock_guard<std::mutex> lock(mutex);
    texture.abandon();
    hasPicture = false;
    return 0;
}

void VPlayer::destroyWindow() {
    {
        // The texture belongs to the renderer, so it goes first.
        std::lock_guard<std::mutex> lock(mutex);
        texture.destroy();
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
    texture.destroy();
    hasPicture = false;
}

int VPlayer::uploadFrame(const VideoFrame& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    // A failed upload returns before `hasPicture` and `shape` change, so they keep their earlier
    // values.
    if (texture.upload(renderer_, frame) < 0) return -1;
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
    if (texture.texture() && hasPicture) {
        outTexture = texture.texture();
        outWidth = texture.width();
        outHeight = texture.height();
        return 0;
    }
    outTexture = nullptr;
    outWidth = 0;
    outHeight = 0;
    return -1;
}

int VPlayer::presentFrame() {
    // The slots and their flags go in along with the queue, and the selection leaves the picture
    // to show in `current`.
    const auto choice = frame_timing::selectFrame(frameQueue, sync, current, currentValid, pending, pendingValid);
    if (choice == frame_timing::Choice::Nothing) return 0;
    if (uploadFrame(current) < 0) return -1;
    // Reached only after a successful upload, so the video side is not reported ready for a
    // picture that never got to the texture.
    if (choice == frame_timing::Choice::ShowSettling) sync.markVideoReady();
    return 1;
}

std::optional<double> VPlayer::nextPictureDelay() const {
    if (!pendingValid || sync.isSettling()) return std::nullopt;
    return frame_timing::timeUntilDue(pending, sync);
}

bool VPlayer::isSettling() const { return sync.isSettling(); }

// Clears the slots only; the texture and `hasPicture` stay, so currentTexture can still return the
// last picture.
void VPlayer::forgetPictures() {
    // Dropped, not only marked invalid: a picture held by reference keeps the closed decoder's buffers.
    current = VideoFrame{};
    pending = VideoFrame{};
    currentValid = false;
    pendingValid = false;
}

// The flag stays set as far as this class goes; VDecoder::close sets it back to false on the
// decoder's queue.
void VPlayer::interrupt() { frameQueue.setAborted(true); }
