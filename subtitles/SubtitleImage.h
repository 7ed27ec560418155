#pragma once

#include <cstdint>
#include <vector>

// The subtitle lines of one moment, rendered for the picture at the size it is shown: only the part of
// the frame that holds pixels is kept, so an upload covers the lines and not the whole picture.
struct SubtitleImage {
    int frameWidth = 0;  // the size rendered for: the picture's rectangle on screen, in pixels
    int frameHeight = 0;
    int x = 0;  // the part holding pixels, within the frame; width or height 0 when no line shows
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height pixels, bytes R, G, B, A, straight alpha
    uint64_t version = 0;       // advances whenever the pixels or their place change
};
