/*
 * Runs the window's event loop and draws its frames. Each turn empties the event queue, gives the
 * session its turn, presents a due picture and then asks wake_rule whether to draw and how long to
 * sleep, so an idle window costs little. drawFrame records what it showed in the drawn fields, and
 * wakeInputs compares the player with them on the next turn; anything new on screen that changes
 * by itself needs an entry in both. Shortcuts and the wheel over the picture become Commands for
 * the session, while carryOut performs those that concern the window.
 */
#include "gui/Gui.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "app/Command.h"
#include "app/FolderListing.h"
#include "app/Session.h"
#include "common/Diagnostics.h"
#include "core/PlayerControls.h"
#include "desktop/MprisBridge.h"
#include "gui/EscapeRule.h"
#include "gui/ImGuiCompat.h"
#include "gui/KeyBindings.h"
#include "gui/Layout.h"
#include "gui/Resources.h"
#include "pipeline/VPlayer.h"
#include "platform/Platform.h"

namespace {
// SDL's millisecond tick count as seconds: 1500 ticks give 1.5. The message and the drop timing
// share this clock, so their waits can be compared in wakeInputs.
double secondsNow() { return static_cast<double>(SDL_GetTicks64()) / 1000.0; }
}  // namespace

// The callbacks capture this, so the object must stay at one address while the members that hold
// them live.
Gui::Gui(PlayerControls& playerControls, VPlayer& videoOutput, Session& playSession, Platform& platform)
    : player(playerControls),
      video(videoOutput),
      session(playSession),
      system(platform),
      message(secondsNow),
      browser([this](const std::filesystem::path& path, bool autoplay) { session.open(path, autoplay); },
              Platform::instance(),
              [this](bool shown) {
                  // Looked up when the dialog opens, not when the callback is made: makeWindow
                  // offers the bridge only after construction, and without one the pointer is
                  // null.
                  if (mpris) mpris->setModal(shown);
              }),
      playlistView(
          playSession, playerControls, [this] { return browser.selectedFile(); }, platform,
          [this](bool shown) {
              if (mpris) mpris->setModal(shown);
          }),
      subtitleOverlay(playerControls, videoOutput),
      videoArea(playerControls, videoOutput, message, subtitleOverlay),
      controls(playerControls, videoOutput, playSession, [this] { playOrOpenSelected(); }),
      windowActions(playerControls, videoOutput, message, videoArea, platform),
      videoMenu(playerControls, playSession, keyHelp, windowActions) {
    // Comes last, when every member that a listener call may use has been built.
    session.setListener(this);
}

// The bridge may be null. When there is one it has to be offered before run, which starts it.
std::unique_ptr<PlayerWindow> makeWindow(PlayerControls& player, VPlayer& video, Session& session, MprisBridge* mpris) {
    auto gui = std::make_unique<Gui>(player, video, session, Platform::instance());
    if (mpris) gui->offerMpris(*mpris);
    return gui;
}

// The session and the player are only referenced here and can outlive this object, so both must
// let go of it. Clearing the wake callback again does no harm after a run that ended normally.
Gui::~Gui() {
    session.setListener(nullptr);
    player.setWakeCallback({});
}

// Returns 0 after a normal end and -1 when the window, the renderer or a Dear ImGui backend is not
// available. Each early return undoes only what was set up before it, in reverse order.
int Gui::run() {
    window = video.window();
    renderer = video.renderer();
    if (!window || !renderer) return -1;

    // Remembers success, because only a successful initialization may be paired with a shutdown;
    // releaseCom clears the flag, so a second call does nothing.
    comInitialized = system.initComApartment() >= 0;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Without a file name Dear ImGui neither reads nor writes its ini file.
    io.IniFilename = nullptr;

    Resources::applyStyle();
    Resources::loadFont();
    browser.initBrowser();
    session.restoreSettings();

    auto releaseCom = [this] {
        if (comInitialized) system.shutdownComApartment();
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
    // Set only once both backends work, so the failure returns above have no callback to take
    // back.
    player.setWakeCallback([this] { wake(); });
    if (mpris) mpris->start([this] { wake(); });

    running = true;
    framesSinceInput = 0;
    drawnSecond = -1;
    bool firstTurn = true;  // the window has nothing on it yet
    while (true) {
        // Asked here and again after the events, since handling them can also bring the player to
        // Quit.
        if (player.playbackState() == Quit) break;
        if (loopHooks.beforeEvents) loopHooks.beforeEvents();
        TurnEvents events = handleEvents();
        if (mpris) mpris->turn();
        if (!running || player.playbackState() == Quit) break;
        // Counts the first turn as real input, so that a frame is asked for although no event may
        // have arrived.
        if (firstTurn) {
            events.input = true;
            events.onlyPointerMoved = false;
        }
        firstTurn = false;
        session.turn();
        // Must come before the decision, which needs to know whether the picture on screen has
        // just changed.
        const bool pictureShown = presentDuePicture();
        const wake_rule::Decision decision = wake_rule::decide(wakeInputs(events, pictureShown));
        // Reset after the decision, which therefore still sees the old count. With 5 frames since
        // the last input, a key press is judged with 5, then the count becomes 0 and drawing makes
        // it 1 for the next turn.
        if (events.input) framesSinceInput = 0;
        if (decision.draw) {
            drawFrame();
            ++framesSinceInput;
        }
        if (!running) break;
        if (loopHooks.beforeWait) loopHooks.beforeWait();
        // Drawing or the hook may have ended the run; without this test the loop would sleep once
        // more before closing.
        if (!running) break;
        // Whole milliseconds, rounded up: a due time rounded down would wake the loop just before it.
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(decision.sleepSeconds * 1000.0)));
    }

    // The sources of wake-ups and the session stop first, while the window's parts still exist.
    // The icons go before the renderer backend, and the context last, as both backends need it to
    // shut down.
    if (mpris) mpris->stop();
    session.finish();
    player.setWakeCallback({});
    controls.freeIcons();
    imgui_compat::shutdownRenderer();
    imgui_compat::shutdownPlatform();
    ImGui::DestroyContext();
    releaseCom();
    return 0;
}

// True only when a new picture was presented. While the controls hold pictures back, presentFrame
// is not called at all; once one is presented, the controls are told that it has taken the place
// of their preview.
bool Gui::presentDuePicture() {
    if (!controls.letsPicturesThrough()) return false;
    if (video.presentFrame() <= 0) return false;
    controls.pictureReplacedPreview();
    return true;
}

// Collects the facts for the decision by comparing the player's present state with what drawFrame
// last recorded. Waits are in wall-clock seconds, positions in media seconds.
wake_rule::Inputs Gui::wakeInputs(const TurnEvents& events, bool pictureShown) {
    const ImGuiIO& io = ImGui::GetIO();
    const PlayerState state = player.playbackState();
    const bool loaded = player.isMediaLoaded();
    const double position = loaded ? std::max(0.0, player.position()) : 0.0;
    wake_rule::Inputs in;
    in.inputArrived = events.input;
    in.onlyPointerMoved = events.input && events.onlyPointerMoved;
    in.workerReported = events.wake;
    in.pictureShown = pictureShown;
    in.stateChanged = state != drawnState || loaded != drawnLoaded || player.duration() != drawnDuration;
    // Compares whole seconds: at 12.7 with 12 drawn nothing changes, at 13.0 the label is due. A
    // drawnSecond of -1 matches no position, so newly loaded media always counts as a change.
    in.labelChanged = loaded && static_cast<long long>(position) != drawnSecond;
    in.framesSinceInput = framesSinceInput;
    in.itemActive = ImGui::IsAnyItemActive() || controls.isDragging();
    in.textInput = io.WantTextInput;
    in.mouseChangesPending = mouse.hasPendingChanges();
    in.seekRunning = session.isSeeking();
    in.playing = loaded && state == Playing;
    // Sound alone brings no pictures to look for: the label, the subtitles and the end (announced by the
    // audio decoder) wake the loop instead.
    in.picturesExpected = (in.playing && player.hasVideo()) || (loaded && video.isSettling());
    in.nextPictureIn = video.nextPictureDelay();
    // The label and the subtitles change at media times: at another speed the wall-clock wait differs.
    const double speed = player.speed();
    // At position 12.4 and double speed the next label is 0.6 media seconds away, which is 0.3 s
    // of waiting.
    if (in.playing) in.labelChangeIn = (std::floor(position) + 1.0 - position) / speed;
    in.messageChanged = message.text() != drawnMessage;
    in.dropEndsIn = windowEvents.unfinishedDropIn(secondsNow());
    in.messageChangeIn = message.changeIn();
    // A negative drawnPosition means that the last frame was drawn with nothing loaded, so there
    // is no point to search from.
    if (loaded && drawnPosition >= 0.0) {
        // A line starts or ends between the frame drawn last and now, or will while playing.
        if (const std::optional<double> change = player.nextSubtitleChange(drawnPosition)) {
            // Searching from the drawn position rather than the present one catches a change that
            // has already passed: drawn at 10.0 with a change at 10.5, a position of 10.6 sets the
            // flag, while 10.2 at normal speed gives a wait of 0.3 s.
            in.subtitleChanged = position >= *change;
            if (in.playing) in.subtitleChangeIn = (*change - position) / speed;
        }
    }
    return in;
}

// Empties the queue and reports what kind of events came. Wake events are kept apart from input,
// so a worker's report does not restart the count of frames since input.
Gui::TurnEvents Gui::handleEvents() {
    TurnEvents taken;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (waker.isWake(event)) {
            taken.wake = true;
            continue;
        }
        taken.input = true;
        if (event.type != SDL_MOUSEMOTION) taken.onlyPointerMoved = false;
        // Both see the event before any shortcut acts on it. The mouse feed keeps its own record,
        // from which drawFrame sets the pointer and buttons for the frame.
        ImGui_ImplSDL2_ProcessEvent(&event);
        WindowEvents::feedMouse(mouse, event);
        // SDL sends SDL_QUIT by itself only when its last window closes, so a close request for
        // this window is recognized by its ID.
        const bool windowClosed = event.type == SDL_WINDOWEVENT && event.window.windowID == SDL_GetWindowID(window) &&
                                  event.window.event == SDL_WINDOWEVENT_CLOSE;
        if (event.type == SDL_QUIT || windowClosed) {
            running = false;
        } else if (event.type == SDL_AUDIODEVICEREMOVED && event.adevice.iscapture == 0) {
            // For a removed device SDL passes the ID of the opened device; for an added one it
            // passes an index, which is not handed on below.
            player.audioDeviceRemoved(event.adevice.which);
        } else if (event.type == SDL_AUDIODEVICEADDED && event.adevice.iscapture == 0) {
            player.audioDeviceAdded();
        } else if (WindowEvents::isDrop(event)) {
            if (auto dropped = windowEvents.takeDrop(event, secondsNow())) session.openDropped(*dropped);
        } else if (event.type == SDL_MOUSEWHEEL) {
            // The area is the one drawn in the last frame, so the wheel changes the volume only
            // over the picture.
            if (event.wheel.y != 0 && layout::contains(pictureArea, static_cast<float>(event.wheel.mouseX),
                                                       static_cast<float>(event.wheel.mouseY))) {
                // A flipped wheel reports the opposite sign: y = 1 is up when normal and down when
                // flipped. Each event moves the volume one step, however large y is.
                const bool up = (event.wheel.y > 0) == (event.wheel.direction == SDL_MOUSEWHEEL_NORMAL);
                session.execute(Command::of(Command::Kind::ChangeVolume, up ? 1 : -1));
            }
        } else if (event.type == SDL_KEYDOWN || event.type == SDL_TEXTINPUT) {
            // A printable key can send both event types, so a key bound in both tables of
            // KeyBindings would act twice.
            handleKey(event);
        }
    }
    // Asked after the queue is empty, so that an end event still waiting there can complete the
    // drop first. It counts as input although no event came in with it.
    if (auto unfinished = windowEvents.takeUnfinishedDrop(secondsNow())) {
        diagnostics::writeLine("Drop without its end (SDL's event queue was full): acting on the " +
                               std::to_string(unfinished->size()) + " files that arrived");
        taken.input = true;
        taken.onlyPointerMoved = false;
        session.openDropped(*unfinished);
    }
    return taken;
}

void Gui::handleKey(const SDL_Event& event) {
    // With keyboard navigation on, Dear ImGui claims the keyboard almost always; only a text field being
    // edited should keep the shortcuts from the player.
    if (ImGui::GetIO().WantTextInput) return;
    std::optional<Command> command;
    if (event.type == SDL_TEXTINPUT) {
        const char* text = event.text.text;
        // One ASCII character, not a composed one.
        if (text[0] && !text[1]) command = KeyBindings::forCharacter(text[0]);
    } else if (!event.key.repeat) {
        command = KeyBindings::forKey(event.key.keysym.sym);
    }
    if (command) session.execute(*command);
}

// Describes the item submitted last, so it must be called before another one is added. Corners at
// x 100 and 740 give a width of 640.
layout::Rect Gui::itemArea() {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return {min.x, min.y, max.x - min.x, max.y - min.y};
}

// Returns 0 for the commands handled here and -1 for every other kind. Quit only clears running;
// the loop sees that at its next test and does the teardown itself.
int Gui::carryOut(const Command& command) {
    using Kind = Command::Kind;
    switch (command.kind) {
    case Kind::Escape: escape(); return 0;
    case Kind::ToggleFullscreen: windowActions.toggleFullscreen(); return 0;
    case Kind::ToggleKeyList: keyHelp.toggle(); return 0;
    case Kind::SaveScreenshot: windowActions.saveScreenshot(); return 0;
    case Kind::Raise: SDL_RaiseWindow(window); return 0;
    case Kind::Quit: running = false; return 0;
    default: return -1;
    }
}

// Reads the state afresh at each press and undoes one layer, so a popup opened in fullscreen takes
// two presses to get back to the window.
void Gui::escape() {
    escape_rule::Open open;
    open.popup = imgui_compat::openPopupCount() > 0;
    open.keyList = keyHelp.isOpen();
    open.fullscreen = windowActions.isFullscreen();
    open.videoOnly = videoArea.isVideoOnly();
    switch (escape_rule::decide(open)) {
    case escape_rule::Step::ClosePopup: imgui_compat::closeTopPopup(); break;
    case escape_rule::Step::CloseKeyList: keyHelp.close(); break;
    case escape_rule::Step::LeaveFullscreen: windowActions.leaveFullscreen(); break;
    case escape_rule::Step::LeaveVideoOnly: videoArea.leaveVideoOnly(); break;
    case escape_rule::Step::Quit: running = false; break;
    }
}

// Drops the pictures and the scrub state of the old media, which would otherwise carry over to the
// next.
void Gui::mediaChanging() {
    video.forgetPictures();
    controls.resetScrub();
}

void Gui::showMessage(const std::string& text, std::optional<double> seconds) {
    // Tests whether a value is present, not its size: a duration of 0 is still passed on.
    if (seconds) message.show(text, *seconds);
    else message.show(text);
}

void Gui::drawLeftPanel(const layout::Rect& panel) {
    const layout::LeftPanel left = layout::leftPanel(panel);
    // The hovered colour: the pressed one is too light for the label on it.
    const ImVec4 chosen = ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered);
    auto switchButton = [&](const char* label, const layout::Rect& at, bool showsPlaylist) {
        ImGui::SetCursorPos(ImVec2(at.x, at.y));
        // Kept in a variable because the click below can change playlistShown, and the push and
        // the pop of the colour must agree.
        const bool isChosen = playlistShown == showsPlaylist;
        if (isChosen) ImGui::PushStyleColor(ImGuiCol_Button, chosen);
        if (ImGui::Button(label, ImVec2(at.width, at.height))) playlistShown = showsPlaylist;
        if (isChosen) ImGui::PopStyleColor(1);
    };
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
    switchButton("Files", left.files, false);
    switchButton("Playlist", left.playlist, true);
    ImGui::PopStyleVar(1);
    ImGui::SetCursorPos(ImVec2(left.content.x, left.content.y));
    // Read after the buttons, so a click switches the content within the same frame.
    if (playlistShown) playlistView.draw(left.content.width, left.content.height);
    else browser.draw(left.content.width, left.content.height);
}

const VideoFrame* Gui::shownFrame() const { return video.shownFrame(); }

// With media loaded this toggles playback; otherwise it opens the file selected in the browser and
// starts it. With no selection, or one that is not a media file, nothing happens.
void Gui::playOrOpenSelected() {
    if (player.isMediaLoaded()) {
        session.execute(Command::of(Command::Kind::TogglePlayPause));
        return;
    }
    const std::filesystem::path& selected = browser.selectedFile();
    if (!selected.empty() && isMediaFile(selected)) session.open(selected, true);
}

void Gui::drawFrame() {
    // Before the subtitle lines are rendered at the clock, so a line starting during the frame still
    // counts as a change still to draw.
    const double positionBefore = player.isMediaLoaded() ? std::max(0.0, player.position()) : -1.0;
    imgui_compat::newFrameRenderer();
    imgui_compat::newFramePlatform();
    // The feed may keep some changes for a later frame; wakeInputs reports them as pending so that
    // such a frame gets drawn.
    const MouseFeed::State m = mouse.nextFrame();
    const bool down[3] = {m.down[0], m.down[1], m.down[2]};
    // Has to stand between the platform backend's new frame, which may set the mouse itself, and
    // NewFrame, which reads it. Dear ImGui takes -FLT_MAX as no mouse present.
    imgui_compat::setMouseState(m.inside ? ImVec2(m.x, m.y) : ImVec2(-FLT_MAX, -FLT_MAX), down);
    ImGui::NewFrame();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos, 0, ImVec2(0, 0));
    ImGui::SetNextWindowSize(viewport->WorkSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // Covers the whole work area and is not raised by a click, so it stays behind other windows
    // such as the key list.
    ImGui::Begin("KelvoraRoot", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    const float W = viewport->WorkSize.x, H = viewport->WorkSize.y;
    SDL_Color clear{8, 9, 12, 255};
    if (videoArea.isVideoOnly()) {
        ImGui::SetCursorPos(ImVec2(0, 0));
        videoArea.draw(W, H);
        // Follows the picture directly, because the right click is tested against the item just
        // drawn.
        videoMenu.openIfRightClicked();
        pictureArea = itemArea();
        clear = {2, 3, 5, 255};
    } else {
        const layout::RootLayout l = layout::rootLayout(W, H);
        if (l.showBrowser) drawLeftPanel(l.browser);
        ImGui::SetCursorPos(ImVec2(l.video.x, l.video.y));
        videoArea.draw(l.video.width, l.video.height);
        videoMenu.openIfRightClicked();
        pictureArea = itemArea();
        ImGui::SetCursorPos(ImVec2(l.controls.x, l.controls.y));
        controls.draw(l.controls.width, l.controls.height);
    }
    // Still inside the root window, since Dear ImGui derives a popup's ID from the window in which
    // it is opened.
    videoMenu.draw();
    ImGui::End();
    ImGui::PopStyleVar(1);
    // Drawn after End, outside the root window and its zero padding.
    keyHelp.draw();
    ImGui::Render();

    SDL_SetRenderDrawColor(renderer, clear.r, clear.g, clear.b, 255);
    SDL_RenderClear(renderer);
    imgui_compat::renderDrawData(ImGui::GetDrawData(), renderer);
    if (loopHooks.beforePresent) loopHooks.beforePresent();
    SDL_RenderPresent(renderer);

    // Recorded for the comparisons in wakeInputs on the next turn.
    drawnState = player.playbackState();
    drawnLoaded = player.isMediaLoaded();
    drawnDuration = player.duration();
    drawnSecond = drawnLoaded ? static_cast<long long>(std::max(0.0, player.position())) : -1;
    drawnMessage = message.text();
    // Uses the position from before drawing. If the frame began at 10.49 and ended at 10.51, a
    // line starting at 10.5 is still found as a change.
    drawnPosition = drawnLoaded ? positionBefore : -1.0;
}
