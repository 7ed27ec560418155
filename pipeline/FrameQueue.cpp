/*
 * Bounds the pictures waiting between a producer that blocks and a consumer that returns at once
 * when there is nothing to take. Both push overloads meet in pushImpl, which waits on notFull;
 * tryPop, clear and setAborted change what it waits for and then signal it. queuedBytes moves
 * together with items under the same lock.
 */
#include "pipeline/FrameQueue.h"

#include <utility>

template <typename F>
bool FrameQueue::pushImpl(F&& frame, std::stop_token& stopToken) {
    // Measured before the forward, since a moved-from picture may no longer report its size;
    // tryPop measures the destination after its move for the same reason.
    const size_t incoming = frame.byteSize();
    std::unique_lock<std::mutex> lock(mutex);
    notFull.wait(lock,
                 [&] { return hasRoom(items.size(), queuedBytes, incoming) || aborted || stopToken.stop_requested(); });
    // Room may appear together with an abort; the abort wins and nothing is added.
    if (aborted || stopToken.stop_requested()) return false;
    items.push_back(std::forward<F>(frame));
    queuedBytes += incoming;
    return true;
}

bool FrameQueue::push(const VideoFrame& frame, std::stop_token stopToken) { return pushImpl(frame, stopToken); }

bool FrameQueue::push(VideoFrame&& frame, std::stop_token stopToken) { return pushImpl(std::move(frame), stopToken); }

bool FrameQueue::tryPop(VideoFrame& frame) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (items.empty()) return false;
        frame = std::move(items.front());
        items.pop_front();
        queuedBytes -= frame.byteSize();
    }
    notFull.notify_one();
    return true;
}

void FrameQueue::clear() {
    std::deque<VideoFrame> dropped;  // freed after the lock is released
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(items);
        queuedBytes = 0;
    }
    notFull.notify_all();
}

void FrameQueue::setAborted(bool value) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        aborted = value;
    }
    notFull.notify_all();
}

size_t FrameQueue::size() {
    std::lock_guard<std::mutex> lock(mutex);
    return items.size();
}

bool FrameQueue::isFull() {
    std::lock_guard<std::mutex> lock(mutex);
    return !items.empty() && !hasRoom(items.size(), queuedBytes, items.back().byteSize());
}
