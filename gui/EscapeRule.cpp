/*
 * Tests the flags from the top layer down, so a popup over fullscreen gives ClosePopup first.
 */
#include "gui/EscapeRule.h"

namespace escape_rule {

Step decide(const Open& open) {
    if (open.popup) return Step::ClosePopup;
    if (open.keyList) return Step::CloseKeyList;
    if (open.fullscreen) return Step::LeaveFullscreen;
    if (open.videoOnly) return Step::LeaveVideoOnly;
    return Step::Quit;
}

}  // namespace escape_rule
