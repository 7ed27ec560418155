#include "gui/Gui.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "common/Diagnostics.h"
#include "core/PlayerControls.h"
#include "gui/DropRule.h"
#include "gui/FolderListing.h"
#include "gui/Format.h"
#include "gui/ImGuiCompat.h"
#include "gui/InterfaceTuning.h"
#include "gui/Layout.h"
#include "gui/MprisBridge.h"
#include "gui/Resources.h"
#include "pipeline/VPlayer.h"
#include "platform/Platform.h"

namespace {
double secondsNow() { return static_cast<double>(SDL_GetTicks64()) / 1000.0; }
}  // namespace

Gui::Gui(PlayerControls& playerControls, VPlayer& videoOutput)
    : Gui(playerControls, videoOutput, StateFolders::fromEnvironment([](const std::string& name) {
              return Platform::instance().environmentVariable(name);
          })) {}

Gui::Gui(PlayerControls& playerControls, VPlayer& videoOutput, const StateFolders& folders, double resumeSaveInterval)
    : player(playerControls),
      video(videoOutput),
      message(secondsNow),
      seekWorker([&playerControls](double t) { return playerControls.seek(t); },
                 [&playerControls] { playerControls.setState(Playing); }, [this] { wake(); }),
      browser([this](const std::filesystem::path& path, bool autoplay) { openMedia(path, autoplay); }),
      subtitleOverlay(playerControls, videoOutput),
      videoArea(playerControls, videoOutput, message, subtitleOverlay),
      controls(
          playerControls, videoOutput, seekWorker, [this] { togglePlayPause(); }, [this] { stopMedia(); }),
      actions(playerControls, videoOutput, message, videoArea, seekWorker, Platform::instance()),
      videoMenu(playerControls, actions, keyHelp,
                {[this] { return settings.playNextWhenEnded; }, [this] { togglePlayNextWhenEnded(); }}),
      resumeKeeper(playerControls, folders.positionsFile, secondsNow, resumeSaveInterval) {
    if (!folders.settingsFile.empty()) settingsFile.emplace(folders.settingsFile);
}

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
    restoreSettings();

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
    if (mpris) mpris->start([this] { wake(); });
    if (deferredResume) {
        // A file opened before the loop (the command line) resumes now that seeks can run.
        requestSeek(deferredResume->first, deferredResume->second);
        deferredResume.reset();
    }

    running = true;
    framesSinceInput = 0;
    drawnSecond = -1;
    bool firstTurn = true;  // the window has nothing on it yet
    while (true) {
        if (player.playbackState() == Quit) break;
        if (loopHooks.beforeEvents) loopHooks.beforeEvents();
        TurnEvents events = handleEvents();
        if (mpris) mpris->turn();
        if (!running || player.playbackState() == Quit) break;
        events.input = events.input || firstTurn;
        firstTurn = false;
        followPlayback();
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

    if (mpris) mpris->stop();
    resumeKeeper.keepCurrent();
    saveSettings();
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
    in.stateChanged = state != drawnState || loaded != drawnLoaded || player.duration() != drawnDuration;
    in.labelChanged = loaded && static_cast<long long>(position) != drawnSecond;
    in.framesSinceInput = framesSinceInput;
    in.itemActive = ImGui::IsAnyItemActive() || controls.isDragging();
    in.textInput = io.WantTextInput;
    in.mouseChangesPending = mouse.hasPendingChanges();
    in.seekRunning = seekWorker.isActive();
    in.playing = loaded && state == Playing;
    // Sound alone brings no pictures to look for: the label, the subtitles and the end (announced by the
    // audio decoder) wake the loop instead.
    in.picturesExpected = (in.playing && player.hasVideo()) || (loaded && video.isSettling());
    in.nextPictureIn = video.nextPictureDelay();
    // The label and the subtitles change at media times: at another speed the wall-clock wait differs.
    const double speed = player.speed();
    if (in.playing) in.labelChangeIn = (std::floor(position) + 1.0 - position) / speed;
    in.messageChanged = message.text() != drawnMessage;
    in.messageChangeIn = message.changeIn();
    if (loaded && drawnPosition >= 0.0) {
        // A line starts or ends between the frame drawn last and now, or will while playing.
        if (const std::optional<double> change = player.nextSubtitleChange(drawnPosition)) {
            in.subtitleChanged = position >= *change;
            if (in.playing) in.subtitleChangeIn = (*change - position) / speed;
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
        } else if (event.type == SDL_DROPBEGIN || event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT ||
                   event.type == SDL_DROPCOMPLETE) {
            takeDropEvent(event);
        } else if (event.type == SDL_TEXTINPUT) {
            if (!ImGui::GetIO().WantTextInput) handleCharacter(event.text.text);
        } else if (event.type == SDL_MOUSEWHEEL) {
            if (event.wheel.y != 0 && layout::contains(pictureArea, static_cast<float>(event.wheel.mouseX),
                                                       static_cast<float>(event.wheel.mouseY)))
                actions.changeVolume((event.wheel.y > 0) == (event.wheel.direction == SDL_MOUSEWHEEL_NORMAL) ? 1 : -1);
        } else if (event.type == SDL_KEYDOWN) {
            // With keyboard navigation on, Dear ImGui claims the keyboard almost always; only a text
            // field being edited should keep the shortcuts from the player.
            if (ImGui::GetIO().WantTextInput || event.key.repeat) continue;
            switch (event.key.keysym.sym) {
            case SDLK_ESCAPE:
                if (escapeOverlays()) break;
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
            case SDLK_F11: actions.toggleFullscreen(); break;
            case SDLK_BACKSPACE: actions.resetSpeed(); break;
            case SDLK_UP: actions.changeVolume(1); break;
            case SDLK_DOWN: actions.changeVolume(-1); break;
            case SDLK_PAGEDOWN: openNeighbour(true); break;
            case SDLK_PAGEUP: openNeighbour(false); break;
            case SDLK_HOME: startOver(); break;
            case SDLK_l: togglePlayNextWhenEnded(); break;
            default: break;
            }
        }
    }
    return taken;
}

void Gui::takeDropEvent(const SDL_Event& event) {
    if (event.type == SDL_DROPBEGIN) {
        droppedPaths.clear();
        dropInProgress = true;
        return;
    }
    if (event.type == SDL_DROPFILE && event.drop.file) droppedPaths.emplace_back(event.drop.file);
    if ((event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) && event.drop.file) SDL_free(event.drop.file);
    // A file that comes without a drop begun (older drivers) is a drop of its own.
    if (event.type == SDL_DROPCOMPLETE || !dropInProgress) {
        dropInProgress = false;
        openDropped(std::exchange(droppedPaths, {}));
    }
}

void Gui::openDropped(const std::vector<std::filesystem::path>& paths) {
    const drop_rule::Decision decision = drop_rule::decide(paths);
    if (decision.ignored > 0)
        diagnostics::writeLine("Archivos adicionales ignorados: " + std::to_string(decision.ignored));
    switch (decision.action) {
    case drop_rule::Action::Play:
        if (decision.files.size() > 1) openFiles(decision.files);
        else openMedia(decision.path, true);
        break;
    case drop_rule::Action::AddSubtitles:
        if (player.isMediaLoaded()) actions.addSubtitleFiles(decision.files);
        else browser.setError("Cannot open media file.");
        break;
    case drop_rule::Action::OpenFolder: browser.openFolder(decision.path); break;
    case drop_rule::Action::Refuse: browser.setError("Cannot open media file."); break;
    case drop_rule::Action::Nothing: break;
    }
}

void Gui::handleCharacter(const char* text) {
    if (!text || !text[0] || text[1]) return;  // one ASCII character, not a composed one
    switch (text[0]) {
    case 'f': actions.toggleFullscreen(); break;
    case '#': actions.nextAudioTrack(); break;
    case '[': actions.changeSpeed(-1); break;
    case ']': actions.changeSpeed(1); break;
    case '.': actions.stepFrame(1); break;
    case ',': actions.stepFrame(-1); break;
    case 'm': actions.toggleMute(); break;
    case 's': actions.saveScreenshot(); break;
    case '?': keyHelp.toggle(); break;
    // '<' and '>' are shifted keys on most layouts and their own key on others: the typed character
    // says which was meant.
    case '>': openNeighbour(true); break;
    case '<': openNeighbour(false); break;
    case 'j': actions.cycleSubtitles(1); break;
    case 'J': actions.cycleSubtitles(-1); break;
    case 'v': actions.toggleSubtitles(); break;
    default: break;
    }
}

layout::Rect Gui::itemArea() {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return {min.x, min.y, max.x - min.x, max.y - min.y};
}

bool Gui::escapeOverlays() {
    if (keyHelp.isOpen()) {
        keyHelp.close();
        return true;
    }
    return actions.leaveFullscreen();
}

void Gui::stopMedia() {
    cancelSeeks();
    waitSeekIdle();
    resumeKeeper.keepCurrent();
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
    openAndResume(narrowPath, autoplay);
}

int Gui::openAndResume(const std::string& path, bool autoplay) {
    resumeKeeper.keepCurrent();
    resetPresentation();
    if (player.open(path, autoplay) < 0) {
        browser.setError("Cannot open media file.");
        return -1;
    }
    browser.setError("");
    const std::optional<double> kept = resumeKeeper.positionFor(path);
    if (!kept) {
        if (!autoplay) player.showPreviewAt(0);
        return 0;
    }
    // Paused while the seek runs, so the start does not flash by before the kept place. Opened paused,
    // the decoders wait for play before the seek's picture comes; the preview shows the place meanwhile.
    if (autoplay) player.setState(Paused);
    else player.showPreviewAt(*kept);
    if (running) requestSeek(*kept, autoplay);
    else deferredResume = {*kept, autoplay};
    message.show("Resumed at " + formatTime(*kept) + " — Home: start over", tuning::resumeMessageSeconds);
    return 0;
}

int Gui::openFiles(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return -1;
    sequence.setList(files);
    cancelSeeks();
    waitSeekIdle();
    return openAndResume(narrowText(files.front()), true);
}

void Gui::openNeighbour(bool forward) {
    if (!player.isMediaLoaded()) return;
    const FileSequence::Outcome next = sequence.step(player.currentPath(), forward, browser.filter());
    if (next.file.empty()) {
        message.show(next.message);
        return;
    }
    const bool autoplay = player.playbackState() == Playing || seekWorker.isResumeWanted();
    cancelSeeks();
    waitSeekIdle();
    message.show(drawableText(displayName(next.file)));
    openAndResume(narrowText(next.file), autoplay);
}

void Gui::startOver() {
    if (!player.isMediaLoaded()) return;
    resumeKeeper.forgetCurrent();
    const bool resumeAfter = player.playbackState() == Playing || seekWorker.isResumeWanted();
    if (player.playbackState() == Playing) player.setState(Paused);
    requestSeek(0.0, resumeAfter);
    // The offer to start over has been taken.
    message.clear();
}

void Gui::offerMpris(MprisService& service) {
    MprisBridge::Actions remote;
    remote.openFile = [this](const std::filesystem::path& file) {
        cancelSeeks();
        waitSeekIdle();
        return openAndResume(narrowText(file), true);
    };
    remote.openNeighbour = [this](bool forward) { openNeighbour(forward); };
    remote.hasNeighbour = [this](bool forward) {
        return !sequence.step(player.currentPath(), forward, browser.filter()).file.empty();
    };
    remote.seek = [this](double target) {
        const bool resume = player.playbackState() == Playing || seekWorker.isResumeWanted();
        if (player.playbackState() == Playing) player.setState(Paused);
        requestSeek(target, resume);
    };
    // Paused, the decoders wait for play before the place's first picture: the seek has landed once the
    // worker is done.
    remote.seekBusy = [this] {
        return seekWorker.isActive() || (video.isSettling() && player.playbackState() == Playing);
    };
    remote.setSpeed = [this](double speed) { actions.setSpeed(speed); };
    remote.stop = [this] { stopMedia(); };
    remote.raise = [this] { SDL_RaiseWindow(window); };
    remote.quit = [this] { running = false; };
    mpris = std::make_unique<MprisBridge>(player, service, std::move(remote), secondsNow);
}

void Gui::togglePlayNextWhenEnded() {
    settings.playNextWhenEnded = !settings.playNextWhenEnded;
    saveSettings();
    message.show(settings.playNextWhenEnded ? "Play next file: on" : "Play next file: off");
}

void Gui::followPlayback() {
    resumeKeeper.turn();
    if (!player.isMediaLoaded() || !player.hasPlaybackEnded()) {
        endFollowed = false;
        return;
    }
    if (endFollowed) return;
    endFollowed = true;
    // Watched to the end: nothing left to resume.
    resumeKeeper.keepCurrent();
    if (settings.playNextWhenEnded) openNeighbour(true);
}

void Gui::restoreSettings() {
    if (!settingsFile) return;
    std::string problem;
    settings = Settings::fromDocument(settingsFile->read(), problem);
    if (!problem.empty()) settingsFile->reportUnreadable(problem);
    // Nothing kept (the first run): the player's own defaults stand.
    if (settings.soundKept) {
        player.setVolume(settings.volume);
        player.setMuted(settings.muted);
    }
    std::error_code error;
    if (!settings.folder.empty() && std::filesystem::is_directory(settings.folder, error))
        browser.openFolder(settings.folder);
}

void Gui::saveSettings() {
    if (!settingsFile) return;
    settings.volume = player.volume();
    settings.muted = player.isMuted();
    settings.folder = browser.currentFolder();
    settingsFile->update([this](StateDocument& document) { settings.writeTo(document); });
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
        videoMenu.openIfRightClicked();
        pictureArea = itemArea();
        clear = {2, 3, 5, 255};
    } else {
        const layout::RootLayout l = layout::rootLayout(W, H);
        if (l.showBrowser) {
            ImGui::SetCursorPos(ImVec2(l.browser.x, l.browser.y));
            browser.draw(l.browser.width, l.browser.height);
        }
        ImGui::SetCursorPos(ImVec2(l.video.x, l.video.y));
        videoArea.draw(l.video.width, l.video.height);
        videoMenu.openIfRightClicked();
        pictureArea = itemArea();
        ImGui::SetCursorPos(ImVec2(l.controls.x, l.controls.y));
        controls.draw(l.controls.width, l.controls.height);
    }
    videoMenu.draw();
    ImGui::End();
    ImGui::PopStyleVar(1);
    keyHelp.draw();
    ImGui::Render();

    SDL_SetRenderDrawColor(renderer, clear.r, clear.g, clear.b, 255);
    SDL_RenderClear(renderer);
    imgui_compat::renderDrawData(ImGui::GetDrawData(), renderer);
    if (loopHooks.beforePresent) loopHooks.beforePresent();
    SDL_RenderPresent(renderer);

    drawnState = player.playbackState();
    drawnLoaded = player.isMediaLoaded();
    drawnDuration = player.duration();
    drawnSecond = drawnLoaded ? static_cast<long long>(std::max(0.0, player.position())) : -1;
    drawnMessage = message.text();
    drawnPosition = drawnLoaded ? positionBefore : -1.0;
}
