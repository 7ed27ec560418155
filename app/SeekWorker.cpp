#include "app/SeekWorker.h"

#include <utility>

SeekWorker::SeekWorker(SeekFunction seek, ResumeFunction resume, FinishedFunction finished)
    : seekFunction(std::move(seek)), resumeFunction(std::move(resume)), finishedFunction(std::move(finished)) {}

SeekWorker::~SeekWorker() { quit(); }

void SeekWorker::start() {
    std::lock_guard<std::mutex> lock(seekMutex);
    seekQuit = false;
    seekPending = false;
    seekBusy = false;
    resumeWanted = false;
    requestResume = false;
    requestTarget = 0.0;
    requestExact = false;
    seekGeneration = 0;
    // Started under the lock: the new thread blocks on it until this function returns.
    if (!seekThread.joinable()) seekThread = std::thread([this] { seekWorkerLoop(); });
}

void SeekWorker::requestSeek(double target, bool resume, bool exact) {
    {
        std::lock_guard<std::mutex> lock(seekMutex);
        const bool r = resume || resumeWanted;
        ++seekGeneration;
        requestResume = r;
        resumeWanted = r;
        requestTarget = target;
        requestExact = exact;
        seekPending = true;
    }
    seekWake.notify_one();
}

void SeekWorker::cancelSeeks() {
    {
        std::lock_guard<std::mutex> lock(seekMutex);
        seekPending = false;
        resumeWanted = false;
        requestResume = false;
        ++seekGeneration;  // the seek running now must not resume either
    }
    seekWake.notify_all();
}

void SeekWorker::waitSeekIdle() {
    std::unique_lock<std::mutex> lock(seekMutex);
    seekIdle.wait(lock, [this] { return !seekBusy; });
}

void SeekWorker::waitUntilDone() {
    std::unique_lock<std::mutex> lock(seekMutex);
    seekIdle.wait(lock, [this] { return (!seekPending && !seekBusy) || seekQuit || !seekThread.joinable(); });
}

bool SeekWorker::isResumeWanted() {
    std::lock_guard<std::mutex> lock(seekMutex);
    return resumeWanted;
}

bool SeekWorker::isActive() {
    std::lock_guard<std::mutex> lock(seekMutex);
    return seekPending || seekBusy;
}

void SeekWorker::quit() {
    {
        std::lock_guard<std::mutex> lock(seekMutex);
        seekQuit = true;
        seekPending = false;
        resumeWanted = false;
        requestResume = false;
    }
    seekWake.notify_all();
    if (seekThread.joinable()) seekThread.join();
}

void SeekWorker::seekWorkerLoop() {
    std::unique_lock<std::mutex> lock(seekMutex);
    while (true) {
        if (seekQuit) {
            seekBusy = false;
            resumeWanted = false;
            seekPending = false;
            requestResume = false;
            lock.unlock();
            seekIdle.notify_all();
            return;
        }
        if (!seekPending) {
            seekWake.wait(lock);
            continue;
        }
        const double target = requestTarget;
        const bool exact = requestExact;
        const bool resume = requestResume;
        const uint64_t generation = seekGeneration;
        seekPending = false;
        seekBusy = true;
        lock.unlock();

        const int rc = seekFunction(target, exact);

        lock.lock();
        const bool resumeNow = rc == 0 && resume && !seekPending && !seekQuit && generation == seekGeneration;
        if (!seekPending) {
            resumeWanted = false;
            requestResume = false;
        }
        lock.unlock();
        // Still busy while resuming: whoever waits for the worker to be idle (before stopping or opening
        // media) must not race a resume that lands after it.
        if (resumeNow) resumeFunction();
        // Told before the worker counts as idle, so whoever waited for it to be idle has been told too.
        if (finishedFunction) finishedFunction();
        lock.lock();
        seekBusy = false;
        lock.unlock();
        seekIdle.notify_all();
        lock.lock();
    }
}
