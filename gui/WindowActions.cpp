/*
 * Carries out the actions that need the window or the shown frame: switching fullscreen and saving
 * a picture. Entering fullscreen records the window's size and whether the video-only view was on,
 * and leaving restores both. Saving tries one folder, then another, and reports the outcome as an
 * on-screen message.
 */
#include "gui/WindowActions.h"

#include <SDL.h>

#include <string>
#include <system_error>

#include "app/ActionSteps.h"
#include "app/FolderListing.h"
#include "core/PlayerControls.h"
#include "gui/InterfaceTuning.h"
#include "gui/OnScreenMessage.h"
#include "gui/VideoArea.h"
#include "pipeline/FrameSnapshot.h"
#include "pipeline/VPlayer.h"
#include "platform/Platform.h"

WindowActions::WindowActions(PlayerControls& playerControls, VPlayer& videoOutput, OnScreenMessage& onScreenMessage,
                             VideoArea& area, Platform& platform)
    : player(playerControls), video(videoOutput), message(onScreenMessage), videoArea(area), system(platform) {}

void WindowActions::toggleFullscreen() {
    // Leaving succeeds only when fullscreen was on, so a false result means the window is to enter
    // it.
    if (leaveFullscreen()) return;
    // Must be read before the switch, after which the window has the desktop's size.
    SDL_GetWindowSize(video.window(), &windowedWidth, &windowedHeight);
    if (SDL_SetWindowFullscreen(video.window(), SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        message.show("Fullscreen is not available");
        return;
    }
    fullscreen = true;
    // Read before the next line turns the view on, so that leaving keeps a video-only view the
    // user had already chosen.
    videoOnlyBefore = videoArea.isVideoOnly();
    videoArea.enterVideoOnly();
}

bool WindowActions::leaveFullscreen() {
    if (!fullscreen) return false;
    SDL_SetWindowFullscreen(video.window(), 0);
    // Not every video driver gives the window its size back by itself.
    if (windowedWidth > 0 && windowedHeight > 0) SDL_SetWindowSize(video.window(), windowedWidth, windowedHeight);
    fullscreen = false;
    if (!videoOnlyBefore) videoArea.leaveVideoOnly();
    return true;
}

bool WindowActions::writeScreenshot(const std::filesystem::path& folder, const std::string& stem,
                                    std::filesystem::path& written) {
    std::error_code error;
    // The error_code overload does not throw, so an unreadable folder simply counts as unusable
    // and the caller can try the next.
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return false;
    // symlink_status does not follow links, so a link to a missing target still counts as a taken
    // name.
    const auto path = action_steps::freeScreenshotPath(folder, stem, [](const std::filesystem::path& candidate) {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored));
    });
    if (!path) return false;
    const VideoFrame* shown = video.shownFrame();
    if (!shown) return false;
    const FrameSnapshot snapshot = FrameSnapshot::fromFrame(*shown);
    if (snapshot.empty() || !system.writePngFile(*path, snapshot.width, snapshot.height, snapshot.rgb.data()))
        return false;
    written = *path;
    return true;
}

void WindowActions::saveScreenshot() {
    const VideoFrame* shown = video.shownFrame();
    if (!player.isMediaLoaded() || !player.hasVideo() || !shown) {
        message.show("No picture to save");
        return;
    }
    // Uses the shown frame's own timestamp rather than the playback clock.
    const std::string stem = action_steps::screenshotStem(player.currentPath(), shown->pts);
    std::filesystem::path written;
    // The second folder is tried only when the first attempt fails, so at most one file is
    // reported as saved.
    if (writeScreenshot(system.knownFolderPath(KnownFolder::Pictures), stem, written) ||
        writeScreenshot(system.knownFolderPath(KnownFolder::Profile), stem, written)) {
        message.show("Saved " + written.string(), tuning::savedMessageSeconds);
        return;
    }
    message.show("Cannot save the picture in Pictures or the home folder");
}
