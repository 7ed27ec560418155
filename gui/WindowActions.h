#pragma once

#include <filesystem>
#include <string>

class OnScreenMessage;
class Platform;
class PlayerControls;
class VPlayer;
class VideoArea;

// The window's own actions, which the keys and the picture's menu share with the desktop: fullscreen and
// saving the picture on screen, each answering with its on-screen message. Harmless while nothing is open.
// Playback's actions are the session's (app/Session).
//
// Threads: main thread only.
class WindowActions {
public:
    WindowActions(PlayerControls& playerControls, VPlayer& videoOutput, OnScreenMessage& message, VideoArea& area,
                  Platform& platform);
    WindowActions(const WindowActions&) = delete;
    WindowActions& operator=(const WindowActions&) = delete;

    void toggleFullscreen();
    // Leaves fullscreen for the layout there was before; false when the window was not fullscreen.
    bool leaveFullscreen();
    bool isFullscreen() const { return fullscreen; }
    // Saves the picture on screen at the video's own size into the Pictures folder (else the home folder).
    void saveScreenshot();

private:
    // Where a saved picture goes: the Pictures folder, else the home folder, whichever accepts the file.
    bool writeScreenshot(const std::filesystem::path& folder, const std::string& stem, std::filesystem::path& written);

    PlayerControls& player;
    VPlayer& video;
    OnScreenMessage& message;
    VideoArea& videoArea;
    Platform& system;
    bool fullscreen = false;       // the window covers the screen
    bool videoOnlyBefore = false;  // the video-only view was on when fullscreen began
    int windowedWidth = 0;         // the window's size before fullscreen, pixels
    int windowedHeight = 0;
};
