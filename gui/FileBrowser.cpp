#include "gui/FileBrowser.h"

#include "gui/ImGuiCompat.h"

void FileBrowser::draw(float width, float height) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.07f, 0.075f, 0.085f, 1.0f));
    imgui_compat::beginPaddedChild("file_browser", ImVec2(width, height),
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::EndChild();
    ImGui::PopStyleColor(1);
}
