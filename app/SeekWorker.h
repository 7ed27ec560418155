#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Carries out seeks off the interface thread. Requests coalesce: while a seek runs, newer requests
// overwrite each other and only the latest is carried out next. A request may ask for playback to resume
// afterwards; that wish is sticky until the worker runs dry, and only the latest request's seek resumes,
// and only when it succeeded.
//
// Threads: start, requestSeek, cancelSeeks, waitSeekIdle, waitUntilDone, isResumeWanted, isActive and quit run on the
// main thread; the seek, resume and finished callbacks run on the worker thread, with no lock of this class held.
// `seekMutex` guards every field below it.
class SeekWorker {
public:
    // Seeks to the target, exactly (to the picture at it, not the key frame before) when asked; 0 on
    // success, negative on failure.
    using SeekFunction = std::function<int(double target, bool exact)>;
    using ResumeFunction = std::function<void()>;
    using FinishedFunction = std::function<void()>;

    // `finished` runs on the worker thread after each seek ends (and its resume, if any), before the
    // worker counts as idle, so the interface can show the result without watching for it. It must not
    // wait for the worker.
    SeekWorker(SeekFunction seek, ResumeFunction resume, FinishedFunction finished = {});
    ~SeekWorker();  // quits and joins if still running
    SeekWorker(const SeekWorker&) = delete;
    SeekWorker& operator=(const SeekWorker&) = delete;

    void start();
    // `exact` belongs to this request: a newer one replacing it brings its own.
    void requestSeek(double target, bool resume, bool exact = false);
    void cancelSeeks();
    void waitSeekIdle();
    // Until no request waits and none runs (waitSeekIdle returns while a request waits to be picked up).
    void waitUntilDone();
    bool isResumeWanted();
    bool isActive();  // a request waits or is being carried out
    void quit();

private:
    void seekWorkerLoop();

    SeekFunction seekFunction;
    ResumeFunction resumeFunction;
    FinishedFunction finishedFunction;
    std::thread seekThread;
    std::mutex seekMutex;
    std::condition_variable seekWake;  // a request is pending, or the worker must quit
    std::condition_variable seekIdle;  // a seek ended (or the worker quit)
    bool seekQuit = false;
    bool seekPending = false;
    bool seekBusy = false;
    bool resumeWanted = false;   // some request since the worker was last idle asked to resume
    bool requestResume = false;  // the latest request asks to resume
    double requestTarget = 0.0;
    bool requestExact = false;
    uint64_t seekGeneration = 0;
};
