#pragma once

class KeyHelp;
class PlayerActions;
class PlayerControls;

// The menu a right click on the picture opens, with the keys' actions: audio tracks by name, speed,
// volume, mute, fullscreen, saving the picture and the key list.
//
// Threads: main thread only.
class VideoMenu {
public:
    VideoMenu(PlayerControls& playerControls, PlayerActions& actions, KeyHelp& keyHelp);
    VideoMenu(const VideoMenu&) = delete;
    VideoMenu& operator=(const VideoMenu&) = delete;

    // Opens the menu at the pointer; call while the picture's area is the last item drawn.
    void openIfRightClicked();
    // Draws the menu while it is open and carries out the chosen action.
    void draw();

private:
    PlayerControls& player;
    PlayerActions& act;
    KeyHelp& help;
};
