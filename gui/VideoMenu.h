#pragma once

class KeyHelp;
class PlayerControls;
class Session;
class WindowActions;
struct Command;

// The menu a right click on the picture opens, with the keys' actions: audio and subtitle tracks by name,
// speed, volume, mute, frame steps, fullscreen, saving the picture, playing the next file at the end, the
// playlist's shuffle and repeat mode, the
// chapters by name and the key list. Every choice is a Command sent to the session, as the keys send theirs.
//
// Threads: main thread only.
class VideoMenu {
public:
    // `keyHelp` and `window` are read for the checks beside their items.
    VideoMenu(PlayerControls& playerControls, Session& session, const KeyHelp& keyHelp, const WindowActions& window);
    VideoMenu(const VideoMenu&) = delete;
    VideoMenu& operator=(const VideoMenu&) = delete;

    // Opens the menu at the pointer; call while the picture's area is the last item drawn.
    void openIfRightClicked();
    // Draws the menu while it is open and carries out the chosen action.
    void draw();

private:
    // The subtitle tracks by name with the shown one checked, off, and hiding them.
    void drawSubtitleMenu(bool loaded);
    // The file's chapters by name with the current one checked, then the chapter keys' entries.
    void drawChapterMenu(bool loaded);
    // An item whose shortcut hint comes from the key table; sends `command` when chosen.
    void item(const char* label, const Command& command, bool selected = false, bool enabled = true);

    PlayerControls& player;
    Session& session;
    const KeyHelp& help;
    const WindowActions& windowActions;
};
