/*
 * Passes packet references from one thread to another, with pop waiting until there is a packet or
 * a reason to stop. push queues its own clone, pop hands that clone to the caller, and clear and
 * the destructor free what was not popped. The flags are set under the lock and then broadcast, so
 * a sleeping pop looks again. resetFlags lowers them but keeps the packets; dropping those takes
 * clear as well.
 */
#include "pipeline/PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

PacketQueue::~PacketQueue() {
    // Normally empty by now; free anything left so an owner that forgot clear() does not leak.
    for (AVPacket* p : packets) av_packet_free(&p);
}

void PacketQueue::push(const AVPacket* packet) {
    if (!packet) return;
    AVPacket* clone = av_packet_clone(packet);  // outside the lock: a new reference, no payload copy
    if (!clone) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        packets.push_back(clone);
        payloadBytes += static_cast<size_t>(clone->size);
    }
    cond.notify_one();
}

AVPacket* PacketQueue::pop() {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [&] { return !packets.empty() || aborted || endOfInput || flushRequested; });
    // Abort and flush win over queued packets, which stay in place; the end of input counts only
    // once the queue is empty, so the last packets still come out.
    if (aborted || flushRequested || packets.empty()) {
        // One request gives one null, and an aborted pop uses up a pending request too.
        flushRequested = false;
        return nullptr;
    }
    AVPacket* front = packets.front();
    packets.pop_front();
    payloadBytes -= static_cast<size_t>(front->size);
    return front;
}

size_t PacketQueue::size() {
    std::lock_guard<std::mutex> lock(mutex);
    return packets.size();
}

size_t PacketQueue::bytes() {
    std::lock_guard<std::mutex> lock(mutex);
    return payloadBytes;
}

bool PacketQueue::isAborted() {
    std::lock_guard<std::mutex> lock(mutex);
    return aborted;
}

bool PacketQueue::isEndOfInput() {
    std::lock_guard<std::mutex> lock(mutex);
    return endOfInput;
}

void PacketQueue::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    for (AVPacket* p : packets) av_packet_free(&p);
    packets.clear();
    payloadBytes = 0;
}

void PacketQueue::resetFlags() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        aborted = false;
        endOfInput = false;
        flushRequested = false;
    }
    cond.notify_all();
}

void PacketQueue::setAborted(bool v) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        aborted = v;
    }
    cond.notify_all();
}

void PacketQueue::requestFlush() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        flushRequested = true;
    }
    cond.notify_all();
}

void PacketQueue::markEndOfInput() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        endOfInput = true;
    }
    cond.notify_all();
}
