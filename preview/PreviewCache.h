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
    // The picture the request asked for, not one standing in for it while that is decoded (a hover's key
    // frame); false for an entry without a picture.
    bool exact = false;
};

// The preview's small picture cache, keyed by requested time, evicting by insertion order.
//
// Threads: store from the preview worker or the interface thread (synchronous decode); lookup, clear and
// size from the interface thread. `mutex` guards `entries` and is held only for a scan of at most
// `capacity` entries and a few pointer swaps; picture bytes are copied and freed outside it. No other lock is taken while
// it is held.
class PreviewCache {
public:
    // Pictures kept: enough for the positions of a scrub back and forth across the bar.
    static constexpr size_t defaultCapacity = 64;
    // Pixels kept at most. Pictures are kept at the size shown, so this binds only for a large video area:
    // all 64 fill a 1080p screen (3.1 MB each), 20 a 2160p one (12.4 MB), where 64 would take 800 MB.
    static constexpr size_t defaultByteBudget = size_t{256} * 1024 * 1024;
    // Pictures kept whatever their size: the one for the pointer's position and the one it is leaving,
    // so a scrub of pictures larger than the budget still finds a picture nearby.
    static constexpr size_t minimumEntries = 2;
    // A store this close to a kept time replaces that picture: times that differ by less than a
    // millisecond are the same request repeated, not a new position.
    static constexpr double replaceWithin = 0.001;  // seconds

    explicit PreviewCache(size_t maxEntries = defaultCapacity, size_t maxBytes = defaultByteBudget)
        : capacity(maxEntries), byteBudget(maxBytes) {}

    // Copies the picture of the entry nearest to `time` within `tolerance` (the newest on a tie) into
    // `frame`; false when none is that close.
    bool lookup(double time, double tolerance, VideoFrame& frame);
    // The entry nearest to `time` within `tolerance` (the newest on a tie), sharing its picture; an entry
    // without a picture when none is that close.
    PreviewCacheEntry find(double time, double tolerance);
    // Replaces the picture of the first entry within `replaceWithin` of `time` (the entry keeps its time),
    // or appends a new entry after dropping the oldest one when full; then drops the oldest others while
    // the pixels kept exceed the byte budget and more than minimumEntries are kept.
    void store(double time, const VideoFrame& frame, bool exact = true);
    void store(double time, VideoFrame&& frame, bool exact = true);
    void clear();
    size_t size();
    // The pixels of the kept pictures.
    size_t bytes();

private:
    void insert(double time, std::shared_ptr<const VideoFrame> picture, bool exact);

    const size_t capacity;
    const size_t byteBudget;
    std::mutex mutex;
    std::deque<PreviewCacheEntry> entries;  // guarded by mutex; oldest insertion first
    size_t keptBytes = 0;                   // guarded by mutex; the pixels of `entries`
};
