#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/MprisRequest.h"
#include "platform/MprisState.h"

class MprisService;
class PlayerControls;

// Carries the desktop's player controls (MPRIS, through MprisService) to the player and back, once per
// loop turn: the queued requests are carried out and answered, the player's state is published (the
// service signals what changed) and a seek that has landed is announced. Free of SDL and Dear ImGui; what
// only the interface can do (open a file, the next one, a seek through the seek worker, raise the window,
// quit) comes in as callbacks.
//
// Threads: main thread only, which is what keeps D-Bus callers away from the player's state.
class MprisBridge {
public:
    struct Actions {
        // Opens and plays `file`; negative when it cannot be opened.
        std::function<int(const std::filesystem::path& file)> openFile;
        std::function<void(bool forward)> openNeighbour;
        std::function<bool(bool forward)> hasNeighbour;
        // Seek through the seek worker, playing on afterwards when playback was playing.
        std::function<void(double target)> seek;
        // A seek is being carried out or its first picture awaited.
        std::function<bool()> seekBusy;
        std::function<void(double speed)> setSpeed;
        std::function<void()> stop;
        std::function<void()> raise;
        std::function<void()> quit;
    };
    // `now` is a monotonic clock in seconds.
    MprisBridge(PlayerControls& player, MprisService& service, Actions actions, std::function<double()> now);

    void start(std::function<void()> wake);
    void turn();
    void stop();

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
    // Whether a next or previous file exists, looked up at most once per open file (a folder read).
    bool neighbourExists(bool forward);
    void announceSeeks(const MprisState& now);

    PlayerControls& player;
    MprisService& service;
    Actions actions;
    std::function<double()> clock;

    OpenFile opened;  // by openFile
    // What the last turn saw, to tell a seek's landing from playback moving on.
    std::string lastTrack;
    double lastPosition = 0.0;
    double lastTime = 0.0;
    double lastSpeed = 0.0;  // 0 when not playing
    bool seekSeen = false;   // a seek was seen running since the last Seeked
};
