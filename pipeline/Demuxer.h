#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

#include "pipeline/PacketQueue.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;
class Core;

// Chooses the video and audio stream that are played (the last of each kind in stream order), and runs
// the thread that reads packets from the open file and routes them into the two packet queues, reading
// ahead only as far as the read-ahead rule allows. Also repositions the file for a seek.
//
// Threads: initialize, start, stop, close and flush run on the main thread (flush also on the seek
// worker, inside Core::seek), seek on the seek worker. The demuxing thread is the only producer of both
// queues. videoStream_, audioStream_, hasVideo_ and hasAudio_ are written only by initialize and close,
// while no demuxing thread runs, and only read otherwise. pushMutex serialises the thread's "is this
// packet still current? then queue it" (and its end-of-input marking) with flush's emptying of the
// queues, so a packet read before a seek can never land in a queue after the seek has emptied it. It is
// taken before a queue's mutex and before Sync's stateMutex (through setDemuxFinished), never after.
class Demuxer {
public:
    // Packets the played streams must each hold before reading pauses (entering the pause takes one
    // more than this in each queue, staying in it this many).
    static constexpr size_t readAheadLimit = 10;
    // Reading also pauses once the queued packets take this much memory, whatever their count: a stream
    // that has ended, or a second stream far sparser than the first, must not let the other queue grow
    // with the file's length. Large enough that ordinary interleaving never reaches it.
    static constexpr size_t readAheadByteBudget = 32u * 1024u * 1024u;
    // Rough memory per queued packet besides its payload (packet record, buffer reference, padding).
    static constexpr size_t packetOverheadBytes = 320;

    // One queue as the read-ahead rule sees it.
    struct QueueLevel {
        bool counted = false;  // its stream is played and delivers packets all along (not a cover picture)
        size_t packets = 0;
        size_t bytes = 0;      // payload bytes
    };
    // Whether the queues hold enough for reading to pause: every counted queue holds at least
    // `minPackets` packets (and at least one queue is counted), or together they reach the byte budget.
    static bool readAheadSatisfied(const QueueLevel& video, const QueueLevel& audio, size_t minPackets);

    // The decode time, in units of `timeBaseNum`/`timeBaseDen` seconds, of the `index`-th picture of a
    // stream running at `rateNum`/`rateDen` pictures a second; INT64_MIN (no timestamp) when the rate or
    // the time base is unknown. Elementary streams carry no timestamps at all, and some containers stamp
    // only some pictures: without counted times those pictures would be stamped 0 and dropped as late.
    static int64_t countedTimestamp(int64_t index, int rateNum, int rateDen, int timeBaseNum, int timeBaseDen);

    Demuxer() = default;
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    int initialize();
    int start();
    int stop();
    int close();
    int flush();
    int seek(double seconds);

    AVStream* videoStream() const { return videoStream_; }
    AVStream* audioStream() const { return audioStream_; }
    bool hasVideo() const { return hasVideo_; }
    bool hasAudio() const { return hasAudio_; }

    Core* core = nullptr;  // set by Core::initialize
    PacketQueue videoPackets;  // packets of videoStream_, for the video decoder
    PacketQueue audioPackets;  // packets of audioStream_, for the audio decoder

private:
    void run(std::stop_token stop, AVFormatContext* formatContext, std::atomic<int32_t>& state);
    void emptyQueues();
    bool queueIfCurrent(const AVPacket* packet, uint64_t readSerial, bool readDuringSeek);
    bool markEndIfCurrent(uint64_t readSerial, bool readDuringSeek);

    AVStream* videoStream_ = nullptr;  // not owned; points into Context's format context
    AVStream* audioStream_ = nullptr;  // not owned
    std::mutex pushMutex;
    std::jthread thread;               // the demuxing thread; main thread starts and joins it
    bool hasVideo_ = false;
    bool hasAudio_ = false;
};
