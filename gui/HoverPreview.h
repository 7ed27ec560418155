#pragma once

#include <memory>
#include <string>

#include "gui/Layout.h"
#include "pipeline/YuvTexture.h"

class PlayerControls;
class VPlayer;
struct ImDrawList;

// The picture over the seek bar while the pointer rests on it, no button held: the picture at the pointed
// time, small, with the time and the chapter's name under it (the time alone for a file without pictures).
// It asks the player's preview for the picture (the key frame's first, then the exact one) and shows the
// nearest one it has meanwhile, so it follows a moving pointer.
//
// Threads: the main thread only, which owns the renderer and the Dear ImGui context. The pictures come from
// the preview worker through the player, which wakes the loop when one is ready.
class HoverPreview {
public:
    // `video` owns the renderer the picture's texture belongs to. The references must outlive the panel.
    HoverPreview(PlayerControls& playerControls, VPlayer& videoOutput);
    HoverPreview(const HoverPreview&) = delete;
    HoverPreview& operator=(const HoverPreview&) = delete;

    // Where the hover is drawn: the seek bar's span and top, and the window's span, in screen pixels.
    struct Place {
        float pointerX = 0;
        float barLeft = 0;
        float barRight = 0;
        float barTop = 0;
        float windowLeft = 0;
        float windowRight = 0;
    };
    // Draws over everything the picture for `time` (under the pointer) of a file `duration` seconds long,
    // with `chapter` ("" for none) beside the time.
    void draw(double time, double duration, const Place& place, const std::string& chapter);
    // The pointer left the bar, or pressed it: nothing is shown, and the next rest asks again.
    void hide();
    // The texture belongs to the renderer: freed before it goes.
    void freeTexture();

    bool isShown() const { return shown; }
    // What is on screen, for tests: the time pointed at, and the picture's own time and whether it is the
    // exact one (no picture: time below 0).
    double pointedTime() const { return pointed; }
    double pictureTime() const { return picture ? picture->pts : -1.0; }
    bool pictureExact() const { return picture && exact; }
    // Where the picture was last drawn, in screen pixels; 0 x 0 when none was.
    const layout::Rect& pictureRect() const { return drawnPicture; }

private:
    // Takes the nearest picture the preview has for `time`, when it is another than the one shown.
    void takePicture(double time, double secondsPerPixel);

    PlayerControls& player;
    VPlayer& video;
    YuvTexture texture;                         // the picture shown, when there is one
    std::shared_ptr<const VideoFrame> picture;  // what the texture holds
    bool exact = false;                         // `picture` is the exact one for the time it was asked for
    double lastAsked = -1.0;                    // the time last asked for; below 0 when none since hide
    double pointed = -1.0;                      // the time under the pointer while shown
    bool shown = false;
    layout::Rect drawnPicture;  // where the picture went in the last frame drawn
};
