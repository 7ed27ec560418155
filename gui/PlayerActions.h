#pragma once

#include <filesystem>
#include <vector>

class OnScreenMessage;
class Platform;
class PlayerControls;
class SeekWorker;
class VPlayer;
class VideoArea;

// The actions the keys and the picture's menu share (volume, mute, speed, frame steps, audio and subtitle
// tracks, fullscreen, saving the picture), each answering with its on-screen message. Harmless while nothing is
// open.
//
// Threads: main thread only. Frame steps and track switches reposition playback here, after the seek
// worker has gone idle, so they never overlap a seek.
class PlayerActions {
public:
    PlayerActions(PlayerControls& playerControls, VPlayer& videoOutput, OnScreenMessage& message, VideoArea& area,
                  SeekWorker& seekWorker, Platform& platform);
    PlayerActions(const PlayerActions&) = delete;
    PlayerActions& operator=(const PlayerActions&) = delete;

    void toggleMute();
    // Volume by `steps` steps of 5 %.
    void changeVolume(int steps);
    // Next speed up (+1) or down (-1); resetSpeed back to 1.
    void changeSpeed(int direction);
    void setSpeed(double speed);
    void resetSpeed() { setSpeed(1.0); }
    // One picture forward (+1, pausing first while playing) or back (-1).
    void stepFrame(int direction);
    void nextAudioTrack();
    void selectAudioTrack(int index);
    // The next subtitle track (`step` 1) or the previous (-1) through the tracks and off (j, J).
    void cycleSubtitles(int step);
    // A subtitle track by its index in PlayerControls::subtitleTracks, or -1 for none.
    void selectSubtitleTrack(int index);
    // Adds subtitle files to the file playing and shows the first that can be read (files dropped).
    void addSubtitleFiles(const std::vector<std::filesystem::path>& files);
    // Hides or shows the subtitles without changing the track (v).
    void toggleSubtitles();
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
    SeekWorker& seeks;
    Platform& system;
    bool fullscreen = false;       // the window covers the screen
    bool videoOnlyBefore = false;  // the video-only view was on when fullscreen began
    int windowedWidth = 0;         // the window's size before fullscreen, pixels
    int windowedHeight = 0;
};
