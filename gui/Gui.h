#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/PlayerState.h"
#include "core/ResumeKeeper.h"
#include "core/Settings.h"
#include "core/StateFolders.h"
#include "gui/ControlsBar.h"
#include "gui/FileBrowser.h"
#include "gui/FileSequence.h"
#include "gui/KeyHelp.h"
#include "gui/Layout.h"
#include "gui/LoopWaker.h"
#include "gui/MouseFeed.h"
#include "gui/OnScreenMessage.h"
#include "gui/PlayerActions.h"
#include "gui/SeekWorker.h"
#include "gui/SubtitleOverlay.h"
#include "gui/VideoArea.h"
#include "gui/VideoMenu.h"
#include "gui/WakeRule.h"
#include "pipeline/VideoFrame.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
class PlayerControls;
class VPlayer;
class MprisBridge;
class MprisService;

// The user-interface application: sets up Dear ImGui on the video output's window and renderer, runs the
// main loop (events, presentation of the due picture, an interface frame when something may have changed,
// then a sleep in the event wait as long as wake_rule allows) and tears the interface down again. The window is composed of three panels: the file browser, the video area and the
// controls bar. Opening, play/pause and stopping live here, since the keyboard, the browser and the bar
// all reach them.
//
// Threads: everything here runs on the main thread, which owns the window, the renderer and the Dear ImGui
// context, except that the seek worker calls the player's seek and setState on its own thread, and the
// seek worker, the player's preview worker and the D-Bus thread (MprisService) call wake() from theirs.
// Pipeline threads never call in.
class Gui {
public:
    // `player` carries out what the user asks for; `video` is the output drawn into. Both must outlive the Gui.
    // What is remembered between runs is read from and written to `folders` (by default the user's XDG
    // folders); the place in the file playing is saved every `resumeSaveInterval` seconds.
    Gui(PlayerControls& player, VPlayer& video);
    Gui(PlayerControls& player, VPlayer& video, const StateFolders& folders,
        double resumeSaveInterval = ResumeKeeper::defaultSaveInterval);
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
    // What a drop of these paths on the window does (drop_rule).
    void openDropped(const std::vector<std::filesystem::path>& paths);
    // Files given together (the command line): the first opens and plays, and they are the order > and <
    // follow while one of them is open. 0 on success, negative when the first could not be opened.
    int openFiles(const std::vector<std::filesystem::path>& files);
    // The next (`forward`) or previous file of the list or the folder (> <, PageDown PageUp).
    void openNeighbour(bool forward);
    // Home: back to the start, forgetting the kept position.
    void startOver();
    // L: whether the next file starts when one ends; remembered.
    void togglePlayNextWhenEnded();
    bool playsNextWhenEnded() const { return settings.playNextWhenEnded; }
    // The desktop's player controls: `service` is put on the session bus while the loop runs and its
    // requests are carried out between the loop's turns. Call before run; `service` must outlive the Gui.
    void offerMpris(MprisService& service);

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
    PlayerActions& playerActions() { return actions; }
    bool isKeyListOpen() const { return keyHelp.isOpen(); }
    FileBrowser& fileBrowser() { return browser; }
    ControlsBar& controlsBar() { return controls; }

private:
    bool presentDuePicture();
    // What the wake-up rule needs to know this turn, from the panels, Dear ImGui and the player.
    wake_rule::Inputs wakeInputs(const TurnEvents& events, bool pictureShown);
    void drawFrame();
    void stopMedia();
    // Forgets the pictures presentation holds and any drag or preview, before media is opened or closed.
    void resetPresentation();
    void feedMouseEvent(const SDL_Event& event);
    // Gathers the files of one drop, between SDL's drop-begin and drop-complete events.
    void takeDropEvent(const SDL_Event& event);
    // A typed character's action (keys named by what they type, whatever the keyboard layout).
    void handleCharacter(const char* text);
    // Escape closes the key list or leaves fullscreen before its usual meaning; true when it did.
    bool escapeOverlays();
    // The last Dear ImGui item's rectangle.
    static layout::Rect itemArea();
    // Between loop turns: the periodic save of the position and, when asked for, the next file at the end.
    void followPlayback();
    void restoreSettings();
    void saveSettings();
    // Opens `path` (the caller has let the seeks settle) and goes to its kept position, if any.
    int openAndResume(const std::string& path, bool autoplay);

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
    PlayerActions actions;  // after the video area and the seek worker it uses
    KeyHelp keyHelp;
    VideoMenu videoMenu;
    layout::Rect pictureArea;  // where the last frame drew the picture's area, window pixels (the wheel's)

    MouseFeed mouse;
    LoopHooks loopHooks;
    std::vector<std::filesystem::path> droppedPaths;  // the drop in progress
    bool dropInProgress = false;

    // What is remembered between runs (main thread).
    ResumeKeeper resumeKeeper;
    std::optional<StateFile> settingsFile;  // none: settings are not remembered
    Settings settings;
    FileSequence sequence;
    bool endFollowed = false;            // the end of the open file has been acted on
    std::unique_ptr<MprisBridge> mpris;  // none: not offered on the session bus
    // A kept position and whether to play on, for a file opened before the seek worker runs.
    std::optional<std::pair<double, bool>> deferredResume;

    // What the last frame drawn showed, to tell whether the next turn changes anything (main thread).
    int framesSinceInput = 0;
    PlayerState drawnState = Idle;
    bool drawnLoaded = false;
    double drawnDuration = 0.0;  // a file that states no length shows the one found at its end
    long long drawnSecond = -1;
    std::optional<std::string> drawnMessage;
    double drawnPosition = -1.0;  // the position the last frame drew the subtitle lines at
};
