#include "preview/PreviewCache.h"

#include <cmath>
#include <utility>

bool PreviewCache::lookup(double time, double tolerance, VideoFrame& frame) {
    std::shared_ptr<const VideoFrame> winner;
    {
        std::lock_guard<std::mutex> lock(mutex);
        double limit = tolerance;
        // Each candidate narrows the limit to its own distance; `<=` lets a newer entry at the same
        // distance take over.
        for (const PreviewCacheEntry& entry : entries) {
            const double distance = std::fabs(entry.time - time);
            if (distance <= limit) {
                winner = entry.frame;
                limit = distance;
            }
        }
    }
    if (!winner) return false;
    frame = *winner;
    return true;
}

void PreviewCache::store(double time, const VideoFrame& frame) {
    insert(time, std::make_shared<const VideoFrame>(frame));
}

void PreviewCache::store(double time, VideoFrame&& frame) {
    insert(time, std::make_shared<const VideoFrame>(std::move(frame)));
}

void PreviewCache::insert(double time, std::shared_ptr<const VideoFrame> picture) {
    std::shared_ptr<const VideoFrame> dropped;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(mutex);
    for (PreviewCacheEntry& entry : entries) {
        if (std::fabs(entry.time - time) < replaceWithin) {
            dropped = std::exchange(entry.frame, std::move(picture));
            return;
        }
    }
    if (capacity == 0) return;
    if (entries.size() >= capacity) {
        dropped = std::move(entries.front().frame);
        entries.pop_front();
    }
    entries.push_back(PreviewCacheEntry{time, std::move(picture)});
}

void PreviewCache::clear() {
    std::deque<PreviewCacheEntry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(entries);
    }
}

size_t PreviewCache::size() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}
