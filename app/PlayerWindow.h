#pragma once

#include <memory>

class MprisBridge;
class PlayerControls;
class Session;
class VPlayer;

// The program's window as the composition root sees it: main.cpp builds the player, the session and the
// desktop's controls and then hands them to a window it knows only through this, so the layers below the
// interface never include it. gui/ defines makeWindow.
//
// Threads: main thread only.
class PlayerWindow {
public:
    virtual ~PlayerWindow() = default;
    // Runs the interface loop until the user or the desktop quits; negative when the window could not be
    // set up.
    virtual int run() = 0;

protected:
    PlayerWindow() = default;
    PlayerWindow(const PlayerWindow&) = default;
    PlayerWindow& operator=(const PlayerWindow&) = default;
};

// The window over `video`'s SDL window, listening to `session`, with the desktop's player controls turned
// by its loop when `mpris` is given. Every argument must outlive the window.
std::unique_ptr<PlayerWindow> makeWindow(PlayerControls& player, VPlayer& video, Session& session, MprisBridge* mpris);
