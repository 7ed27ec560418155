#pragma once

#include <imgui.h>

// The left panel's rounded frame and the child window inside it, shared by the file browser and the
// playlist view so that the switch between them changes only what is inside. Begins in the constructor at
// the cursor and ends in the destructor.
//
// Threads: the interface thread, between ImGui::NewFrame and ImGui::Render.
class LeftPanelFrame {
public:
    // `framePadding` is that of the panel's own buttons and fields.
    LeftPanelFrame(const char* id, float width, float height, ImVec2 framePadding);
    ~LeftPanelFrame();
    LeftPanelFrame(const LeftPanelFrame&) = delete;
    LeftPanelFrame& operator=(const LeftPanelFrame&) = delete;
};
