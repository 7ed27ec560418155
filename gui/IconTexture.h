#pragma once

struct SDL_Texture;

// One transport-button image. The controls bar owns the texture: it is destroyed when the icon is reloaded
// and at the end of the run, and the record is then zeroed. A null texture means the button is drawn as text.
struct IconTexture {
    SDL_Texture* texture = nullptr;
    int width = 0;   // pixel width of the decoded image, 0 when not loaded
    int height = 0;  // pixel height, 0 when not loaded
};
