#include "pipeline/Sync.h"

#include "common/PlayerState.h"

namespace {
// The waking rule: the value has been changed by the caller; passing through the mutex orders the change
// before any waiter's next test of its predicate.
void broadcast(std::mutex& mutex, std::condition_variable& cond) {
    { std::lock_guard<std::mutex> lock(mutex); }
    cond.notify_all();
}
}  // namespace

int Sync::initialize() {
    audioClock_ = 0.0;
    seeking_ = false;
    seekTarget_ = 0.0;
    seekSettling_ = false;
    clocksAnchored_ = false;
    exactSeek_ = false;
    audioExpected_ = false;
    videoExpected_ = false;
    audioReady_ = false;
    videoReady_ = false;
    demuxFinished_ = false;
    playbackFinished_ = false;
    startGateOpen_ = true;
    videoEnd_ = -1.0;
    foundLength_ = 0.0;
    bufferingPercent_ = -1;
    serial_.fetch_add(1);  // never reset: data from before the reset must not match again
    wakeState();
    return 0;
}

void Sync::startBuffering() {
    int notBuffering = -1;
    bufferingPercent_.compare_exchange_strong(notBuffering, 0);
}

void Sync::setBufferingPercent(int percent) {
    const int value = percent < 0 ? 0 : (percent > 99 ? 99 : percent);
    int current = bufferingPercent_.load();
    // An end announced meanwhile wins: the figure is never revived once buffering is over.
    while (current >= 0 && !bufferingPercent_.compare_exchange_weak(current, value)) {}
}

void Sync::beginSeek() {
    seeking_ = true;
    playbackFinished_ = false;
    demuxFinished_ = false;
    videoEnd_ = -1.0;
    serial_.fetch_add(1);
    wakeState();
}

void Sync::endSeek() {
    seeking_ = false;
    wakeState();
}

void Sync::setSeekTarget(double t) { seekTarget_ = t; }

void Sync::startSettling(double t, bool hasAudio, bool hasVideo, bool exact) {
    seekTarget_ = t;
    // Without pictures no decoder anchors the clocks: the target itself is the anchor, so the sound from
    // it ends the settling (else the loop would look for pictures until the end).
    clocksAnchored_ = !hasVideo;
    exactSeek_ = exact;
    audioExpected_ = hasAudio;
    videoExpected_ = hasVideo;
    audioReady_ = !hasAudio;  // a side the file does not have counts as ready from the start
    videoReady_ = !hasVideo;
    seekSettling_ = hasAudio || hasVideo;
    wakeState();
}

bool Sync::anchorClocks(double t) {
    bool expected = false;
    if (!clocksAnchored_.compare_exchange_strong(expected, true)) return false;
    seekTarget_ = t;
    audioClock_ = t;
    wakeState();
    return true;
}

void Sync::markAudioReady() {
    audioReady_ = true;
    settleTest();
}

void Sync::markVideoReady() {
    videoReady_ = true;
    settleTest();
}

void Sync::settleTest() {
    if ((!audioExpected_ || audioReady_) && (!videoExpected_ || videoReady_)) seekSettling_ = false;
    wakeState();
}

void Sync::setDemuxFinished(bool v) {
    demuxFinished_ = v;
    wakeState();
}

void Sync::setPlaybackFinished(bool v) {
    playbackFinished_ = v;
    wakeState();
}

void Sync::setAudioClock(double t) { audioClock_ = t; }

void Sync::setVideoEnd(double t) {
    videoEnd_ = t;
    wakeState();
}

void Sync::setFoundLength(double t) { foundLength_ = t; }

void Sync::wakeState() { broadcast(stateMutex_, stateCond_); }
void Sync::wakePause() { broadcast(pauseMutex_, pauseCond_); }
void Sync::wakeDemux() { broadcast(demuxWakeMutex_, demuxWakeCond_); }

void Sync::signalDemuxer() {
    // Only the demuxer waits on this condition, so one waiter is all there is to wake.
    { std::lock_guard<std::mutex> lock(demuxWakeMutex_); }
    demuxWakeCond_.notify_one();
}

void Sync::waitWhilePaused(const std::atomic<int32_t>& state, std::stop_token stopToken) {
    // An exact seek made while paused (a frame step) decodes up to its picture all the same.
    auto open = [&] { return state.load() != Paused || (seekSettling_.load() && exactSeek_.load()); };
    if (open()) return;  // the common case takes no lock
    std::unique_lock<std::mutex> lock(pauseMutex_);
    pauseCond_.wait(lock, [&] { return stopToken.stop_requested() || open(); });
}
