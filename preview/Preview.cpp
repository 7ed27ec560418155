#include "preview/Preview.h"

#include <algorithm>
#include <utility>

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

bool Preview::lookupCached(double time, double tolerance, VideoFrame& frame) {
    return cache.lookup(time, tolerance, frame);
}

void Preview::storeCached(double time, const VideoFrame& frame) { cache.store(time, frame); }

int Preview::frameAt(double time, VideoFrame& frame) {
    if (!isOpen) return -1;
    if (lookupCached(time, syncLookupTolerance, frame)) return 0;
    VideoFrame picture;
    if (decode(time, picture, {}) < 0) return -1;
    storeCached(time, picture);
    frame = std::move(picture);
    return 0;
}

int Preview::stop() {
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        requests.clear();
    }
    requestCond.notify_all();
    if (thread.joinable()) {
        // The decode in progress sees the stop between two packets; a worker about to wait sees it
        // because the mutex is taken and released before the second wake-up.
        thread.request_stop();
        { std::lock_guard<std::mutex> lock(requestMutex); }
        requestCond.notify_all();
        thread.join();
    }
    cache.clear();
    {
        std::lock_guard<std::mutex> lock(decoderMutex);
        decoder.closeFile();
    }
    isOpen = false;
    failedPath.reset();
    return 0;
}

int Preview::decode(double time, VideoFrame& picture, const std::stop_token& stopToken) {
    if (decodeHooks.before) decodeHooks.before(time);
    int rc;
    {
        std::lock_guard<std::mutex> lock(decoderMutex);
        rc = decoder.decodeAt(time, picture, stopToken);
    }
    if (decodeHooks.after) decodeHooks.after(time, rc);
    return rc;
}

void Preview::workerLoop(std::stop_token stopToken) {
    while (!stopToken.stop_requested()) {
        double time;
        {
            std::unique_lock<std::mutex> lock(requestMutex);
            requestCond.wait(lock, [&] { return stopToken.stop_requested() || !requests.empty(); });
            if (stopToken.stop_requested()) return;
            // Requests that were overtaken by a newer one are never decoded.
            time = requests.back();
            requests.clear();
        }
        VideoFrame picture;
        if (decode(time, picture, stopToken) == 0) {
            cache.store(time, std::move(picture));
            if (ready) ready();
        }
    }
}
