#pragma once

#include "pipeline/PictureColour.h"
#include "pipeline/VideoFrame.h"

struct SDL_Renderer;
struct SDL_Texture;

// A streaming IYUV texture of the renderer holding one picture, remade when a picture of another size or
// other colours comes. The video output keeps the played picture in one; the hover picture has its own.
//
// Threads: the main thread only, which owns the renderer; no lock of its own (its owner's guards it).
class YuvTexture {
public:
    YuvTexture() = default;
    ~YuvTexture() { destroy(); }
    YuvTexture(const YuvTexture&) = delete;
    YuvTexture& operator=(const YuvTexture&) = delete;

    // Puts `frame` into the texture of `renderer`; 0, or -1 (after one line for an SDL failure) when the
    // frame is no YUV 4:2:0 picture, its buffer is shorter than its geometry, or SDL refused.
    int upload(SDL_Renderer* renderer, const VideoFrame& frame);
    // Frees the texture; needed before its renderer goes.
    void destroy();
    // Forgets the texture without freeing it: its renderer is gone, and the texture with it.
    void abandon() { texture_ = nullptr; }

    SDL_Texture* texture() const { return texture_; }
    // The size of the picture in the texture; 0 x 0 without one.
    int width() const { return texture_ ? width_ : 0; }
    int height() const { return texture_ ? height_ : 0; }

private:
    int create(SDL_Renderer* renderer, int width, int height, const PictureColour& colour, const char* failureMessage);

    SDL_Texture* texture_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    PictureColour colour_;  // the colours the texture was made to show
};
