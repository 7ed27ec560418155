/*
 * Gives an AVFrame value semantics: copies clone the reference, moves hand over the pointer, and
 * reset drops it. A null pointer stands for no picture, and the accessors answer null or 0 for it.
 * Decoded pictures enter through take.
 */
#include "pipeline/FrameReference.h"

#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

FrameReference::~FrameReference() { reset(); }

FrameReference::FrameReference(const FrameReference& other) {
    if (other.frame) frame = av_frame_clone(other.frame);
}

FrameReference& FrameReference::operator=(const FrameReference& other) {
    if (this != &other) {
        FrameReference copy(other);
        *this = std::move(copy);
    }
    return *this;
}

FrameReference::FrameReference(FrameReference&& other) noexcept : frame(std::exchange(other.frame, nullptr)) {}

FrameReference& FrameReference::operator=(FrameReference&& other) noexcept {
    if (this != &other) {
        reset();
        frame = std::exchange(other.frame, nullptr);
    }
    return *this;
}

bool FrameReference::take(AVFrame* decoded) {
    // Allocated before anything changes, so on failure this object keeps the picture it had.
    AVFrame* kept = av_frame_alloc();
    if (!kept) return false;
    av_frame_move_ref(kept, decoded);
    reset();
    frame = kept;
    return true;
}

void FrameReference::reset() {
    if (frame) av_frame_free(&frame);
}

const uint8_t* FrameReference::plane(int index) const { return frame ? frame->data[index] : nullptr; }

int32_t FrameReference::pitch(int index) const { return frame ? frame->linesize[index] : 0; }

size_t FrameReference::planeBytes() const {
    if (!frame) return 0;
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    size_t total = 0;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && frame->data[i]; ++i) {
        const int shift = i == 0 || !format ? 0 : format->log2_chroma_h;
        // Rounds up, so an odd height keeps its last chroma row: 1081 rows with shift 1 give (1081
        // + 1) >> 1 = 541.
        const int rows = (frame->height + (1 << shift) - 1) >> shift;
        // A negative linesize means rows stored bottom up; its magnitude is still the size of a
        // row.
        total += static_cast<size_t>(frame->linesize[i] > 0 ? frame->linesize[i] : -frame->linesize[i]) *
                 static_cast<size_t>(rows);
    }
    return total;
}
