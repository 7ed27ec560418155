#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

// The meeting point of the playback threads: the audio clock (the master clock), the flags that carry a
// seek from the control side to the demuxer, decoders and outputs, the serial that marks data from
// before a seek, the lock around the open format context, and the three waits built on them (the pause
// gate, the demuxer's read-ahead wait and the wait on the playback state).
//
// Threads: every operation may be called from any thread. Flags and clocks are independent atomics with
// sequentially consistent access; the three wait mutexes exist only for the condition-variable waits and
// are taken only inside this class. Wakers change the value first, then take and release the condition's
// mutex, then broadcast, so a waiter between its test and its sleep cannot miss the wake-up. A predicate
// given to a wait runs with that wait's mutex held, so it must not take any other lock of this class.
// Lock order: the pause, demuxer-wake and state mutexes and the format lock are never held together; a
// packet queue's mutex may be taken while one of them is held (a read-ahead predicate reads the queue
// sizes), never the other way round.
class Sync {
public:
    int initialize();
    void beginSeek();
    void endSeek();
    void setSeekTarget(double t);
    // `exact`: the clocks anchor on the first picture at or after `t`, not on the first decoded (the key
    // frame before it), and sound before `t` is dropped from the start (frame steps, track switches).
    void startSettling(double t, bool hasAudio, bool hasVideo, bool exact = false);
    bool anchorClocks(double t);
    void markAudioReady();
    void markVideoReady();
    void setDemuxFinished(bool v);
    void setPlaybackFinished(bool v);
    void setAudioClock(double t);
    // The end of the pictures at the current position (after the last one's own time), once the video
    // decoder has given out its last picture; below 0 until then, and again from the next seek. Only the
    // video decode thread sets it.
    void setVideoEnd(double t);
    // The length the player found by playing a file that states none to its end; 0 until then. Kept
    // across seeks, cleared by initialize.
    void setFoundLength(double t);

    double audioClock() const { return audioClock_.load(); }
    double masterClock() const { return audioClock_.load(); }
    double seekTarget() const { return seekTarget_.load(); }
    bool isSeeking() const { return seeking_.load(); }
    bool isSettling() const { return seekSettling_.load(); }
    bool isAnchored() const { return clocksAnchored_.load(); }
    bool isExactSeek() const { return exactSeek_.load(); }
    bool isDemuxFinished() const { return demuxFinished_.load(); }
    bool isPlaybackFinished() const { return playbackFinished_.load(); }
    // The start gate: from the open of a file with pictures until its first pictures are decoded, the
    // sound waits and the clock stands, so playback does not begin by dropping the pictures it was too
    // early for. Open after initialize.
    void closeStartGate() { startGateOpen_ = false; }
    void openStartGate() { startGateOpen_ = true; }
    bool isStartGateOpen() const { return startGateOpen_.load(); }
    uint64_t serial() const { return serial_.load(); }
    double videoEnd() const { return videoEnd_.load(); }
    double foundLength() const { return foundLength_.load(); }

    // Buffering: a network input ran dry while playing, so the clock waits (APlayer::fill plays silence)
    // until the demuxer has read network_input::bufferingRefill again. startBuffering (audio thread)
    // begins at 0 % unless already buffering; setBufferingPercent (demuxer) changes the figure only while
    // buffering; endBuffering (demuxer, a seek, initialize) lets the clock go on. The figure is -1 while
    // not buffering, else within [0, 99].
    void startBuffering();
    void setBufferingPercent(int percent);
    void endBuffering() { bufferingPercent_.store(-1); }
    int bufferingPercent() const { return bufferingPercent_.load(); }
    bool isBuffering() const { return bufferingPercent_.load() >= 0; }

    // The pause gate of a playback thread: returns at once unless `state` is Paused, else once it no
    // longer is, an exact seek is settling, or a stop is requested. Woken by wakePause.
    void waitWhilePaused(const std::atomic<int32_t>& state, std::stop_token stopToken);
    // Waits until no seek runs or `quitting()` holds. Woken by the end of a seek and by wakeState.
    template <class Quitting>
    void waitForSeekEnd(Quitting quitting) {
        waitState([&] { return quitting() || !isSeeking(); });
    }
    // Waits until `done()` holds. It is tested again on every change of the seek, settling, anchoring and
    // end flags (and on initialize and wakeState); a change of the clock alone wakes nobody.
    template <class Done>
    void waitState(Done done) {
        std::unique_lock<std::mutex> lock(stateMutex_);
        stateCond_.wait(lock, done);
    }
    // The same, giving up after `timeout` (for conditions that no wake-up announces, such as the audio
    // device draining its queue).
    template <class Done>
    void waitState(Done done, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(stateMutex_);
        stateCond_.wait_for(lock, timeout, done);
    }
    // The demuxer's read-ahead wait: until `roomOrReason()` holds. Woken by signalDemuxer and wakeDemux.
    template <class Done>
    void waitForDemuxRoom(Done roomOrReason) {
        std::unique_lock<std::mutex> lock(demuxWakeMutex_);
        demuxWakeCond_.wait(lock, roomOrReason);
    }

    // Holds the lock that every read and seek of the open format context is made under, for as long as
    // the returned lock lives.
    [[nodiscard]] std::unique_lock<std::mutex> lockFormat() { return std::unique_lock<std::mutex>(formatLock_); }
    // The same lock not yet taken, for a holder that takes and lets it go several times.
    [[nodiscard]] std::unique_lock<std::mutex> deferredFormatLock() {
        return std::unique_lock<std::mutex>(formatLock_, std::defer_lock);
    }

    // Broadcasts under the waking rule (the caller has already changed what the waiters test).
    void wakePause();
    void wakeDemux();
    void wakeState();
    // Wakes the demuxer's read-ahead wait for one consumer that has taken packets out.
    void signalDemuxer();

private:
    void settleTest();

    std::mutex pauseMutex_;  // pause gate: playback threads sleep here while Paused
    std::condition_variable pauseCond_;
    std::mutex demuxWakeMutex_;  // the demuxer sleeps here while its read-ahead is full
    std::condition_variable demuxWakeCond_;
    std::mutex formatLock_;                // held around every av_read_frame / av_seek_frame
    std::atomic<double> audioClock_{0.0};  // the playback position, seconds
    std::mutex stateMutex_;                // waits for the end of a seek, settling and end of stream
    std::condition_variable stateCond_;
    std::atomic<bool> seeking_{false};
    std::atomic<double> seekTarget_{0.0};
    std::atomic<bool> seekSettling_{false};
    std::atomic<bool> clocksAnchored_{false};
    std::atomic<bool> exactSeek_{false};
    std::atomic<bool> audioExpected_{false};
    std::atomic<bool> videoExpected_{false};
    std::atomic<bool> audioReady_{false};
    std::atomic<bool> videoReady_{false};
    std::atomic<bool> demuxFinished_{false};
    std::atomic<bool> playbackFinished_{false};
    std::atomic<bool> startGateOpen_{true};
    std::atomic<uint64_t> serial_{0};
    std::atomic<double> videoEnd_{-1.0};
    std::atomic<double> foundLength_{0.0};
    std::atomic<int> bufferingPercent_{-1};
};
