#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

struct AVPacket;

// Compressed packets of one stream from the demuxer thread (the only producer) to one decoder thread
// (the only consumer). Unbounded: the producer limits itself by its read-ahead rule.
//
// Threads: push and markEndOfInput from the demuxer thread (the producer); pop from the decoder thread;
// size and bytes from both threads; setAborted, requestFlush, clear and resetFlags from the control side
// (main thread, seek worker; setAborted also from a decoder's interrupt on the main thread); isAborted
// and isEndOfInput from the decoder thread. Every member below is guarded by `mutex`, a leaf lock.
class PacketQueue {
public:
    PacketQueue() = default;
    ~PacketQueue();  // frees only the sequence's storage; the owner calls clear() first
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    void push(const AVPacket* packet);  // a null packet is ignored
    AVPacket* pop();                    // blocks; null on abort, on a flush request, or at the end of input
    size_t size();
    size_t bytes();  // payload bytes of the queued packets, for the producer's memory bound
    bool isAborted();
    bool isEndOfInput();
    void clear();
    void resetFlags();
    void setAborted(bool v);
    void requestFlush();
    void markEndOfInput();

private:
    std::deque<AVPacket*> packets;  // owned references, demux order
    size_t payloadBytes = 0;        // sum of the queued packets' sizes
    std::mutex mutex;
    std::condition_variable cond;  // signalled on push, broadcast on flag changes
    bool aborted = false;
    bool endOfInput = false;
    bool flushRequested = false;  // one-shot: the next pop returns null
};
