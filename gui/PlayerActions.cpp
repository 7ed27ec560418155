/*
 * Carries out the user's actions on sound, speed, tracks, window and screenshots, and reports
 * outcomes through the on-screen message. Frame steps and audio track switches first cancel the
 * seek worker's seeks and wait until it is idle, because they move the player themselves. They
 * start from the picture on screen when there is one, since that is what the user sees, and from
 * the player's position otherwise. Entering fullscreen records the window size and the video-only
 * state, which leaving it uses to restore both.
 */
#include "gui/PlayerActions.h"

#include <SDL.h>

#include <string>
#include <system_error>
#include <vector>

#include "core/PlayerControls.h"
#include "gui/ActionSteps.h"
#include "gui/FolderListing.h"
#include "gui/InterfaceTuning.h"
#include "gui/OnScreenMessage.h"
#include "gui/SeekWorker.h"
#include "gui/VideoArea.h"
#include "pipeline/FrameSnapshot.h"
#include "pipeline/SubtitleChoice.h"
#include "pipeline/VPlayer.h"
#include "platform/Platform.h"

PlayerActions::PlayerActions(PlayerControls& playerControls, VPlayer& videoOutput, OnScreenMessage& onScreenMessage,
                             VideoArea& area, SeekWorker& seekWorker, Platform& platform)
    : player(playerControls),
      video(videoOutput),
      message(onScreenMessage),
      videoArea(area),
      seeks(seekWorker),
      system(platform) {}

void PlayerActions::toggleMute() {
    player.setMuted(!player.isMuted());
    // Read after the change, so unmuting shows the volume that is heard again.
    message.show(player.isMuted() ? "Muted" : action_steps::volumeText(player.volume()));
}

void PlayerActions::changeVolume(int steps) {
    player.setVolume(action_steps::stepVolume(player.volume(), steps));
    // As in mpv, a muted player stays muted and says so.
    message.show(action_steps::volumeText(player.volume()) + (player.isMuted() ? " (muted)" : ""));
}

void PlayerActions::changeSpeed(int direction) { setSpeed(action_steps::nextSpeed(player.speed(), direction)); }

void PlayerActions::setSpeed(double speed) {
    player.setSpeed(speed);
    // Shows the speed read back from the player, not the one asked for, so the message tells what
    // is in effect.
    message.show(action_steps::speedText(player.speed()));
}

void PlayerActions::stepFrame(int direction) {
    if (!player.isMediaLoaded() || !player.hasVideo()) return;
    // Before the first picture has been presented (a file opened paused shows its preview) the clock
    // says where playback stands.
    const VideoFrame* shown = video.shownFrame();
    const double shownTime = shown ? shown->pts : player.position();
    const double frame = player.frameDuration();
    const std::optional<double> target = action_steps::frameStepTarget(shownTime, frame, direction, player.duration());
    // Pausing comes before the check of the target, so a step at either end of the file still
    // stops playback.
    if (player.playbackState() == Playing) player.setState(Paused);
    if (!target) {
        message.show(direction > 0 ? "Last picture" : "First picture");
        return;
    }
    // Cancelling first keeps the wait short, and both come before seekExact so that no seek of the
    // worker runs alongside this one or lands after it.
    seeks.cancelSeeks();
    seeks.waitSeekIdle();
    // A failed seek ends without a message and leaves the player paused.
    if (player.seekExact(*target) < 0) return;
    // The number comes from the shown picture's time plus or minus one frame, not from the seek
    // target: from 2.00 s with frames of 0.04 s, a forward step numbers the picture at 2.04 s.
    const double picture = shownTime + (direction > 0 ? frame : -frame);
    message.show("Frame " + std::to_string(action_steps::frameNumber(picture, frame)));
}

void PlayerActions::nextAudioTrack() {
    if (!player.isMediaLoaded()) return;
    const int count = static_cast<int>(player.audioTracks().size());
    if (count == 0) {
        message.show("No audio");
        return;
    }
    selectAudioTrack(action_steps::nextTrack(player.currentAudioTrack(), count));
}

void PlayerActions::selectAudioTrack(int index) {
    const std::vector<std::string> tracks = player.audioTracks();
    const int count = static_cast<int>(tracks.size());
    // This check also guards the uses of `index` into `tracks` below.
    if (index < 0 || index >= count) return;
    // Choosing the track already playing skips the seek and the switch but still shows its name.
    if (index != player.currentAudioTrack()) {
        seeks.cancelSeeks();
        seeks.waitSeekIdle();
        // From the picture on screen, so the switch neither skips nor repeats any of the picture.
        const VideoFrame* shown = video.shownFrame();
        const double at = shown ? shown->pts : player.position();
        if (player.selectAudioTrack(index, at) < 0) {
            // Tracks are counted from 1 for the user, so index 0 reads "audio track 1".
            message.show("Cannot play audio track " + std::to_string(index + 1) + ": " +
                         tracks[static_cast<size_t>(index)]);
            return;
        }
    }
    message.show(action_steps::audioTrackText(index, count, tracks[static_cast<size_t>(index)]));
}

void PlayerActions::cycleSubtitles(int step) {
    if (!player.isMediaLoaded()) return;
    const int count = static_cast<int>(player.subtitleTracks().size());
    selectSubtitleTrack(subtitle_choice::nextTrack(player.subtitleTrack(), count, step));
}

void PlayerActions::selectSubtitleTrack(int index) {
    if (!player.isMediaLoaded()) return;
    const std::vector<subtitle_choice::TrackInfo> tracks = player.subtitleTracks();
    // Only the upper end is refused: a negative index goes on to the player and to the message,
    // but leaves subtitle visibility as it is.
    if (index >= static_cast<int>(tracks.size())) return;
    player.selectSubtitleTrack(index);
    // Choosing a track means wanting to see it, as in mpv.
    if (index >= 0) player.setSubtitlesVisible(true);
    message.show(subtitle_choice::trackMessage(index, tracks));
}

void PlayerActions::addSubtitleFiles(const std::vector<std::filesystem::path>& files) {
    if (!player.isMediaLoaded()) return;
    // Index of the first file the player accepted, -1 until then. With several files all readable
    // ones are added, but only this one is selected, after the loop.
    int first = -1;
    for (const std::filesystem::path& file : files) {
        const int index = player.addSubtitleFile(narrowText(file));
        if (index < 0) message.show("Cannot read subtitle file: " + drawableText(displayName(file)));
        else if (first < 0) first = index;
    }
    if (first >= 0) selectSubtitleTrack(first);
}

void PlayerActions::toggleSubtitles() {
    if (!player.isMediaLoaded()) return;
    const bool shown = !player.subtitlesVisible();
    player.setSubtitlesVisible(shown);
    message.show(shown ? "Subtitles visible" : "Subtitles hidden");
}

void PlayerActions::toggleFullscreen() {
    // leaveFullscreen returns true when there was a fullscreen to leave, and then the toggle is
    // complete.
    if (leaveFullscreen()) return;
    // Must be read before the switch, after which the window has the size of the desktop.
    SDL_GetWindowSize(video.window(), &windowedWidth, &windowedHeight);
    if (SDL_SetWindowFullscreen(video.window(), SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        message.show("Fullscreen is not available");
        return;
    }
    // Reached only once SDL has accepted the switch, so a refusal leaves the flag and the
    // video-only mode untouched.
    fullscreen = true;
    videoOnlyBefore = videoArea.isVideoOnly();
    videoArea.enterVideoOnly();
}

bool PlayerActions::leaveFullscreen() {
    if (!fullscreen) return false;
    SDL_SetWindowFullscreen(video.window(), 0);
    // Not every video driver gives the window its size back by itself.
    if (windowedWidth > 0 && windowedHeight > 0) SDL_SetWindowSize(video.window(), windowedWidth, windowedHeight);
    fullscreen = false;
    // A user who was already in video-only mode before fullscreen stays in it.
    if (!videoOnlyBefore) videoArea.leaveVideoOnly();
    return true;
}

// Tries one folder and returns false for any obstacle: no such folder, no free name, no picture or
// a failed write. `written` is set only on success, so the caller may use it only then.
bool PlayerActions::writeScreenshot(const std::filesystem::path& folder, const std::string& stem,
                                    std::filesystem::path& written) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return false;
    const auto path = action_steps::freeScreenshotPath(folder, stem, [](const std::filesystem::path& candidate) {
        std::error_code ignored;
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // taken name and is not written through.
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

void PlayerActions::saveScreenshot() {
    const VideoFrame* shown = video.shownFrame();
    if (!player.isMediaLoaded() || !player.hasVideo() || !shown) {
        message.show("No picture to save");
        return;
    }
    // The name is built from the shown picture's own time, not the player's clock, which may have
    // moved on.
    const std::string stem = action_steps::screenshotStem(player.currentPath(), shown->pts);
    std::filesystem::path written;
    // The profile folder is tried only when writing to Pictures failed, for whatever reason.
    if (writeScreenshot(system.knownFolderPath(KnownFolder::Pictures), stem, written) ||
        writeScreenshot(system.knownFolderPath(KnownFolder::Profile), stem, written)) {
        message.show("Saved " + written.string(), tuning::savedMessageSeconds);
        return;
    }
    message.show("Cannot save the picture in Pictures or the home folder");
}
