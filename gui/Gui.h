#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "gui/ControlsBar.h"
#include "gui/FileBrowser.h"
#include "gui/MouseFeed.h"
#include "gui/SeekWorker.h"
#include "gui/VideoArea.h"
#include "pipeline/VideoFrame.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
class PlayerControls;
class VPlayer;

// The user-interface application: sets up Dear ImGui on the video output's window and renderer, runs the
// main loop (events, presentation of the due picture, one interface frame, a short sleep) and tears the
// interface down again. The window is composed of three panels: the file browser, the video area and the
// controls bar. Opening, play/pause and stopping live here, since the keyboard, the browser and the bar
// all reach them.
//
// Threads: everything here runs on the main thread, which owns the window, the renderer and the Dear ImGui
// context, except that the seek worker calls the player's seek and setState on its own thread. Pipeline
// threads never call in.
class Gui {
public:
    // `player` carries out what the user asks for; `video` is the output drawn into. Both must outlive the Gui.
    Gui(PlayerControls& player, VPlayer& video);
    ~Gui();
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    int run();
    void handleEvents();
    void togglePlayPause();
    void openMedia(const std::filesystem::path& path, bool autoplay);

    // Hooks for driving the real loop from a test: beforeEvents runs at the start of each turn (inject
    // SDL events there), beforePresent after the frame is rendered and before it is presented (read the
    // pixels there). Either may set `running` false through requestQuit().
    struct LoopHooks {
        std::function<void()> beforeEvents;
        std::function<void()> beforePresent;
    };
    void setLoopHooks(LoopHooks hooks) { loopHooks = std::move(hooks); }
    void requestQuit() { running = false; }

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
    FileBrowser& fileBrowser() { return browser; }

private:
    void presentDuePicture();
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

    SeekWorker seekWorker;  // declared before the panels that hold a reference to it

    FileBrowser browser;  // current folder, selection, listing, locations, filter and error line
    VideoArea videoArea;
    ControlsBar controls;

    MouseFeed mouse;
    LoopHooks loopHooks;
};
