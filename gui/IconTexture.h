#pragma once

struct SDL_Texture;

// One transport-button image. The Gui owns the texture: it destroys it when the icon is reloaded and at the
// end of the run, and then zeroes the record. A null texture means the button is drawn as text.
struct IconTexture {
    SDL_Texture* texture = nullptr;
    int width = 0;   // pixel width of the decoded image, 0 when not loaded
    int height = 0;  // pixel height, 0 when not loaded
};
