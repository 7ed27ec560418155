#pragma once

#include <cstdint>
#include <vector>

// A decoded picture: `width` x `height` pixels, rows top to bottom with no gap between them (stride =
// width x 4), 4 bytes a pixel in the order red, green, blue, alpha, with straight (not premultiplied)
// alpha. Pixel i is at x = i mod width, y = i div width.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};
