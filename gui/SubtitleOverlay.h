#pragma once

#include <cstdint>

struct SDL_Texture;
struct ImDrawList;
struct ImVec2;
class PlayerControls;
class VPlayer;

// The subtitle lines drawn over the picture: asks the player for the lines at the size the picture is
// shown, keeps them in a streaming RGBA texture that is uploaded only when they change, and draws it
// inside the picture's rectangle.
//
// Threads: main thread only (it owns the texture, made with VPlayer's renderer).
class SubtitleOverlay {
public:
    SubtitleOverlay(PlayerControls& playerControls, VPlayer& videoOutput);
    ~SubtitleOverlay();
    SubtitleOverlay(const SubtitleOverlay&) = delete;
    SubtitleOverlay& operator=(const SubtitleOverlay&) = delete;

    // Draws the lines for the picture occupying `topLeft` to `bottomRight` on screen.
    void draw(ImDrawList* drawList, const ImVec2& topLeft, const ImVec2& bottomRight);

private:
    PlayerControls& player;
    VPlayer& video;
    SDL_Texture* texture = nullptr;  // owned; at least as large as the lines' image
    int textureWidth = 0;
    int textureHeight = 0;
    uint64_t uploadedVersion = UINT64_MAX;  // the image version the texture holds
};
