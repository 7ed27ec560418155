#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "pipeline/VideoFrame.h"

// A decoded picture kept for the time it was requested at (not the picture's own time). The picture is
// shared and never changed once stored, so readers copy it after letting go of the cache's lock.
struct PreviewCacheEntry {
    double time = 0.0;
    std::shared_ptr<const VideoFrame> frame;
};

// The preview's small picture cache, keyed by requested time, evicting by insertion order.
//
// Threads: store from the preview worker or the interface thread (synchronous decode); lookup, clear and
// size from the interface thread. `mutex` guards `entries` and is held only for a scan of at most
// `capacity` entries and a pointer swap; picture bytes are copied outside it. No other lock is taken while
// it is held.
class PreviewCache {
public:
    // Pictures kept: enough for the positions of a scrub back and forth across the bar; pictures are kept
    // at full size (about 3 MB each at 1080p), so this bound is also what keeps the memory in check.
    static constexpr size_t defaultCapacity = 64;
    // A store this close to a kept time replaces that picture: times that differ by less than a
    // millisecond are the same request repeated, not a new position.
    static constexpr double replaceWithin = 0.001;  // seconds

    explicit PreviewCache(size_t maxEntries = defaultCapacity) : capacity(maxEntries) {}

    // Copies the picture of the entry nearest to `time` within `tolerance` (the newest on a tie) into
    // `frame`; false when none is that close.
    bool lookup(double time, double tolerance, VideoFrame& frame);
    // Replaces the picture of the first entry within `replaceWithin` of `time` (the entry keeps its time),
    // or appends a new entry after dropping the oldest one when full.
    void store(double time, const VideoFrame& frame);
    void store(double time, VideoFrame&& frame);
    void clear();
    size_t size();

private:
    void insert(double time, std::shared_ptr<const VideoFrame> picture);

    const size_t capacity;
    std::mutex mutex;
    std::deque<PreviewCacheEntry> entries;  // guarded by mutex; oldest insertion first
};
