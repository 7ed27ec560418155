/*
 * Exercises the packet queue with real FFmpeg packets: order, byte count, shared payloads, and how
 * the abort, end-of-input and flush flags change what `pop` returns. Since `pop` can block, the
 * tests call it through `popBounded`, which runs it on a second thread and aborts the queue when
 * time runs out. Packets are held in `PacketPtr`, so reference counts on the payload show exactly
 * which references the queue still keeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "pipeline/PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

// A real reference-counted packet with a payload of `size` bytes, numbered through its pts.
AVPacket* makePacket(int64_t pts, int size = 100) {
    AVPacket* packet = av_packet_alloc();
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a pointer.
    EXPECT_NE(packet, nullptr);
    EXPECT_EQ(av_new_packet(packet, size), 0);
    packet->pts = pts;
    return packet;
}

struct PacketDeleter {
    // `av_packet_free` wants the address of the pointer so it can null it; here it nulls the
    // by-value parameter, not the caller's pointer.
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

PacketPtr own(AVPacket* p) { return PacketPtr(p); }

// Runs pop() on another thread. If it has not returned within the bound, the queue is aborted so the
// thread can finish and the test fails instead of hanging.
struct PopResult {
    // Tells a `pop` that returned null by itself from one that had to be aborted; `packet` is
    // empty in both cases.
    bool returned = false;
    PacketPtr packet;
};
PopResult popBounded(PacketQueue& queue, const std::function<void()>& whileWaiting = {},
                     std::chrono::seconds bound = std::chrono::seconds(10)) {
    std::promise<AVPacket*> done;
    std::future<AVPacket*> result = done.get_future();
    std::thread consumer([&] { done.set_value(queue.pop()); });
    // Runs on the calling thread as soon as the consumer is started, which may be before the
    // consumer has reached `pop`. Callbacks that want it to be waiting sleep first.
    if (whileWaiting) whileWaiting();
    PopResult out;
    out.returned = result.wait_for(bound) == std::future_status::ready;
    if (!out.returned) queue.setAborted(true);
    // The consumer refers to `done` and `queue`, so it must finish before this function returns.
    // After the join the result is set, and `get` below cannot block.
    consumer.join();
    out.packet = own(result.get());
    return out;
}

class PacketQueueTest : public testing::Test {
protected:
    // Releases packets a test leaves queued, such as the two in the abort test.
    void TearDown() override { queue.clear(); }
    PacketQueue queue;
};

}  // namespace

TEST_F(PacketQueueTest, PushQueuesANewReferenceToTheSamePayload) {
    PacketPtr original = own(makePacket(7, 64));
    queue.push(original.get());
    EXPECT_EQ(av_buffer_get_ref_count(original->buf), 2);  // no copy: the queue holds a second reference

    PopResult popped = popBounded(queue);
    ASSERT_TRUE(popped.returned);
    ASSERT_NE(popped.packet, nullptr);
    EXPECT_NE(popped.packet.get(), original.get());
    EXPECT_EQ(popped.packet->data, original->data);
    EXPECT_EQ(popped.packet->pts, 7);
    // Dropping the popped packet brings the count from 2 back to 1, which shows that the queue
    // kept no reference of its own after handing it out.
    popped.packet.reset();
    EXPECT_EQ(av_buffer_get_ref_count(original->buf), 1);
}

TEST_F(PacketQueueTest, HandsPacketsOutInOrderAndCountsTheirBytes) {
    for (int i = 0; i < 3; ++i) {
        // The local packet is freed at the end of each turn, so the payload survives only through
        // the reference the queue took.
        PacketPtr p = own(makePacket(i, 10 * (i + 1)));
        queue.push(p.get());
    }
    queue.push(nullptr);  // ignored
    EXPECT_EQ(queue.size(), 3u);
    // The payloads are 10, 20 and 30 bytes; packet structures are not counted.
    EXPECT_EQ(queue.bytes(), 60u);
    for (int i = 0; i < 3; ++i) {
        PopResult popped = popBounded(queue);
        ASSERT_TRUE(popped.returned);
        ASSERT_NE(popped.packet, nullptr);
        EXPECT_EQ(popped.packet->pts, i);
    }
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.bytes(), 0u);
}

TEST_F(PacketQueueTest, PopOnEmptyQueueAtEndOfInputReturnsNullAtOnce) {
    queue.markEndOfInput();
    PopResult popped = popBounded(queue);
    EXPECT_TRUE(popped.returned);
    EXPECT_EQ(popped.packet, nullptr);
    EXPECT_TRUE(queue.isEndOfInput());
}

TEST_F(PacketQueueTest, AfterEndOfInputRemainingPacketsStillComeOutThenNull) {
    for (int i = 0; i < 2; ++i) {
        PacketPtr p = own(makePacket(i));
        queue.push(p.get());
    }
    queue.markEndOfInput();
    for (int i = 0; i < 2; ++i) {
        PopResult popped = popBounded(queue);
        ASSERT_NE(popped.packet, nullptr);
        EXPECT_EQ(popped.packet->pts, i);
    }
    PopResult last = popBounded(queue);
    EXPECT_TRUE(last.returned);
    EXPECT_EQ(last.packet, nullptr);
}

TEST_F(PacketQueueTest, AbortedQueueYieldsNothingAndKeepsItsPackets) {
    for (int i = 0; i < 2; ++i) {
        PacketPtr p = own(makePacket(i));
        queue.push(p.get());
    }
    queue.setAborted(true);
    PopResult popped = popBounded(queue);
    EXPECT_TRUE(popped.returned);
    EXPECT_EQ(popped.packet, nullptr);
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_TRUE(queue.isAborted());
}

TEST_F(PacketQueueTest, FlushRequestMakesExactlyOnePopReturnNull) {
    for (int i = 0; i < 2; ++i) {
        PacketPtr p = own(makePacket(i));
        queue.push(p.get());
    }
    queue.requestFlush();
    // The flush request takes precedence over the queued packets. This null uses it up without
    // removing anything, so the next `pop` returns pts 0 and one packet remains.
    PopResult first = popBounded(queue);
    EXPECT_TRUE(first.returned);
    EXPECT_EQ(first.packet, nullptr);
    PopResult second = popBounded(queue);
    ASSERT_NE(second.packet, nullptr);
    EXPECT_EQ(second.packet->pts, 0);
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(PacketQueueTest, ResetFlagsCancelsAPendingFlushRequest) {
    PacketPtr p = own(makePacket(5));
    queue.push(p.get());
    queue.requestFlush();
    queue.resetFlags();
    PopResult popped = popBounded(queue);
    ASSERT_NE(popped.packet, nullptr);
    EXPECT_EQ(popped.packet->pts, 5);
}

TEST_F(PacketQueueTest, ResetFlagsOnEmptyQueueLeavesPopWaitingForTheNextPacket) {
    queue.requestFlush();
    queue.markEndOfInput();
    // If either flag survived the reset, `pop` would return null at once and the packet check
    // below would fail.
    queue.resetFlags();
    EXPECT_FALSE(queue.isEndOfInput());
    PacketPtr later = own(makePacket(9));
    // The consumer can only return with the packet pushed while it waits: nothing else would wake it.
    PopResult popped = popBounded(queue, [&] {
        // Gives the consumer time to block. If it is slower than this, the push simply comes first
        // and the test still passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.push(later.get());
    });
    EXPECT_TRUE(popped.returned);
    ASSERT_NE(popped.packet, nullptr);
    EXPECT_EQ(popped.packet->pts, 9);
}

TEST_F(PacketQueueTest, EveryFlagChangeWakesAWaitingConsumerWithoutAPacket) {
    const std::pair<const char*, std::function<void(PacketQueue&)>> wakers[] = {
        {"setAborted", [](PacketQueue& q) { q.setAborted(true); }},
        {"markEndOfInput", [](PacketQueue& q) { q.markEndOfInput(); }},
        {"requestFlush", [](PacketQueue& q) { q.requestFlush(); }},
    };
    for (const auto& [name, wake] : wakers) {
        SCOPED_TRACE(name);
        // Each waker gets its own queue, so a flag set by one cannot end the wait of the next.
        PacketQueue waiting;
        PopResult popped = popBounded(waiting, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            wake(waiting);
        });
        // This is the check that proves the wake-up: after a timeout the packet would be null as
        // well, because `popBounded` aborts the queue.
        EXPECT_TRUE(popped.returned);
        EXPECT_EQ(popped.packet, nullptr);
    }
}

TEST_F(PacketQueueTest, ClearFreesEveryPacketAndKeepsTheFlags) {
    PacketPtr original = own(makePacket(1));
    queue.push(original.get());
    queue.push(original.get());
    // The same packet may be queued twice; each push takes its own reference, giving 1 + 2 = 3.
    EXPECT_EQ(av_buffer_get_ref_count(original->buf), 3);
    queue.setAborted(true);
    queue.clear();
    EXPECT_EQ(av_buffer_get_ref_count(original->buf), 1);
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.bytes(), 0u);
    EXPECT_TRUE(queue.isAborted());
}

TEST_F(PacketQueueTest, PushWhileAbortedStillAppends) {
    queue.setAborted(true);
    PacketPtr p = own(makePacket(3));
    // Abort stops `pop` but does not refuse new packets. The packet stays queued and comes out
    // once the flag is cleared.
    queue.push(p.get());
    EXPECT_EQ(queue.size(), 1u);
    queue.setAborted(false);
    PopResult popped = popBounded(queue);
    ASSERT_NE(popped.packet, nullptr);
    EXPECT_EQ(popped.packet->pts, 3);
}
