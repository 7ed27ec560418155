#pragma once

#include <atomic>
#include <string>

#include "common/PlayerState.h"
#include "pipeline/ADecoder.h"
#include "pipeline/APlayer.h"
#include "pipeline/Context.h"
#include "pipeline/Demuxer.h"
#include "pipeline/Sync.h"
#include "pipeline/VDecoder.h"
#include "pipeline/VPlayer.h"
#include "preview/Preview.h"

// Owns every playback component and the playback state, and carries the control operations.
//
// Threads: open, stop and the preview operations run on the main thread; seek on the interface's seek
// worker (never overlapping open or stop, which the interface guarantees); setState on either. `state` is
// the only member other threads read directly (the demuxer and decoder threads hold a reference to it).
// `currentPath` and `mediaLoaded` are written only by open and stop and read on the main thread.
class Core {
public:
    Core() = default;
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    int initialize();

    int open(const std::string& path, bool autoplay);
    int stop();
    int setState(PlayerState value);
    int seek(double seconds);
    int showPreviewAt(double seconds);
    int requestPreview(double seconds);
    int showReadyPreview(double seconds, double tolerance);

    std::atomic<int32_t>& state() { return state_; }
    const std::string& currentPath() const { return currentPath_; }
    bool isMediaLoaded() const { return mediaLoaded; }

    // Members are constructed in this order and destroyed in reverse.
    Sync sync;
    Context context;
    Demuxer demuxer;
    VDecoder vdecoder;
    ADecoder adecoder;
    APlayer aplayer;
    VPlayer vplayer;
    Preview preview;

private:
    std::atomic<int32_t> state_{Idle};
    std::string currentPath_;  // as passed to open; empty when nothing is open
    bool mediaLoaded = false;  // true from a successful open until stop
};
