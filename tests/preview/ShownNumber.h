#pragma once

#include <SDL.h>

#include "gui/Layout.h"
#include "support/GuiHarness.h"
#include "tests/preview/NumberedClip.h"

namespace numbered {

// The frame number of the picture on screen, read from the rendered pixels (a file opened paused shows
// its preview picture there); -1 when there is none or it cannot be read.
inline int shownNumber(GuiHarness& h) {
    SDL_Texture* texture = nullptr;
    int tw = 0, th = 0;
    if (h.core.vplayer().currentTexture(texture, tw, th) != 0 || h.frameWidth() == 0) return -1;
    const layout::RootLayout l =
        layout::rootLayout(static_cast<float>(h.frameWidth()), static_cast<float>(h.frameHeight()));
    const layout::Rect r =
        layout::fitPicture(l.video.width, l.video.height, static_cast<float>(tw), static_cast<float>(th), false);
    return readNumber([&](double fx, double fy) {
        const GuiHarness::Pixel p = h.pixel(static_cast<int>(l.video.x + r.x + fx * r.width),
                                            static_cast<int>(l.video.y + r.y + fy * r.height));
        return (p.r + p.g + p.b) / 3;
    });
}

}  // namespace numbered
