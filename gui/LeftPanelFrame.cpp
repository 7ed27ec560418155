/*
 * Paints a rounded panel at the cursor and keeps a child window open over it for as long as the
 * object lives, so whatever is drawn meanwhile lands inside. The destructor must pop exactly what
 * the constructor pushed: three style variables and one colour.
 */
#include "gui/LeftPanelFrame.h"

#include "gui/ImGuiCompat.h"

LeftPanelFrame::LeftPanelFrame(const char* id, float width, float height, ImVec2 framePadding) {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + width, origin.y + height);
    drawList->AddRectFilled(origin, corner, IM_COL32(14, 16, 21, 248), 10.0f, 0);
    drawList->AddRect(origin, corner, IM_COL32(42, 45, 54, 210), 10.0f, 0, 1.0f);

    // A clear child background lets the rectangle painted in the parent's draw list show through.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(21, 21));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, framePadding);
    imgui_compat::beginPaddedChild(id, ImVec2(width, height),
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

LeftPanelFrame::~LeftPanelFrame() {
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(1);
}
