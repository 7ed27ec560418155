#include "pipeline/VDecoder.h"

#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/Diagnostics.h"
#include "pipeline/Context.h"
#include "pipeline/PacketQueue.h"
#include "pipeline/PlaybackTuning.h"
#include "pipeline/Sync.h"

VDecoder::VDecoder(Sync& playbackSync, const Context& file, PacketQueue& packetSource,
                   const std::atomic<int32_t>& playerState, HoldClockAt holdClock)
    : sync(playbackSync),
      context(file),
      packets(packetSource),
      state(playerState),
      holdClockAt(std::move(holdClock)),
      loop(playbackSync, codecMutex, "No se aloco vframe") {}

VDecoder::~VDecoder() { close(); }

int VDecoder::initialize(const AVStream* stream, bool soundless) {
    close();
    packetQueue = &packets;
    if (!stream) return 0;

    const int threads = decode_threads::forPlayback(std::thread::hardware_concurrency());
    if (DecoderLoop::openCodec(stream, codec, codecContext, threads) < 0) return -1;

    time = StreamTime(stream, context.formatContext());
    streamShape = picture_shape::fromStream(stream);
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    frameInterval = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.0;
    declaresEnd = soundless;
    return 0;
}

int VDecoder::start() {
    if (!codecContext || !packetQueue) return 0;  // no video stream
    loop.start(*packetQueue, codecContext, [this](std::stop_token stopToken) { decodeLoop(std::move(stopToken)); });
    return 0;
}

int VDecoder::interrupt() {
    frameQueue.setAborted(true);
    if (packetQueue) packetQueue->setAborted(true);
    loop.stop();
    return 0;
}

int VDecoder::close() {
    interrupt();
    loop.freeCodec(codecContext, codec);
    converter.reset();
    packetQueue = nullptr;
    frameQueue.clear();
    frameQueue.setAborted(false);
    time = StreamTime();
    streamShape = PictureShape{};
    frameInterval = 0.0;
    declaresEnd = false;
    return 0;
}

int VDecoder::flush() {
    frameQueue.clear();
    return loop.flushCodec(codecContext);
}

bool VDecoder::keep(AVFrame* frame, VideoFrame& picture) {
    // Pictures the texture can show as they are (layout and colours) are kept; anything else goes through
    // the converter.
    if (!PictureConverter::showableAsIs(frame)) return false;
    picture.width = frame->width;
    picture.height = frame->height;
    picture.pixelFormat = 0;
    picture.pitch = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};
    picture.colour = PictureConverter::statedColour(frame);
    picture.bytes.clear();
    return picture.decoded.take(frame);
}

bool VDecoder::endOfPictures(uint64_t serial) {
    if (!sync.isDemuxFinished() || packetQueue->size() != 0) return false;
    if (sync.isSeeking() || sync.serial() != serial) return false;
    if (sync.videoEnd() < 0.0) {
        // Published, then undone if a seek began meanwhile: its reset must not be overwritten by the end
        // of the position it left.
        sync.setVideoEnd(picturesEndSerial == serial ? picturesEnd : 0.0);
        if (sync.isSeeking() || sync.serial() != serial) {
            sync.setVideoEnd(-1.0);
            return false;
        }
    }
    if (!declaresEnd) return false;
    // A file that states no length ends with its last picture, whenever the clock gets there; one that
    // does keeps its clock's end on its duration.
    const bool lengthKnown = time.duration() > 0.0;
    const double end = lengthKnown ? time.duration() : sync.videoEnd();
    if (sync.masterClock() < end) return false;
    if (holdClockAt) holdClockAt(end);
    if (!lengthKnown) sync.setFoundLength(end);
    sync.setPlaybackFinished(true);
    diagnostics::writeLine("Decoder terminó");
    return true;
}

void VDecoder::receiveFrames(AVFrame* frame, VideoFrame& work, uint64_t serial, std::stop_token& stopToken) {
    while (loop.receive(frame, serial)) {
        int64_t timestamp = frame->best_effort_timestamp;
        if (timestamp == AV_NOPTS_VALUE) timestamp = frame->pts;
        const double pts = timestamp == AV_NOPTS_VALUE ? 0.0 : time.toSeconds(timestamp);

        VideoFrame picture;
        const PictureShape shape = picture_shape::forFrame(streamShape, frame);
        if (!keep(frame, picture)) {
            if (!converter.convert(frame, work)) {
                av_frame_unref(frame);
                continue;
            }
            // The copy is made here rather than inside the queue's lock, which presentation also takes.
            picture = work;
            av_frame_unref(frame);
        }
        picture.pts = pts;
        picture.serial = serial;
        picture.shape = shape;
        if (picturesEndSerial != serial) picturesEnd = 0.0;  // a seek: the end found before is elsewhere
        picturesEndSerial = serial;
        picturesEnd = std::max(picturesEnd, pts + pictureDuration(frame));

        const bool current = !sync.isSeeking() && sync.serial() == serial;
        // An exact seek decodes from the key frame up to its picture without showing the ones before.
        if (current && sync.isSettling() && !sync.isAnchored() && sync.isExactSeek() &&
            pts < sync.seekTarget() - playback_timing::limitSlack)
            continue;
        if (current && sync.isSettling() && !sync.isAnchored()) sync.anchorClocks(pts);
        if (current && sync.isSettling()) sync.markVideoReady();
        if (sync.isSeeking()) return;

        if (!frameQueue.push(std::move(picture), stopToken)) return;
        // A queue full before `startPictures` (large pictures fill it by bytes) opens the gate too.
        if (!sync.isStartGateOpen() && (frameQueue.size() >= playback_timing::startPictures || frameQueue.isFull()))
            sync.openStartGate();
    }
}

double VDecoder::pictureDuration(const AVFrame* frame) const {
    if (frame->pkt_duration > 0 && time.hasTimeBase()) return time.toSeconds(frame->pkt_duration) - time.toSeconds(0);
    return frameInterval;
}

int VDecoder::decodeLoop(std::stop_token stopToken) {
    picturesEnd = 0.0;
    picturesEndSerial = 0;
    VideoFrame work;  // keeps its buffer from picture to picture for the life of the thread
    return loop.run(
        stopToken, state, [&](AVFrame* frame, uint64_t serial) { receiveFrames(frame, work, serial, stopToken); },
        [&] { frameQueue.clear(); }, [&](uint64_t serial) { return endOfPictures(serial); });
}
