#pragma once

#include <mutex>
#include <optional>

#include "pipeline/VideoFrame.h"
#include "pipeline/YuvTexture.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
class FrameQueue;
class Sync;

// The program's only window, the 2D renderer the whole interface is drawn with, and the streaming
// IYUV texture holding the picture on screen. Also presents decoded pictures by the master clock, and
// holds the presentation slots: the picture shown and one early picture held back until it is due.
//
// Threads: every operation runs on the main thread, which created the window and renderer; SDL
// rendering calls are made only there. `mutex` guards `texture`, `hasPicture` and what they describe, and every operation
// that touches them takes it; the presentation slots are the main thread's alone and take no lock.
class VPlayer {
public:
    // Presents the pictures of `pictures` (the video decoder's queue) by the clock of `playbackSync`.
    VPlayer(Sync& playbackSync, FrameQueue& pictures);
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
    // How the picture in the texture is meant to be seen (its pixel shape and turn).
    PictureShape currentShape();
    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }

    // Takes the picture that is due from the queue into the shown slot and uploads it: 1 when a new
    // picture was uploaded, 0 when nothing new is shown, -1 when the upload failed.
    int presentFrame();
    // The picture presentation last chose for display, or null.
    const VideoFrame* shownFrame() const { return currentValid ? &current : nullptr; }
    // An early picture is held back until it is due.
    bool hasPendingFrame() const { return pendingValid; }
    // Seconds until the held-back picture is due by the master clock (0 when it already is), or none
    // when nothing is held back or a seek is settling (its picture is due as soon as it arrives).
    std::optional<double> nextPictureDelay() const;
    // A seek is settling: its first picture will be shown as soon as the decoder queues it.
    bool isSettling() const;
    // Drops the shown and the held-back picture (media is being opened or closed); the texture stays.
    void forgetPictures();
    void interrupt();

private:
    // The window's size before the user or the layout changes it: a 16:9 picture at a size that fits
    // common screens with room to spare.
    static constexpr int initialWidth = 960;
    static constexpr int initialHeight = 540;

    Sync& sync;              // read by presentation, which also marks the video side ready
    FrameQueue& frameQueue;  // the video decoder's queue; has its own lock
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::mutex mutex;
    YuvTexture texture;       // guarded by mutex
    bool hasPicture = false;  // guarded by mutex
    PictureShape shape;       // guarded by mutex; that of the picture last uploaded

    // Presentation slots (main thread only).
    VideoFrame current;  // the picture last chosen for display
    VideoFrame pending;  // an early picture held back until it is due
    bool currentValid = false;
    bool pendingValid = false;
};
