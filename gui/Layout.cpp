#include "gui/Layout.h"

#include <algorithm>

namespace layout {

RootLayout rootLayout(float width, float height) {
    RootLayout out;
    const float controlsTop = std::max(height - controlsHeight - outerMargin, minControlsTop);
    const float panelHeight = std::max(controlsTop - outerMargin - controlsGap, minPanelHeight);
    float browserWidth = 0.0f, gap = 0.0f;
    if (width >= browserFromWidth) {
        browserWidth = std::min(std::max(0.26f * width, 270.0f), 310.0f);
        gap = browserGap;
    }
    const float videoX = browserWidth + outerMargin + gap;
    out.showBrowser = browserWidth > 0.0f;
    out.browser = {outerMargin, outerMargin, browserWidth, panelHeight};
    out.video = {videoX, outerMargin, std::max(width - videoX - outerMargin, minVideoWidth), panelHeight};
    out.controls = {outerMargin, controlsTop, std::max(width - 2.0f * outerMargin, minVideoWidth), controlsHeight};
    return out;
}

Rect fitPicture(float areaWidth, float areaHeight, float tw, float th, bool videoOnly) {
    const float pad = videoOnly ? 0.0f : 14.0f;
    const float availW = std::max(areaWidth - 2.0f * pad, 1.0f);
    const float availH = std::max(areaHeight - 2.0f * pad, 1.0f);
    const float scale = std::min(availH / th, availW / tw);
    const float w = tw * scale, h = th * scale;
    return {(areaWidth - w) * 0.5f, (areaHeight - h) * 0.5f, w, h};
}

Rect placeholderText(float areaWidth, float areaHeight, float textWidth) {
    return {(areaWidth - textWidth) * 0.5f, areaHeight * 0.5f - 16.0f, textWidth, 0.0f};
}

}  // namespace layout
