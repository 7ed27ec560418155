#include <gtest/gtest.h>

#include <vector>

#include "preview/PreviewCache.h"

namespace {

// A tiny picture recognisable by its pts.
VideoFrame picture(double pts) {
    VideoFrame f;
    f.allocateYuv420(4, 2);
    f.pts = pts;
    return f;
}

// A full-size picture of `width` x `height`, recognisable by its pts.
VideoFrame largePicture(int width, int height, double pts) {
    VideoFrame f;
    f.allocateYuv420(width, height);
    f.pts = pts;
    return f;
}

// The pts of the picture that lookup returns, or -1 on a miss.
double found(PreviewCache& cache, double time, double tolerance) {
    VideoFrame f;
    return cache.lookup(time, tolerance, f) ? f.pts : -1.0;
}

}  // namespace

TEST(PreviewCache, KeepsTheSixtyFourNewestEntries) {
    PreviewCache cache;
    for (int i = 0; i < 65; ++i) cache.store(i * 1.0, picture(i * 1.0));
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_EQ(found(cache, 0.0, 0.1), -1.0);  // the first is gone
    EXPECT_EQ(found(cache, 1.0, 0.1), 1.0);
    EXPECT_EQ(found(cache, 64.0, 0.1), 64.0);

    // Lookups do not refresh an entry: the oldest still goes first.
    EXPECT_EQ(found(cache, 1.0, 0.1), 1.0);
    cache.store(100.0, picture(100.0));
    EXPECT_EQ(found(cache, 1.0, 0.1), -1.0);
    EXPECT_EQ(found(cache, 2.0, 0.1), 2.0);
}

TEST(PreviewCache, AStoreCloserThanAMillisecondReplacesThePictureAndKeepsTheTime) {
    PreviewCache cache;
    cache.store(5.0, picture(5.0));
    cache.store(5.0009, picture(7.0));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(found(cache, 5.0, 0.0), 7.0);      // the entry kept its own time, 5.0 ...
    EXPECT_EQ(found(cache, 5.0009, 0.0), -1.0);  // ... not the time of the second store

    cache.store(5.0011, picture(8.0));  // far enough for an entry of its own
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(found(cache, 5.0011, 0.0), 8.0);

    // Replacing does not evict, even when full.
    PreviewCache full(2);
    full.store(1.0, picture(1.0));
    full.store(2.0, picture(2.0));
    full.store(1.0005, picture(3.0));
    EXPECT_EQ(full.size(), 2u);
    EXPECT_EQ(found(full, 1.0, 0.0), 3.0);
    EXPECT_EQ(found(full, 2.0, 0.0), 2.0);
}

TEST(PreviewCache, TheNearestEntryWithinTheToleranceWinsTheNewestOnATie) {
    struct Case {
        std::vector<double> stored;  // in insertion order
        double time, tolerance, expected;
    };
    const Case cases[] = {
        {{29.2, 30.6}, 30.0, 1.0, 30.6}, {{30.6, 29.2}, 30.0, 1.0, 30.6},
        {{29.5, 30.5}, 30.0, 1.0, 30.5},                                   // same distance: the newer
        {{30.5, 29.5}, 30.0, 1.0, 29.5}, {{29.2, 30.6}, 30.0, 0.5, -1.0},  // none close enough
        {{31.0}, 30.0, 1.0, 31.0},                                         // exactly at the tolerance counts
        {{}, 30.0, 1.0, -1.0},
    };
    for (const Case& c : cases) {
        PreviewCache cache;
        for (double t : c.stored) cache.store(t, picture(t));
        EXPECT_EQ(found(cache, c.time, c.tolerance), c.expected)
            << "lookup(" << c.time << ", " << c.tolerance << ") among " << c.stored.size() << " entries";
    }
}

TEST(PreviewCache, ReturnsACopyAndClearEmptiesIt) {
    PreviewCache cache;
    VideoFrame stored = picture(3.0);
    stored.bytes[0] = 77;
    cache.store(3.0, stored);
    stored.bytes[0] = 1;  // the cache holds its own copy

    VideoFrame out;
    ASSERT_TRUE(cache.lookup(3.0, 0.0, out));
    EXPECT_EQ(out.bytes[0], 77);
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.pixelFormat, 0);
    out.bytes[0] = 2;
    VideoFrame again;
    ASSERT_TRUE(cache.lookup(3.0, 0.0, again));
    EXPECT_EQ(again.bytes[0], 77);

    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.lookup(3.0, 10.0, out));
}

TEST(PreviewCache, PicturesAreKeptWithinTheByteBudget) {
    // 2160p pictures: far fewer than the 64 entries fit in the default budget.
    PreviewCache cache;
    const size_t pictureBytes = VideoFrame::bufferSize(3840, 2160);
    const size_t fit = PreviewCache::defaultByteBudget / pictureBytes;
    ASSERT_LT(fit, PreviewCache::defaultCapacity);
    for (int i = 0; i < 30; ++i) cache.store(i, largePicture(3840, 2160, i));
    EXPECT_EQ(cache.size(), fit);
    EXPECT_EQ(cache.bytes(), fit * pictureBytes);
    EXPECT_LE(cache.bytes(), PreviewCache::defaultByteBudget);
    EXPECT_EQ(found(cache, 29.0, 0.0), 29.0);  // the newest stay ...
    EXPECT_EQ(found(cache, 30.0 - static_cast<double>(fit), 0.0), 30.0 - static_cast<double>(fit));
    EXPECT_EQ(found(cache, 29.0 - static_cast<double>(fit), 0.0), -1.0);  // ... the older go first

    cache.clear();
    EXPECT_EQ(cache.bytes(), 0u);
}

TEST(PreviewCache, PicturesLargerThanTheBudgetStillKeepTheMinimum) {
    // A budget smaller than one picture: the newest minimumEntries stay.
    PreviewCache small(PreviewCache::defaultCapacity, 1024 * 1024);
    for (int i = 0; i < 4; ++i) small.store(i, largePicture(1920, 1080, i));
    EXPECT_EQ(small.size(), PreviewCache::minimumEntries);
    EXPECT_EQ(found(small, 3.0, 0.0), 3.0);
    EXPECT_EQ(found(small, 1.0, 0.0), -1.0);

    // A large picture replacing the oldest entry makes room by dropping the others, never itself.
    PreviewCache cache(PreviewCache::defaultCapacity, 10 * 1024 * 1024);
    for (int i = 0; i < 4; ++i) cache.store(i, picture(i));
    cache.store(0.0, largePicture(4096, 4096, 50.0));
    EXPECT_EQ(cache.size(), PreviewCache::minimumEntries);
    EXPECT_EQ(found(cache, 0.0, 0.0), 50.0);
    EXPECT_EQ(found(cache, 3.0, 0.0), 3.0);
    EXPECT_EQ(found(cache, 1.0, 0.0), -1.0);
}
