#include "core/Core.h"

#include <SDL.h>

#include <algorithm>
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
#include "pipeline/SubtitleFiles.h"

Core::Core()
    : context(state_, [this](uint8_t* stream, int length) { aplayer.fill(stream, length); }),
      subtitles([this] { return sync.masterClock(); }, [this] { wakeInterface(); }),
      demuxer(sync, context, state_, [this](const AVPacket* packet) { subtitles.decodePacket(packet); }),
      vdecoder(sync, context, demuxer.videoPackets, state_, [this](double end) { aplayer.holdClockAt(end); }),
      aplayer(sync, context),
      adecoder(sync, context, demuxer.audioPackets, aplayer, state_, [this] { wakeInterface(); }),
      vplayer(sync, vdecoder.frameQueue),
      preview([this] { wakeInterface(); }),
      subtitleRenderer(subtitles, [this] { wakeInterface(); }) {}

Core::~Core() {
    subtitleRenderer.waitForFonts();  // the font thread's wake-up uses members destroyed before it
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
        {"Sync::initialize", [this] { return sync.initialize(); }},
        {"Context::initialize", [this] { return context.initialize(currentPath_); }},
        {"Demuxer::initialize", [this] { return demuxer.initialize(); }},
        {"SubtitleDecoder::initialize",
         [this] {
             // Fonts load in the background, only for files with subtitles: a program that never shows one
             // does not pay fontconfig's start-up, nor wait for it when quitting.
             const int rc = subtitles.initialize(context.formatContext(), currentPath_);
             if (!subtitles.tracks().empty()) subtitleRenderer.loadFonts();
             return rc;
         }},
        {"APlayer::initialize",
         [this] { return aplayer.initialize(demuxer.hasAudio(), StreamTime::mediaDuration(context.formatContext())); }},
        {"VDecoder::initialize", [this] { return vdecoder.initialize(demuxer.videoStream(), !demuxer.hasAudio()); }},
        {"ADecoder::initialize", [this] { return adecoder.initialize(demuxer.audioStream(), demuxer.hasVideo()); }},
        {"VPlayer::initialize", [this] { return vplayer.initialize(); }},
        {"Demuxer::start", [this] { return demuxer.start(); }},
        {"VDecoder::start", [this] { return vdecoder.start(); }},
        {"ADecoder::start", [this] { return adecoder.start(); }},
    };
    for (const auto& [name, run] : steps) {
        if (run() < 0) {
            diagnostics::writeLine(std::string("Fallo en: ") + name);
            stop();
            return -1;
        }
    }
    aplayer.pause();
    if (demuxer.hasVideo()) sync.closeStartGate();
    mediaLoaded = true;
    return setState(autoplay ? Playing : Paused);
}

int Core::stop() {
    // Halt every thread before anything is released.
    state_.exchange(Quit);
    sync.wakeState();
    sync.wakePause();
    sync.wakeDemux();
    demuxer.videoPackets.setAborted(true);
    demuxer.audioPackets.setAborted(true);
    vdecoder.frameQueue.setAborted(true);
    aplayer.pause();
    vplayer.interrupt();
    vdecoder.interrupt();
    adecoder.interrupt();
    demuxer.stop();
    preview.stop();

    // Consumers before producers, the audio device before the file.
    aplayer.reset();
    adecoder.close();
    vdecoder.close();
    demuxer.close();
    subtitles.close();
    aplayer.close();
    context.close();
    vplayer.clearPicture();

    currentPath_.clear();
    mediaLoaded = false;
    sync.initialize();
    state_.exchange(Idle);
    return 0;
}

int Core::setState(PlayerState value) {
    state_.exchange(value);
    if (state_.load() == Playing) {
        diagnostics::writeLine("PLAYING");
        sync.wakePause();
        aplayer.resume();
    }
    if (state_.load() == Paused) {
        diagnostics::writeLine("PAUSE");
        aplayer.pause();
    }
    return 0;
}

int Core::seek(double seconds) {
    // Once playback has ended the demuxer and decoder threads have finished; a seek must bring them back
    // or it would report success while nothing plays any more.
    return reposition(seconds, false, state_.load(), sync.isPlaybackFinished());
}

int Core::seekExact(double seconds) {
    if (!mediaLoaded) return -1;
    return reposition(seconds, true, state_.load(), sync.isPlaybackFinished());
}

int Core::reposition(double seconds, bool exact, int32_t previous, bool restart) {
    double t = std::max(0.0, seconds);
    if (const double length = duration(); length > 0.0) t = std::min(t, length);

    const bool threadsEnded = restart;
    state_.exchange(Paused);
    aplayer.pause();

    sync.setSeekTarget(t);
    sync.beginSeek();  // from here the demuxer and decoders drop what they read and wait
    demuxer.videoPackets.requestFlush();
    demuxer.audioPackets.requestFlush();
    demuxer.flush();
    sync.wakeDemux();  // a demuxer held by its read-ahead rule must notice the seek
    aplayer.reset();

    const double clockBefore = sync.masterClock();
    const int rc = demuxer.seek(t);
    if (rc < 0) {
        // Refused (a file without timestamps): reading goes on where it was. After the end nothing is
        // left to read, so the end stands as it was, clock included.
        if (threadsEnded) {
            aplayer.holdClockAt(clockBefore);
            sync.setDemuxFinished(true);
            sync.setPlaybackFinished(true);
        }
        state_.exchange(previous);
        demuxer.flush();
        sync.endSeek();
        sync.wakePause();
        if (state_.load() == Playing) aplayer.resume();
        return rc;
    }

    adecoder.flush();
    vdecoder.flush();
    sync.setAudioClock(t);
    sync.startSettling(t, demuxer.hasAudio(), demuxer.hasVideo(), exact);
    if (threadsEnded) {
        // They find the state Paused and seeking set, and wait for the seek to end like the others.
        demuxer.start();
        vdecoder.start();
        adecoder.start();
    }
    sync.wakeDemux();
    sync.wakePause();
    state_.exchange(previous == Quit ? Paused : previous);
    sync.endSeek();
    if (state_.load() == Playing) {
        sync.wakePause();
        aplayer.resume();
    }
    return 0;
}

int Core::showPreviewAt(double seconds) {
    if (currentPath_.empty() || preview.ensureOpen(currentPath_) < 0) return -1;
    VideoFrame frame;
    if (preview.frameAt(seconds, frame) < 0) return -1;
    return vplayer.showPreviewFrame(frame);
}

int Core::requestPreview(double seconds) {
    if (currentPath_.empty() || preview.ensureOpen(currentPath_) < 0) return -1;
    return preview.requestFrame(seconds);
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
    if (currentPath_.empty() || preview.ensureOpen(currentPath_) < 0) return -1;
    VideoFrame frame;
    if (!preview.lookupCached(seconds, tolerance, frame)) return -1;
    return vplayer.showPreviewFrame(frame);
}

PlayerState Core::playbackState() const { return static_cast<PlayerState>(state_.load()); }

double Core::duration() const {
    // A file that states no length has the one found by playing it to the end, once it has been.
    const double stated = StreamTime::mediaDuration(context.formatContext());
    return stated > 0.0 ? stated : sync.foundLength();
}

double Core::position() const { return sync.masterClock(); }

bool Core::hasPlaybackEnded() const { return mediaLoaded && sync.isPlaybackFinished(); }

float Core::volume() const { return aplayer.volume(); }

void Core::setVolume(float level) { aplayer.setVolume(level); }

bool Core::hasAudioDevice() const { return context.hasAudioDevice(); }

void Core::audioDeviceRemoved(uint32_t id) { context.deviceRemoved(id); }

void Core::audioDeviceAdded() { context.deviceAdded(); }

std::vector<subtitle_choice::TrackInfo> Core::subtitleTracks() const { return subtitles.tracks(); }

int Core::subtitleTrack() const { return subtitles.selected(); }

void Core::selectSubtitleTrack(int index) { subtitles.select(index); }

bool Core::subtitlesVisible() const { return subtitles.visible(); }

void Core::setSubtitlesVisible(bool shown) { subtitles.setVisible(shown); }

int Core::addSubtitleFile(const std::string& path) {
    if (!mediaLoaded) return -1;
    // A file named after the media (clip.eng.srt) carries its language as a side file would.
    const std::string media = std::filesystem::path(currentPath_).filename().string();
    const std::string name = std::filesystem::path(path).filename().string();
    const int index = subtitles.addFile(path, subtitle_files::sideFileLanguage(media, name).value_or(""));
    if (index >= 0) subtitleRenderer.loadFonts();
    return index;
}

const SubtitleImage& Core::renderSubtitles(int width, int height) {
    return subtitleRenderer.render(width, height, sync.masterClock());
}

std::optional<double> Core::nextSubtitleChange(double seconds) const { return subtitles.nextChange(seconds); }

void Core::setMuted(bool muted) { aplayer.setMuted(muted); }

bool Core::isMuted() const { return aplayer.isMuted(); }

void Core::setSpeed(double value) {
    if (!(value > 0.0)) return;  // also refuses NaN
    speed_.store(value);
    aplayer.setSpeed(value);
    adecoder.setSpeed(value);
}

double Core::speed() const { return speed_.load(); }

double Core::frameDuration() const {
    AVStream* stream = demuxer.videoStream();
    if (!mediaLoaded || !stream) return 0.0;
    const AVRational rate = av_guess_frame_rate(context.formatContext(), stream, nullptr);
    return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.0;
}

bool Core::hasVideo() const { return mediaLoaded && demuxer.hasVideo(); }

std::vector<std::string> Core::audioTracks() const {
    std::vector<std::string> labels;
    if (!mediaLoaded) return labels;
    for (const AVStream* stream : demuxer.audioStreams()) {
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
    const std::vector<AVStream*> streams = demuxer.audioStreams();
    const auto it = std::find(streams.begin(), streams.end(), demuxer.audioStream());
    return it == streams.end() ? -1 : static_cast<int>(it - streams.begin());
}

int Core::selectAudioTrack(int index, double at) {
    const std::vector<AVStream*> streams = demuxer.audioStreams();
    if (!mediaLoaded || index < 0 || index >= static_cast<int>(streams.size())) return -1;
    AVStream* stream = streams[static_cast<size_t>(index)];
    if (stream == demuxer.audioStream()) return 0;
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
    aplayer.pause();
    sync.beginSeek();
    // The demuxer's read-ahead and the audio decoder are set up for one stream: both start again.
    demuxer.stop();
    adecoder.close();
    demuxer.useAudioStream(stream);
    sync.endSeek();
    if (adecoder.initialize(stream) < 0) diagnostics::writeLine("Fallo en: ADecoder::initialize");
    return reposition(at, true, previous, true);
}
