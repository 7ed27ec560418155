#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/MprisRequest.h"
#include "desktop/MprisState.h"

class MprisService;
class PlayerControls;
class Session;

// Carries the desktop's player controls (MPRIS, through MprisService) to the player and back, once per
// loop turn: the queued requests are carried out and answered, the player's state is published (the
// service signals what changed) and a seek that has landed is announced. Free of SDL and Dear ImGui: what it
// asks of the player goes as Commands to the session, as the keys' do (raising the window and quitting
// reach the window from there).
//
// Threads: main thread only, which is what keeps D-Bus callers away from the player's state.
class MprisBridge {
public:
    // `now` is a monotonic clock in seconds.
    MprisBridge(PlayerControls& player, Session& session, MprisService& service, std::function<double()> now);

    void start(std::function<void()> wake);
    void turn();
    void stop();
    // A modal dialog opens (true) or closes on the main thread: meanwhile D-Bus calls are refused at once
    // (MprisService::setModal) rather than left waiting for turns that do not come.
    void setModal(bool open);

    // Carries out one request; an empty text on success, else why it was refused (the caller's error reply).
    std::string apply(const MprisRequest& request);
    // The player's state as MPRIS shows it.
    MprisState state();

private:
    void play();
    // What the desktop is told of the open file, worked out again only when the open file changes: the
    // state is computed every loop turn, and none of this moves while one file plays.
    struct OpenFile {
        std::string path;     // as the player has it; empty when nothing is open
        std::string trackId;  // mpris:trackid
        std::string url;      // the absolute path xesam:url comes from
        std::string title;    // xesam:title
        std::optional<bool> hasNext;
        std::optional<bool> hasPrevious;
    };
    const OpenFile& openFile();
    // Whether a next or previous file exists: the playlist's answer while it plays, else looked up at most
    // once per open file (a folder read).
    bool neighbourExists(bool forward);
    void announceSeeks(const MprisState& now);

    PlayerControls& player;
    Session& session;
    MprisService& service;
    std::function<double()> clock;

    OpenFile opened;  // by openFile
    // What the last turn saw, to tell a seek's landing from playback moving on.
    std::string lastTrack;
    double lastPosition = 0.0;
    double lastTime = 0.0;
    double lastSpeed = 0.0;  // 0 when not playing
    bool seekSeen = false;   // a seek was seen running since the last Seeked
};
