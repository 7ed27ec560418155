#include "gui/SubtitleOverlay.h"

#include <SDL.h>

#include <cmath>
#include <vector>

#include "core/PlayerControls.h"
#include "gui/ImGuiCompat.h"
#include "pipeline/VPlayer.h"

SubtitleOverlay::SubtitleOverlay(PlayerControls& playerControls, VPlayer& videoOutput)
    : player(playerControls), video(videoOutput) {}

SubtitleOverlay::~SubtitleOverlay() {
    if (texture) SDL_DestroyTexture(texture);
}

void SubtitleOverlay::draw(ImDrawList* drawList, const ImVec2& topLeft, const ImVec2& bottomRight) {
    // Whole pixels, so libass's glyphs land on the screen's pixels one to one.
    const int width = static_cast<int>(std::lround(bottomRight.x - topLeft.x));
    const int height = static_cast<int>(std::lround(bottomRight.y - topLeft.y));
    if (width <= 0 || height <= 0) return;
    const float left = std::round(topLeft.x), top = std::round(topLeft.y);
    // The texture covers the whole picture, so it is made only when the picture grows. A renderer drawing
    // in software (Mesa's llvmpipe) compiles its drawing code for a texture on its first use, which takes
    // a second on a busy machine: the new texture is drawn once, fully transparent, when it is made, and
    // not only when the first line is due.
    if (!texture || textureWidth < width || textureHeight < height) {
        if (texture) SDL_DestroyTexture(texture);
        textureWidth = width;
        textureHeight = height;
        texture = SDL_CreateTexture(video.renderer(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, textureWidth,
                                    textureHeight);
        uploadedVersion = UINT64_MAX;
        if (!texture) return;
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        const std::vector<uint8_t> clear(static_cast<size_t>(textureWidth) * textureHeight * 4, 0);
        SDL_UpdateTexture(texture, nullptr, clear.data(), textureWidth * 4);
        drawList->AddImage(imgui_compat::textureId(texture), ImVec2(left, top), ImVec2(left + 1.0f, top + 1.0f),
                           ImVec2(0, 0), ImVec2(0, 0), IM_COL32(255, 255, 255, 1));
    }
    const SubtitleImage& image = player.renderSubtitles(width, height);
    if (image.width <= 0 || image.height <= 0 || image.width > textureWidth || image.height > textureHeight) return;
    if (image.version != uploadedVersion) {
        const SDL_Rect area{0, 0, image.width, image.height};
        if (SDL_UpdateTexture(texture, &area, image.rgba.data(), image.width * 4) != 0) return;
        uploadedVersion = image.version;
    }
    const float x = left + static_cast<float>(image.x), y = top + static_cast<float>(image.y);
    drawList->AddImage(imgui_compat::textureId(texture), ImVec2(x, y),
                       ImVec2(x + static_cast<float>(image.width), y + static_cast<float>(image.height)), ImVec2(0, 0),
                       ImVec2(static_cast<float>(image.width) / static_cast<float>(textureWidth),
                              static_cast<float>(image.height) / static_cast<float>(textureHeight)));
}
