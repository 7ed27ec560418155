#pragma once

#include <functional>

#include "gui/HoverPreview.h"
#include "gui/IconTexture.h"
#include "gui/SeekBar.h"

class PlayerControls;
class Session;
class VPlayer;

// The controls panel under the video: the seek bar with its drag and scrub preview, its hover picture and
// chapter marks, the
// title, chapter and time line, the transport buttons and the volume slider. It owns the button icons, from loadIcons to
// freeIcons. Seeks, skips and stop are the session's; play/pause is the owner's, since with nothing open it
// opens the browser's selection.
//
// Threads: everything here runs on the main thread, which owns the Dear ImGui context and the renderer.
// Seeks go to the session's seek worker, which carries them out on its own thread; no member is shared with it.
class ControlsBar {
public:
    using Action = std::function<void()>;

    // `video` is the output the icons and preview pictures belong to; `session` carries out the seeks and
    // the stop the bar asks for. The references must outlive the bar.
    ControlsBar(PlayerControls& playerControls, VPlayer& videoOutput, Session& session, Action playPause);
    ControlsBar(const ControlsBar&) = delete;
    ControlsBar& operator=(const ControlsBar&) = delete;

    // The icons (and the hover picture) are textures of the video output's renderer: loaded once it exists,
    // freed before it goes.
    void loadIcons();
    void freeIcons();

    // Draws the bar at the cursor of the current window, `width` x `height` pixels, and acts on its input.
    void draw(float width, float height);

    // Whether decoded pictures may replace what is on screen: not while the seek bar is held, nor while a
    // preview is up and playback is not running.
    bool letsPicturesThrough() const;
    // A decoded picture replaced the screen, so any preview is gone.
    void pictureReplacedPreview();
    // Drops any drag and preview before media is opened or closed; a preview picture is cleared.
    void resetScrub();

    bool isDragging() const { return seekbarDragging; }
    bool isPreviewShown() const { return previewShown; }
    float seekbarTime() const { return seekbarPosition; }
    const HoverPreview& hoverPreview() const { return hover; }

private:
    void scrubTo(double t, bool force);
    void forgetPreview();
    bool iconButton(const char* id, const IconTexture& icon, float size, const char* fallbackLabel,
                    const char* tooltip);
    void drawVolumeControl(float x, float y, float width);

    // The volume slider while the file plays with no audio device: dimmed to this opacity, and its tooltip.
    static constexpr int disabledAlpha = 90;  // faint enough to read as unavailable, still seen as a slider
    static constexpr const char* noDeviceTooltip = "No audio device";

    PlayerControls& player;
    VPlayer& video;
    Session& session;
    Action togglePlayPause;

    bool seekbarDragging = false;  // the user holds the seek bar; presentation is suspended
    bool previewShown = false;     // a scrub-preview picture is on screen
    bool resumeAfterDrag = false;  // playback was running, or wanted, when the drag began
    float seekbarPosition = 0.0f;  // seconds under the knob
    seekbar::ScrubThrottle lastPreview;
    HoverPreview hover;  // shown while the pointer rests on the seek bar, no button held

    IconTexture iconBack, iconPlay, iconPause, iconForward, iconStop;  // null textures draw text buttons
};
