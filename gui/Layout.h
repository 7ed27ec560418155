#pragma once

// Window layout arithmetic, free of SDL and Dear ImGui. Sizes are fixed pixel values recomputed every
// frame from the window size; all arithmetic is single precision.
namespace layout {

constexpr float outerMargin = 18.0f;
constexpr float browserGap = 16.0f;
constexpr float controlsGap = 16.0f;
constexpr float controlsHeight = 146.0f;
constexpr float minControlsTop = 278.0f;
constexpr float minPanelHeight = 190.0f;
constexpr float minVideoWidth = 220.0f;
constexpr float browserFromWidth = 780.0f;
// The on-screen message's distance from the video area's corner, and its band around the text.
constexpr float messageInset = 20.0f;
constexpr float messagePadding = 6.0f;

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
};

// Whether the point lies in `r`, its left and top edges included, its right and bottom ones not.
bool contains(const Rect& r, float px, float py);

struct RootLayout {
    bool showBrowser = false;
    Rect browser;  // width 0 when hidden
    Rect video;
    Rect controls;
};

// The three regions of the normal (not video-only) layout for a work area of width x height.
RootLayout rootLayout(float width, float height);

// The left panel's switch between the file browser and the playlist: a row of two buttons in the margin
// above the panel, which moves down into part of the gap above the controls bar. The view keeps the whole
// panel's height: the browser was laid out for it and clips what would not fit.
constexpr float panelSwitchTop = 2.0f;      // from the top of the work area
constexpr float panelSwitchHeight = 22.0f;  // a line of the 15 px font with 3 px above and below
constexpr float panelSwitchGap = 2.0f;
static_assert(panelSwitchTop + panelSwitchHeight + panelSwitchGap - outerMargin <= controlsGap,
              "the moved panel stays clear of the controls bar");
struct LeftPanel {
    Rect files;     // the "Files" half of the switch
    Rect playlist;  // the "Playlist" half
    Rect content;   // the panel the chosen view draws in
};
// For the browser's `panel` of rootLayout.
LeftPanel leftPanel(const Rect& panel);

// Where a tw x th picture goes inside an area of areaWidth x areaHeight (relative to the area's corner):
// scaled to fit with its aspect ratio kept, centred in the whole area. The inner margin is 14, or 0 in
// video-only mode.
Rect fitPicture(float areaWidth, float areaHeight, float tw, float th, bool videoOnly);

// Top-left of the placeholder text of the given width inside the area (relative to its corner).
Rect placeholderText(float areaWidth, float areaHeight, float textWidth);

// Geometry of the controls bar, local to the bar's top-left corner.
struct ControlsGeometry {
    Rect seekbar;           // the seek bar's hit area
    float rowY = 0;         // top of the transport-button row
    float buttonX[4] = {};  // back, play/pause, forward, stop
    float buttonSize = 46;
    bool volumeShown = false;
    Rect volume;  // the volume slider's hit area when shown
};

// For a bar of `width` x `height` drawn with a font whose text line is `lineHeight` high.
ControlsGeometry controlsGeometry(float width, float height, float lineHeight, float itemSpacing = 10.0f);

// The time under the pointer at `pointerX` on a bar spanning [left, right], clamped to [0, duration].
float timeAtPointer(float pointerX, float left, float right, float duration);

// The hover picture over the seek bar: drawn at most hoverPictureSide pixels on its longer seen side (about
// 200 px wide for a landscape picture, as other players' thumbnails are), on a band with hoverPadding
// around it, its lower edge hoverGap above the bar.
constexpr float hoverPictureSide = 200.0f;
constexpr float hoverPadding = 4.0f;
constexpr float hoverGap = 10.0f;

struct HoverGeometry {
    Rect picture;  // where the picture goes; 0 x 0 when there is none to show
    Rect label;    // the time (and chapter) line under it
    Rect band;     // the dark band behind both
};

// Where the hover picture of `seenWidth` x `seenHeight` (0 x 0: only the label, as for music) and its label
// `labelWidth` x `labelHeight` go for a pointer at `pointerX` over a bar whose top is `barTop`: scaled to
// hoverPictureSide on its longer side, centred on the pointer, kept within [windowLeft, windowRight], and
// above the bar.
HoverGeometry hoverGeometry(float pointerX, float barTop, float windowLeft, float windowRight, float seenWidth,
                            float seenHeight, float labelWidth, float labelHeight);

// The level under the pointer on a slider spanning [left, right], clamped to [0, 1].
float levelAtPointer(float pointerX, float left, float right);

}  // namespace layout
