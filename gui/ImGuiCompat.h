#pragma once

// Every Dear ImGui call whose name or signature differs between the 1.86 release Debian ships and later
// releases goes through here, so an upgrade touches this one file.

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

#include <cstdint>

namespace imgui_compat {

inline bool initPlatform(SDL_Window* window, SDL_Renderer* /*renderer*/) {
    return ImGui_ImplSDL2_InitForSDLRenderer(window);
}
inline bool initRenderer(SDL_Renderer* renderer) { return ImGui_ImplSDLRenderer_Init(renderer); }
inline void shutdownRenderer() { ImGui_ImplSDLRenderer_Shutdown(); }
inline void shutdownPlatform() { ImGui_ImplSDL2_Shutdown(); }
inline void newFrameRenderer() { ImGui_ImplSDLRenderer_NewFrame(); }
inline void newFramePlatform() { ImGui_ImplSDL2_NewFrame(); }
inline void renderDrawData(ImDrawData* drawData, SDL_Renderer* /*renderer*/) {
    ImGui_ImplSDLRenderer_RenderDrawData(drawData);
}

inline ImTextureID textureId(SDL_Texture* texture) { return (ImTextureID)(intptr_t)texture; }

// Overrides the pointer state the platform backend polled, from the SDL events the loop received.
inline void setMouseState(ImVec2 position, const bool down[3]) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    for (int i = 0; i < 3; ++i) io.MouseDown[i] = down[i];
}

// How many popups (menus and their submenus) are open, at every level; between frames too.
inline int openPopupCount() { return GImGui ? GImGui->OpenPopupStack.Size : 0; }
// Closes the topmost popup, as Escape does; between frames too.
inline void closeTopPopup() {
    if (openPopupCount() > 0) ImGui::ClosePopupToLevel(GImGui->OpenPopupStack.Size - 1, true);
}

// A child window that keeps its window padding.
inline bool beginPaddedChild(const char* id, ImVec2 size, ImGuiWindowFlags flags) {
    return ImGui::BeginChild(id, size, false, ImGuiWindowFlags_AlwaysUseWindowPadding | flags);
}

// The lower-right corner of the current window's content region, in window coordinates (later releases
// drop GetWindowContentRegionMax).
inline ImVec2 windowContentRegionMax() { return ImGui::GetWindowContentRegionMax(); }

// A combo box whose closed face is drawn by the caller (drawComboFace, after the BeginCombo/EndCombo
// block). Later releases make the flag and the face calls public.
inline bool beginComboWithOwnFace(const char* id, ImGuiComboFlags flags) {
    return ImGui::BeginCombo(id, nullptr, flags | ImGuiComboFlags_CustomPreview);
}
// Shows `text` as it is on the closed face of the combo box just drawn. A preview given to BeginCombo
// would end at the first "##", as every ImGui label does.
inline void drawComboFace(const char* text) {
    if (!ImGui::BeginComboPreview()) return;
    ImGui::TextUnformatted(text);
    ImGui::EndComboPreview();
}

}  // namespace imgui_compat
