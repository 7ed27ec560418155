#pragma once

// What Escape does, free of SDL and Dear ImGui: it closes whatever is open on top first (a menu or popup,
// then the key list), then leaves fullscreen, then the picture-only view, and quits only when none of these
// is open, so a user pressing it to dismiss something never loses the player. An overlay added later takes
// its place in this order.
//
// Threads: any; nothing here keeps state.
namespace escape_rule {

struct Open {
    bool popup = false;  // a menu, a submenu or another popup
    bool keyList = false;
    bool fullscreen = false;
    bool videoOnly = false;
};

enum class Step { ClosePopup, CloseKeyList, LeaveFullscreen, LeaveVideoOnly, Quit };

Step decide(const Open& open);

}  // namespace escape_rule
