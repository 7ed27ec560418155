/*
 * Draws the key list as a small Dear ImGui window, one two-column table row per entry of
 * KeyBindings::rows(), and returns at once while the list is closed.
 */
#include "gui/KeyHelp.h"

#include "gui/ImGuiCompat.h"
#include "gui/KeyBindings.h"

void KeyHelp::draw() {
    if (!open) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of one half places the window's own centre here, so it stays centred at whatever
    // size auto-resize gives it.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2, viewport->WorkPos.y + viewport->WorkSize.y / 2),
        ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowBgAlpha(0.9f);
    if (ImGui::Begin("Keys", &open,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
        if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_RowBg)) {
            for (const KeyBindings::Row& row : KeyBindings::rows()) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.keys.c_str());
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row.description.c_str());
            }
            ImGui::EndTable();
        }
    }
    // Needed even when Begin returned false, unlike EndTable.
    ImGui::End();
}
