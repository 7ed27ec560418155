#include "pipeline/Demuxer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/Diagnostics.h"
#include "common/PlayerState.h"
#include "pipeline/Context.h"
#include "pipeline/PlaybackTuning.h"
#include "pipeline/StreamTime.h"
#include "pipeline/Sync.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// A stream whose only packet is a cover picture never fills its queue; waiting for it would mean
// never pausing.
bool deliversContinuously(const AVStream* stream) {
    return stream && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// Truncates toward zero, clamped to the 64-bit range (a far-off target on a file of unknown duration
// must not overflow the conversion).
int64_t toTimestamp(double value) {
    constexpr double limit = 9.2e18;
    if (std::isnan(value)) return 0;
    if (value >= limit) return INT64_MAX;
    if (value <= -limit) return INT64_MIN;
    return static_cast<int64_t>(value);
}

}  // namespace

bool Demuxer::readAheadSatisfied(const QueueLevel& video, const QueueLevel& audio, size_t minPackets) {
    const size_t memory = video.bytes + audio.bytes + (video.packets + audio.packets) * read_ahead::packetOverheadBytes;
    if (memory >= read_ahead::byteBudget) return true;
    if (!video.counted && !audio.counted) return false;  // nothing to buffer for: read on to the end
    return (!video.counted || video.packets >= minPackets) && (!audio.counted || audio.packets >= minPackets);
}

int64_t Demuxer::countedTimestamp(int64_t index, int rateNum, int rateDen, int timeBaseNum, int timeBaseDen) {
    if (index < 0 || rateNum <= 0 || rateDen <= 0 || timeBaseNum <= 0 || timeBaseDen <= 0) return AV_NOPTS_VALUE;
    // index * (rateDen / rateNum) seconds, in time-base units, rounded to the nearest unit.
    return av_rescale_q_rnd(index, AVRational{rateDen, rateNum}, AVRational{timeBaseNum, timeBaseDen},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

Demuxer::Demuxer(Sync& playbackSync, const Context& file, const std::atomic<int32_t>& playerState,
                 OtherPackets otherPackets)
    : sync(playbackSync), context(file), state(playerState), others(std::move(otherPackets)) {}

Demuxer::~Demuxer() { stop(); }

void Demuxer::emptyQueues() {
    std::lock_guard<std::mutex> lock(pushMutex);
    videoPackets.clear();
    audioPackets.clear();
    videoPackets.resetFlags();
    audioPackets.resetFlags();
}

std::vector<AVStream*> Demuxer::audioStreams() const {
    std::vector<AVStream*> streams;
    const AVFormatContext* formatContext = context.formatContext();
    if (!formatContext) return streams;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i)
        if (formatContext->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            streams.push_back(formatContext->streams[i]);
    return streams;
}

void Demuxer::useAudioStream(AVStream* stream) {
    std::lock_guard<std::mutex> lock(pushMutex);
    audioStream_ = stream;
    hasAudio_ = stream != nullptr;
    audioPackets.clear();
    audioPackets.resetFlags();
}

int Demuxer::initialize() {
    stop();  // the stream choice below must not change under a running thread
    videoStream_ = nullptr;
    audioStream_ = nullptr;
    hasVideo_ = false;
    hasAudio_ = false;
    emptyQueues();

    AVFormatContext* formatContext = context.formatContext();
    if (!formatContext) return -1;
    streamed_ = context.isStreamed();
    if (avformat_find_stream_info(formatContext, nullptr) < 0) return -1;

    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        AVStream* stream = formatContext->streams[i];
        const char* message = "Encontrado stream desconocido en:";
        switch (stream->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            videoStream_ = stream;  // a later stream of the same kind replaces an earlier one
            hasVideo_ = true;
            message = "Encontrado stream de video en: ";
            break;
        case AVMEDIA_TYPE_AUDIO:
            audioStream_ = stream;
            hasAudio_ = true;
            message = "Encontrado stream de audio en :";
            break;
        case AVMEDIA_TYPE_DATA: message = "Encontrado stream de datos en:"; break;
        case AVMEDIA_TYPE_SUBTITLE: message = "Encontrado stream de sub en:"; break;
        default: break;
        }
        diagnostics::writeLine(message + std::to_string(i));
    }
    return hasVideo_ || hasAudio_ ? 0 : -1;
}

int Demuxer::start() {
    stop();
    AVFormatContext* formatContext = context.formatContext();
    if (!formatContext) return -1;  // nothing to read; a thread would crash on its first read
    thread =
        std::jthread([this, formatContext](std::stop_token stopToken) { run(std::move(stopToken), formatContext); });
    return 0;
}

int Demuxer::stop() {
    if (!thread.joinable()) return 0;
    // The stop request first, so every wait sees it when woken. The state condition is woken as well:
    // the waits for a seek and at the end of input would otherwise only notice a stop once Core::stop
    // has set Quit, and this stop must also work on its own.
    thread.request_stop();
    sync.wakePause();
    sync.wakeDemux();
    sync.wakeState();
    thread.join();
    return 0;
}

int Demuxer::close() {
    stop();
    videoStream_ = nullptr;
    audioStream_ = nullptr;
    hasVideo_ = false;
    hasAudio_ = false;
    streamed_ = false;
    emptyQueues();
    return 0;
}

bool Demuxer::inputDry() {
    if (!streamed_ || !reading_.load() || sync.isDemuxFinished() || sync.isSeeking()) return false;
    const bool videoEmpty = !deliversContinuously(videoStream_) || videoPackets.size() == 0;
    const bool audioEmpty = !deliversContinuously(audioStream_) || audioPackets.size() == 0;
    return videoEmpty && audioEmpty;
}

int Demuxer::flush() {
    emptyQueues();
    return 0;
}

int Demuxer::seek(double seconds) {
    AVFormatContext* formatContext = context.formatContext();
    if (!formatContext) return AVERROR(EINVAL);
    const double t = std::max(0.0, seconds);  // also turns NaN into 0

    // A cover picture has no timeline of its own to seek on; the sound does.
    AVStream* reference = deliversContinuously(videoStream_) ? videoStream_ : audioStream_;
    if (!reference) reference = videoStream_;
    int index = -1;
    int64_t ts = 0;
    const StreamTime referenceTime(reference, formatContext);
    if (reference && referenceTime.hasTimeBase()) {
        index = reference->index;
        ts = toTimestamp(referenceTime.toUnits(t));
    } else {
        ts = toTimestamp(t * AV_TIME_BASE);
    }

    int rc;
    {
        const auto fileLock = sync.lockFormat();
        const int64_t before = formatContext->pb ? avio_tell(formatContext->pb) : -1;
        rc = av_seek_frame(formatContext, index, ts, AVSEEK_FLAG_BACKWARD);
        if (rc < 0 && before >= 0) {
            // A search that found no timestamps leaves the file wherever it last looked (often its end);
            // refused, the seek must leave reading where it was.
            avformat_flush(formatContext);
            avio_seek(formatContext->pb, before, SEEK_SET);
        }
    }
    return rc < 0 ? rc : 0;
}

bool Demuxer::queueIfCurrent(const AVPacket* packet, uint64_t readSerial, bool readDuringSeek) {
    std::lock_guard<std::mutex> lock(pushMutex);
    if (readDuringSeek || sync.isSeeking() || sync.serial() != readSerial) return false;
    if (videoStream_ && packet->stream_index == videoStream_->index) videoPackets.push(packet);
    if (audioStream_ && packet->stream_index == audioStream_->index) audioPackets.push(packet);
    return true;
}

bool Demuxer::markEndIfCurrent(uint64_t readSerial, bool readDuringSeek) {
    std::lock_guard<std::mutex> lock(pushMutex);
    if (readDuringSeek || sync.isSeeking() || sync.serial() != readSerial) return false;
    sync.setDemuxFinished(true);
    sync.endBuffering();  // nothing more is coming: what is queued plays out
    videoPackets.markEndOfInput();
    audioPackets.markEndOfInput();
    return true;
}

void Demuxer::run(std::stop_token stopToken, AVFormatContext* formatContext) {
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        diagnostics::writeLine("Error de alloc pkt");
        return;
    }
    const QueueLevel videoShape{deliversContinuously(videoStream_), 0, 0};
    const QueueLevel audioShape{deliversContinuously(audioStream_), 0, 0};
    auto levels = [&](QueueLevel& video, QueueLevel& audio) {
        video = videoShape;
        video.packets = videoPackets.size();
        video.bytes = videoPackets.bytes();
        audio = audioShape;
        audio.packets = audioPackets.size();
        audio.bytes = audioPackets.bytes();
    };
    auto quitting = [&] { return stopToken.stop_requested() || state.load() == Quit; };
    // The picture rate that counted timestamps follow (unset when the stream states none).
    AVRational timestampRate{0, 1};
    if (videoStream_) {
        timestampRate = videoStream_->avg_frame_rate.num > 0 && videoStream_->avg_frame_rate.den > 0
                            ? videoStream_->avg_frame_rate
                            : videoStream_->r_frame_rate;
        if (timestampRate.num <= 0 || timestampRate.den <= 0) timestampRate = AVRational{0, 1};
    }
    // Unstamped video packets are counted on from the last stamp seen at the current position: `countedBase`
    // is that stamp (or the stream's zero, in its units, until one comes) and `countedStep` the number of
    // pictures the next unstamped packet lies after it.
    const int64_t streamZero =
        videoStream_ ? std::llround(StreamTime(videoStream_, formatContext).toUnits(0.0)) : int64_t{0};
    // While buffering: the media time of the first packet read since it began, and under which serial.
    uint64_t refillSerial = 0;
    double refillFrom = std::nan("");
    auto noteRefill = [&](const AVPacket* read, uint64_t serial, const QueueLevel& video, const QueueLevel& audio) {
        // Buffering may not hold more than the read-ahead ever does.
        if (readAheadSatisfied(video, audio, SIZE_MAX)) {
            sync.endBuffering();
            return;
        }
        AVStream* timed = deliversContinuously(audioStream_) ? audioStream_ : videoStream_;
        if (!timed || read->stream_index != timed->index) return;
        const int64_t stamp = read->pts != AV_NOPTS_VALUE ? read->pts : read->dts;
        if (stamp == AV_NOPTS_VALUE) {
            // Nothing to measure by: as much as the read-ahead normally holds is enough.
            if (readAheadSatisfied(video, audio, read_ahead::packetLimit)) sync.endBuffering();
            return;
        }
        const double at = StreamTime(timed, formatContext).toSeconds(stamp);
        if (serial != refillSerial || std::isnan(refillFrom) || at < refillFrom) {
            refillSerial = serial;
            refillFrom = at;
        }
        const double done = (at - refillFrom) / network_input::bufferingRefill;
        if (done >= 1.0) sync.endBuffering();
        else sync.setBufferingPercent(static_cast<int>(done * 100.0));
    };
    uint64_t countedSerial = sync.serial();
    int64_t countedBase = streamZero;
    int64_t countedStep = 0;

    while (!quitting()) {
        sync.waitWhilePaused(state, stopToken);
        if (quitting()) break;

        if (sync.isSeeking()) {
            sync.waitForSeekEnd(quitting);
            continue;
        }

        // The serial and the seeking flag are read under the same lock that orders a seek's
        // repositioning: a read made under serial s while no seek runs comes from the position s stands
        // for, and whatever was read otherwise is dropped below.
        uint64_t readSerial = 0;
        bool readDuringSeek = false;
        int rc = 0;
        {
            const auto fileLock = sync.lockFormat();
            readSerial = sync.serial();
            readDuringSeek = sync.isSeeking();
            reading_.store(streamed_);
            rc = av_read_frame(formatContext, packet);
            reading_.store(false);
        }
        if (quitting()) break;  // a read cut short by the stop is no end of input

        if (rc < 0) {                                                     // end of file and read errors alike
            if (!markEndIfCurrent(readSerial, readDuringSeek)) continue;  // a seek owns the position now
            // A network input's reason is worth a line (a timeout, a refused reconnect); a local file's
            // damage already has FFmpeg's own.
            if (streamed_ && rc != AVERROR_EOF) {
                char reason[AV_ERROR_MAX_STRING_SIZE] = {};
                av_strerror(rc, reason, sizeof(reason));
                diagnostics::writeLine(std::string("Error de lectura: ") + reason);
            }
            diagnostics::writeLine("Demuxer terminó");
            // A seek that begins and ends before this thread runs again leaves no flag set; the serial
            // it advanced still shows it.
            sync.waitState([&] {
                return quitting() || sync.isSeeking() || sync.isPlaybackFinished() || sync.serial() != readSerial;
            });
            if (quitting() || sync.isPlaybackFinished()) break;
            continue;
        }

        QueueLevel video;
        QueueLevel audio;
        levels(video, audio);
        if (sync.isBuffering()) noteRefill(packet, readSerial, video, audio);
        else refillFrom = std::nan("");  // the next time the input runs dry counts from its own start
        if (!sync.isBuffering() && readAheadSatisfied(video, audio, read_ahead::packetLimit + 1)) {
            sync.waitForDemuxRoom([&] {
                if (quitting() || sync.isSeeking() || sync.serial() != readSerial) return true;
                levels(video, audio);
                return !readAheadSatisfied(video, audio, read_ahead::packetLimit);
            });
        }
        if (quitting()) break;

        // A video packet without any timestamp gets its decode time counted from the frame rate: one
        // picture after the packet before it, or, before any stamp at this position, from the start or
        // the target of the latest seek.
        if (videoStream_ && packet->stream_index == videoStream_->index && timestampRate.num > 0) {
            if (countedSerial != readSerial) {
                countedSerial = readSerial;
                countedBase = streamZero;
                countedStep = std::llround(sync.seekTarget() * av_q2d(timestampRate));
            }
            if (packet->pts == AV_NOPTS_VALUE && packet->dts == AV_NOPTS_VALUE) {
                const int64_t offset = countedTimestamp(countedStep++, timestampRate.num, timestampRate.den,
                                                        videoStream_->time_base.num, videoStream_->time_base.den);
                if (offset != AV_NOPTS_VALUE) packet->dts = countedBase + offset;
            } else {
                countedBase = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                countedStep = 1;
            }
        }
        // Subtitle packets are taken whatever the serial: a line read before a seek is still a line of the file.
        const bool played = (videoStream_ && packet->stream_index == videoStream_->index) ||
                            (audioStream_ && packet->stream_index == audioStream_->index);
        if (!played && others) others(packet);
        queueIfCurrent(packet, readSerial, readDuringSeek);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}
