#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>

#include "pipeline/VideoFrame.h"

// Decoded pictures from the video decoder thread to presentation on the main thread, at most 12 and at
// most `byteBudget` of pixels, but always room for `minimumPictures`.
//
// Threads: push on the video decoder thread; tryPop on the main thread; clear and setAborted on the
// decoder thread, the seek worker or the main thread. `mutex` guards items, queuedBytes and aborted, and
// is held only for the queue operation itself (pictures dropped by clear are freed after it).
class FrameQueue {
public:
    // Half a second of pictures at 25 per second: enough that presentation always finds the next picture
    // decoded, little enough that a seek throws away little decoding and memory stays small at large
    // picture sizes.
    static constexpr size_t capacity = 12;
    // Pixels queued at most: ten 2160p pictures (12.4 MB each), a third of a second at 30 per second, so
    // 2160p still rides out a slow decode; 1080p keeps all 12. Without it 12 pictures of 8192x8192 take
    // 1.2 GB.
    static constexpr size_t byteBudget = size_t{128} * 1024 * 1024;
    // Pictures always admitted, whatever their size: presentation holds one back until it is due, so it
    // needs the one after it decoded, and one more covers a picture that decodes slowly.
    static constexpr size_t minimumPictures = 3;

    // Whether a picture of `incomingBytes` may join `count` pictures holding `queuedBytes`.
    static constexpr bool hasRoom(size_t count, size_t queuedBytes, size_t incomingBytes) {
        if (count < minimumPictures) return true;
        return count < capacity && queuedBytes + incomingBytes <= byteBudget;
    }

    // Waits while full; false (nothing added) once aborted or when a stop is requested.
    // A stop request alone does not wake a waiting push: set aborted first.
    bool push(const VideoFrame& frame, std::stop_token stopToken);
    bool push(VideoFrame&& frame, std::stop_token stopToken);
    bool tryPop(VideoFrame& frame);
    void clear();
    void setAborted(bool value);
    size_t size();
    // Whether one more picture the size of the newest queued one would have to wait.
    bool isFull();

private:
    template <typename F>
    bool pushImpl(F&& frame, std::stop_token& stopToken);

    std::deque<VideoFrame> items;  // oldest first
    size_t queuedBytes = 0;        // the pixels of `items`
    std::mutex mutex;
    std::condition_variable notFull;
    bool aborted = false;
};
