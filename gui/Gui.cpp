#include "gui/Gui.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "core/PlayerControls.h"
#include "gui/FolderListing.h"
#include "gui/ImGuiCompat.h"
#include "gui/InterfaceTuning.h"
#include "gui/Layout.h"
#include "gui/Resources.h"
#include "pipeline/VPlayer.h"
#include "platform/Platform.h"

Gui::Gui(PlayerControls& playerControls, VPlayer& videoOutput)
    : player(playerControls),
      video(videoOutput),
      message([] { return static_cast<double>(SDL_GetTicks64()) / 1000.0; }),
      seekWorker([&playerControls](double t) { return playerControls.seek(t); },
                 [&playerControls] { playerControls.setState(Playing); }, [this] { wake(); }),
      browser([this](const std::filesystem::path& path, bool autoplay) { openMedia(path, autoplay); }),
      subtitleOverlay(playerControls, videoOutput),
      videoArea(playerControls, videoOutput, message, subtitleOverlay),
      controls(
          playerControls, videoOutput, seekWorker, [this] { togglePlayPause(); }, [this] { stopMedia(); }) {}

Gui::~Gui() {
    seekWorker.quit();
    player.setWakeCallback({});
}

int Gui::run() {
    window = video.window();
    renderer = video.renderer();
    if (!window || !renderer) return -1;

    comInitialized = Platform::instance().initComApartment() >= 0;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;

    Resources::applyStyle();
    Resources::loadFont();
    browser.initBrowser();

    auto releaseCom = [this] {
        if (comInitialized) Platform::instance().shutdownComApartment();
        comInitialized = false;
    };
    if (!imgui_compat::initPlatform(window, renderer)) {
        ImGui::DestroyContext();
        releaseCom();
        return -1;
    }
    if (!imgui_compat::initRenderer(renderer)) {
        imgui_compat::shutdownPlatform();
        ImGui::DestroyContext();
        releaseCom();
        return -1;
    }

    controls.loadIcons();
    seekWorker.start();
    player.setWakeCallback([this] { wake(); });

    running = true;
    framesSinceInput = 0;
    drawnSecond = -1;
    bool firstTurn = true;  // the window has nothing on it yet
    while (true) {
        if (player.playbackState() == Quit) break;
        if (loopHooks.beforeEvents) loopHooks.beforeEvents();
        TurnEvents events = handleEvents();
        if (!running || player.playbackState() == Quit) break;
        events.input = events.input || firstTurn;
        firstTurn = false;
        const bool pictureShown = presentDuePicture();
        const wake_rule::Decision decision = wake_rule::decide(wakeInputs(events, pictureShown));
        if (events.input) framesSinceInput = 0;
        if (decision.draw) {
            drawFrame();
            ++framesSinceInput;
        }
        if (!running) break;
        if (loopHooks.beforeWait) loopHooks.beforeWait();
        if (!running) break;
        // Whole milliseconds, rounded up: a due time rounded down would wake the loop just before it.
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(decision.sleepSeconds * 1000.0)));
    }

    player.setWakeCallback({});
    seekWorker.quit();
    controls.freeIcons();
    imgui_compat::shutdownRenderer();
    imgui_compat::shutdownPlatform();
    ImGui::DestroyContext();
    releaseCom();
    return 0;
}

bool Gui::presentDuePicture() {
    if (!controls.letsPicturesThrough()) return false;
    if (video.presentFrame() <= 0) return false;
    controls.pictureReplacedPreview();
    return true;
}

wake_rule::Inputs Gui::wakeInputs(const TurnEvents& events, bool pictureShown) {
    const ImGuiIO& io = ImGui::GetIO();
    const PlayerState state = player.playbackState();
    const bool loaded = player.isMediaLoaded();
    const double position = loaded ? std::max(0.0, player.position()) : 0.0;
    wake_rule::Inputs in;
    in.inputArrived = events.input;
    in.workerReported = events.wake;
    in.pictureShown = pictureShown;
    in.stateChanged = state != drawnState || loaded != drawnLoaded;
    in.labelChanged = loaded && static_cast<long long>(position) != drawnSecond;
    in.framesSinceInput = framesSinceInput;
    in.itemActive = ImGui::IsAnyItemActive() || controls.isDragging();
    in.textInput = io.WantTextInput;
    in.mouseChangesPending = mouse.hasPendingChanges();
    in.seekRunning = seekWorker.isActive();
    in.playing = loaded && state == Playing;
    in.picturesExpected = in.playing || (loaded && video.isSettling());
    in.nextPictureIn = video.nextPictureDelay();
    if (in.playing) in.labelChangeIn = std::floor(position) + 1.0 - position;
    in.messageChanged = message.text() != drawnMessage;
    in.messageChangeIn = message.changeIn();
    if (loaded && drawnPosition >= 0.0) {
        // A line starts or ends between the frame drawn last and now, or will while playing.
        if (const std::optional<double> change = player.nextSubtitleChange(drawnPosition)) {
            in.subtitleChanged = position >= *change;
            if (in.playing) in.subtitleChangeIn = *change - position;
        }
    }
    return in;
}

void Gui::feedMouseEvent(const SDL_Event& event) {
    auto buttonIndex = [](Uint8 b) {
        return b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : -1;
    };
    switch (event.type) {
    case SDL_MOUSEMOTION: mouse.moved(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        mouse.button(buttonIndex(event.button.button), event.type == SDL_MOUSEBUTTONDOWN,
                     static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) mouse.left();
        break;
    default: break;
    }
}

Gui::TurnEvents Gui::handleEvents() {
    TurnEvents taken;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (waker.isWake(event)) {
            taken.wake = true;
            continue;
        }
        taken.input = true;
        ImGui_ImplSDL2_ProcessEvent(&event);
        feedMouseEvent(event);
        const bool windowClosed = event.type == SDL_WINDOWEVENT && event.window.windowID == SDL_GetWindowID(window) &&
                                  event.window.event == SDL_WINDOWEVENT_CLOSE;
        if (event.type == SDL_QUIT || windowClosed) {
            running = false;
        } else if (event.type == SDL_AUDIODEVICEREMOVED && event.adevice.iscapture == 0) {
            player.audioDeviceRemoved(event.adevice.which);
        } else if (event.type == SDL_AUDIODEVICEADDED && event.adevice.iscapture == 0) {
            player.audioDeviceAdded();
        } else if (event.type == SDL_KEYDOWN) {
            // With keyboard navigation on, Dear ImGui claims the keyboard almost always; only a text
            // field being edited should keep the shortcuts from the player.
            if (ImGui::GetIO().WantTextInput || event.key.repeat) continue;
            switch (event.key.keysym.sym) {
            case SDLK_ESCAPE:
                if (videoArea.isVideoOnly()) videoArea.leaveVideoOnly();
                else running = false;
                break;
            case SDLK_SPACE:
                if (player.isMediaLoaded()) togglePlayPause();
                break;
            case SDLK_LEFT:
                if (player.isMediaLoaded()) controls.skip(-tuning::skipSeconds);
                break;
            case SDLK_RIGHT:
                if (player.isMediaLoaded()) controls.skip(tuning::skipSeconds);
                break;
            case SDLK_j:
                if (player.isMediaLoaded()) cycleSubtitles((event.key.keysym.mod & KMOD_SHIFT) ? -1 : 1);
                break;
            case SDLK_v:
                if (player.isMediaLoaded()) toggleSubtitles();
                break;
            default: break;
            }
        }
    }
    return taken;
}

void Gui::stopMedia() {
    cancelSeeks();
    waitSeekIdle();
    player.stop();
    resetPresentation();
}

const VideoFrame* Gui::shownFrame() const { return video.shownFrame(); }

void Gui::resetPresentation() {
    video.forgetPictures();
    controls.resetScrub();
}

void Gui::togglePlayPause() {
    if (player.isMediaLoaded()) {
        const PlayerState s = player.playbackState();
        if (s == Playing) player.setState(Paused);
        else if (s == Idle || s == Paused) player.setState(Playing);
        return;
    }
    const std::filesystem::path& selected = browser.selectedFile();
    if (!selected.empty() && isMediaFile(selected)) openMedia(selected, true);
}

void Gui::openMedia(const std::filesystem::path& path, bool autoplay) {
    if (!isMediaFile(path)) return;
    cancelSeeks();
    waitSeekIdle();
    const std::string narrowPath = narrowText(path);
    if (player.isMediaLoaded() && narrowPath == player.currentPath()) {
        if (autoplay) player.setState(Playing);
        browser.setError("");
        return;
    }
    resetPresentation();
    if (player.open(narrowPath, autoplay) < 0) {
        browser.setError("Cannot open media file.");
        return;
    }
    browser.setError("");
    if (!autoplay) player.showPreviewAt(0);
}

void Gui::cycleSubtitles(int step) {
    const std::vector<subtitle_choice::TrackInfo> tracks = player.subtitleTracks();
    const int next = subtitle_choice::nextTrack(player.subtitleTrack(), static_cast<int>(tracks.size()), step);
    player.selectSubtitleTrack(next);
    // Choosing a track means wanting to see it, as in mpv.
    if (next >= 0) player.setSubtitlesVisible(true);
    message.show(subtitle_choice::trackMessage(next, tracks));
}

void Gui::toggleSubtitles() {
    const bool shown = !player.subtitlesVisible();
    player.setSubtitlesVisible(shown);
    message.show(shown ? "Subtitles visible" : "Subtitles hidden");
}

void Gui::drawFrame() {
    // Before the subtitle lines are rendered at the clock, so a line starting during the frame still
    // counts as a change still to draw.
    const double positionBefore = player.isMediaLoaded() ? std::max(0.0, player.position()) : -1.0;
    imgui_compat::newFrameRenderer();
    imgui_compat::newFramePlatform();
    const MouseFeed::State m = mouse.nextFrame();
    const bool down[3] = {m.down[0], m.down[1], m.down[2]};
    imgui_compat::setMouseState(m.inside ? ImVec2(m.x, m.y) : ImVec2(-FLT_MAX, -FLT_MAX), down);
    ImGui::NewFrame();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos, 0, ImVec2(0, 0));
    ImGui::SetNextWindowSize(viewport->WorkSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("KelvoraRoot", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    const float W = viewport->WorkSize.x, H = viewport->WorkSize.y;
    SDL_Color clear{8, 9, 12, 255};
    if (videoArea.isVideoOnly()) {
        ImGui::SetCursorPos(ImVec2(0, 0));
        videoArea.draw(W, H);
        clear = {2, 3, 5, 255};
    } else {
        const layout::RootLayout l = layout::rootLayout(W, H);
        if (l.showBrowser) {
            ImGui::SetCursorPos(ImVec2(l.browser.x, l.browser.y));
            browser.draw(l.browser.width, l.browser.height);
        }
        ImGui::SetCursorPos(ImVec2(l.video.x, l.video.y));
        videoArea.draw(l.video.width, l.video.height);
        ImGui::SetCursorPos(ImVec2(l.controls.x, l.controls.y));
        controls.draw(l.controls.width, l.controls.height);
    }
    ImGui::End();
    ImGui::PopStyleVar(1);
    ImGui::Render();

    SDL_SetRenderDrawColor(renderer, clear.r, clear.g, clear.b, 255);
    SDL_RenderClear(renderer);
    imgui_compat::renderDrawData(ImGui::GetDrawData(), renderer);
    if (loopHooks.beforePresent) loopHooks.beforePresent();
    SDL_RenderPresent(renderer);

    drawnState = player.playbackState();
    drawnLoaded = player.isMediaLoaded();
    drawnSecond = drawnLoaded ? static_cast<long long>(std::max(0.0, player.position())) : -1;
    drawnMessage = message.text();
    drawnPosition = drawnLoaded ? positionBefore : -1.0;
}
