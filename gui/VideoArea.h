#pragma once

class OnScreenMessage;
class PlayerControls;
class SubtitleOverlay;
class VPlayer;

// The panel showing the picture on screen, or the invitation to pick a file when nothing is open. A
// double click switches between it and the video-only view, where it fills the window without a frame.
//
// Threads: main thread only; the texture it draws is read under VPlayer's own lock.
class VideoArea {
public:
    VideoArea(PlayerControls& playerControls, VPlayer& videoOutput, const OnScreenMessage& message,
              SubtitleOverlay& subtitles);
    VideoArea(const VideoArea&) = delete;
    VideoArea& operator=(const VideoArea&) = delete;

    // Draws the area at the cursor of the current window, `width` x `height` pixels.
    void draw(float width, float height);

    bool isVideoOnly() const { return videoOnly; }
    void leaveVideoOnly() { videoOnly = false; }
    void enterVideoOnly() { videoOnly = true; }

private:
    PlayerControls& player;
    VPlayer& video;
    const OnScreenMessage& message;  // drawn over the picture's top-left corner
    SubtitleOverlay& subtitles;      // drawn over the picture, inside its rectangle
    bool videoOnly = false;          // the area fills the window
    int previewBoxWidth = -1;        // the size last handed to the player for scrub pictures
    int previewBoxHeight = -1;
};
