#pragma once

#include <mutex>

#include "pipeline/VideoFrame.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
class Core;
class FrameQueue;

// The program's only window, the 2D renderer the whole interface is drawn with, and the streaming
// IYUV texture holding the picture on screen. Also presents decoded pictures by the master clock.
//
// Threads: every operation runs on the main thread, which created the window and renderer; SDL
// rendering calls are made only there. `mutex` guards `texture` and `hasPicture` (uploadFrame,
// clearPicture and currentTexture take it; createWindow and destroyWindow do not).
class VPlayer {
public:
    VPlayer() = default;
    ~VPlayer();
    VPlayer(const VPlayer&) = delete;
    VPlayer& operator=(const VPlayer&) = delete;

    int initialize();
    int createWindow(int width, int height);
    void destroyWindow();
    void clearPicture();
    int uploadFrame(const VideoFrame& frame);
    int showPreviewFrame(const VideoFrame& frame) { return uploadFrame(frame); }
    int currentTexture(SDL_Texture*& outTexture, int& outWidth, int& outHeight);
    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }

    // 1 when a new picture was uploaded, 0 when nothing new is shown, -1 without a frame queue or
    // when the upload failed.
    int presentFrame(VideoFrame& currentFrame, bool& currentFrameValid, VideoFrame& pendingFrame,
                     bool& pendingFrameValid);
    void interrupt();

    Core* core = nullptr;  // set by Core::initialize

private:
    int createTexture(int width, int height, const char* failureMessage);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture = nullptr;       // guarded by mutex
    FrameQueue* frameQueue = nullptr;     // the video decoder's queue, set by initialize
    std::mutex mutex;
    bool hasPicture = false;              // guarded by mutex
};
