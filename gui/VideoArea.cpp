/*
 * Paints the picture panel for one frame in layers, since a draw list paints in the order it is
 * filled: background, then the fitted picture with its subtitles or a placeholder text, then the
 * on-screen message. An invisible button comes last and turns the painted rectangle into an item
 * that can take clicks. The video-only flag it flips is read at the top of the next draw, so a
 * double click changes the look one frame later.
 */
#include "gui/VideoArea.h"

#include <array>

#include "core/PlayerControls.h"
#include "gui/ImGuiCompat.h"
#include "gui/Layout.h"
#include "gui/OnScreenMessage.h"
#include "gui/SubtitleOverlay.h"
#include "pipeline/PictureShape.h"
#include "pipeline/VPlayer.h"

namespace {}  // namespace

VideoArea::VideoArea(PlayerControls& playerControls, VPlayer& videoOutput, const OnScreenMessage& onScreenMessage,
                     SubtitleOverlay& subtitleOverlay)
    : player(playerControls), video(videoOutput), message(onScreenMessage), subtitles(subtitleOverlay) {}

void VideoArea::draw(float width, float height) {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 corner(origin.x + width, origin.y + height);
    const float radius = videoOnly ? 0.0f : 10.0f;
    drawList->AddRectFilled(origin, corner, IM_COL32(3, 4, 8, 255), radius);
    if (!videoOnly) drawList->AddRect(origin, corner, IM_COL32(42, 45, 54, 210), radius, 0, 1.0f);

    // Scrub pictures are kept at the size this area shows them, in the renderer's pixels.
    const ImVec2 pixels = ImGui::GetIO().DisplayFramebufferScale;
    // At 800 wide with a framebuffer scale of 2 the box is 1600 pixels. The player hears of it
    // only when it changes; the remembered size starts at -1, so the first draw reports it too.
    const int boxWidth = static_cast<int>(width * pixels.x), boxHeight = static_cast<int>(height * pixels.y);
    if (boxWidth != previewBoxWidth || boxHeight != previewBoxHeight) {
        player.setPreviewBox(boxWidth, boxHeight);
        previewBoxWidth = boxWidth;
        previewBoxHeight = boxHeight;
    }

    SDL_Texture* texture = nullptr;
    int tw = 0, th = 0;
    // Zero means a texture was handed over. With media loaded but no texture yet, neither branch
    // runs and the bare background shows.
    if (video.currentTexture(texture, tw, th) == 0 && tw > 0 && th > 0) {
        // Fitted at the size the picture is meant to be seen at; the quad's texture corners turn it.
        const PictureShape shape = video.currentShape();
        const picture_shape::Size seen = picture_shape::displaySize(tw, th, shape);
        const layout::Rect r = layout::fitPicture(width, height, static_cast<float>(seen.width),
                                                  static_cast<float>(seen.height), videoOnly);
        const ImVec2 topLeft(origin.x + r.x, origin.y + r.y);
        const ImVec2 bottomRight(topLeft.x + r.width, topLeft.y + r.height);
        const std::array<picture_shape::Corner, 4> uv = picture_shape::textureCorners(shape);
        // Corners run clockwise from the top left, and the texture corners must keep that order.
        // The quad itself stays upright; a rotation exists only in which texture corner each one
        // gets.
        drawList->AddImageQuad(imgui_compat::textureId(texture), topLeft, ImVec2(bottomRight.x, topLeft.y), bottomRight,
                               ImVec2(topLeft.x, bottomRight.y), ImVec2(uv[0].u, uv[0].v), ImVec2(uv[1].u, uv[1].v),
                               ImVec2(uv[2].u, uv[2].v), ImVec2(uv[3].u, uv[3].v), IM_COL32(255, 255, 255, 255));
        drawList->AddRect(topLeft, bottomRight, IM_COL32(0, 0, 0, 100), 2.0f, 0, 1.0f);
        subtitles.draw(drawList, topLeft, bottomRight);
    } else if (!player.isMediaLoaded()) {
        const char* text = "Select a media file";
        const layout::Rect t = layout::placeholderText(width, height, ImGui::CalcTextSize(text).x);
        drawList->AddText(ImVec2(origin.x + t.x, origin.y + t.y), IM_COL32(218, 219, 223, 255), text);
    }

    if (const std::optional<std::string> text = message.text()) {
        // Top-left, on a dark band so it reads over any picture, as mpv's messages do.
        const ImVec2 size = ImGui::CalcTextSize(text->c_str());
        const ImVec2 at(origin.x + layout::messageInset, origin.y + layout::messageInset);
        const float pad = layout::messagePadding;
        drawList->AddRectFilled(ImVec2(at.x - pad, at.y - pad), ImVec2(at.x + size.x + pad, at.y + size.y + pad),
                                IM_COL32(0, 0, 0, 160), 4.0f);
        drawList->AddText(at, IM_COL32(240, 240, 242, 255), text->c_str());
    }

    // Draw list calls take up no layout space, so this button is what advances the cursor. It must
    // also stay the last item, because the hover test below and VideoMenu::openIfRightClicked both
    // ask about the last item.
    ImGui::InvisibleButton("video_area", ImVec2(width, height));
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) videoOnly = !videoOnly;
}
