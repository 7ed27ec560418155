#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/Core.h"
#include "pipeline/StreamTime.h"

// Brings the playback components up for one file in the order Core::open does and sets the state to
// Playing, but leaves the audio device paused: the test itself takes the sound out through
// APlayer::fill and the pictures out of the frame queue, so nothing depends on real time.
class PipelineRig {
public:
    // Returns false (with a test failure) when a step fails.
    bool open(const std::string& path) {
        if (path.empty()) return false;
        if (core.initialize() < 0 || core.sync().initialize() < 0) {
            ADD_FAILURE() << "Core::initialize failed";
            return false;
        }
        Demuxer& demuxer = core.demuxer();
        if (core.context().initialize(path) < 0 || demuxer.initialize() < 0 ||
            core.aplayer().initialize(demuxer.hasAudio(), duration()) < 0 ||
            core.vdecoder().initialize(demuxer.videoStream(), !demuxer.hasAudio()) < 0 ||
            core.adecoder().initialize(demuxer.audioStream()) < 0) {
            ADD_FAILURE() << "could not set up the pipeline for " << path;
            return false;
        }
        core.state().exchange(Playing);
        if (core.demuxer().start() < 0 || core.vdecoder().start() < 0 || core.adecoder().start() < 0) {
            ADD_FAILURE() << "could not start the pipeline threads";
            return false;
        }
        return true;
    }

    ~PipelineRig() { core.stop(); }

    double duration() { return StreamTime::mediaDuration(core.context().formatContext()); }

    Core core;
};

// Polls `done` until it holds or `limit` has passed; a deadlock then fails the test instead of hanging it.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
