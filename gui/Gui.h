#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/PlayerWindow.h"
#include "app/SessionListener.h"
#include "common/PlayerState.h"
#include "gui/ControlsBar.h"
#include "gui/FileBrowser.h"
#include "gui/KeyHelp.h"
#include "gui/Layout.h"
#include "gui/LoopWaker.h"
#include "gui/MouseFeed.h"
#include "gui/OnScreenMessage.h"
#include "gui/PlaylistPanel.h"
#include "gui/SubtitleOverlay.h"
#include "gui/VideoArea.h"
#include "gui/VideoMenu.h"
#include "gui/WakeRule.h"
#include "gui/WindowActions.h"
#include "gui/WindowEvents.h"
#include "pipeline/VideoFrame.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
class PlayerControls;
class VPlayer;
class MprisBridge;
class Platform;
class Session;

// The window: sets up Dear ImGui on the video output's window and renderer, runs the main loop (events,
// presentation of the due picture, an interface frame when something may have changed, then a sleep in the
// event wait as long as wake_rule allows) and tears the interface down again. It draws three panels (the
// file browser or the playlist, the video area and the controls bar) and turns input into Commands for the session, which
// decides what plays; it shows what the session tells it as the session's listener.
//
// Threads: everything here runs on the main thread, which owns the window, the renderer and the Dear ImGui
// context. wake() and seekFinished() are called from other threads too: the session's seek worker, the
// player's preview worker, audio decoder, demuxer, read-ahead and font threads (through the player's wake
// callback) and the D-Bus thread (MprisService); they only post an SDL event.
class Gui : public SessionListener, public PlayerWindow {
public:
    // `player` and `session` carry out what the user asks for; `video` is the output drawn into. All must
    // outlive the Gui, which listens to the session from construction to destruction.
    Gui(PlayerControls& player, VPlayer& video, Session& session, Platform& platform);
    ~Gui() override;
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    int run() override;
    // The desktop's player controls: turned between the loop's turns while it runs. Call before run;
    // `bridge` must outlive the Gui.
    void offerMpris(MprisBridge& bridge) { mpris = &bridge; }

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

    bool isVideoOnly() const { return videoArea.isVideoOnly(); }
    bool isFullscreen() const { return windowActions.isFullscreen(); }
    bool isSeekbarDragging() const { return controls.isDragging(); }
    bool isPreviewShown() const { return controls.isPreviewShown(); }
    float seekbarTime() const { return controls.seekbarTime(); }
    const HoverPreview& hoverPreview() const { return controls.hoverPreview(); }
    // The picture presentation last chose for display, or null.
    const VideoFrame* shownFrame() const;
    const std::string& error() const { return browser.error(); }
    const OnScreenMessage& onScreenMessage() const { return message; }
    bool isKeyListOpen() const { return keyHelp.isOpen(); }
    FileBrowser& fileBrowser() { return browser; }
    PlaylistPanel& playlistPanel() { return playlistView; }
    // The left panel shows the playlist (true) or the file browser, as its switch chose.
    bool isPlaylistShown() const { return playlistShown; }
    ControlsBar& controlsBar() { return controls; }

    // What the session tells the window (SessionListener).
    void mediaChanging() override;
    void showMessage(const std::string& text, std::optional<double> seconds) override;
    void clearMessage() override { message.clear(); }
    void showError(const std::string& text) override { browser.setError(text); }
    void showFolder(const std::filesystem::path& folder) override { browser.openFolder(folder); }
    std::filesystem::path browserFolder() const override { return browser.currentFolder(); }
    std::string browserFilter() const override { return std::string(browser.filter()); }
    int carryOut(const Command& command) override;
    void seekFinished() override { wake(); }

private:
    // Input and wake-up events taken in one turn.
    struct TurnEvents {
        bool input = false;
        bool onlyPointerMoved = true;  // every input event was a pointer move
        bool wake = false;
    };
    TurnEvents handleEvents();
    // A named key's or a typed character's command, unless a text field is being edited.
    void handleKey(const SDL_Event& event);
    bool presentDuePicture();
    // What the wake-up rule needs to know this turn, from the panels, Dear ImGui and the player.
    wake_rule::Inputs wakeInputs(const TurnEvents& events, bool pictureShown);
    void drawFrame();
    // The left panel: its "Files" / "Playlist" switch and the view chosen.
    void drawLeftPanel(const layout::Rect& panel);
    // Play/pause; with nothing open, the browser's selection opens and plays.
    void playOrOpenSelected();
    // Escape: closes what is open on top, else leaves fullscreen or the picture-only view, else quits.
    void escape();
    // The last Dear ImGui item's rectangle.
    static layout::Rect itemArea();

    PlayerControls& player;
    VPlayer& video;
    Session& session;
    Platform& system;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool running = false;
    bool comInitialized = false;

    LoopWaker waker;
    OnScreenMessage message;  // declared before the video area, which draws it

    FileBrowser browser;              // current folder, selection, listing, locations, filter and error line
    PlaylistPanel playlistView;       // after the browser, whose selection it adds
    bool playlistShown = false;       // the left panel's view: the browser until the switch says otherwise
    SubtitleOverlay subtitleOverlay;  // declared before the video area, which draws it
    VideoArea videoArea;
    ControlsBar controls;
    WindowActions windowActions;  // after the video area it uses
    KeyHelp keyHelp;
    VideoMenu videoMenu;
    layout::Rect pictureArea;  // where the last frame drew the picture's area, window pixels (the wheel's)

    MouseFeed mouse;
    LoopHooks loopHooks;
    WindowEvents windowEvents;     // the drop being gathered
    MprisBridge* mpris = nullptr;  // none: not offered on the session bus

    // What the last frame drawn showed, to tell whether the next turn changes anything (main thread).
    int framesSinceInput = 0;
    PlayerState drawnState = Idle;
    bool drawnLoaded = false;
    double drawnDuration = 0.0;  // a file that states no length shows the one found at its end
    long long drawnSecond = -1;
    std::optional<std::string> drawnMessage;
    double drawnPosition = -1.0;  // the position the last frame drew the subtitle lines at
};
