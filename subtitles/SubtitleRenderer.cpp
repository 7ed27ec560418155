/*
 * Draws the lines of the shown track at a given time into one RGBA image that covers just their
 * area. A thread prepares the libass renderer and its fonts and publishes it through an atomic
 * flag; text tracks wait for that flag, bitmap tracks do not need it. Each drawing unites the
 * boxes of its parts, clears an image of that size, blends the parts in premultiplied form and
 * converts to straight alpha at the end. Records of what was last drawn let an unchanged moment
 * return early, without advancing the image's version.
 */
#include "subtitles/SubtitleRenderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

extern "C" {
#include <ass/ass.h>
}

#include "common/Diagnostics.h"
#include "subtitles/SubtitleDecoder.h"

namespace {

// A rectangle whose right and bottom edges are exclusive. It starts inside out, so the first add()
// sets all four edges, and a box nothing was added to stays empty even after clip().
struct Box {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    void add(int x, int y, int w, int h) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + w);
        y1 = std::max(y1, y + h);
    }
    void clip(int width, int height) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, width);
        y1 = std::min(y1, height);
    }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Clips `box` to the frame and gives `image` the part it covers, every pixel clear; false
// when nothing of it lies inside the frame.
bool placeImage(SubtitleImage& image, Box& box, int width, int height) {
    // The caller's box is clipped in place, because its corner becomes the image's origin and its
    // edges bound the blending loops.
    box.clip(width, height);
    if (box.empty()) return false;
    image.x = box.x0;
    image.y = box.y0;
    image.width = box.x1 - box.x0;
    image.height = box.y1 - box.y0;
    image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    return true;
}

// Blends one premultiplied source pixel of colour (r, g, b) and coverage `alpha` (0-255) over `dst`.
inline void over(uint8_t* dst, uint32_t r, uint32_t g, uint32_t b, uint32_t alpha) {
    // Colour is multiplied by alpha here, so `dst` stays premultiplied, and 127 rounds the
    // division: white at alpha 128 over a clear pixel gives 128 in all four bytes.
    const uint32_t keep = 255 - alpha;
    dst[0] = static_cast<uint8_t>((r * alpha + dst[0] * keep + 127) / 255);
    dst[1] = static_cast<uint8_t>((g * alpha + dst[1] * keep + 127) / 255);
    dst[2] = static_cast<uint8_t>((b * alpha + dst[2] * keep + 127) / 255);
    dst[3] = static_cast<uint8_t>((255 * alpha + dst[3] * keep + 127) / 255);
}

// Premultiplied to straight alpha, as SDL's blending expects.
void unpremultiply(std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const uint32_t a = rgba[i + 3];
        // Alpha 0 would divide by zero, and at 255 both forms are equal. Otherwise colour 100 at
        // alpha 200 becomes (25500 + 100) / 200 = 128.
        if (a == 0 || a == 255) continue;
        for (size_t c = 0; c < 3; ++c)
            rgba[i + c] = static_cast<uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
    }
}

// The first line libass lays out makes fontconfig match its font and FreeType load it, a second on a
// busy machine; one line in the font most subtitles name (FFmpeg's default style and most scripts ask
// for Arial) is rendered here, off the main thread, so the first real line shows on time.
void warmUp(ass_renderer* renderer, ass_library* library) {
    ASS_Track* track = ass_new_track(library);
    if (!track) return;
    char script[] =
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: "
        "Default,Arial,20\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: 0,0:00:00.00,0:00:01.00,Default,Warm up 0123\n";
    ass_process_data(track, script, static_cast<int>(sizeof script - 1));
    ass_set_frame_size(renderer, 320, 240);
    // 500 ms falls inside the one-second line. The picture is dropped; what counts is the font
    // work left in `renderer`, the same one the real lines use.
    ass_render_frame(renderer, track, 500, nullptr);
    ass_free_track(track);
}

}  // namespace

// The decoder cannot be copied and is held by reference, so it must outlive this object. No font
// work starts until loadFonts().
SubtitleRenderer::SubtitleRenderer(const SubtitleDecoder& subtitleDecoder, std::function<void()> onReady)
    : decoder(subtitleDecoder), ready(std::move(onReady)) {}

SubtitleRenderer::~SubtitleRenderer() {
    // The thread writes `renderer`, so it must end before that is read and freed.
    waitForFonts();
    if (renderer) ass_renderer_done(renderer);
}

void SubtitleRenderer::loadFonts() {
    // A started thread stays joinable until waitForFonts(), and afterwards the flag blocks a
    // second start. After a failed start that has been joined, another call tries again.
    if (fontThread.joinable() || fontsReady.load(std::memory_order_acquire) || !decoder.library()) return;
    fontThread = std::thread([this] {
        ass_renderer* made = ass_renderer_init(decoder.library());
        if (made) {
            // Fontconfig finds a stand-in for any font a script names that is not installed.
            ass_set_fonts(made, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
            ass_set_cache_limits(made, glyphCacheEntries, bitmapCacheMegabytes);
            warmUp(made, decoder.library());
        } else {
            diagnostics::writeLine("Subtitles unavailable: the libass renderer could not start");
        }
        // The pointer is written before the release store, so whoever reads true with acquire also
        // sees the finished renderer.
        renderer = made;
        fontsReady.store(made != nullptr, std::memory_order_release);
        // Runs on the font thread, after the store, so a redraw it causes finds the fonts ready.
        if (made && ready) ready();
    });
}

void SubtitleRenderer::waitForFonts() {
    if (fontThread.joinable()) fontThread.join();
}

void SubtitleRenderer::clearImage() {
    // An image already empty keeps its version, so stretches without lines cause no change to be
    // reported.
    if (image.width == 0 && image.height == 0 && image.rgba.empty()) return;
    image.x = image.y = image.width = image.height = 0;
    image.rgba.clear();
    ++image.version;
}

const SubtitleImage& SubtitleRenderer::render(int width, int height, double seconds) {
    if (width <= 0 || height <= 0) {
        clearImage();
        return image;
    }
    const bool resized = width != image.frameWidth || height != image.frameHeight;
    if (resized) {
        image.frameWidth = width;
        image.frameHeight = height;
        // Outlives this call, unlike `resized`: if the fonts are not ready yet, a later call at
        // the same size still passes the size to libass.
        libassCurrent = false;
    }
    // The decoder's mutex is held throughout, so lines cannot change while they are drawn. Nothing
    // in here may call a decoder method that takes the lock again.
    decoder.withShownTrack([&](const SubtitleDecoder::Track* track, uint64_t content) {
        const bool contentChanged = content != shownContent;
        shownContent = content;
        if (!track) {
            clearImage();
            libassCurrent = false;
            shownBitmaps.clear();
            return;
        }
        const bool anyLine = std::any_of(track->lines.begin(), track->lines.end(),
                                         [&](const auto& line) { return line.start <= seconds && seconds < line.end; });
        if (!anyLine) {
            clearImage();
            // With the image cleared, libass may still report the same line as unchanged when it
            // returns, for instance after a seek; this makes it draw again.
            libassCurrent = false;
            shownBitmaps.clear();
            return;
        }
        if (track->bitmap) {
            std::vector<size_t> active;
            for (size_t i = 0; i < track->bitmaps.size(); ++i)
                if (track->bitmaps[i].start <= seconds && seconds < track->bitmaps[i].end) active.push_back(i);
            // The content version is needed beside the indices, since after a switch of track the
            // same index means another line.
            if (!resized && !contentChanged && active == shownBitmaps) return;
            shownBitmaps = active;
            Box box;
            std::vector<Box> places;
            for (size_t i : active) {
                const auto& line = track->bitmaps[i];
                const double sx = static_cast<double>(width) / std::max(1, line.frameWidth);
                const double sy = static_cast<double>(height) / std::max(1, line.frameHeight);
                Box place;
                place.x0 = static_cast<int>(std::lround(line.x * sx));
                place.y0 = static_cast<int>(std::lround(line.y * sy));
                // Edges are scaled, not the width, so lines that touch still touch after rounding.
                // At twice the size, x 100 and width 50 give 200 to 300.
                place.x1 = static_cast<int>(std::lround((line.x + line.width) * sx));
                place.y1 = static_cast<int>(std::lround((line.y + line.height) * sy));
                // Kept unclipped: sampling below counts from the line's own corner, even when that
                // lies outside the frame.
                places.push_back(place);
                box.add(place.x0, place.y0, place.x1 - place.x0, place.y1 - place.y0);
            }
            ++redrawCount;
            if (!placeImage(image, box, width, height)) {
                clearImage();
                return;
            }
            for (size_t k = 0; k < active.size(); ++k) {
                const auto& line = track->bitmaps[active[k]];
                const Box& place = places[k];
                const int pw = std::max(1, place.x1 - place.x0), ph = std::max(1, place.y1 - place.y0);
                for (int y = std::max(place.y0, box.y0); y < std::min(place.y1, box.y1); ++y) {
                    // Nearest source row: with 50 rows shown over 100, row 3 reads 3 * 50 / 100 =
                    // 1.
                    const int srcY = std::min(line.height - 1, (y - place.y0) * line.height / ph);
                    for (int x = std::max(place.x0, box.x0); x < std::min(place.x1, box.x1); ++x) {
                        const int srcX = std::min(line.width - 1, (x - place.x0) * line.width / pw);
                        const uint8_t* s = line.rgba.data() + (static_cast<size_t>(srcY) * line.width + srcX) * 4;
                        uint8_t* d =
                            image.rgba.data() + (static_cast<size_t>(y - box.y0) * image.width + (x - box.x0)) * 4;
                        over(d, s[0], s[1], s[2], s[3]);
                    }
                }
            }
            unpremultiply(image.rgba);
            ++image.version;
            return;
        }
        // `renderer` may not be touched until this load returns true.
        if (!track->ass || !fontsReady.load(std::memory_order_acquire)) return;
        if (resized || !libassCurrent) {
            ass_set_frame_size(renderer, width, height);
            if (decoder.videoWidth() > 0 && decoder.videoHeight() > 0)
                ass_set_storage_size(renderer, decoder.videoWidth(), decoder.videoHeight());
        }
        int changed = 0;
        // libass counts in milliseconds, so 12.3456 s becomes 12346. The list it returns belongs
        // to libass and is valid until its next rendering.
        const ASS_Image* frame = ass_render_frame(renderer, track->ass, std::llround(seconds * 1000.0), &changed);
        // `changed` compares with libass's previous frame, which says nothing about an image
        // cleared or resized since.
        if (changed == 0 && libassCurrent && !resized) return;
        libassCurrent = true;
        ++redrawCount;
        Box box;
        for (const ASS_Image* part = frame; part; part = part->next)
            box.add(part->dst_x, part->dst_y, part->w, part->h);
        if (!placeImage(image, box, width, height)) {
            clearImage();
            return;
        }
        for (const ASS_Image* part = frame; part; part = part->next) {
            const uint32_t r = (part->color >> 24u) & 0xFFu, g = (part->color >> 16u) & 0xFFu,
                           b = (part->color >> 8u) & 0xFFu;
            // The low byte of a libass colour is transparency: 0 is opaque, and 0x80 leaves an
            // opacity of 127.
            const uint32_t opacity = 255u - (part->color & 0xFFu);
            for (int y = std::max(part->dst_y, box.y0); y < std::min(part->dst_y + part->h, box.y1); ++y) {
                // Rows lie `stride` bytes apart, which can be more than the part's width.
                const unsigned char* coverage = part->bitmap + static_cast<ptrdiff_t>(y - part->dst_y) * part->stride;
                uint8_t* row = image.rgba.data() + static_cast<size_t>(y - box.y0) * image.width * 4;
                for (int x = std::max(part->dst_x, box.x0); x < std::min(part->dst_x + part->w, box.x1); ++x) {
                    // Coverage 128 at opacity 127 gives 63; pixels that come to 0 are left as they
                    // are.
                    const uint32_t alpha = coverage[x - part->dst_x] * opacity / 255u;
                    if (alpha) over(row + static_cast<size_t>(x - box.x0) * 4, r, g, b, alpha);
                }
            }
        }
        // Must follow the last part, since over() expects premultiplied pixels beneath it.
        unpremultiply(image.rgba);
        ++image.version;
    });
    return image;
}
