/*
 * Computes where the parts of the window go, as plain functions from sizes to rectangles with no
 * state kept between calls. rootLayout splits the work area, and leftPanel then divides the
 * browser's share of it. The picture, placeholder and controls functions answer relative to the
 * corner of their own area, while hoverGeometry answers in the coordinates its pointer and window
 * edges are given in. Minimum sizes win over fitting, so in a small window rectangles can reach
 * past its edges.
 */
#include "gui/Layout.h"

#include <algorithm>

namespace layout {

bool contains(const Rect& r, float px, float py) {
    return px >= r.x && py >= r.y && px < r.x + r.width && py < r.y + r.height;
}

RootLayout rootLayout(float width, float height) {
    RootLayout out;
    // A height of 720 puts the bar at 556 and makes the panel 522 high. Below 442 the bar stays at
    // 278, first losing its bottom margin and then running past the edge.
    const float controlsTop = std::max(height - controlsHeight - outerMargin, minControlsTop);
    const float panelHeight = std::max(controlsTop - outerMargin - controlsGap, minPanelHeight);
    float browserWidth = 0.0f, gap = 0.0f;
    if (width >= browserFromWidth) {
        // About a quarter of the width within limits: 1100 gives 286, while 800 is raised to 270
        // and 1400 cut to 310.
        browserWidth = std::min(std::max(0.26f * width, 270.0f), 310.0f);
        gap = browserGap;
    }
    // At width 1100 the video starts at 286 + 18 + 16 = 320 and is 762 wide; with the browser
    // hidden it starts at the margin, 18.
    const float videoX = browserWidth + outerMargin + gap;
    out.showBrowser = browserWidth > 0.0f;
    out.browser = {outerMargin, outerMargin, browserWidth, panelHeight};
    out.video = {videoX, outerMargin, std::max(width - videoX - outerMargin, minVideoWidth), panelHeight};
    out.controls = {outerMargin, controlsTop, std::max(width - 2.0f * outerMargin, minVideoWidth), controlsHeight};
    return out;
}

LeftPanel leftPanel(const Rect& panel) {
    LeftPanel out;
    const float half = std::max(panel.width - panelSwitchGap, 0.0f) * 0.5f;
    out.files = {panel.x, panelSwitchTop, half, panelSwitchHeight};
    out.playlist = {panel.x + half + panelSwitchGap, panelSwitchTop, half, panelSwitchHeight};
    // For a panel at y 18 this gives 26, so the unchanged height ends 8 lower.
    const float top = std::max(panel.y, panelSwitchTop + panelSwitchHeight + panelSwitchGap);
    out.content = {panel.x, top, panel.width, panel.height};
    return out;
}

Rect fitPicture(float areaWidth, float areaHeight, float tw, float th, bool videoOnly) {
    const float pad = videoOnly ? 0.0f : 14.0f;
    const float availW = std::max(areaWidth - 2.0f * pad, 1.0f);
    const float availH = std::max(areaHeight - 2.0f * pad, 1.0f);
    // The smaller ratio lets both sides fit: 1920 x 1080 in an 828 x 628 area with the margin has
    // 800 x 600 available, becomes 800 x 450 and lands at (14, 89). Neither tw nor th may be zero,
    // as both are divisors.
    const float scale = std::min(availH / th, availW / tw);
    const float w = tw * scale, h = th * scale;
    return {(areaWidth - w) * 0.5f, (areaHeight - h) * 0.5f, w, h};
}

Rect placeholderText(float areaWidth, float areaHeight, float textWidth) {
    return {(areaWidth - textWidth) * 0.5f, areaHeight * 0.5f - 16.0f, textWidth, 0.0f};
}

ControlsGeometry controlsGeometry(float width, float height, float lineHeight, float itemSpacing) {
    ControlsGeometry g;
    g.seekbar = {26.0f, 24.0f, std::max(width - 52.0f, 1.0f), 22.0f};
    // At height 146 the first term is 78, but a text line of 15 needs 91, which wins.
    g.rowY = std::max(height - 22.0f - g.buttonSize, lineHeight + 60.0f + 16.0f);
    // Centred as a group 220 wide; the four buttons with their spacing span 214.
    const float buttonsX = std::max((width - 220.0f) * 0.5f, 26.0f);
    for (int i = 0; i < 4; ++i) g.buttonX[i] = buttonsX + static_cast<float>(i) * (g.buttonSize + itemSpacing);
    const float volumeWidth = std::min(std::max(0.17f * width, 116.0f), 168.0f);
    const float volumeX = width - 26.0f - volumeWidth;
    // The slider must clear the button group by 44: at width 600 it starts at 458 against a limit
    // of 454 and shows, at 580 it would start at 438 against 444 and is hidden.
    g.volumeShown = volumeX >= buttonsX + 220.0f + 44.0f;
    g.volume = {volumeX, g.rowY + 9.0f, volumeWidth, 28.0f};
    return g;
}

float timeAtPointer(float pointerX, float left, float right, float duration) {
    // The divisor is at least 1, so a bar without width cannot divide by zero.
    return std::clamp((pointerX - left) / std::max(right - left, 1.0f), 0.0f, 1.0f) * duration;
}

HoverGeometry hoverGeometry(float pointerX, float barTop, float windowLeft, float windowRight, float seenWidth,
                            float seenHeight, float labelWidth, float labelHeight) {
    HoverGeometry g;
    float pictureWidth = 0.0f, pictureHeight = 0.0f;
    if (seenWidth > 0 && seenHeight > 0) {
        // Small pictures are enlarged as well: 1920 x 1080 becomes 200 x 112.5, and 100 x 50
        // becomes 200 x 100.
        const float scale = hoverPictureSide / std::max(seenWidth, seenHeight);
        pictureWidth = seenWidth * scale;
        pictureHeight = seenHeight * scale;
    }
    const float contentWidth = std::max(pictureWidth, labelWidth);
    const float bandWidth = contentWidth + 2 * hoverPadding;
    // A picture adds a third padding between itself and the label: with a label 15 high, a 112.5
    // picture makes the band 139.5, and no picture makes it 23.
    const float bandHeight = pictureHeight + labelHeight + 2 * hoverPadding + (pictureHeight > 0 ? hoverPadding : 0);
    // Centred on the pointer, then pushed back inside the window; a window narrower than the band keeps its
    // left edge.
    float left = pointerX - bandWidth / 2;
    left = std::min(left, windowRight - bandWidth);
    left = std::max(left, windowLeft);
    const float top = barTop - hoverGap - bandHeight;
    g.band = {left, top, bandWidth, bandHeight};
    if (pictureHeight > 0)
        g.picture = {left + (bandWidth - pictureWidth) / 2, top + hoverPadding, pictureWidth, pictureHeight};
    g.label = {left + (bandWidth - labelWidth) / 2, top + bandHeight - hoverPadding - labelHeight, labelWidth,
               labelHeight};
    return g;
}

float levelAtPointer(float pointerX, float left, float right) {
    float v = (pointerX - left) / std::max(right - left, 1.0f);
    v = std::min(v, 1.0f);
    return std::max(v, 0.0f);
}

}  // namespace layout
