/*
 * Keeps chunks in a ring that doubles when push finds it full, while popFront and clear only move
 * indices.
 */
#include "pipeline/AudioChunkQueue.h"

void AudioChunkQueue::push(const AudioChunk& chunk) {
    if (count == slots.size()) {
        // Unroll the ring into a larger vector, oldest first.
        std::vector<AudioChunk> grown;
        grown.reserve(slots.empty() ? initialSlots : slots.size() * 2);
        for (size_t i = 0; i < count; ++i) grown.push_back(slots[(head + i) % slots.size()]);
        // Positions wrap at slots.size(), so the reserved room must become real elements before it
        // is indexed.
        grown.resize(grown.capacity());
        slots.swap(grown);
        head = 0;
    }
    slots[(head + count) % slots.size()] = chunk;
    ++count;
}

void AudioChunkQueue::popFront() {
    if (count == 0) return;
    head = (head + 1) % slots.size();
    --count;
}

void AudioChunkQueue::clear() {
    head = 0;
    count = 0;
}
