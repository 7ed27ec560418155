#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Start time of one block of samples written to the audio player, and how much of it the device has
// taken so far.
struct AudioChunk {
    double pts = 0.0;      // media time of the block's first sample, seconds
    int32_t count = 0;     // samples per channel in the block
    int32_t consumed = 0;  // samples per channel already handed to the device
    double speed = 1.0;    // media seconds each second of the block plays (sound played faster or slower)
};

// First-in first-out ring of chunks whose storage only grows on push, so that the audio device callback,
// which only reads and removes, never allocates or frees memory.
//
// Threads: not synchronised; APlayer guards it with its own mutex.
class AudioChunkQueue {
public:
    void push(const AudioChunk& chunk);
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    AudioChunk& front() { return slots[head]; }
    const AudioChunk& front() const { return slots[head]; }
    void popFront();
    void clear();  // keeps the storage for the next file

private:
    // The first storage: more blocks than about a second of typical audio frames, which is what the
    // decoder queues ahead, so it seldom grows at all.
    static constexpr size_t initialSlots = 64;

    std::vector<AudioChunk> slots;
    size_t head = 0;   // index of the oldest chunk
    size_t count = 0;  // chunks held
};
