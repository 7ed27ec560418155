#pragma once

#include <functional>

class KeyHelp;
class PlayerActions;
class PlayerControls;

// The menu a right click on the picture opens, with the keys' actions: audio and subtitle tracks by name,
// speed, volume, mute, fullscreen, saving the picture, playing the next file at the end and the key list.
//
// Threads: main thread only.
class VideoMenu {
public:
    // The option to play the next file when one ends lives with the file sequence, outside the player.
    struct NextFileOption {
        std::function<bool()> isOn;
        std::function<void()> toggle;
    };
    VideoMenu(PlayerControls& playerControls, PlayerActions& actions, KeyHelp& keyHelp, NextFileOption nextFile);
    VideoMenu(const VideoMenu&) = delete;
    VideoMenu& operator=(const VideoMenu&) = delete;

    // Opens the menu at the pointer; call while the picture's area is the last item drawn.
    void openIfRightClicked();
    // Draws the menu while it is open and carries out the chosen action.
    void draw();

private:
    // The subtitle tracks by name with the shown one checked, off, and hiding them.
    void drawSubtitleMenu(bool loaded);

    PlayerControls& player;
    PlayerActions& act;
    KeyHelp& help;
    NextFileOption playNext;
};
