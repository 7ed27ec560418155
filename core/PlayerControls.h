#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Chapter.h"
#include "common/PlayerState.h"
#include "preview/PreviewCache.h"
#include "subtitles/SubtitleChoice.h"
#include "subtitles/SubtitleImage.h"

// What the interface may ask of the player, and nothing more: the interface holds this and never the
// playback components, so it stays free of FFmpeg and of the pipeline's internals. Core implements it.
//
// Threads: open, stop, the preview operations, seekExact, selectAudioTrack, setWakeCallback and the reads run
// on the main thread; seek, and seekExact for a chapter's start, on the session's seek worker (never
// overlapping open, stop, a main-thread seekExact or selectAudioTrack, which the session guarantees by letting
// the worker go idle first); setState on either. playbackState, position and volume may be read from any
// thread.
class PlayerControls {
public:
    virtual ~PlayerControls() = default;

    // 0 on success, negative on failure.
    virtual int open(const std::string& path, bool autoplay) = 0;
    virtual int stop() = 0;
    virtual int setState(PlayerState value) = 0;
    virtual PlayerState playbackState() const = 0;
    // Clamped to the media; 0 on success, negative when the file could not be repositioned.
    virtual int seek(double seconds) = 0;

    virtual bool isMediaLoaded() const = 0;
    virtual const std::string& currentPath() const = 0;  // as passed to open; empty when nothing is open
    virtual double duration() const = 0;                 // seconds; 0 when nothing is open or it is unknown
    virtual double position() const = 0;                 // the master clock, seconds
    // The open file has played to its end (the state stays Playing there); false again after a seek.
    virtual bool hasPlaybackEnded() const = 0;
    // A network input ran dry while playing: how much of the refill it waits for is read, in percent
    // (0 to 99); the clock waits meanwhile and playback goes on by itself. Nothing while not buffering.
    // Any thread.
    virtual std::optional<int> bufferingPercent() const { return std::nullopt; }
    // The open input is a network stream that states no duration (a live broadcast): it cannot be sought,
    // and seek and seekExact refuse it. Main thread.
    virtual bool isLive() const { return false; }

    virtual float volume() const = 0;         // within [0, 1]
    virtual void setVolume(float level) = 0;  // clamped to [0, 1]; kept across files
    // Silences the sound without changing the volume; kept across files.
    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;

    // Plays `speed` times as fast (0.5 to 2 in practice), the sound at its own pitch; kept across files.
    virtual void setSpeed(double speed) = 0;
    virtual double speed() const = 0;

    // Moves to the first picture at or after `seconds` exactly (decoding from the key frame before it), not
    // to the key frame an ordinary seek lands on; 0 or negative as seek. Not while a seek runs: on the main
    // thread with the seek worker idle, or on the seek worker as one of its seeks (a chapter's start).
    virtual int seekExact(double seconds) = 0;
    // Seconds one picture of the open file's video lasts; 0 when there is no video or its rate is unknown.
    virtual double frameDuration() const = 0;
    virtual bool hasVideo() const = 0;
    // The time of the picture on screen; nothing before presentation has shown one of the open file.
    virtual std::optional<double> shownPictureTime() const = 0;
    // A seek's first picture is still awaited by presentation.
    virtual bool isSettling() const = 0;

    // The open file's audio tracks, one label each ("eng", a title or the codec), in stream order, and
    // which of them plays (-1 for none).
    virtual std::vector<std::string> audioTracks() const = 0;
    virtual int currentAudioTrack() const = 0;
    // Plays track `index` of audioTracks from the picture at `at` seconds on; negative when its decoder
    // cannot be opened, the previous track then plays on. Not while a seek runs.
    virtual int selectAudioTrack(int index, double at) = 0;

    // The open file's chapters as it states them, read when it opened; none when nothing is open.
    virtual const std::vector<Chapter>& chapters() const = 0;

    // Whether the open file's sound reaches a device; false while it plays in silence (or nothing is open).
    virtual bool hasAudioDevice() const = 0;
    // SDL's audio device events, handed on by the main thread: a removed device `id` that was ours leaves
    // playback going on in silence from where it was; a device added while playing in silence brings the
    // sound back at the current position.
    virtual void audioDeviceRemoved(uint32_t id) = 0;
    virtual void audioDeviceAdded() = 0;

    // The scrub preview: show the picture at `seconds` now (decoding it here), ask for one in the
    // background, or show a background-decoded picture within `tolerance` of `seconds` if there is one.
    // 0 on success, negative when nothing was shown or asked for.
    virtual int showPreviewAt(double seconds) = 0;
    virtual int requestPreview(double seconds) = 0;
    virtual int showReadyPreview(double seconds, double tolerance) = 0;
    // Scrub pictures are kept at the size they are seen at, `width` x `height` pixels at most (the video
    // area's).
    virtual void setPreviewBox(int width, int height) = 0;
    // The hover picture: ask for the picture at `seconds` seen within `width` x `height` (the key frame's
    // first, then the exact one), and take the one nearest to `seconds` within `tolerance` when there is
    // one. Negative / no picture when the file has no picture to show.
    virtual int requestHoverPicture(double seconds, int width, int height) = 0;
    virtual PreviewCacheEntry hoverPicture(double seconds, double tolerance) = 0;

    // `wake` is called from the player's worker threads when they have something new for the interface
    // (a background preview picture is ready); it must be safe to call from any thread. Empty to stop.
    virtual void setWakeCallback(std::function<void()> wake) = 0;

    // Subtitles of the open file: its embedded tracks, then the files beside it; the track shown (-1 for
    // none) and whether subtitles are hidden, which is kept across files. Main thread.
    virtual std::vector<subtitle_choice::TrackInfo> subtitleTracks() const = 0;
    virtual int subtitleTrack() const = 0;
    virtual void selectSubtitleTrack(int index) = 0;
    virtual bool subtitlesVisible() const = 0;
    virtual void setSubtitlesVisible(bool shown) = 0;
    // Adds a subtitle file (dropped on the window) to the open file's tracks; its index, or -1 when
    // nothing is open or the file cannot be read. The track is not selected.
    virtual int addSubtitleFile(const std::string& path) = 0;
    // The lines at the master clock for a picture shown `width` x `height` pixels.
    virtual const SubtitleImage& renderSubtitles(int width, int height) = 0;
    // When the lines on screen next change after `seconds` (a line starts or ends); nothing when none will.
    virtual std::optional<double> nextSubtitleChange(double seconds) const = 0;

protected:
    PlayerControls() = default;
    PlayerControls(const PlayerControls&) = default;
    PlayerControls& operator=(const PlayerControls&) = default;
};
