#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "pipeline/VideoFrame.h"
#include "preview/PreviewCache.h"
#include "preview/PreviewDecoder.h"

// The scrub and hover previews: pictures at arbitrary times of the current file, decoded by a second
// opening of it (PreviewDecoder), kept in small caches keyed by the requested time, and produced on a
// worker thread that decodes only the newest outstanding request, so the interface never waits for
// decoding. Pictures never touch the playback clocks or pipeline.
//
// Two kinds of request share the decoder and the worker. Scrub pictures (the seek bar held) are kept at
// the size the video area shows them (setShownBox), never larger than the file's own; the Core hands them
// to the video output. Hover pictures (the pointer resting over the seek bar) are small, kept in a cache
// of their own, and come in two steps: the key frame's picture as soon as it is decoded, then the exact
// one, whose decode a newer request gives up. A waiting scrub request goes before a hover one. The worker
// runs at a lower priority than playback, so hovering over a playing file costs it no picture.
//
// Threads: ensureOpen, setShownBox, requestFrame, requestHover, lookupCached, hoverPicture, frameAt and
// stop run on the interface thread (stop also from the Core's stop sequence and the destructor, on the
// same thread); the worker runs workerLoop and stores what it decodes. The locks below are never held
// together: requests are taken under requestMutex and let go before decoding, decoding runs under
// decoderMutex alone (asking requestMutex, briefly and alone, whether to give a hover decode up between
// packets), and each cache has its own short lock. Members without a lock named are touched by the
// interface thread only.
class Preview {
public:
    // frameAt takes a cached picture this close to the time asked for instead of decoding: a quarter
    // second is below what a scrub position on the seek bar can show apart, and a decode on the calling
    // thread stalls the interface.
    static constexpr double syncLookupTolerance = 0.25;  // seconds
    // Waiting requests kept (only the newest is decoded): a bound so a stalled worker cannot pile them up,
    // with room for the requests of a few interface turns.
    static constexpr size_t requestBound = 8;

    // `pictureReady` runs on the worker thread each time it has cached a picture (no lock of this class
    // held), so the interface can show it without looking for it.
    explicit Preview(std::function<void()> pictureReady = {}) : ready(std::move(pictureReady)) {}
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Opens `path` for preview and starts the worker, unless it is open already. A path that failed to
    // open is not tried again (nor its message repeated) until the next stop.
    int ensureOpen(const std::string& path);
    // Scrub pictures are scaled down to be seen within `width` x `height` pixels (0: no bound): the video
    // area's size, so a 2160p file is not kept at 2160p to be shown in a window.
    void setShownBox(int width, int height);
    // Queues a decode of the larger of 0 and `time` for the worker; -1 when nothing is open.
    int requestFrame(double time);
    // Queues a hover picture of the larger of 0 and `time`, seen within `width` x `height`, replacing any
    // hover request still waiting; -1 when nothing is open. Nothing is decoded when the exact picture for
    // that time is cached already.
    int requestHover(double time, int width, int height);
    // The hover picture nearest to `time` within `tolerance`, shared, with whether it is the exact one;
    // an entry without a picture when none is that close.
    PreviewCacheEntry hoverPicture(double time, double tolerance) { return hoverCache.find(time, tolerance); }
    // The cached picture nearest to `time` within `tolerance` (the newest on a tie).
    bool lookupCached(double time, double tolerance, VideoFrame& frame);
    void storeCached(double time, const VideoFrame& frame);
    // The picture at `time` at once: from the cache within syncLookupTolerance, else decoded on the
    // calling thread.
    int frameAt(double time, VideoFrame& frame);
    // Drops pending requests, ends the worker (interrupting its decode), empties the cache, closes the
    // file and forgets a failed path. Safe at any time.
    int stop();

    // Observers of every decode (the worker's and frameAt's), for tests: `before` gets the requested time,
    // `after` also the result. Called on the decoding thread with no lock of this class held. Set them
    // only while nothing is open.
    // `firstPicture` gets a hover's time once its key frame's picture is kept and announced, before the
    // exact one is decoded.
    struct DecodeHooks {
        std::function<void(double time)> before;
        std::function<void(double time, int result)> after;
        std::function<void(double time)> firstPicture;
    };
    void setDecodeHooks(DecodeHooks hooks) { decodeHooks = std::move(hooks); }
    size_t cachedCount() { return cache.size(); }
    size_t cachedBytes() { return cache.bytes() + hoverCache.bytes(); }

private:
    // What the worker took to decode next.
    struct Job {
        double time = 0.0;
        bool hover = false;
        int boxWidth = 0;
        int boxHeight = 0;
    };

    void workerLoop(std::stop_token stopToken);
    void decodeHover(const Job& job, const std::stop_token& stopToken);
    int decode(double time, VideoFrame& picture, const std::stop_token& stopToken,
               const PreviewDecoder::Output& output);
    // A hover decode of `time` is overtaken: a scrub waits, or a hover request for another time.
    bool hoverOvertaken(double time);

    PreviewDecoder decoder;   // guarded by decoderMutex, but for its interruptInput (any thread)
    std::jthread thread;      // the worker; running while isOpen
    std::mutex decoderMutex;  // guards decoder and every call on it
    PreviewCache cache;       // scrub pictures; has its own lock
    // Hover pictures: small, so many more are kept than the scrub's, for a pointer going back and forth.
    PreviewCache hoverCache{256, size_t{32} * 1024 * 1024};
    std::mutex requestMutex;                // guards requests, hoverRequest and the boxes
    std::condition_variable requestCond;    // a request arrived, or the worker must stop
    std::optional<Job> hoverRequest;        // guarded by requestMutex; the newest hover request waiting
    int shownWidth = 0;                     // guarded by requestMutex; setShownBox's
    int shownHeight = 0;                    // guarded by requestMutex
    std::string openedPath;                 // the file last asked for
    std::optional<std::string> failedPath;  // a path whose open failed since the last stop
    std::deque<double> requests;            // guarded by requestMutex; oldest first
    bool isOpen = false;                    // openedPath is open and the worker runs
    DecodeHooks decodeHooks;                // set only while no worker runs
    const std::function<void()> ready;      // called by the worker after each picture it caches
};
