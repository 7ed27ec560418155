#include "gui/Gui.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/Core.h"
#include "gui/FolderListing.h"
#include "gui/Format.h"
#include "gui/ImGuiCompat.h"
#include "gui/Layout.h"
#include "gui/Resources.h"
#include "pipeline/StreamTime.h"
#include "platform/Platform.h"

namespace {
constexpr ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }
}  // namespace

Gui::Gui(Core& core)
    : core(core),
      seekWorker([&core](double t) { return core.seek(t); }, [&core] { core.setState(Playing); }),
      browser([this](const std::filesystem::path& path, bool autoplay) { openMedia(path, autoplay); }) {}

Gui::~Gui() { seekWorker.quit(); }

int Gui::run() {
    window = core.vplayer.window();
    renderer = core.vplayer.renderer();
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

    loadIcons();
    seekWorker.start();

    running = true;
    while (true) {
        if (core.state().load() == Quit) break;
        if (loopHooks.beforeEvents) loopHooks.beforeEvents();
        handleEvents();
        if (!running || core.state().load() == Quit) break;
        if (!seekbarDragging && (!previewShown || core.state().load() == Playing)) {
            if (core.vplayer.presentFrame() > 0 && previewShown) {
                previewShown = false;
                lastPreviewTarget = -1.0;
                lastPreviewTicks = 0;
            }
        }
        drawFrame();
        SDL_Delay(8);
        if (!running) break;
    }

    seekWorker.quit();
    for (IconTexture* icon : {&iconBack, &iconPlay, &iconPause, &iconForward, &iconStop}) {
        if (icon->texture) SDL_DestroyTexture(icon->texture);
        *icon = IconTexture{};
    }
    imgui_compat::shutdownRenderer();
    imgui_compat::shutdownPlatform();
    ImGui::DestroyContext();
    releaseCom();
    return 0;
}

void Gui::loadIcons() {
    Resources::loadIcon(renderer, "controles/izquierda.png", iconBack, true);
    Resources::loadIcon(renderer, "controles/boton-de-play.png", iconPlay, true);
    Resources::loadIcon(renderer, "controles/pausa.png", iconPause, true);
    Resources::loadIcon(renderer, "controles/derecha.png", iconForward, true);
    Resources::loadIcon(renderer, "controles/detener.png", iconStop, true);
}

void Gui::feedMouseEvent(const SDL_Event& event) {
    auto buttonIndex = [](Uint8 b) { return b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : -1; };
    switch (event.type) {
    case SDL_MOUSEMOTION:
        mouse.moved(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        mouse.button(buttonIndex(event.button.button), event.type == SDL_MOUSEBUTTONDOWN,
                     static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) mouse.left();
        break;
    default:
        break;
    }
}

void Gui::handleEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        feedMouseEvent(event);
        if (event.type == SDL_QUIT) {
            running = false;
        } else if (event.type == SDL_WINDOWEVENT && event.window.windowID == SDL_GetWindowID(window) &&
                   event.window.event == SDL_WINDOWEVENT_CLOSE) {
            running = false;
        } else if (event.type == SDL_KEYDOWN) {
            // With keyboard navigation on, Dear ImGui claims the keyboard almost always; only a text
            // field being edited should keep the shortcuts from the player.
            if (ImGui::GetIO().WantTextInput || event.key.repeat) continue;
            switch (event.key.keysym.sym) {
            case SDLK_ESCAPE:
                if (videoOnly) videoOnly = false;
                else running = false;
                break;
            case SDLK_SPACE:
                if (core.isMediaLoaded()) togglePlayPause();
                break;
            case SDLK_LEFT:
                if (core.isMediaLoaded()) skip(-5.0);
                break;
            case SDLK_RIGHT:
                if (core.isMediaLoaded()) skip(5.0);
                break;
            default:
                break;
            }
        }
    }
}

void Gui::skip(double seconds) {
    const int32_t s = core.state().load();
    const bool resume = s == Playing || isResumeWanted();
    if (s != Paused) core.setState(Paused);
    // Unclamped: the seek clamps to the media.
    requestSeek(core.sync.masterClock() + seconds, resume);
}

void Gui::stopMedia() {
    cancelSeeks();
    waitSeekIdle();
    core.stop();
    resetPresentation();
}

const VideoFrame* Gui::shownFrame() const { return core.vplayer.shownFrame(); }

void Gui::resetPresentation() {
    core.vplayer.forgetPictures();
    seekbarDragging = false;
    resumeAfterDrag = false;
    if (previewShown) {
        previewShown = false;
        lastPreviewTarget = -1.0;
        lastPreviewTicks = 0;
        core.vplayer.clearPicture();
    }
}

void Gui::scrubTo(double t, bool force) {
    if (!core.isMediaLoaded() || t < 0) return;
    const uint32_t now = SDL_GetTicks();
    if (force || std::fabs(t - lastPreviewTarget) >= 0.75 || now - lastPreviewTicks >= 120) {
        if (core.requestPreview(t) == 0) {
            lastPreviewTarget = t;
            lastPreviewTicks = now;
        }
    }
    if (core.showReadyPreview(t, 1.0) == 0) previewShown = true;
}

void Gui::togglePlayPause() {
    if (core.isMediaLoaded()) {
        const int32_t s = core.state().load();
        if (s == Playing) core.setState(Paused);
        else if (s == Idle || s == Paused) core.setState(Playing);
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
    if (core.isMediaLoaded() && narrowPath == core.currentPath()) {
        if (autoplay) core.setState(Playing);
        browser.setError("");
        return;
    }
    resetPresentation();
    if (core.open(narrowPath, autoplay) < 0) {
        browser.setError("Cannot open media file.");
        return;
    }
    browser.setError("");
    if (!autoplay) core.showPreviewAt(0);
}

void Gui::drawFrame() {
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
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    const float W = viewport->WorkSize.x, H = viewport->WorkSize.y;
    SDL_Color clear{8, 9, 12, 255};
    if (videoOnly) {
        ImGui::SetCursorPos(ImVec2(0, 0));
        drawVideoArea(W, H);
        clear = {2, 3, 5, 255};
    } else {
        const layout::RootLayout l = layout::rootLayout(W, H);
        if (l.showBrowser) {
            ImGui::SetCursorPos(ImVec2(l.browser.x, l.browser.y));
            browser.draw(l.browser.width, l.browser.height);
        }
        ImGui::SetCursorPos(ImVec2(l.video.x, l.video.y));
        drawVideoArea(l.video.width, l.video.height);
        ImGui::SetCursorPos(ImVec2(l.controls.x, l.controls.y));
        drawControlsBar(l.controls.width, l.controls.height);
    }
    ImGui::End();
    ImGui::PopStyleVar(1);
    ImGui::Render();

    SDL_SetRenderDrawColor(renderer, clear.r, clear.g, clear.b, 255);
    SDL_RenderClear(renderer);
    imgui_compat::renderDrawData(ImGui::GetDrawData(), renderer);
    if (loopHooks.beforePresent) loopHooks.beforePresent();
    SDL_RenderPresent(renderer);
}

void Gui::drawVideoArea(float width, float height) {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + width, origin.y + height);
    const float radius = videoOnly ? 0.0f : 10.0f;
    drawList->AddRectFilled(origin, corner, rgba(3, 4, 8, 255), radius);
    if (!videoOnly) drawList->AddRect(origin, corner, rgba(42, 45, 54, 210), radius, 0, 1.0f);

    SDL_Texture* texture = nullptr;
    int tw = 0, th = 0;
    if (core.vplayer.currentTexture(texture, tw, th) == 0 && tw > 0 && th > 0) {
        const layout::Rect r = layout::fitPicture(width, height, static_cast<float>(tw), static_cast<float>(th), videoOnly);
        const ImVec2 topLeft(origin.x + r.x, origin.y + r.y);
        const ImVec2 bottomRight(topLeft.x + r.width, topLeft.y + r.height);
        drawList->AddImage(imgui_compat::textureId(texture), topLeft, bottomRight, ImVec2(0, 0), ImVec2(1, 1),
                           rgba(255, 255, 255, 255));
        drawList->AddRect(topLeft, bottomRight, rgba(0, 0, 0, 100), 2.0f, 0, 1.0f);
    } else if (!core.isMediaLoaded()) {
        const char* text = "Select a media file";
        const layout::Rect t = layout::placeholderText(width, height, ImGui::CalcTextSize(text).x);
        drawList->AddText(ImVec2(origin.x + t.x, origin.y + t.y), rgba(218, 219, 223, 255), text);
    }

    ImGui::InvisibleButton("video_area", ImVec2(width, height));
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) videoOnly = !videoOnly;
}

void Gui::drawControlsBar(float width, float height) {
    ImDrawList* rootDrawList = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + width, origin.y + height);
    rootDrawList->AddRectFilled(origin, corner, rgba(13, 15, 20, 250), 10.0f);
    rootDrawList->AddRect(origin, corner, rgba(44, 47, 56, 215), 10.0f, 0, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 18));
    ImGui::BeginChild("controls", ImVec2(width, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);

    const bool loaded = core.isMediaLoaded();
    const AVFormatContext* formatContext = core.context.formatContext();
    const double duration = StreamTime::mediaDuration(formatContext);
    double clock = std::max(core.sync.masterClock(), 0.0);
    if (duration > 0) clock = std::min(duration, clock);
    const float durationF = duration > 0 ? static_cast<float>(duration) : 0.0f;
    const bool seekable = loaded && durationF > 0;

    // The knob follows the clock unless the user holds it, a preview is up, or a seek waits or runs.
    if (!seekbarDragging && !previewShown && !seekWorker.isActive()) seekbarPosition = static_cast<float>(clock);
    seekbarPosition = seekable ? std::max(std::min(seekbarPosition, durationF), 0.0f) : 0.0f;

    const layout::ControlsGeometry g =
        layout::controlsGeometry(width, height, ImGui::GetTextLineHeight(), ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetCursorPos(ImVec2(g.seekbar.x, g.seekbar.y));
    ImGui::InvisibleButton("##seekbar", ImVec2(g.seekbar.width, g.seekbar.height));
    const float left = ImGui::GetItemRectMin().x, right = ImGui::GetItemRectMax().x;
    const float top = ImGui::GetItemRectMin().y;
    if (loaded && duration > 0) {
        const float pointerX = ImGui::GetIO().MousePos.x;
        if (ImGui::IsItemActivated()) {
            const int32_t s = core.state().load();
            seekbarDragging = true;
            resumeAfterDrag = s == Playing || isResumeWanted();
            if (s != Paused) core.setState(Paused);
            seekbarPosition = layout::timeAtPointer(pointerX, left, right, durationF);
            scrubTo(seekbarPosition, true);
        }
        if (ImGui::IsItemActive()) {
            seekbarPosition = layout::timeAtPointer(pointerX, left, right, durationF);
            scrubTo(seekbarPosition, false);
        }
        if (seekbarDragging && ImGui::IsItemDeactivated()) {
            seekbarDragging = false;
            requestSeek(seekbarPosition, resumeAfterDrag);
            resumeAfterDrag = false;
        }
    }

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const float fraction = seekable ? std::clamp(seekbarPosition / durationF, 0.0f, 1.0f) : 0.0f;
    const float cy = top + 10.0f;
    const float knobX = left + (right - left) * fraction;
    drawList->AddRectFilled(ImVec2(left, cy - 3), ImVec2(right, cy + 3), rgba(70, 72, 78, 255), 3.0f);
    if (fraction > 0) drawList->AddRectFilled(ImVec2(left, cy - 3), ImVec2(knobX, cy + 3), rgba(236, 237, 240, 255), 3.0f);
    const float knobRadius = seekable ? 7.0f : 5.0f;
    drawList->AddCircleFilled(ImVec2(knobX, cy), knobRadius, seekable ? rgba(246, 247, 249, 255) : rgba(112, 114, 120, 255), 24);
    drawList->AddCircle(ImVec2(knobX, cy), knobRadius, rgba(12, 13, 16, 180), 24, 1.0f);
    if (seekable && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    const std::string timeLabel = formatTime(seekbarDragging ? seekbarPosition : clock) + " / " +
                                  (loaded && duration > 0 ? formatTime(duration) : std::string("--:--"));
    const std::string title = loaded ? mediaTitle(core.currentPath()) : std::string("No media selected");
    const float timeX = std::max(width - 26.0f - ImGui::CalcTextSize(timeLabel.c_str()).x, 26.0f);
    ImGui::SetCursorPos(ImVec2(26, 60));
    const float lineHeight = ImGui::GetTextLineHeight();
    ImGui::BeginChild("media_title_line", ImVec2(std::max(timeX - 26.0f - 24.0f, 80.0f), lineHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::TextColored(ImVec4(0.82f, 0.83f, 0.86f, 1.0f), "%s", title.c_str());
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::SetCursorPosY(60);
    ImGui::SetCursorPosX(timeX);
    ImGui::TextColored(ImVec4(0.58f, 0.60f, 0.64f, 1.0f), "%s", timeLabel.c_str());

    ImGui::SetCursorPosY(g.rowY);
    ImGui::SetCursorPosX(g.buttonX[0]);
    if (iconButton("##control_back", iconBack, 46, "<<", "Back 5 seconds") && loaded) skip(-5.0);
    ImGui::SameLine();
    const bool playing = core.state().load() == Playing;
    if (iconButton("##control_play_pause", playing ? iconPause : iconPlay, 46, playing ? "||" : ">",
                   playing ? "Pause" : "Play"))
        togglePlayPause();
    ImGui::SameLine();
    if (iconButton("##control_forward", iconForward, 46, ">>", "Forward 5 seconds") && loaded) skip(5.0);
    ImGui::SameLine();
    if (iconButton("##control_stop", iconStop, 46, "[]", "Stop") && core.isMediaLoaded()) stopMedia();

    if (g.volumeShown) drawVolumeControl(g.volume.x, g.volume.y, g.volume.width);

    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(1);
}

bool Gui::iconButton(const char* id, const IconTexture& icon, float size, const char* fallbackLabel,
                     const char* tooltip) {
    bool clicked = false;
    if (icon.texture) {
        clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
        const float radius = std::min(max.y - min.y, max.x - min.x) * 0.5f + 1.0f;
        ImDrawList* drawList = ImGui::GetWindowDrawList();
        drawList->AddCircleFilled(centre, radius, rgba(23, 25, 31, 180), 48);
        drawList->AddCircle(centre, radius, rgba(52, 55, 64, 190), 48, 1.0f);
        if (ImGui::IsItemActive()) drawList->AddCircleFilled(centre, radius, rgba(255, 255, 255, 30), 48);
        else if (ImGui::IsItemHovered()) drawList->AddCircleFilled(centre, radius, rgba(255, 255, 255, 18), 48);
        drawList->AddImage(imgui_compat::textureId(icon.texture), min, max, ImVec2(0, 0), ImVec2(1, 1),
                           ImGui::ColorConvertFloat4ToU32(ImVec4(1, 1, 1, ImGui::GetStyle().Alpha)));
    } else {
        clicked = ImGui::Button(fallbackLabel, ImVec2(size, size));
    }
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

void Gui::drawVolumeControl(float x, float y, float width) {
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::InvisibleButton("##volume_control", ImVec2(width, 28));
    const float left = ImGui::GetItemRectMin().x, right = ImGui::GetItemRectMax().x;
    const float cy = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f;
    const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
    if (active) core.aplayer.setVolume(layout::levelAtPointer(ImGui::GetIO().MousePos.x, left, right));
    const float level = std::max(std::min(core.aplayer.volume(), 1.0f), 0.0f);
    const float knobX = left + level * (right - left);
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRectFilled(ImVec2(left, cy - 2.5f), ImVec2(right, cy + 2.5f), rgba(74, 76, 83, 255), 2.5f);
    if (knobX > left) drawList->AddRectFilled(ImVec2(left, cy - 2.5f), ImVec2(knobX, cy + 2.5f), rgba(236, 237, 240, 255), 2.5f);
    drawList->AddCircleFilled(ImVec2(knobX, cy), 6.0f, hovered || active ? rgba(255, 255, 255, 255) : rgba(236, 237, 240, 255), 24);
    drawList->AddCircle(ImVec2(knobX, cy), 6.0f, rgba(9, 10, 13, 210), 24, 1.0f);
    if (hovered || active) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", volumeText(level).c_str());
    }
}
