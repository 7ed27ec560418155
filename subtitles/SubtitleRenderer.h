#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "subtitles/SubtitleImage.h"

class SubtitleDecoder;
struct ass_renderer;

// Renders the lines of the track shown at a moment into one image, at the size the picture is shown at
// (so text stays sharp at any window size): text through libass, bitmap lines scaled from their picture
// size. The image is redrawn only when libass reports a change, the lines on screen change or the size
// changes; between lines libass is not called at all.
//
// Fontconfig takes a second and more to load its font list on a busy machine, so the renderer and its
// fonts are made on a thread of their own, started with the program; until they are ready no line is drawn
// (nothing stalls), and `ready` is called once they are, so the interface draws the lines then.
//
// Threads: loadFonts runs on the main thread and starts the font thread, which alone writes `renderer`
// before it sets `fontsReady` (release); every other call is the main thread's and reads `renderer` only
// once `fontsReady` is set (acquire), or after joining the thread. The decoder's lock is held while libass
// reads the track.
class SubtitleRenderer {
public:
    // `ready` is called on the font thread once lines can be drawn; it must be safe to call from any thread.
    SubtitleRenderer(const SubtitleDecoder& decoder, std::function<void()> ready);
    ~SubtitleRenderer();
    SubtitleRenderer(const SubtitleRenderer&) = delete;
    SubtitleRenderer& operator=(const SubtitleRenderer&) = delete;

    // Starts loading the fonts, once.
    void loadFonts();
    // Waits until the fonts are loaded (for the tests and the benchmark, which render at once).
    void waitForFonts();
    // The lines at `seconds` for a picture shown `width` x `height` pixels.
    const SubtitleImage& render(int width, int height, double seconds);
    // How many times the image was redrawn (libass or bitmap lines blended into it); for the benchmark.
    uint64_t redraws() const { return redrawCount; }

private:
    void clearImage();

    // libass's caches, in MB of glyph bitmaps and count of composited images: a dense script with many
    // styles stays within them, and they bound what a script of huge fonts can make libass hold.
    static constexpr int glyphCacheEntries = 4096;
    static constexpr int bitmapCacheMegabytes = 64;

    const SubtitleDecoder& decoder;
    const std::function<void()> ready;
    ass_renderer* renderer = nullptr;  // owned; written by the font thread, see the class comment
    std::atomic<bool> fontsReady{false};
    std::thread fontThread;
    SubtitleImage image;
    // What the image shows, to tell whether the next call must redraw it.
    uint64_t shownContent = UINT64_MAX;  // the decoder's version when last rendered
    std::vector<size_t> shownBitmaps;    // bitmap lines in the image
    bool libassCurrent = false;          // the image is libass's last frame (not cleared since)
    uint64_t redrawCount = 0;
};
