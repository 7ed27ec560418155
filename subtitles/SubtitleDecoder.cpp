/*
 * Turns embedded subtitle streams and side files into tracks holding libass events or RGBA
 * bitmaps. initialize builds the embedded tracks, reads the side files whole through loadSideFile,
 * and may start a preload thread that opens the media a second time to decode its text streams
 * ahead of playback. Packets from decodePacket and from the preload meet in decodeOnce, which
 * drops those already taken, and end in addLines, which stores the lines. One mutex guards the
 * track list, the selection and the visibility; close joins the preload thread before freeing the
 * tracks it points to.
 */
#include "subtitles/SubtitleDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

extern "C" {
#include <ass/ass.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/Diagnostics.h"
#include "common/WholeFile.h"
#include "pipeline/InputLocation.h"
#include "subtitles/SubtitleFiles.h"
#include "subtitles/SubtitleText.h"

namespace {

std::string tag(const AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// libass reports font matching and parsing trouble at length; a bad script must not flood the log.
void quietLibass(int level, const char* /*format*/, va_list /*args*/, void* /*data*/) { (void)level; }

// Opens a decoder for `parameters`; `charset` converts legacy text (null for none). Null when it cannot.
AVCodecContext* openDecoder(const AVCodecParameters* parameters, AVRational timeBase, const char* charset) {
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    AVDictionary* options = nullptr;
    // With this option FFmpeg converts the packet text from that charset to UTF-8 before decoding
    // it.
    if (charset) av_dict_set(&options, "sub_charenc", charset, 0);
    // The order matters: the parameters bring the codec's header data, and the time base has to be
    // in place before the decoder opens. decodeOnce later reads pkt_timebase back to turn packet
    // durations into seconds.
    const bool opened = avcodec_parameters_to_context(context, parameters) >= 0 &&
                        (context->pkt_timebase = timeBase, avcodec_open2(context, codec, &options) >= 0);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // as well as on failure.
    av_dict_free(&options);
    // Freeing also sets `context` to null, which is how a failure reaches the caller.
    if (!opened) avcodec_free_context(&context);
    return context;
}

// Hashes the payload, so that decodeOnce can tell apart two packets with the same time and size. A
// negative size counts as empty instead of wrapping to a huge length.
size_t packetHash(const AVPacket* packet) {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(std::max(0, packet->size))));
}

// The palette of a bitmap line holds 32-bit ARGB values in native order; the image is RGBA bytes.
std::vector<uint8_t> paletteToRgba(const AVSubtitleRect& rect) {
    // The caller has checked that both sizes are positive and both data pointers set; the
    // multiplication relies on it.
    std::vector<uint8_t> out(static_cast<size_t>(rect.w) * static_cast<size_t>(rect.h) * 4);
    uint32_t palette[256] = {};
    // All 256 entries start at zero and only the given colours are copied, so a pixel index past
    // nb_colors reads a defined entry and comes out fully transparent.
    std::memcpy(palette, rect.data[1], sizeof(uint32_t) * static_cast<size_t>(std::clamp(rect.nb_colors, 0, 256)));
    for (int row = 0; row < rect.h; ++row) {
        // Source rows are linesize[0] bytes apart, which may be more than the width; the output
        // rows are packed.
        const uint8_t* indices = rect.data[0] + static_cast<ptrdiff_t>(row) * rect.linesize[0];
        uint8_t* dst = out.data() + static_cast<size_t>(row) * static_cast<size_t>(rect.w) * 4;
        for (int col = 0; col < rect.w; ++col) {
            const uint32_t argb = palette[indices[col]];
            // Shifting the value, not copying its bytes, makes the result independent of byte
            // order: 0x80FF0000, half-transparent red, becomes the bytes FF 00 00 80.
            dst[col * 4 + 0] = static_cast<uint8_t>(argb >> 16u);
            dst[col * 4 + 1] = static_cast<uint8_t>(argb >> 8u);
            dst[col * 4 + 2] = static_cast<uint8_t>(argb);
            dst[col * 4 + 3] = static_cast<uint8_t>(argb >> 24u);
        }
    }
    return out;
}

// The input format by the file's ending: probing a damaged file by its content could take it for audio.
const char* sideFileFormat(const std::string& path) {
    std::string ending = std::filesystem::path(path).extension().string();
    // Lowers ASCII letters only, without consulting the locale, so "FILM.SRT" is matched as
    // ".srt".
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (ending == ".srt") return "srt";
    if (ending == ".ass" || ending == ".ssa") return "ass";
    if (ending == ".vtt") return "webvtt";
    return nullptr;
}

}  // namespace

// When libass cannot start, the object stays usable but empty: initialize returns 0 without tracks
// and addFile returns -1.
SubtitleDecoder::SubtitleDecoder(std::function<double()> masterClock, std::function<void()> onLineArrived)
    : clock(std::move(masterClock)), lineArrived(std::move(onLineArrived)), library_(ass_library_init()) {
    if (library_) ass_set_message_cb(library_, quietLibass, nullptr);
    else diagnostics::writeLine("Subtitles unavailable: libass could not start");
}

// The libass tracks belong to the library, so close has to free them before the library itself
// goes.
SubtitleDecoder::~SubtitleDecoder() {
    close();
    if (library_) ass_library_done(library_);
}

// Builds the libass half of a text track. FFmpeg's text decoders describe their output with an ASS
// header, even for formats such as SubRip, and that header supplies the script resolution and
// styles. The caller adds the codec and stream details; null means libass gave no track.
std::unique_ptr<SubtitleDecoder::Track> SubtitleDecoder::newTextTrack(const uint8_t* header, int headerSize) {
    auto track = std::make_unique<Track>();
    track->ass = ass_new_track(library_);
    if (!track->ass) return nullptr;
    if (header && headerSize > 0)
        ass_process_codec_private(track->ass, reinterpret_cast<char*>(const_cast<uint8_t*>(header)), headerSize);
    // libass renders on the interface thread: a style of absurd size would hold it for minutes.
    track->limits = subtitle_limits::forScript(track->ass->PlayResX, track->ass->PlayResY);
    // The limits depend on the script's resolution, so they are taken after the header has been
    // processed. They stay with the track because addLines applies them again to each event's
    // text.
    const subtitle_limits::Limits& limits = track->limits;
    for (int i = 0; i < track->ass->n_styles; ++i) {
        ASS_Style& style = track->ass->styles[i];
        style.FontSize = std::min(style.FontSize, limits.fontSize);
        // libass keeps scales as factors where the limit is in percent: a limit of 200 would cap
        // the factor at 2.0.
        style.ScaleX = std::min(style.ScaleX, limits.scalePercent / 100.0);
        style.ScaleY = std::min(style.ScaleY, limits.scalePercent / 100.0);
        style.Outline = std::min(style.Outline, limits.border);
        // Shadow and spacing may rightly be negative, so they are bounded on both sides.
        style.Shadow = std::clamp(style.Shadow, -limits.border, limits.border);
        style.Spacing = std::clamp(style.Spacing, -limits.spacing, limits.spacing);
        style.Blur = std::min(style.Blur, limits.blur);
    }
    return track;
}

// Starts afresh for a newly opened file and returns 0 in every case: a stream or side file that
// cannot be used is left out, and playback goes on without it. `formatContext` may be null, which
// leaves just the side files.
int SubtitleDecoder::initialize(AVFormatContext* formatContext, const std::string& mediaPath) {
    close();
    if (!library_) return 0;
    std::vector<std::unique_ptr<Track>> found;
    if (formatContext) {
        for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
            const AVStream* stream = formatContext->streams[i];
            // Cover art is also a video stream, but its size says nothing about the picture that
            // bitmap lines are placed on. The size kept here is the fallback addLines uses when a
            // subtitle codec states none.
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                videoWidth_ = stream->codecpar->width;
                videoHeight_ = stream->codecpar->height;
            }
            if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
            AVCodecContext* codec = openDecoder(stream->codecpar, stream->time_base, nullptr);
            if (!codec) {
                diagnostics::writeLine("Subtitle stream without a decoder: " + std::to_string(i));
                continue;
            }
            // Bitmap tracks need no libass track; their lines are kept as images in `bitmaps`.
            const bool bitmap = avcodec_descriptor_get(codec->codec_id) &&
                                (avcodec_descriptor_get(codec->codec_id)->props & AV_CODEC_PROP_BITMAP_SUB);
            std::unique_ptr<Track> track =
                bitmap ? std::make_unique<Track>() : newTextTrack(codec->subtitle_header, codec->subtitle_header_size);
            if (!track) {
                // The track would have taken over the codec, so without one it has to be freed
                // here.
                avcodec_free_context(&codec);
                continue;
            }
            track->bitmap = bitmap;
            // From here the track owns the codec, and close frees it.
            track->codec = codec;
            track->streamIndex = static_cast<int>(i);
            track->time = StreamTime(stream, formatContext);
            track->info.language = tag(stream->metadata, "language");
            track->info.title = tag(stream->metadata, "title");
            track->info.isDefault = (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
            track->info.forced = (stream->disposition & AV_DISPOSITION_FORCED) != 0;
            found.push_back(std::move(track));
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The embedded tracks are published before the side files are read, so they take the lower
        // indices and side files follow.
        tracks_ = std::move(found);
    }
    for (const subtitle_files::SideFile& file : subtitle_files::findSideFiles(mediaPath))
        loadSideFile(file.path, file.language);

    // Just embedded text is worth a preload, since preload skips bitmap tracks and side files are
    // already read whole.
    const bool embeddedText = std::any_of(tracks_.begin(), tracks_.end(),
                                          [](const auto& track) { return track->streamIndex >= 0 && !track->bitmap; });
    std::error_code sizeError;
    // The error code form does not throw: a path that is no ordinary file, such as a network
    // address, just gets no preload.
    const auto size = std::filesystem::file_size(mediaPath, sizeError);
    if (embeddedText && !sizeError && static_cast<long long>(size) <= maxPreloadBytes)
        preloadThread = std::jthread([this, mediaPath](std::stop_token stop) { preload(std::move(stop), mediaPath); });

    // tracks() locks the same mutex, which is not recursive, so the copy has to be made before the
    // lock below.
    const std::vector<subtitle_choice::TrackInfo> infos = tracks();
    std::lock_guard<std::mutex> lock(mutex);
    selected_ = subtitle_choice::initialTrack(infos);
    ++contentVersion;
    return 0;
}

// The result is the new track's index, or -1. The selection is left alone, so a caller who wants
// the file shown passes the index to select.
int SubtitleDecoder::addFile(const std::string& path, const std::string& language) {
    if (!library_) return -1;
    return loadSideFile(path, language);
}

// Reads a whole side file on the calling thread, decodes its lines into a new track and appends
// that track. The demuxer and decoder live just for this call, so the track keeps no codec and
// decodePacket passes it over.
int SubtitleDecoder::loadSideFile(const std::string& path, const std::string& language) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    const char* format = sideFileFormat(path);
    // The size is checked before reading, so an oversized file costs no memory.
    if (error || !format || static_cast<long long>(size) > maxSideFileBytes) {
        diagnostics::writeLine("Subtitle file skipped (unreadable or too large): " + path);
        return -1;
    }
    std::string bytes;
    const std::string readProblem = whole_file::read(path, static_cast<std::size_t>(maxSideFileBytes), bytes);
    if (!readProblem.empty()) {
        diagnostics::writeLine("Subtitle file skipped (" + readProblem + "): " + path);
        return -1;
    }
    // The bytes serve just to judge the encoding and to turn away binary data; FFmpeg opens the
    // file again by its path below.
    const subtitle_text::Reading reading = subtitle_text::readingFor(bytes);
    if (reading == subtitle_text::Reading::Binary) {
        diagnostics::writeLine("Subtitle file skipped (not text): " + path);
        return -1;
    }
    AVFormatContext* input = nullptr;
    AVDictionary* options = input_location::openDictionary(path);
    const int opened = avformat_open_input(&input, path.c_str(), av_find_input_format(format), &options);
    av_dict_free(&options);
    if (opened < 0) {
        diagnostics::writeLine("Subtitle file skipped (not readable as " + std::string(format) + "): " + path);
        return -1;
    }
    const AVStream* stream = nullptr;
    for (unsigned i = 0; i < input->nb_streams && !stream; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) stream = input->streams[i];
    // A charset is passed just for text judged to be Windows-1252; otherwise the decoder receives
    // the bytes unconverted.
    AVCodecContext* codec =
        stream ? openDecoder(stream->codecpar, stream->time_base,
                             reading == subtitle_text::Reading::Windows1252 ? subtitle_text::fallbackCharset : nullptr)
               : nullptr;
    std::unique_ptr<Track> track = codec ? newTextTrack(codec->subtitle_header, codec->subtitle_header_size) : nullptr;
    if (!track) {
        diagnostics::writeLine("Subtitle file skipped (no decoder): " + path);
        // `codec` may be null here, which avcodec_free_context accepts.
        avcodec_free_context(&codec);
        avformat_close_input(&input);
        return -1;
    }
    track->info.sideFile = true;
    track->info.language = language;
    track->info.title = std::filesystem::path(path).filename().string();
    const StreamTime time(stream, nullptr);
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(input, packet) >= 0) {
        // A packet without a timestamp is passed over, as its line would have no place on the
        // clock.
        if (packet->stream_index == stream->index && packet->pts != AV_NOPTS_VALUE) {
            AVSubtitle subtitle{};
            int got = 0;
            if (avcodec_decode_subtitle2(codec, &subtitle, &got, packet) >= 0 && got) {
                // Packet durations count in stream time base units: 2500 at 1/1000 is 2.5 seconds.
                // Zero tells addLines that the length is unknown.
                const double duration =
                    packet->duration > 0 ? static_cast<double>(packet->duration) * av_q2d(stream->time_base) : 0.0;
                {
                    // The track is not listed yet, but the version is shared: a dropped file is read while
                    // the demuxing threads add lines.
                    std::lock_guard<std::mutex> lock(mutex);
                    // Nobody is watching this track yet, so the time -1 is a dummy and the result
                    // is ignored.
                    addLines(*track, subtitle, time.toSeconds(packet->pts), duration, -1.0);
                }
                avsubtitle_free(&subtitle);
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&input);
    const std::size_t count = track->lines.size();
    diagnostics::writeLine("Subtitle file: " + path + " (" + std::to_string(count) + (count == 1 ? " line" : " lines") +
                           (reading == subtitle_text::Reading::Windows1252 ? ", read as Windows-1252)" : ")"));
    // The track is appended only once fully read, so other threads see it complete or not at all.
    // The index is taken under the same lock, before another file can be appended.
    std::lock_guard<std::mutex> lock(mutex);
    tracks_.push_back(std::move(track));
    ++contentVersion;
    return static_cast<int>(tracks_.size()) - 1;
}

void SubtitleDecoder::close() {
    // The join comes before the mutex is taken, because the preload thread locks it for each
    // packet and joining while holding it would deadlock. It also comes before the tracks are
    // freed, because that thread holds plain pointers to them.
    if (preloadThread.joinable()) {
        preloadThread.request_stop();
        preloadThread.join();
    }
    std::vector<std::unique_ptr<Track>> old;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The list is emptied under the lock, so other threads find no tracks from here on, and
        // the freeing happens outside it.
        old.swap(tracks_);
        selected_ = -1;
        ++contentVersion;
    }
    for (auto& track : old) {
        if (track->codec) avcodec_free_context(&track->codec);
        if (track->ass) ass_free_track(track->ass);
    }
    videoWidth_ = 0;
    videoHeight_ = 0;
}

// Stores the lines of one decoded subtitle and tells whether one of them is on screen at `now`.
// The caller holds the mutex. `start` is the packet's time in seconds, to which the subtitle's own
// offsets are added.
bool SubtitleDecoder::addLines(Track& track, const AVSubtitle& subtitle, double start, double packetDuration,
                               double now) {
    // The display times are milliseconds after the packet's time: a packet at 10 s with 500 and
    // 3000 gives a line from 10.5 to 13 s.
    const double begin = start + subtitle.start_display_time / 1000.0;
    double end = std::numeric_limits<double>::infinity();
    // UINT32_MAX marks an unknown end, and an end not after the start is no use either. The
    // packet's duration is tried next, and failing that the line stays open with an infinite end.
    if (subtitle.end_display_time != UINT32_MAX && subtitle.end_display_time > subtitle.start_display_time)
        end = start + subtitle.end_display_time / 1000.0;
    else if (packetDuration > 0.0) end = start + packetDuration;
    // A bitmap line without an end lasts until the next one (an empty one clears the screen).
    if (track.bitmap)
        for (BitmapLine& open : track.bitmaps)
            if (std::isinf(open.end) && open.start < begin) open.end = begin;
    bool coversNow = false;
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle.rects[i];
        if (rect->type == SUBTITLE_ASS && rect->ass && track.ass) {
            // Text is not closed by the line after it, as bitmaps are, so an open end becomes a
            // fixed length here.
            const double textEnd = std::isinf(end) ? begin + openEndedTextSeconds : end;
            const auto startMs = static_cast<long long>(std::llround(begin * 1000.0));
            // Rounding could leave a very short line with no length, so it gets at least one
            // millisecond.
            const auto durationMs = std::max(1LL, static_cast<long long>(std::llround((textEnd - begin) * 1000.0)));
            // "ReadOrder,Layer,Style,...": the decoder's own numbering restarts with each codec context.
            const std::string_view event(rect->ass);
            const size_t comma = event.find(',');
            // libass drops an event whose ReadOrder it has already seen, so numbers repeated by
            // the playback and preload decoders would lose lines. The track's own counter replaces
            // the number: at 7, "0,0,Default,,0,0,0,,Hi" becomes "7,0,Default,,0,0,0,,Hi". An
            // event with no comma is taken as bare text and gets default fields in front.
            std::string numbered = std::to_string(track.nextReadOrder++);
            numbered += comma == std::string_view::npos ? std::string_view(",0,Default,,0,0,0,,") : event.substr(comma);
            if (comma == std::string_view::npos) numbered += event;
            // Override tags inside the text can set sizes too, which the style caps in
            // newTextTrack do not reach.
            numbered = subtitle_limits::capOverrides(numbered, track.limits);
            ass_process_chunk(track.ass, numbered.data(), static_cast<int>(numbered.size()), startMs, durationMs);
            track.lines.push_back({begin, textEnd});
            coversNow = coversNow || (begin <= now && now < textEnd);
        } else if (rect->type == SUBTITLE_BITMAP && track.bitmap && rect->w > 0 && rect->h > 0 && rect->data[0] &&
                   rect->data[1]) {
            BitmapLine line;
            line.start = begin;
            line.end = end;
            line.x = rect->x;
            line.y = rect->y;
            line.width = rect->w;
            line.height = rect->h;
            // x and y count in the pixels of the frame the subtitle was authored for, so that size
            // is kept with the line; the video's size is used when the codec gives none.
            line.frameWidth = track.codec && track.codec->width > 0 ? track.codec->width : videoWidth_;
            line.frameHeight = track.codec && track.codec->height > 0 ? track.codec->height : videoHeight_;
            line.rgba = paletteToRgba(*rect);
            track.bitmaps.push_back(std::move(line));
            track.lines.push_back({begin, std::isinf(end) ? begin + 3600.0 * 24 : end});
            coversNow = coversNow || (begin <= now && now < end);
        }
    }
    if (track.bitmap) {
        // Open-ended lines in the intervals follow the bitmaps' ends once known.
        track.lines.clear();
        // The intervals are rebuilt whole because an earlier bitmap may just have been given its
        // end. One still open counts as a day long: from 10 s it runs to 86410 s.
        for (const BitmapLine& line : track.bitmaps)
            track.lines.push_back({line.start, std::isinf(line.end) ? line.start + 3600.0 * 24 : line.end});
    }
    // Raised even when no line was added, since an empty bitmap subtitle can still end the one on
    // screen.
    ++contentVersion;
    return coversNow;
}

// Takes a packet of the playing file and ignores it when no embedded track matches its stream. The
// track is used after the lock is released, so close must not run at the same time.
void SubtitleDecoder::decodePacket(const AVPacket* packet) {
    Track* target = nullptr;
    {
        // A file dropped meanwhile may be extending the list.
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& track : tracks_)
            if (track->streamIndex >= 0 && track->streamIndex == packet->stream_index && track->codec)
                target = track.get();
    }
    if (target) decodeOnce(*target, target->codec, packet);
}

// Runs on the playback side and on the preload thread, each with a codec context of its own, so
// decoding itself needs no lock. The mutex is held just to claim the packet and to store its
// lines.
void SubtitleDecoder::decodeOnce(Track& track, AVCodecContext* codec, const AVPacket* packet) {
    const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (stamp == AV_NOPTS_VALUE) return;
    // Time and size alone could match for two different lines shown together; the hash of the
    // content keeps both.
    const auto key = std::make_tuple(stamp, static_cast<int64_t>(packet->size), packetHash(packet));
    {
        // A seek back reads a line again, and the preload reads it too; libass would draw it twice.
        std::lock_guard<std::mutex> lock(mutex);
        // Looking up and inserting are one step under the lock, so whichever thread comes first
        // decodes the packet and the other leaves.
        if (!track.seen.insert(key).second) return;
    }
    AVSubtitle subtitle{};
    int got = 0;
    if (avcodec_decode_subtitle2(codec, &subtitle, &got, const_cast<AVPacket*>(packet)) < 0 || !got) return;
    const double duration =
        packet->duration > 0 ? static_cast<double>(packet->duration) * av_q2d(codec->pkt_timebase) : 0.0;
    // The clock is a callback, so it is asked before the mutex is taken.
    const double now = clock ? clock() : 0.0;
    bool coversNow = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        coversNow = addLines(track, subtitle, track.time.toSeconds(stamp), duration, now);
    }
    avsubtitle_free(&subtitle);
    // Called with the mutex released, so the callback may use this class's locking methods without
    // deadlock. A line outside the current moment needs no notice.
    if (coversNow && lineArrived) lineArrived();
}

// Body of the preload thread: reads the media from its start through an input of its own and feeds
// each text packet to decodeOnce, until the file ends or close asks it to stop. An input that
// cannot be opened just means that lines arrive with playback.
void SubtitleDecoder::preload(std::stop_token stop, const std::string& path) {
    AVFormatContext* input = avformat_alloc_context();
    if (!input) return;
    // FFmpeg polls this while blocked on input, so close does not have to wait for a slow read to
    // finish. It points at the `stop` parameter, which outlives the input closed at the end of
    // this function.
    input->interrupt_callback.callback = [](void* opaque) {
        return static_cast<std::stop_token*>(opaque)->stop_requested() ? 1 : 0;
    };
    input->interrupt_callback.opaque = &stop;
    AVDictionary* options = input_location::openDictionary(path);
    const int opened = avformat_open_input(&input, path.c_str(), nullptr, &options);  // frees the context on failure
    av_dict_free(&options);
    if (opened < 0) return;
    std::vector<std::pair<Track*, AVCodecContext*>> own;  // by stream index
    // Playback's tracks are found again by stream index, so both openings must number the streams
    // alike.
    own.resize(input->nb_streams, {nullptr, nullptr});
    std::unique_lock<std::mutex> lock(mutex);  // a file dropped meanwhile may be extending the list
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        // Streams are discarded by default and turned on only where a text track has a decoder, so
        // audio and video packets are not handed out.
        input->streams[i]->discard = AVDISCARD_ALL;
        for (const auto& track : tracks_) {
            if (track->streamIndex != static_cast<int>(i) || track->bitmap) continue;
            const AVStream* stream = input->streams[i];
            if (AVCodecContext* codec = openDecoder(stream->codecpar, stream->time_base, nullptr)) {
                own[i] = {track.get(), codec};
                input->streams[i]->discard = AVDISCARD_DEFAULT;
            }
        }
    }
    // decodeOnce takes the mutex itself, so it must be released before the reading loop.
    lock.unlock();
    AVPacket* packet = av_packet_alloc();
    while (packet && !stop.stop_requested() && av_read_frame(input, packet) >= 0) {
        const auto index = static_cast<size_t>(packet->stream_index);
        // Some containers reveal further streams while being read; an index beyond those known at
        // opening is ignored.
        if (index < own.size() && own[index].first) decodeOnce(*own[index].first, own[index].second, packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // These contexts belong to the preload; the tracks' own codecs are left for close.
    for (auto& [track, codec] : own)
        if (codec) avcodec_free_context(&codec);
    avformat_close_input(&input);
}

// Returns copies, so the caller can go through them without the lock while a dropped file extends
// the list.
std::vector<subtitle_choice::TrackInfo> SubtitleDecoder::tracks() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<subtitle_choice::TrackInfo> infos;
    infos.reserve(tracks_.size());
    for (const auto& track : tracks_) infos.push_back(track->info);
    return infos;
}

int SubtitleDecoder::selected() const {
    std::lock_guard<std::mutex> lock(mutex);
    return selected_;
}

void SubtitleDecoder::select(int index) {
    std::lock_guard<std::mutex> lock(mutex);
    // An index outside the list turns subtitles off, so selected_ holds a valid index or -1 at
    // this point.
    selected_ = index >= 0 && index < static_cast<int>(tracks_.size()) ? index : -1;
    ++contentVersion;
}

bool SubtitleDecoder::visible() const {
    std::lock_guard<std::mutex> lock(mutex);
    return visible_;
}

void SubtitleDecoder::setVisible(bool shown) {
    std::lock_guard<std::mutex> lock(mutex);
    visible_ = shown;
    ++contentVersion;
}

// Nothing on screen can change while subtitles are hidden or off, hence no time. The answer covers
// just the lines stored so far; one decoded later may bring an earlier change.
std::optional<double> SubtitleDecoder::nextChange(double now) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (!visible_ || selected_ < 0 || selected_ >= static_cast<int>(tracks_.size())) return std::nullopt;
    return subtitle_choice::nextChange(tracks_[static_cast<size_t>(selected_)]->lines, now);
}
