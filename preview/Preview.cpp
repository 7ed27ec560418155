#include "preview/Preview.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/ThreadPriority.h"
#include "pipeline/PlaybackTuning.h"

Preview::~Preview() { stop(); }

int Preview::ensureOpen(const std::string& path) {
    if (isOpen && path == openedPath) return 0;
    // The interface asks on every frame while the seek bar is held; a file that cannot be previewed
    // (no video stream, unreadable) must not be reopened, and its message repeated, each time.
    if (!isOpen && failedPath && *failedPath == path) return -1;
    stop();
    openedPath = path;
    int rc;
    {
        std::lock_guard<std::mutex> lock(decoderMutex);
        rc = decoder.openFile(openedPath);
    }
    if (rc < 0) {
        failedPath = path;
        return -1;
    }
    isOpen = true;
    thread = std::jthread([this](std::stop_token stopToken) { workerLoop(std::move(stopToken)); });
    return 0;
}

int Preview::requestFrame(double time) {
    if (!isOpen) return -1;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        // Only the newest request is ever decoded; the bound keeps a stalled worker from piling them up.
        if (requests.size() >= requestBound) requests.pop_front();
        requests.push_back(std::max(0.0, time));
    }
    requestCond.notify_one();
    return 0;
}

void Preview::setShownBox(int width, int height) {
    std::lock_guard<std::mutex> lock(requestMutex);
    shownWidth = std::max(0, width);
    shownHeight = std::max(0, height);
}

int Preview::requestHover(double time, int width, int height) {
    if (!isOpen) return -1;
    const double t = std::max(0.0, time);
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        hoverRequest = Job{t, true, width, height};
    }
    requestCond.notify_one();
    return 0;
}

bool Preview::hoverOvertaken(double time) {
    std::lock_guard<std::mutex> lock(requestMutex);
    return !requests.empty() || (hoverRequest && std::fabs(hoverRequest->time - time) >= PreviewCache::replaceWithin);
}

bool Preview::lookupCached(double time, double tolerance, VideoFrame& frame) {
    return cache.lookup(time, tolerance, frame);
}

void Preview::storeCached(double time, const VideoFrame& frame) { cache.store(time, frame); }

int Preview::frameAt(double time, VideoFrame& frame) {
    if (!isOpen) return -1;
    if (lookupCached(time, syncLookupTolerance, frame)) return 0;
    PreviewDecoder::Output output;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        output.boxWidth = shownWidth;
        output.boxHeight = shownHeight;
    }
    VideoFrame picture;
    if (decode(time, picture, {}, output) < 0) return -1;
    storeCached(time, picture);
    frame = std::move(picture);
    return 0;
}

int Preview::stop() {
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        requests.clear();
        hoverRequest.reset();
    }
    requestCond.notify_all();
    if (thread.joinable()) {
        // A read stalled on a network input would hold the worker (and decoderMutex) until it timed out.
        decoder.interruptInput();
        // The decode in progress sees the stop between two packets; a worker about to wait sees it
        // because the mutex is taken and released before the second wake-up.
        thread.request_stop();
        { std::lock_guard<std::mutex> lock(requestMutex); }
        requestCond.notify_all();
        thread.join();
    }
    cache.clear();
    hoverCache.clear();
    {
        std::lock_guard<std::mutex> lock(decoderMutex);
        decoder.closeFile();
    }
    isOpen = false;
    failedPath.reset();
    return 0;
}

int Preview::decode(double time, VideoFrame& picture, const std::stop_token& stopToken,
                    const PreviewDecoder::Output& output) {
    if (decodeHooks.before) decodeHooks.before(time);
    int rc;
    {
        std::lock_guard<std::mutex> lock(decoderMutex);
        rc = decoder.decodeAt(time, picture, stopToken, output);
    }
    if (decodeHooks.after) decodeHooks.after(time, rc);
    return rc;
}

void Preview::decodeHover(const Job& job, const std::stop_token& stopToken) {
    // The pointer came back to a time already shown exactly.
    const PreviewCacheEntry kept = hoverCache.find(job.time, PreviewCache::replaceWithin);
    if (kept.frame && kept.exact) return;
    PreviewDecoder::Output output;
    output.boxWidth = job.boxWidth;
    output.boxHeight = job.boxHeight;
    output.small = true;
    output.firstPicture = [&](VideoFrame&& first) {
        hoverCache.store(job.time, std::move(first), false);
        if (ready) ready();
        if (decodeHooks.firstPicture) decodeHooks.firstPicture(job.time);
    };
    output.abandon = [&] { return hoverOvertaken(job.time); };
    VideoFrame picture;
    if (decode(job.time, picture, stopToken, output) == 0) {
        hoverCache.store(job.time, std::move(picture), true);
        if (ready) ready();
    }
}

void Preview::workerLoop(std::stop_token stopToken) {
    // Below playback's threads: a preview picture may come a little later, a played one must not.
    thread_priority::lowerCurrent(decode_threads::previewNiceness);
    // Named, so its share shows apart in top -H and the benchmarks.
    pthread_setname_np(pthread_self(), "kelvora-preview");
    while (!stopToken.stop_requested()) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(requestMutex);
            requestCond.wait(lock, [&] { return stopToken.stop_requested() || !requests.empty() || hoverRequest; });
            if (stopToken.stop_requested()) return;
            if (!requests.empty()) {
                // Requests that were overtaken by a newer one are never decoded.
                job = Job{requests.back(), false, shownWidth, shownHeight};
                requests.clear();
            } else {
                job = *hoverRequest;
                hoverRequest.reset();
            }
        }
        if (job.hover) {
            decodeHover(job, stopToken);
            continue;
        }
        PreviewDecoder::Output output;
        output.boxWidth = job.boxWidth;
        output.boxHeight = job.boxHeight;
        VideoFrame picture;
        if (decode(job.time, picture, stopToken, output) == 0) {
            cache.store(job.time, std::move(picture));
            if (ready) ready();
        }
    }
}
