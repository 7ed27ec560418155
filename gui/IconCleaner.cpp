/*
 * Edits RGBA pixels in place in two independent passes that share one breadth-first flood from the
 * image border. Each pass checks the buffer first, gets back one mark per pixel, and only then
 * changes pixels. One acts on what the flood reached, the other on matching pixels it could not
 * reach.
 */
#include "gui/IconCleaner.h"

#include <cstddef>
#include <vector>

namespace {

constexpr std::uint64_t maxBufferBytes = 0xFFFFFFFEull;
constexpr std::uint8_t solidAlpha = 250;

// The size limit also keeps every pixel index within 32 bits.
bool usable(std::span<const std::uint8_t> pixels, int width, int height) {
    if (width <= 0 || height <= 0 || pixels.empty()) return false;
    // Cannot wrap in 64 bits: even the largest int for both sides, times 4, stays below 2^64.
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    return bytes <= maxBufferBytes && pixels.size() >= bytes;
}

// Marks every pixel that passes `test` and is reachable from the border through such pixels. Seeds go
// row 0 and the last row column by column, then column 0 and the last column row by row; neighbours are
// right, left, below, above. The queue is first-in first-out.
template <typename Test>
std::vector<std::uint8_t> floodFromBorder(std::span<const std::uint8_t> pixels, int width, int height, Test test) {
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> visited(static_cast<std::size_t>(w) * h, 0);
    std::vector<std::uint32_t> queue;
    queue.reserve(2 * (static_cast<std::size_t>(w) + h));
    auto visit = [&](std::uint32_t index) {
        // Marking on entry to the queue, not on removal, keeps corners and shared neighbours from
        // being queued twice.
        if (!visited[index] && test(pixels.data() + static_cast<std::size_t>(index) * 4)) {
            visited[index] = 1;
            queue.push_back(index);
        }
    };
    for (std::uint32_t x = 0; x < w; ++x) {
        visit(x);
        visit((h - 1) * w + x);
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        visit(y * w);
        visit(y * w + w - 1);
    }
    // Indexed, since visit appends to the queue while it is walked and may reallocate it.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t index = queue[head];
        const std::uint32_t x = index % w;
        const std::uint32_t y = index / w;
        // The x checks stop a step from wrapping between rows: at width 4, index 3 has x = 3, so
        // index 4, which starts the next row, is not its right neighbour.
        if (x + 1 < w) visit(index + 1);
        if (x > 0) visit(index - 1);
        if (y + 1 < h) visit(index + w);
        if (y > 0) visit(index - w);
    }
    return visited;
}

}  // namespace

bool isLightPixel(const std::uint8_t* rgba) {
    if (rgba[3] == 0) return false;
    std::uint8_t low = rgba[0], high = rgba[0];
    for (int c = 1; c < 3; ++c) {
        if (rgba[c] < low) low = rgba[c];
        if (rgba[c] > high) high = rgba[c];
    }
    // (240, 230, 218) passes with a spread of 22; (255, 255, 230) fails with 25.
    return low >= 218 && high - low <= 24;
}

void clearLightBackground(std::span<std::uint8_t> pixels, int width, int height) {
    if (!usable(pixels, width, height)) return;
    const std::vector<std::uint8_t> visited = floodFromBorder(pixels, width, height, isLightPixel);
    for (std::size_t i = 0; i < visited.size(); ++i)
        if (visited[i]) pixels[i * 4 + 3] = 0;
}

void fillEnclosedTranslucent(std::span<std::uint8_t> pixels, int width, int height) {
    if (!usable(pixels, width, height)) return;
    auto translucent = [](const std::uint8_t* rgba) { return rgba[3] < solidAlpha; };
    const std::vector<std::uint8_t> outside = floodFromBorder(pixels, width, height, translucent);
    for (std::size_t i = 0; i < outside.size(); ++i) {
        std::uint8_t* pixel = pixels.data() + i * 4;
        // An unmarked pixel is either solid or enclosed, so alpha is tested again: 249 is filled,
        // 250 kept.
        if (!outside[i] && translucent(pixel)) pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
    }
}
