#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>

#include "pipeline/VideoFrame.h"

// Decoded pictures from the video decoder thread to presentation on the main thread, at most 12.
//
// Threads: push on the video decoder thread; tryPop on the main thread; clear and setAborted on the
// decoder thread, the seek worker or the main thread. `mutex` guards items and aborted, and is held only
// for the queue operation itself.
class FrameQueue {
public:
    // Half a second of pictures at 25 per second: enough that presentation always finds the next picture
    // decoded, little enough that a seek throws away little decoding and memory stays small at large
    // picture sizes.
    static constexpr size_t capacity = 12;

    // Waits while full; false (nothing added) once aborted or when a stop is requested.
    // A stop request alone does not wake a waiting push: set aborted first.
    bool push(const VideoFrame& frame, std::stop_token stopToken);
    bool push(VideoFrame&& frame, std::stop_token stopToken);
    bool tryPop(VideoFrame& frame);
    void clear();
    void setAborted(bool value);
    size_t size();

private:
    template <typename F>
    bool pushImpl(F&& frame, std::stop_token& stopToken);

    std::deque<VideoFrame> items;  // oldest first
    std::mutex mutex;
    std::condition_variable notFull;
    bool aborted = false;
};
