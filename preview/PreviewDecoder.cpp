/*
 * Opens a media file with FFmpeg and decodes the one picture that best fits a requested time.
 * openFile must succeed before decodeAt can work, and closeFile undoes it. decodeAt seeks to a key
 * frame, feeds packets to the codec, lets FrameChoice judge the pictures that come out, and
 * converts only those it hands on. Seek position, codec state and converters carry over between
 * calls, so calls must not overlap; the atomic interrupt flag is what another thread may set while
 * a read blocks.
 */
#include "preview/PreviewDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/Diagnostics.h"
#include "pipeline/InputLocation.h"
#include "pipeline/PlaybackTuning.h"
#include "pipeline/StreamTime.h"
#include "preview/FrameChoice.h"

namespace {
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Seek positions are computed in floating point; anything beyond this would not survive the conversion
// to a 64-bit timestamp (and no file is that long).
constexpr double maxSeekPosition = 9.0e18;
}  // namespace

PreviewDecoder::~PreviewDecoder() { closeFile(); }

int PreviewDecoder::openFile(const std::string& path) {
    closeFile();
    // A flag still set from an earlier file would make the callback abort this open at once.
    interruptRequested.store(false);
    formatContext = avformat_alloc_context();
    if (!formatContext) return -1;
    // Set before the open, which is where a network input stalls first.
    formatContext->interrupt_callback.callback = &PreviewDecoder::inputInterrupted;
    // FFmpeg keeps this pointer to the member flag, so the decoder must stay at its address while
    // the file is open.
    formatContext->interrupt_callback.opaque = &interruptRequested;
    AVDictionary* options = input_location::openDictionary(path);
    const int opened = avformat_open_input(&formatContext, path.c_str(), nullptr, &options);  // frees on failure
    // The open leaves options it did not use in the dictionary, which the caller must free on
    // success and failure alike.
    av_dict_free(&options);
    if (opened < 0) {
        formatContext = nullptr;
        diagnostics::writeLine("No se pudo abrir archivo para preview");
        return -1;
    }
    if (avformat_find_stream_info(formatContext, nullptr) < 0) {
        diagnostics::writeLine("No se pudo leer stream info para preview");
        closeFile();
        return -1;
    }
    const int index = av_find_best_stream(formatContext, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        diagnostics::writeLine("No se encontro stream de video para preview");
        closeFile();
        return -1;
    }
    stream = formatContext->streams[index];
    if (!stream) {
        closeFile();
        return -1;
    }
    streamShape = picture_shape::fromStream(stream);
    codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        diagnostics::writeLine("No se pudo encontrar codec de preview");
        closeFile();
        return -1;
    }
    codecContext = avcodec_alloc_context3(codec);
    if (!codecContext) {
        closeFile();
        return -1;
    }
    if (avcodec_parameters_to_context(codecContext, stream->codecpar) >= 0) {
        codecContext->thread_count = decode_threads::forPreview;
        codecContext->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(codecContext, codec, nullptr) >= 0) return 0;
    }
    // Whatever was opened is released now rather than at the next open: a failed open counts as closed.
    closeFile();
    return -1;
}

int PreviewDecoder::inputInterrupted(void* opaque) {
    // FFmpeg polls this during blocking input calls; a nonzero result makes them fail instead of
    // waiting on.
    return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

// Also works on a half-opened decoder, which openFile's failure paths rely on: each context is
// freed only when present, and the FFmpeg calls set the pointers to null, so closing twice is
// harmless.
void PreviewDecoder::closeFile() {
    converter.reset();
    smallConverter.reset();
    streamShape = PictureShape{};
    if (codecContext) avcodec_free_context(&codecContext);
    if (formatContext) avformat_close_input(&formatContext);
    codec = nullptr;
    stream = nullptr;
}

picture_shape::CodedSize PreviewDecoder::outputSize(const AVFrame* picture, const Output& output,
                                                    PictureShape& shape) const {
    shape = picture_shape::forFrame(streamShape, picture);
    return picture_shape::fitWithin(picture->width, picture->height, shape, output.boxWidth, output.boxHeight);
}

bool PreviewDecoder::prepare(const AVFrame* picture, const Output& output) {
    PictureShape shape;
    const picture_shape::CodedSize size = outputSize(picture, output, shape);
    return converterFor(output).prepare(picture, size.width, size.height);
}

bool PreviewDecoder::convert(const AVFrame* picture, double pts, const Output& output, VideoFrame& out) {
    VideoFrame converted;
    PictureShape shape;
    const picture_shape::CodedSize size = outputSize(picture, output, shape);
    if (!converterFor(output).convert(picture, converted, size.width, size.height)) return false;
    converted.pts = pts;
    converted.serial = 0;
    converted.shape = shape;
    // Assigned only once the conversion succeeded, so a failure leaves the caller's picture as it
    // was.
    out = std::move(converted);
    return true;
}

int PreviewDecoder::decodeAt(double time, VideoFrame& frame, const std::stop_token& stopToken, const Output& output) {
    if (!formatContext || !codecContext || !stream) return -1;
    const StreamTime streamTime(stream, formatContext);
    if (!streamTime.hasTimeBase()) return -1;

    const double t = std::max(0.0, time);
    // The clamp must come before the cast: converting a double beyond the int64_t range, about
    // 9.22e18, is undefined behaviour.
    const double position = std::clamp(streamTime.toUnits(t), -maxSeekPosition, maxSeekPosition);
    if (av_seek_frame(formatContext, stream->index, static_cast<int64_t>(position), AVSEEK_FLAG_BACKWARD) < 0)
        return -1;
    // Drops what the codec holds from the previous position, and ends the drained state left by a
    // call that reached the end of the input, in which the codec takes no new packets.
    avcodec_flush_buffers(codecContext);

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> decoded(av_frame_alloc());
    // The closest picture so far, kept as the decoder's own reference-counted picture: only the picture
    // finally chosen is converted, not every one on the way from the key frame.
    std::unique_ptr<AVFrame, FrameFree> best(av_frame_alloc());
    if (!packet || !decoded || !best) return -1;

    FrameChoice choice(t);
    double bestPts = 0.0;
    bool inputEnded = false;
    // Starts true when nobody wants a first picture, so abandon is asked from the first turn;
    // otherwise the decode is not abandoned before its first picture has been tried.
    bool firstGiven = !output.firstPicture;

    while (!choice.exhausted()) {
        if (stopToken.stop_requested()) return -1;
        if (firstGiven && output.abandon && output.abandon()) return -1;
        if (!inputEnded) {
            if (av_read_frame(formatContext, packet.get()) < 0) {
                // Ask the codec for the pictures it still holds back (reordering, frame threads), or the
                // last ones of the file could never be shown.
                inputEnded = true;
                avcodec_send_packet(codecContext, nullptr);
            } else if (packet->stream_index != stream->index) {
                av_packet_unref(packet.get());
                continue;
            } else {
                const int sent = avcodec_send_packet(codecContext, packet.get());
                av_packet_unref(packet.get());
                if (sent < 0) continue;
            }
        }

        // One packet may yield no picture or several, so the codec is emptied before the next
        // read. The budget is checked here too, since draining can release many pictures in a row.
        while (!choice.exhausted() && avcodec_receive_frame(codecContext, decoded.get()) >= 0) {
            int64_t timestamp = decoded->best_effort_timestamp;
            if (timestamp == AV_NOPTS_VALUE) timestamp = decoded->pts;
            // A picture the scaler cannot take is no candidate at all.
            if (timestamp == AV_NOPTS_VALUE || !prepare(decoded.get(), output)) {
                av_frame_unref(decoded.get());
                choice.offerUnusable();
                continue;
            }
            const double pts = streamTime.toSeconds(timestamp);
            switch (choice.offer(pts)) {
            case FrameChoice::Verdict::Answer: {
                const bool converted = convert(decoded.get(), pts, output, frame);
                av_frame_unref(decoded.get());
                return converted ? 0 : -1;
            }
            case FrameChoice::Verdict::Best:
                // For target 10.0 and a key frame at 8.0, the 8.0 picture is converted and handed
                // out here, then decoding goes on. A first picture that already answers skips this
                // step, and a failed conversion is not retried.
                if (!firstGiven) {
                    firstGiven = true;
                    VideoFrame first;
                    if (convert(decoded.get(), pts, output, first)) output.firstPicture(std::move(first));
                }
                // The move below overwrites best without releasing it, so the old picture would
                // leak without this. It also leaves decoded blank for the next receive.
                av_frame_unref(best.get());
                av_frame_move_ref(best.get(), decoded.get());
                bestPts = pts;
                break;
            case FrameChoice::Verdict::Worse: av_frame_unref(decoded.get()); break;
            }
        }
        if (inputEnded) break;
    }

    // Reached when no picture answered. With target 70.0 and a last picture at 59.96, that one
    // stands in; with no usable picture at all the decode fails.
    if (!choice.haveBest()) return -1;
    return convert(best.get(), bestPts, output, frame) ? 0 : -1;
}
