#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Core;

// The meeting point of the playback threads: the audio clock (the master clock), the flags that carry a
// seek from the control side to the demuxer, decoders and outputs, the serial that marks data from
// before a seek, the lock around the open format context, and three condition variables.
//
// Threads: every operation may be called from any thread. Flags and clocks are independent atomics with
// sequentially consistent access; the mutexes exist only for the condition-variable waits, and waiters
// lock them directly through the accessors. Wakers change the value first, then take and release the
// condition's mutex, then broadcast, so a waiter between its test and its sleep cannot miss the wake-up.
// Lock order: pauseMutex, demuxWakeMutex, stateMutex and formatLock are never held together; a packet
// queue's mutex may be taken while one of them is held, never the other way round.
class Sync {
public:
    Core* core = nullptr;  // set by Core::initialize

    int initialize();
    void beginSeek();
    void endSeek();
    void setSeekTarget(double t);
    void startSettling(double t, bool hasAudio, bool hasVideo);
    bool anchorClocks(double t);
    void markAudioReady();
    void markVideoReady();
    void setDemuxFinished(bool v);
    void setPlaybackFinished(bool v);
    void setAudioClock(double t);
    void wakeState();

    double audioClock() const { return audioClock_.load(); }
    double masterClock() const { return audioClock_.load(); }
    double seekTarget() const { return seekTarget_.load(); }
    bool isSeeking() const { return seeking_.load(); }
    bool isSettling() const { return seekSettling_.load(); }
    bool isAnchored() const { return clocksAnchored_.load(); }
    bool isDemuxFinished() const { return demuxFinished_.load(); }
    bool isPlaybackFinished() const { return playbackFinished_.load(); }
    uint64_t serial() const { return serial_.load(); }

    std::mutex& pauseMutex() { return pauseMutex_; }
    std::condition_variable& pauseCond() { return pauseCond_; }
    std::mutex& demuxWakeMutex() { return demuxWakeMutex_; }
    std::condition_variable& demuxWakeCond() { return demuxWakeCond_; }
    std::mutex& formatLock() { return formatLock_; }
    std::mutex& stateMutex() { return stateMutex_; }
    std::condition_variable& stateCond() { return stateCond_; }

    // Broadcast a condition under the waking rule (the caller has already changed the value).
    void wakePause();
    void wakeDemux();

private:
    void settleTest();

    std::mutex pauseMutex_;                 // pause gate: playback threads sleep here while Paused
    std::condition_variable pauseCond_;
    std::mutex demuxWakeMutex_;             // the demuxer sleeps here while its read-ahead is full
    std::condition_variable demuxWakeCond_;
    std::mutex formatLock_;                 // held around every av_read_frame / av_seek_frame
    std::atomic<double> audioClock_{0.0};   // the playback position, seconds
    std::mutex stateMutex_;                 // waits for the end of a seek, settling and end of stream
    std::condition_variable stateCond_;
    std::atomic<bool> seeking_{false};
    std::atomic<double> seekTarget_{0.0};
    std::atomic<bool> seekSettling_{false};
    std::atomic<bool> clocksAnchored_{false};
    std::atomic<bool> audioExpected_{false};
    std::atomic<bool> videoExpected_{false};
    std::atomic<bool> audioReady_{false};
    std::atomic<bool> videoReady_{false};
    std::atomic<bool> demuxFinished_{false};
    std::atomic<bool> playbackFinished_{false};
    std::atomic<uint64_t> serial_{0};
};
