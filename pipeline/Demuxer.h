#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "pipeline/PacketQueue.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;
class Context;
class Sync;

// Chooses the video and audio stream that are played (the last of each kind in stream order), and runs
// the thread that reads packets from the open file and routes them into the two packet queues, reading
// ahead only as far as the read-ahead rule allows. Also repositions the file for a seek.
//
// Threads: initialize, stop and close run on the main thread; start on the main thread and on the seek
// worker (Core::seek restarts the thread after the end of playback); flush and seek on the seek worker,
// and on the main thread for an exact seek (the frame steps, Core::seekExact) and the audio-track switch,
// which the session starts only once the seek worker is idle. The demuxing thread runs `run` and is the
// only producer of both queues (push, markEndOfInput). videoStream_, audioStream_, hasVideo_ and hasAudio_
// are written only by initialize and close, and audioStream_ also by useAudioStream (the track switch, on
// the main thread), always while no demuxing thread runs, and only read otherwise. `thread` is started and
// joined by whichever control thread calls start, stop or close; those never overlap (Core guarantees it).
// pushMutex serialises the thread's "is this packet still current? then queue it" (and its end-of-input
// marking) with flush's emptying of the queues, so a packet read before a seek can never land in a queue
// after the seek has emptied it. It is taken before a queue's mutex and before Sync's state mutex
// (through setDemuxFinished), never after. The format context is read and repositioned only under
// Sync::lockFormat.
class Demuxer {
public:
    // One queue as the read-ahead rule sees it.
    struct QueueLevel {
        bool counted = false;  // its stream is played and delivers packets all along (not a cover picture)
        size_t packets = 0;
        size_t bytes = 0;  // payload bytes
    };
    // Whether the queues hold enough for reading to pause: every counted queue holds at least
    // `minPackets` packets (and at least one queue is counted), or together they reach
    // read_ahead::byteBudget.
    static bool readAheadSatisfied(const QueueLevel& video, const QueueLevel& audio, size_t minPackets);

    // The decode time, in units of `timeBaseNum`/`timeBaseDen` seconds, of the `index`-th picture of a
    // stream running at `rateNum`/`rateDen` pictures a second; INT64_MIN (no timestamp) when the rate or
    // the time base is unknown. Elementary streams carry no timestamps at all, and some containers stamp
    // only some pictures: without counted times those pictures would be stamped 0 and dropped as late.
    static int64_t countedTimestamp(int64_t index, int rateNum, int rateDen, int timeBaseNum, int timeBaseDen);

    // Takes each packet of a stream that is not played (subtitles), on the demuxing thread.
    using OtherPackets = std::function<void(const AVPacket* packet)>;

    // Reads the file open in `file`; `playerState` is the player's state.
    Demuxer(Sync& playbackSync, const Context& file, const std::atomic<int32_t>& playerState,
            OtherPackets otherPackets = {});
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    int initialize();
    int start();
    int stop();
    int close();
    int flush();
    int seek(double seconds);

    // Every audio stream of the open file, in stream order (the one played among them).
    std::vector<AVStream*> audioStreams() const;
    // Routes `stream`, an audio stream of the open file, into the audio queue instead of the one played,
    // emptying the queue; only while the demuxing thread is stopped.
    void useAudioStream(AVStream* stream);

    AVStream* videoStream() const { return videoStream_; }
    AVStream* audioStream() const { return audioStream_; }
    bool hasVideo() const { return hasVideo_; }
    bool hasAudio() const { return hasAudio_; }

    // Any thread (the audio thread asks, through APlayer): the input is a network one, the demuxing thread
    // is waiting inside a read, and every played stream's packet queue is empty, so the decoders are about
    // to starve. What starts buffering; the demuxing thread ends it once it has read enough again.
    bool inputDry();

    PacketQueue videoPackets;  // packets of videoStream_, for the video decoder
    PacketQueue audioPackets;  // packets of audioStream_, for the audio decoder

private:
    void run(std::stop_token stopToken, AVFormatContext* formatContext);
    void emptyQueues();
    bool queueIfCurrent(const AVPacket* packet, uint64_t readSerial, bool readDuringSeek);
    bool markEndIfCurrent(uint64_t readSerial, bool readDuringSeek);

    // Given at construction and outliving this object.
    Sync& sync;
    const Context& context;             // its format context is read under Sync::lockFormat
    const std::atomic<int32_t>& state;  // the player's; read by the demuxing thread
    const OtherPackets others;          // called by the demuxing thread only
    AVStream* videoStream_ = nullptr;   // not owned; points into Context's format context
    AVStream* audioStream_ = nullptr;   // not owned
    std::mutex pushMutex;               // see the note above the class
    std::jthread thread;                // the demuxing thread
    bool hasVideo_ = false;
    bool hasAudio_ = false;
    bool streamed_ = false;             // the input is read through the network; as hasVideo_
    std::atomic<bool> reading_{false};  // set by the demuxing thread around a read of a streamed input
};
