#pragma once

#include <cstdint>
#include <span>

// Pixel cleaning of the button icons, free of SDL so that it can be tested on its own.
//
// Both passes work on a buffer of width x height RGBA8 pixels (rows top to bottom, no gap between rows,
// straight alpha) and do nothing unless width and height are positive, the buffer holds at least
// width x height x 4 bytes and that size is at most 0xFFFFFFFE bytes. Each is a flood fill from the
// image border through the four direct neighbours, visiting every pixel at most once.

// A light, nearly grey colour: alpha not 0, smallest of red, green, blue at least 218 and largest minus
// smallest at most 24.
bool isLightPixel(const std::uint8_t* rgba);

// Makes the light background transparent: every light pixel reachable from the border through light
// pixels gets alpha 0 (its colour stays). Light parts the background does not reach stay opaque.
void clearLightBackground(std::span<std::uint8_t> pixels, int width, int height);

// Fills translucent holes enclosed by the picture: every pixel with alpha below 250 that cannot be reached
// from the border through pixels with alpha below 250 becomes opaque white. Translucent pixels connected
// to the outside, such as anti-aliased outer edges, keep their values.
void fillEnclosedTranslucent(std::span<std::uint8_t> pixels, int width, int height);
