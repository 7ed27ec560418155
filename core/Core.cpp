#include "core/Core.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/Diagnostics.h"
#include "pipeline/DecoderLoop.h"
#include "pipeline/StreamTime.h"
#include "subtitles/SubtitleFiles.h"

namespace {
// The file's chapters in seconds on the media time line; a time the file leaves unknown is not a number,
// which the chapter list drops.
std::vector<Chapter> readChapters(const AVFormatContext* formatContext) {
    std::vector<Chapter> chapters;
    if (!formatContext) return chapters;
    const double offset = formatContext->start_time != AV_NOPTS_VALUE
                              ? static_cast<double>(formatContext->start_time) / AV_TIME_BASE
                              : 0.0;
    for (unsigned i = 0; i < formatContext->nb_chapters; ++i) {
        const AVChapter* stated = formatContext->chapters[i];
        const bool timed = stated->time_base.num > 0 && stated->time_base.den > 0;
        auto seconds = [&](int64_t t) {
            return timed && t != AV_NOPTS_VALUE ? static_cast<double>(t) * av_q2d(stated->time_base) - offset
                                                : std::nan("");
        };
        const AVDictionaryEntry* title = av_dict_get(stated->metadata, "title", nullptr, 0);
        chapters.push_back({seconds(stated->start), seconds(stated->end), title ? title->value : ""});
    }
    return chapters;
}
}  // namespace

Core::Core()
    : context_(state_, [this](uint8_t* stream, int length) { aplayer_.fill(stream, length); }),
      subtitles_([this] { return sync_.masterClock(); }, [this] { wakeInterface(); }),
      demuxer_(sync_, context_, state_, [this](const AVPacket* packet) { subtitles_.decodePacket(packet); }),
      vdecoder_(sync_, context_, demuxer_.videoPackets, state_, [this](double end) { aplayer_.holdClockAt(end); }),
      aplayer_(sync_, context_),
      adecoder_(sync_, context_, demuxer_.audioPackets, aplayer_, state_, [this] { wakeInterface(); }),
      vplayer_(sync_, vdecoder_.frameQueue),
      preview_([this] { wakeInterface(); }),
      subtitleRenderer_(subtitles_, [this] { wakeInterface(); }) {
    aplayer_.setInputDryCheck([this] { return demuxer_.inputDry(); });
}

Core::~Core() {
    subtitleRenderer_.waitForFonts();  // the font thread's wake-up uses members destroyed before it
    stop();
}

int Core::initialize() {
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return -1;
    // Apart: a machine whose audio driver cannot start still plays pictures, in silence; each open tries
    // the audio again.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        diagnostics::writeLine(std::string("Failed to open audio: ") + SDL_GetError());
    if (avformat_network_init() < 0) return -1;
    state_.exchange(Idle);
    return 0;
}

int Core::open(const std::string& requested, bool autoplay) {
    if (requested.empty()) return -1;
    // Copied before stop(): `requested` may be currentPath() itself, which stop() clears (reopening the
    // file that is open would otherwise open an empty path).
    const std::string path = requested;  // NOLINT(performance-unnecessary-copy-initialization)
    stop();
    currentPath_ = path;
    mediaLoaded = false;
    state_.exchange(Paused);

    // Every initialize runs before any thread starts; the threads then find the state Paused and wait
    // on the pause gate until setState(Playing) below wakes them.
    const std::pair<const char*, std::function<int()>> steps[] = {
        {"Sync::initialize", [this] { return sync_.initialize(); }},
        {"Context::initialize", [this] { return context_.initialize(currentPath_); }},
        {"Demuxer::initialize",
         [this] {
             const int rc = demuxer_.initialize();
             // After the stream information is found, which some containers' chapter times depend on.
             chapters_ = readChapters(context_.formatContext());
             return rc;
         }},
        {"SubtitleDecoder::initialize",
         [this] {
             // Fonts load in the background, only for files with subtitles: a program that never shows one
             // does not pay fontconfig's start-up, nor wait for it when quitting.
             const int rc = subtitles_.initialize(context_.formatContext(), currentPath_);
             if (!subtitles_.tracks().empty()) subtitleRenderer_.loadFonts();
             return rc;
         }},
        {"APlayer::initialize",
         [this] {
             return aplayer_.initialize(demuxer_.hasAudio(), StreamTime::mediaDuration(context_.formatContext()));
         }},
        {"VDecoder::initialize", [this] { return vdecoder_.initialize(demuxer_.videoStream(), !demuxer_.hasAudio()); }},
        {"ADecoder::initialize", [this] { return adecoder_.initialize(demuxer_.audioStream(), demuxer_.hasVideo()); }},
        {"VPlayer::initialize", [this] { return vplayer_.initialize(); }},
        {"Demuxer::start", [this] { return demuxer_.start(); }},
        {"VDecoder::start", [this] { return vdecoder_.start(); }},
        {"ADecoder::start", [this] { return adecoder_.start(); }},
    };
    for (const auto& [name, run] : steps) {
        if (run() < 0) {
            diagnostics::writeLine(std::string("Fallo en: ") + name);
            stop();
            return -1;
        }
    }
    aplayer_.pause();
    if (demuxer_.hasVideo()) sync_.closeStartGate();
    mediaLoaded = true;
    return setState(autoplay ? Playing : Paused);
}

int Core::stop() {
    // Halt every thread before anything is released; a read waiting on the network gives up first.
    context_.interruptInput();
    state_.exchange(Quit);
    sync_.wakeState();
    sync_.wakePause();
    sync_.wakeDemux();
    demuxer_.videoPackets.setAborted(true);
    demuxer_.audioPackets.setAborted(true);
    vdecoder_.frameQueue.setAborted(true);
    aplayer_.pause();
    vplayer_.interrupt();
    vdecoder_.interrupt();
    adecoder_.interrupt();
    demuxer_.stop();
    preview_.stop();

    // Consumers before producers, the audio device before the file.
    aplayer_.reset();
    adecoder_.close();
    vdecoder_.close();
    demuxer_.close();
    subtitles_.close();
    aplayer_.close();
    context_.close();
    vplayer_.clearPicture();

    currentPath_.clear();
    chapters_.clear();
    mediaLoaded = false;
    sync_.initialize();
    state_.exchange(Idle);
    return 0;
}

int Core::setState(PlayerState value) {
    state_.exchange(value);
    if (state_.load() == Playing) {
        diagnostics::writeLine("PLAYING");
        sync_.wakePause();
        aplayer_.resume();
    }
    if (state_.load() == Paused) {
        diagnostics::writeLine("PAUSE");
        aplayer_.pause();
    }
    return 0;
}

int Core::seek(double seconds) {
    if (isLive()) {
        diagnostics::writeLine("No se puede buscar en un directo");
        return -1;
    }
    // Once playback has ended the demuxer_ and decoder threads have finished; a seek must bring them back
    // or it would report success while nothing plays any more.
    return reposition(seconds, false, state_.load(), sync_.isPlaybackFinished());
}

int Core::seekExact(double seconds) {
    if (!mediaLoaded) return -1;
    if (isLive()) {
        diagnostics::writeLine("No se puede buscar en un directo");
        return -1;
    }
    return reposition(seconds, true, state_.load(), sync_.isPlaybackFinished());
}

int Core::reposition(double seconds, bool exact, int32_t previous, bool restart) {
    double t = std::max(0.0, seconds);
    if (const double length = duration(); length > 0.0) t = std::min(t, length);

    const bool threadsEnded = restart;
    state_.exchange(Paused);
    aplayer_.pause();

    sync_.setSeekTarget(t);
    sync_.endBuffering();  // the new position starts empty; running dry there starts buffering again
    sync_.beginSeek();     // from here the demuxer_ and decoders drop what they read and wait
    demuxer_.videoPackets.requestFlush();
    demuxer_.audioPackets.requestFlush();
    demuxer_.flush();
    sync_.wakeDemux();  // a demuxer_ held by its read-ahead rule must notice the seek
    aplayer_.reset();

    const double clockBefore = sync_.masterClock();
    const int rc = demuxer_.seek(t);
    if (rc < 0) {
        // Refused (a file without timestamps): reading goes on where it was. After the end nothing is
        // left to read, so the end stands as it was, clock included.
        if (threadsEnded) {
            aplayer_.holdClockAt(clockBefore);
            sync_.setDemuxFinished(true);
            sync_.setPlaybackFinished(true);
        }
        state_.exchange(previous);
        demuxer_.flush();
        sync_.endSeek();
        sync_.wakePause();
        if (state_.load() == Playing) aplayer_.resume();
        return rc;
    }

    adecoder_.flush();
    vdecoder_.flush();
    sync_.setAudioClock(t);
    sync_.startSettling(t, demuxer_.hasAudio(), demuxer_.hasVideo(), exact);
    if (threadsEnded) {
        // They find the state Paused and seeking set, and wait for the seek to end like the others.
        demuxer_.start();
        vdecoder_.start();
        adecoder_.start();
    }
    sync_.wakeDemux();
    sync_.wakePause();
    state_.exchange(previous == Quit ? Paused : previous);
    sync_.endSeek();
    if (state_.load() == Playing) {
        sync_.wakePause();
        aplayer_.resume();
    }
    return 0;
}

int Core::showPreviewAt(double seconds) {
    if (currentPath_.empty() || isLive() || preview_.ensureOpen(currentPath_) < 0) return -1;
    VideoFrame frame;
    if (preview_.frameAt(seconds, frame) < 0) return -1;
    return vplayer_.showPreviewFrame(frame);
}

int Core::requestPreview(double seconds) {
    if (currentPath_.empty() || isLive() || preview_.ensureOpen(currentPath_) < 0) return -1;
    return preview_.requestFrame(seconds);
}

int Core::requestHoverPicture(double seconds, int width, int height) {
    // A live stream has no time line to show a picture of; its second opening would only load the network.
    if (currentPath_.empty() || isLive() || preview_.ensureOpen(currentPath_) < 0) return -1;
    return preview_.requestHover(seconds, width, height);
}

PreviewCacheEntry Core::hoverPicture(double seconds, double tolerance) {
    if (currentPath_.empty()) return {};
    return preview_.hoverPicture(seconds, tolerance);
}

void Core::setWakeCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(wakeMutex);
    wake = std::move(callback);
}

void Core::wakeInterface() {
    std::lock_guard<std::mutex> lock(wakeMutex);
    if (wake) wake();
}

int Core::showReadyPreview(double seconds, double tolerance) {
    if (currentPath_.empty() || preview_.ensureOpen(currentPath_) < 0) return -1;
    VideoFrame frame;
    if (!preview_.lookupCached(seconds, tolerance, frame)) return -1;
    return vplayer_.showPreviewFrame(frame);
}

PlayerState Core::playbackState() const { return static_cast<PlayerState>(state_.load()); }

double Core::duration() const {
    // A file that states no length has the one found by playing it to the end, once it has been.
    const double stated = StreamTime::mediaDuration(context_.formatContext());
    return stated > 0.0 ? stated : sync_.foundLength();
}

double Core::position() const { return sync_.masterClock(); }

bool Core::hasPlaybackEnded() const { return mediaLoaded && sync_.isPlaybackFinished(); }

std::optional<int> Core::bufferingPercent() const {
    const int percent = sync_.bufferingPercent();
    if (percent < 0) return std::nullopt;
    return percent;
}

bool Core::isLive() const {
    return mediaLoaded && context_.isStreamed() && StreamTime::mediaDuration(context_.formatContext()) <= 0.0;
}

float Core::volume() const { return aplayer_.volume(); }

void Core::setVolume(float level) { aplayer_.setVolume(level); }

bool Core::hasAudioDevice() const { return context_.hasAudioDevice(); }

void Core::audioDeviceRemoved(uint32_t id) { context_.deviceRemoved(id); }

void Core::audioDeviceAdded() { context_.deviceAdded(); }

std::vector<subtitle_choice::TrackInfo> Core::subtitleTracks() const { return subtitles_.tracks(); }

int Core::subtitleTrack() const { return subtitles_.selected(); }

void Core::selectSubtitleTrack(int index) { subtitles_.select(index); }

bool Core::subtitlesVisible() const { return subtitles_.visible(); }

void Core::setSubtitlesVisible(bool shown) { subtitles_.setVisible(shown); }

int Core::addSubtitleFile(const std::string& path) {
    if (!mediaLoaded) return -1;
    // A file named after the media (clip.eng.srt) carries its language as a side file would.
    const std::string media = std::filesystem::path(currentPath_).filename().string();
    const std::string name = std::filesystem::path(path).filename().string();
    const int index = subtitles_.addFile(path, subtitle_files::sideFileLanguage(media, name).value_or(""));
    if (index >= 0) subtitleRenderer_.loadFonts();
    return index;
}

const SubtitleImage& Core::renderSubtitles(int width, int height) {
    return subtitleRenderer_.render(width, height, sync_.masterClock());
}

std::optional<double> Core::nextSubtitleChange(double seconds) const { return subtitles_.nextChange(seconds); }

void Core::setMuted(bool muted) { aplayer_.setMuted(muted); }

bool Core::isMuted() const { return aplayer_.isMuted(); }

void Core::setSpeed(double value) {
    if (!(value > 0.0)) return;  // also refuses NaN
    speed_.store(value);
    aplayer_.setSpeed(value);
    adecoder_.setSpeed(value);
}

double Core::speed() const { return speed_.load(); }

double Core::frameDuration() const {
    AVStream* stream = demuxer_.videoStream();
    if (!mediaLoaded || !stream) return 0.0;
    const AVRational rate = av_guess_frame_rate(context_.formatContext(), stream, nullptr);
    return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.0;
}

bool Core::hasVideo() const { return mediaLoaded && demuxer_.hasVideo(); }

std::optional<double> Core::shownPictureTime() const {
    const VideoFrame* shown = vplayer_.shownFrame();
    if (!shown) return std::nullopt;
    return shown->pts;
}

bool Core::isSettling() const { return vplayer_.isSettling(); }

std::vector<std::string> Core::audioTracks() const {
    std::vector<std::string> labels;
    if (!mediaLoaded) return labels;
    for (const AVStream* stream : demuxer_.audioStreams()) {
        const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0);
        const AVDictionaryEntry* title = av_dict_get(stream->metadata, "title", nullptr, 0);
        // "und" is the containers' word for an unknown language: the title or the codec says more.
        if (language && language->value[0] && std::string(language->value) != "und")
            labels.emplace_back(language->value);
        else if (title && title->value[0]) labels.emplace_back(title->value);
        else labels.emplace_back(avcodec_get_name(stream->codecpar->codec_id));
    }
    return labels;
}

int Core::currentAudioTrack() const {
    if (!mediaLoaded) return -1;
    const std::vector<AVStream*> streams = demuxer_.audioStreams();
    const auto it = std::find(streams.begin(), streams.end(), demuxer_.audioStream());
    return it == streams.end() ? -1 : static_cast<int>(it - streams.begin());
}

int Core::selectAudioTrack(int index, double at) {
    const std::vector<AVStream*> streams = demuxer_.audioStreams();
    if (!mediaLoaded || index < 0 || index >= static_cast<int>(streams.size())) return -1;
    AVStream* stream = streams[static_cast<size_t>(index)];
    if (stream == demuxer_.audioStream()) return 0;
    // Tried before anything stops, so a track that cannot be decoded leaves the playing one untouched.
    const AVCodec* probeCodec = nullptr;
    AVCodecContext* probe = nullptr;
    if (DecoderLoop::openCodec(stream, probeCodec, probe) < 0) {
        diagnostics::writeLine("No se puede abrir la pista de audio " + std::to_string(index));
        return -1;
    }
    avcodec_free_context(&probe);
    const int32_t previous = state_.load();
    state_.exchange(Paused);
    aplayer_.pause();
    sync_.beginSeek();
    // The demuxer's read-ahead and the audio decoder are set up for one stream: both start again.
    demuxer_.stop();
    adecoder_.close();
    demuxer_.useAudioStream(stream);
    sync_.endSeek();
    if (adecoder_.initialize(stream) < 0) diagnostics::writeLine("Fallo en: ADecoder::initialize");
    return reposition(at, true, previous, true);
}
