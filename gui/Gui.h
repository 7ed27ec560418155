#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/PlayerState.h"
#include "gui/ControlsBar.h"
#include "gui/FileBrowser.h"
#include "gui/LoopWaker.h"
#include "gui/MouseFeed.h"
#include "gui/OnScreenMessage.h"
#include "gui/SeekWorker.h"
#include "gui/SubtitleOverlay.h"
#include "gui/VideoArea.h"
#include "gui/WakeRule.h"
#include "pipeline/VideoFrame.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
class PlayerControls;
class VPlayer;

// The user-interface application: sets up Dear ImGui on the video output's window and renderer, runs the
// main loop (events, presentation of the due picture, an interface frame when something may have changed,
// then a sleep in the event wait as long as wake_rule allows) and tears the interface down again. The window is composed of three panels: the file browser, the video area and the
// controls bar. Opening, play/pause and stopping live here, since the keyboard, the browser and the bar
// all reach them.
//
// Threads: everything here runs on the main thread, which owns the window, the renderer and the Dear ImGui
// context, except that the seek worker calls the player's seek and setState on its own thread, and the
// seek worker and the player's preview worker call wake() from theirs. Pipeline threads never call in.
class Gui {
public:
    // `player` carries out what the user asks for; `video` is the output drawn into. Both must outlive the Gui.
    Gui(PlayerControls& player, VPlayer& video);
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    int run();
    // Input and wake-up events taken in one turn.
    struct TurnEvents {
        bool input = false;
        bool wake = false;
    };
    TurnEvents handleEvents();
    void togglePlayPause();
    void openMedia(const std::filesystem::path& path, bool autoplay);
    // The subtitle keys: the next track (or the previous, `step` -1) through the tracks and off; hide or show.
    void cycleSubtitles(int step);
    void toggleSubtitles();

    // Hooks for driving the real loop from a test: beforeEvents runs at the start of each turn (inject
    // SDL events there), beforePresent after a frame is rendered and before it is presented (read the
    // pixels there), beforeWait before the loop sleeps in the event wait (a turn draws no frame when
    // nothing changed; wake() there makes the next turn draw). Any may set `running` false through
    // requestQuit().
    struct LoopHooks {
        std::function<void()> beforeEvents;
        std::function<void()> beforePresent;
        std::function<void()> beforeWait;
    };
    void setLoopHooks(LoopHooks hooks) { loopHooks = std::move(hooks); }
    void requestQuit() { running = false; }
    // Ends the loop's sleep and makes its next turn draw; from any thread.
    void wake() const { waker.wake(); }

    // Seek requests, carried out on the seek worker thread.
    void requestSeek(double target, bool resume) { seekWorker.requestSeek(target, resume); }
    void cancelSeeks() { seekWorker.cancelSeeks(); }
    void waitSeekIdle() { seekWorker.waitSeekIdle(); }
    bool isResumeWanted() { return seekWorker.isResumeWanted(); }

    bool isVideoOnly() const { return videoArea.isVideoOnly(); }
    bool isSeekbarDragging() const { return controls.isDragging(); }
    bool isPreviewShown() const { return controls.isPreviewShown(); }
    float seekbarTime() const { return controls.seekbarTime(); }
    // The picture presentation last chose for display, or null.
    const VideoFrame* shownFrame() const;
    const std::string& error() const { return browser.error(); }
    // The short message over the picture after an action; the keys' handlers show theirs through it.
    OnScreenMessage& onScreenMessage() { return message; }
    FileBrowser& fileBrowser() { return browser; }

private:
    bool presentDuePicture();
    // What the wake-up rule needs to know this turn, from the panels, Dear ImGui and the player.
    wake_rule::Inputs wakeInputs(const TurnEvents& events, bool pictureShown);
    void drawFrame();
    void stopMedia();
    // Forgets the pictures presentation holds and any drag or preview, before media is opened or closed.
    void resetPresentation();
    void feedMouseEvent(const SDL_Event& event);

    PlayerControls& player;
    VPlayer& video;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool running = false;
    bool comInitialized = false;

    LoopWaker waker;          // declared before the seek worker, which calls it
    OnScreenMessage message;  // declared before the video area, which draws it
    SeekWorker seekWorker;    // declared before the panels that hold a reference to it

    FileBrowser browser;              // current folder, selection, listing, locations, filter and error line
    SubtitleOverlay subtitleOverlay;  // declared before the video area, which draws it
    VideoArea videoArea;
    ControlsBar controls;

    MouseFeed mouse;
    LoopHooks loopHooks;

    // What the last frame drawn showed, to tell whether the next turn changes anything (main thread).
    int framesSinceInput = 0;
    PlayerState drawnState = Idle;
    bool drawnLoaded = false;
    long long drawnSecond = -1;
    std::optional<std::string> drawnMessage;
    double drawnPosition = -1.0;  // the position the last frame drew the subtitle lines at
};
