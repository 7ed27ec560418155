#pragma once

#include <cstddef>
#include <cstdint>

struct AVFrame;

// One reference to a picture a decoder gave out, kept instead of a copy of its planes. Copying takes a
// new reference to the same buffers (no pixels move); the buffers go back to the decoder's pool when the
// last reference is dropped, whichever thread drops it (FFmpeg counts references atomically), and they
// outlive the codec that made them.
//
// Threads: one object is used by one thread at a time, as any value; the pixels are never written once
// referenced, so several threads may read copies of the same picture.
class FrameReference {
public:
    FrameReference() = default;
    ~FrameReference();
    FrameReference(const FrameReference& other);
    FrameReference& operator=(const FrameReference& other);
    FrameReference(FrameReference&& other) noexcept;
    FrameReference& operator=(FrameReference&& other) noexcept;

    // Takes over the reference `decoded` holds and leaves it blank; false (and `decoded` untouched) when
    // no frame record can be allocated.
    bool take(AVFrame* decoded);
    void reset();

    bool held() const { return frame != nullptr; }
    const uint8_t* plane(int index) const;
    int32_t pitch(int index) const;
    // Memory the picture's planes take (pitch times rows, each plane): what keeping it costs.
    size_t planeBytes() const;

private:
    AVFrame* frame = nullptr;  // owned; null, or a frame holding a reference
};
