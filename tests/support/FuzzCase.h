#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/SeekWorker.h"
#include "core/Core.h"
#include "pipeline/VideoFrame.h"

// Plays arbitrary bytes as a media file through the player's real paths, the way the interface drives
// them: the bytes become a file (the player opens paths), the Core opens it paused and shows the first
// picture through the preview decoder, playback starts, and a loop of main-loop turns presents the due
// pictures with VPlayer::presentFrame while it scrubs (preview requests and cached previews), seeks
// through the interface's seek worker, skips forward and back, and finally stops. Shared by the libFuzzer
// target and the regression test that replays kept inputs, so both drive exactly the same sequence.
//
// The interface itself (Dear ImGui, drawing) is left out: setting it up and drawing every turn cost more
// than the whole playback, and it reaches the pipeline only through these same Core calls.
//
// Setting up SDL, the Core and the window is costly and happens once per FuzzCase; each run reuses them.
// Free of GoogleTest so the fuzzer can link it alone.
//
// Threads: everything runs on the thread that created the FuzzCase, which must be the main thread (it owns
// the window and the renderer); seeks run on the seek worker's thread, as in the player.
class FuzzCase {
public:
    // Main-loop turns of one run, each followed by the interface's 8 ms sleep: a run plays a few hundred
    // milliseconds, enough for the open, two seeks, previews and a few presented pictures.
    static constexpr int turns = 24;

    // What one run saw, for the regression test.
    struct Outcome {
        bool opened = false;             // Core::open succeeded
        bool hasVideo = false;           // the opened file has a video stream
        int turnsRun = 0;                // main-loop turns completed
        int picturesShown = 0;           // pictures presentation and the previews put on screen
        double peakQueuedSeconds = 0.0;  // most sound the audio player held at the end of a turn
        int32_t stateAfter = -1;         // Core state after the final stop
        bool loadedAfter = true;         // Core::isMediaLoaded after the final stop
    };

    FuzzCase();
    ~FuzzCase();
    FuzzCase(const FuzzCase&) = delete;
    FuzzCase& operator=(const FuzzCase&) = delete;

    bool ready() const { return ready_; }
    Outcome run(const uint8_t* data, size_t size);

    // Removes the input file and its folder.
    void removeFiles();

    // The name the bytes are stored under: one of the interface's media extensions, while FFmpeg picks
    // the format from the contents.
    static constexpr const char* fileName = "input.mkv";

private:
    bool writeInput(const uint8_t* data, size_t size);
    // One turn of the main loop's presentation step; counts what it put on screen.
    void present(Outcome& outcome);

    Core core;
    std::unique_ptr<SeekWorker> seekWorker;
    bool previewShown = false;
    std::filesystem::path folder;  // private temporary folder holding the input file
    std::filesystem::path input;
    bool ready_ = false;
};

// One FuzzCase per process, created on first use and never torn down (closing the window at exit would
// unload the GL driver before the leak check, whose reports then point into an unknown module); runs
// `data`. For the libFuzzer entry point.
FuzzCase::Outcome runFuzzCase(const uint8_t* data, size_t size);
