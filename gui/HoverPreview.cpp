#include "gui/HoverPreview.h"

#include <array>

#include "common/Format.h"
#include "core/PlayerControls.h"
#include "gui/ImGuiCompat.h"
#include "gui/Layout.h"
#include "gui/SeekBar.h"
#include "pipeline/PictureShape.h"
#include "pipeline/VPlayer.h"

namespace {
// The preview is asked for pictures that fill the drawn box exactly; the box's longer side is the same
// whatever the turn, so one square box serves every picture.
constexpr int requestSide = static_cast<int>(layout::hoverPictureSide);
}  // namespace

HoverPreview::HoverPreview(PlayerControls& playerControls, VPlayer& videoOutput)
    : player(playerControls), video(videoOutput) {}

void HoverPreview::hide() {
    shown = false;
    drawnPicture = {};
    lastAsked = -1.0;
    pointed = -1.0;
}

void HoverPreview::freeTexture() {
    texture.destroy();
    picture.reset();
    exact = false;
}

void HoverPreview::takePicture(double time, double secondsPerPixel) {
    const PreviewCacheEntry found = player.hoverPicture(time, seekbar::hoverTolerance(secondsPerPixel));
    // The exact picture replaces the key frame's as a new picture, never by changing the kept one.
    if (!found.frame || found.frame == picture || texture.upload(video.renderer(), *found.frame) < 0) return;
    picture = found.frame;
    exact = found.exact;
}

void HoverPreview::draw(double time, double duration, const Place& place, const std::string& chapter) {
    if (!(duration > 0)) {
        hide();
        return;
    }
    // A new file, or the first rest after the pointer left: the last file's picture must not stand in.
    if (!shown) {
        picture.reset();
        exact = false;
    }
    shown = true;
    pointed = time;
    const double secondsPerPixel = duration / std::max(place.barRight - place.barLeft, 1.0f);
    const bool pictures = player.hasVideo();
    if (pictures) {
        if (seekbar::hoverRequestDue(lastAsked, time, secondsPerPixel) &&
            player.requestHoverPicture(time, requestSide, requestSide) == 0)
            lastAsked = time;
        takePicture(time, secondsPerPixel);
    }

    const std::string label = chapter.empty() ? formatTime(time) : formatTime(time) + "  " + chapter;
    const ImVec2 labelSize = ImGui::CalcTextSize(label.c_str());
    picture_shape::Size seen;
    if (pictures && picture) seen = picture_shape::displaySize(picture->width, picture->height, picture->shape);
    else if (pictures) seen = {16.0, 9.0};  // an empty frame of the usual shape until the first picture
    const layout::HoverGeometry g = layout::hoverGeometry(place.pointerX, place.barTop, place.windowLeft,
                                                          place.windowRight, static_cast<float>(seen.width),
                                                          static_cast<float>(seen.height), labelSize.x, labelSize.y);

    drawnPicture = picture && texture.texture() ? g.picture : layout::Rect{};
    ImDrawList* drawList = ImGui::GetForegroundDrawList();
    drawList->AddRectFilled(ImVec2(g.band.x, g.band.y), ImVec2(g.band.x + g.band.width, g.band.y + g.band.height),
                            IM_COL32(8, 9, 12, 235), 4.0f);
    if (g.picture.width > 0) {
        const ImVec2 topLeft(g.picture.x, g.picture.y);
        const ImVec2 bottomRight(g.picture.x + g.picture.width, g.picture.y + g.picture.height);
        if (picture && texture.texture()) {
            const std::array<picture_shape::Corner, 4> uv = picture_shape::textureCorners(picture->shape);
            drawList->AddImageQuad(imgui_compat::textureId(texture.texture()), topLeft,
                                   ImVec2(bottomRight.x, topLeft.y), bottomRight, ImVec2(topLeft.x, bottomRight.y),
                                   ImVec2(uv[0].u, uv[0].v), ImVec2(uv[1].u, uv[1].v), ImVec2(uv[2].u, uv[2].v),
                                   ImVec2(uv[3].u, uv[3].v), IM_COL32(255, 255, 255, 255));
        } else {
            drawList->AddRectFilled(topLeft, bottomRight, IM_COL32(3, 4, 8, 255));
        }
        drawList->AddRect(topLeft, bottomRight, IM_COL32(60, 63, 72, 255), 0.0f, 0, 1.0f);
    }
    drawList->AddText(ImVec2(g.label.x, g.label.y), IM_COL32(236, 237, 240, 255), label.c_str());
}
