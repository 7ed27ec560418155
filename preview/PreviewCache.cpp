/*
 * Keeps decoded pictures in insertion order and serves the one whose requested time lies nearest.
 * Both forms of store wrap the picture in a shared pointer and go through insert, which replaces a
 * near-duplicate or appends, then trims to the byte budget. lookup builds on find and copies the
 * picture it shares. The entries and their byte total change together under one mutex.
 */
#include "preview/PreviewCache.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

PreviewCacheEntry PreviewCache::find(double time, double tolerance) {
    std::lock_guard<std::mutex> lock(mutex);
    PreviewCacheEntry winner;
    double limit = tolerance;
    // Each candidate narrows the limit to its own distance; `<=` lets a newer entry at the same distance
    // take over.
    for (const PreviewCacheEntry& entry : entries) {
        const double distance = std::fabs(entry.time - time);
        if (distance <= limit) {
            winner = entry;
            limit = distance;
        }
    }
    return winner;
}

bool PreviewCache::lookup(double time, double tolerance, VideoFrame& frame) {
    const PreviewCacheEntry winner = find(time, tolerance);
    if (!winner.frame) return false;
    // find has released the lock by now; the shared pointer in winner keeps the picture alive
    // during the copy even if a store evicts its entry.
    frame = *winner.frame;
    return true;
}

void PreviewCache::store(double time, const VideoFrame& frame, bool exact) {
    insert(time, std::make_shared<const VideoFrame>(frame), exact);
}

void PreviewCache::store(double time, VideoFrame&& frame, bool exact) {
    insert(time, std::make_shared<const VideoFrame>(std::move(frame)), exact);
}

void PreviewCache::insert(double time, std::shared_ptr<const VideoFrame> picture, bool exact) {
    std::vector<std::shared_ptr<const VideoFrame>> dropped;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(mutex);
    // Read before the pointer is moved into an entry, which leaves picture null.
    const size_t incoming = picture->byteSize();
    size_t stored = entries.size();  // the index of the entry holding `picture`
    for (size_t i = 0; i < entries.size(); ++i) {
        if (std::fabs(entries[i].time - time) < replaceWithin) {
            keptBytes -= entries[i].frame->byteSize();
            // The entry keeps its place in the eviction order too, so a refreshed old picture may
            // be the next to go at a later store.
            dropped.push_back(std::exchange(entries[i].frame, std::move(picture)));
            entries[i].exact = exact;
            stored = i;
            break;
        }
    }
    if (stored == entries.size()) {
        if (capacity == 0) return;
        if (entries.size() >= capacity) {
            keptBytes -= entries.front().frame->byteSize();
            dropped.push_back(std::move(entries.front().frame));
            entries.pop_front();
        }
        entries.push_back(PreviewCacheEntry{time, std::move(picture), exact});
        stored = entries.size() - 1;
    }
    keptBytes += incoming;

    // Oldest first, and never the picture just stored.
    for (size_t i = 0; keptBytes > byteBudget && entries.size() > minimumEntries && i < entries.size();) {
        if (i == stored) {
            ++i;
            continue;
        }
        keptBytes -= entries[i].frame->byteSize();
        dropped.push_back(std::move(entries[i].frame));
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        // Erasing an earlier entry shifts the stored one down: with stored at 2, dropping index 0
        // makes it 1.
        if (i < stored) --stored;
    }
}

void PreviewCache::clear() {
    std::deque<PreviewCacheEntry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The local outlives the lock, so the pictures are freed without holding up another
        // thread.
        dropped.swap(entries);
        keptBytes = 0;
    }
}

size_t PreviewCache::size() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

size_t PreviewCache::bytes() {
    std::lock_guard<std::mutex> lock(mutex);
    return keptBytes;
}
