#include "gui/Gui.h"

#include <SDL.h>

#include "core/Core.h"
#include "gui/ImGuiCompat.h"
#include "gui/Layout.h"

namespace {
constexpr ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }
}  // namespace

Gui::Gui(Core& core) : core(core) {}

Gui::~Gui() = default;

int Gui::run() {
    window = core.vplayer.window();
    renderer = core.vplayer.renderer();
    if (!window || !renderer) return -1;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;

    if (!imgui_compat::initPlatform(window, renderer)) {
        ImGui::DestroyContext();
        return -1;
    }
    if (!imgui_compat::initRenderer(renderer)) {
        imgui_compat::shutdownPlatform();
        ImGui::DestroyContext();
        return -1;
    }

    running = true;
    while (true) {
        if (core.state().load() == Quit) break;
        if (loopHooks.beforeEvents) loopHooks.beforeEvents();
        handleEvents();
        if (!running || core.state().load() == Quit) break;
        if (!seekbarDragging && (!previewShown || core.state().load() == Playing)) {
            if (core.vplayer.presentFrame(currentFrame, currentFrameValid, pendingFrame, pendingFrameValid) > 0 &&
                previewShown) {
                previewShown = false;
                lastPreviewTarget = -1.0;
                lastPreviewTicks = 0;
            }
        }
        drawFrame();
        SDL_Delay(8);
        if (!running) break;
    }

    imgui_compat::shutdownRenderer();
    imgui_compat::shutdownPlatform();
    ImGui::DestroyContext();
    return 0;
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
            default:
                break;
            }
        }
    }
}

void Gui::togglePlayPause() {
    if (core.isMediaLoaded()) {
        const int32_t s = core.state().load();
        if (s == Playing) core.setState(Paused);
        else if (s == Idle || s == Paused) core.setState(Playing);
        return;
    }
    if (!selectedFile.empty()) openMedia(selectedFile, true);
}

void Gui::openMedia(const std::filesystem::path& path, bool autoplay) {
    const std::string narrowPath = path.string();
    if (core.isMediaLoaded() && narrowPath == core.currentPath()) {
        if (autoplay) core.setState(Playing);
        errorText.clear();
        return;
    }
    currentFrameValid = false;
    pendingFrameValid = false;
    seekbarDragging = false;
    resumeAfterDrag = false;
    if (previewShown) {
        previewShown = false;
        lastPreviewTarget = -1.0;
        lastPreviewTicks = 0;
        core.vplayer.clearPicture();
    }
    if (core.open(narrowPath, autoplay) < 0) {
        errorText = "Cannot open media file.";
        return;
    }
    errorText.clear();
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
            drawFileBrowser(l.browser.width, l.browser.height);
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

void Gui::drawFileBrowser(float width, float height) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.07f, 0.075f, 0.085f, 1.0f));
    imgui_compat::beginPaddedChild("file_browser", ImVec2(width, height),
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::EndChild();
    ImGui::PopStyleColor(1);
}

void Gui::drawControlsBar(float width, float height) {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + width, origin.y + height);
    drawList->AddRectFilled(origin, corner, rgba(13, 15, 20, 250), 10.0f);
    drawList->AddRect(origin, corner, rgba(44, 47, 56, 215), 10.0f, 0, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 18));
    ImGui::BeginChild("controls", ImVec2(width, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(1);
}
