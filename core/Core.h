#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/Chapter.h"
#include "common/PlayerState.h"
#include "core/PlayerControls.h"
#include "pipeline/ADecoder.h"
#include "pipeline/APlayer.h"
#include "pipeline/Context.h"
#include "pipeline/Demuxer.h"
#include "pipeline/Sync.h"
#include "pipeline/VDecoder.h"
#include "pipeline/VPlayer.h"
#include "preview/Preview.h"
#include "subtitles/SubtitleDecoder.h"
#include "subtitles/SubtitleRenderer.h"

// Owns every playback component and the playback state, and carries the control operations. Each
// component is given, when constructed, references to exactly the parts it works with; none of them
// knows the Core.
//
// Threads: open, stop, seekExact, selectAudioTrack and the preview operations run on the main thread; seek
// on the session's seek worker (never overlapping the others, which the session guarantees by letting the
// worker go idle first); setState on either. The wake callback is called from the preview worker, the
// audio decoder, the demuxer, the subtitle read-ahead and the font thread. `state_`
// is the only member other threads read directly (the demuxer, the decoder threads and the file's I/O
// interrupt hold a reference to it). `currentPath_`, `chapters_` and `mediaLoaded` are written only by open
// and stop and read on the main thread.
class Core : public PlayerControls {
public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    int initialize();

    int open(const std::string& path, bool autoplay) override;
    int stop() override;
    int setState(PlayerState value) override;
    int seek(double seconds) override;
    int showPreviewAt(double seconds) override;
    int requestPreview(double seconds) override;
    int showReadyPreview(double seconds, double tolerance) override;
    void setPreviewBox(int width, int height) override { preview_.setShownBox(width, height); }
    int requestHoverPicture(double seconds, int width, int height) override;
    PreviewCacheEntry hoverPicture(double seconds, double tolerance) override;
    void setWakeCallback(std::function<void()> wake) override;

    std::atomic<int32_t>& state() { return state_; }
    const std::string& currentPath() const override { return currentPath_; }
    bool isMediaLoaded() const override { return mediaLoaded; }

    // The components, for the program's entry and for tests that drive one part of the pipeline.
    Sync& sync() { return sync_; }
    Context& context() { return context_; }
    SubtitleDecoder& subtitles() { return subtitles_; }
    Demuxer& demuxer() { return demuxer_; }
    VDecoder& vdecoder() { return vdecoder_; }
    APlayer& aplayer() { return aplayer_; }
    ADecoder& adecoder() { return adecoder_; }
    VPlayer& vplayer() { return vplayer_; }
    Preview& preview() { return preview_; }
    SubtitleRenderer& subtitleRenderer() { return subtitleRenderer_; }

    // The rest of PlayerControls.
    PlayerState playbackState() const override;
    double duration() const override;
    double position() const override;
    bool hasPlaybackEnded() const override;
    std::optional<int> bufferingPercent() const override;
    bool isLive() const override;
    // Any thread: a blocked open or read of the input gives up now (Context::interruptInput), so a stop
    // or another open that follows does not wait for the network's timeouts. stop calls it itself.
    void interruptInput() { context_.interruptInput(); }
    float volume() const override;
    void setVolume(float level) override;
    void setMuted(bool muted) override;
    bool isMuted() const override;
    void setSpeed(double speed) override;
    double speed() const override;
    int seekExact(double seconds) override;
    double frameDuration() const override;
    bool hasVideo() const override;
    std::optional<double> shownPictureTime() const override;
    bool isSettling() const override;
    std::vector<std::string> audioTracks() const override;
    int currentAudioTrack() const override;
    int selectAudioTrack(int index, double at) override;
    bool hasAudioDevice() const override;
    void audioDeviceRemoved(uint32_t id) override;
    void audioDeviceAdded() override;
    std::vector<subtitle_choice::TrackInfo> subtitleTracks() const override;
    int subtitleTrack() const override;
    void selectSubtitleTrack(int index) override;
    bool subtitlesVisible() const override;
    void setSubtitlesVisible(bool shown) override;
    int addSubtitleFile(const std::string& path) override;
    const SubtitleImage& renderSubtitles(int width, int height) override;
    std::optional<double> nextSubtitleChange(double seconds) const override;
    const std::vector<Chapter>& chapters() const override { return chapters_; }

private:
    void wakeInterface();
    // Repositions playback at `seconds` (exactly, or at the key frame before it), then goes back to the
    // state `resume`; `restart` starts the demuxer and decoder threads again (they have ended or stopped).
    int reposition(double seconds, bool exact, int32_t resume, bool restart);

    // First: every component below holds a reference to it.
    std::atomic<int32_t> state_{Idle};
    // Members are constructed in this order and destroyed in reverse. Each is handed references only to
    // members declared above it (the audio player's two links back, from the device callback and from
    // the video decoder at the end of playback, are callbacks that reach it only once the file plays),
    // so this order is also the order of construction the references need: keep it.
    Sync sync_;
    Context context_;            // state_; the device callback fills through aplayer_
    SubtitleDecoder subtitles_;  // sync_'s clock; wakes the interface through wakeInterface
    Demuxer demuxer_;            // sync_, context_, state_; hands subtitle packets to subtitles_
    VDecoder vdecoder_;          // sync_, context_, demuxer_'s video queue, state_; holds the clock through aplayer_
    APlayer aplayer_;            // sync_, context_
    ADecoder adecoder_;          // sync_, context_, audio queue, aplayer_, state_; wakes the interface at the end
    VPlayer vplayer_;            // sync_, vdecoder_'s frame queue
    Preview preview_;            // wakes the interface through wakeInterface
    SubtitleRenderer subtitleRenderer_;  // subtitles_

    std::mutex wakeMutex;             // guards wake: set on the main thread, called from workers
    std::function<void()> wake;       // empty while no interface listens
    std::string currentPath_;         // as passed to open; empty when nothing is open
    std::vector<Chapter> chapters_;   // the open file's, read by open; written by open and stop
    bool mediaLoaded = false;         // true from a successful open until stop
    std::atomic<double> speed_{1.0};  // set on the main thread, read anywhere
};
