#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "gui/FileBrowser.h"
#include "gui/IconTexture.h"
#include "gui/MouseFeed.h"
#include "gui/SeekWorker.h"
#include "pipeline/VideoFrame.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
class Core;

// The user-interface application: sets up Dear ImGui on the video output's window and renderer, runs the
// main loop (events, presentation of the due picture, one interface frame, an 8 ms sleep) and tears the
// interface down again.
//
// Threads: everything here runs on the main thread, which owns the window, the renderer and the Dear ImGui
// context. Pipeline threads never call in; their state is read through the Core's atomics.
class Gui {
public:
    explicit Gui(Core& core);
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
    void scrubTo(double t, bool force);

    bool isVideoOnly() const { return videoOnly; }
    bool isSeekbarDragging() const { return seekbarDragging; }
    bool isPreviewShown() const { return previewShown; }
    float seekbarTime() const { return seekbarPosition; }
    // The picture presentation last chose for display, or null.
    const VideoFrame* shownFrame() const;
    const std::string& error() const { return browser.error(); }
    FileBrowser& fileBrowser() { return browser; }

private:
    void drawFrame();
    void drawVideoArea(float width, float height);
    void drawControlsBar(float width, float height);
    void loadIcons();
    void drawVolumeControl(float x, float y, float width);
    bool iconButton(const char* id, const IconTexture& icon, float size, const char* fallbackLabel,
                    const char* tooltip);
    void skip(double seconds);
    void stopMedia();
    // Forgets the pictures presentation holds and any drag or preview, before media is opened or closed.
    void resetPresentation();
    void feedMouseEvent(const SDL_Event& event);

    Core& core;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool running = false;
    bool comInitialized = false;

    bool videoOnly = false;        // the video area fills the window
    bool seekbarDragging = false;  // the user holds the seek bar; presentation is suspended
    bool previewShown = false;     // a scrub-preview picture is on screen
    bool resumeAfterDrag = false;
    float seekbarPosition = 0.0f;
    double lastPreviewTarget = -1.0;
    uint32_t lastPreviewTicks = 0;

    SeekWorker seekWorker;

    FileBrowser browser;  // current folder, selection, listing, locations, filter and error line

    IconTexture iconBack, iconPlay, iconPause, iconForward, iconStop;

    MouseFeed mouse;
    LoopHooks loopHooks;
};
