/*
 * Makes dark clips whose subtitle tracks show one short and one long line at the times set in the
 * header. Text tracks start as SubRip or ASS scripts, which ffmpeg muxes with a generated picture
 * and tone. The bitmap track is encoded here through libavcodec into its own MKV, then joined to
 * the plain clip by stream copy. Both ways read the same time constants, so changing one moves the
 * line in every track.
 */
#include "support/SubtitleMedia.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "support/MediaFixtures.h"

namespace subtitle_media {
namespace {

// SubRip time with milliseconds after a comma: 0.6 gives 600 and "00:00:00,600". Adding 0.5 rounds
// to the nearest, so a product just under a whole number isn't cut down by one. Minutes are fixed
// at 00, so times must stay below 60 s.
std::string clock(double s) {
    const int ms = static_cast<int>(s * 1000.0 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "00:00:%02d,%03d", ms / 1000, ms % 1000);
    return text;
}

// ASS counts in hundredths after a point: 1.5 gives 150 and "0:00:01.50". The same 60 s bound
// holds.
std::string assClock(double s) {
    const int cs = static_cast<int>(s * 100.0 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "0:00:%02d.%02d", cs / 100, cs % 100);
    return text;
}

// Takes up inputs 0 (picture) and 1 (sound), so the first file a caller adds is input 2.
std::string sources() {
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", width, height);
    return "-f lavfi -i color=c=0x203050:size=" + std::string(size) +
           ":rate=25:duration=4 -f lavfi -i "
           "sine=frequency=440:sample_rate=48000:duration=4 ";
}

// Writes an MKV holding only a DVD subtitle track of the two lines as white bars; false on failure.
bool writeDvdLines(const std::string& path) {
    struct Bar {
        double start, end;
        int width;
    };
    // With a width of 640 the bars are 40 and 480 pixels wide, far enough apart to tell the lines
    // by width.
    const Bar bars[] = {{shortStart, shortEnd, width / 16}, {longStart, longEnd, width * 3 / 4}};
    constexpr int barHeight = 20;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0) return false;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
    AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    bool ok = false;
    if (codec) {
        codec->width = width;
        codec->height = height;
        codec->time_base = {1, 1000};
        AVStream* stream = avformat_new_stream(out, nullptr);
        // The steps run in this order and stop at the first failure: the stream parameters are
        // copied from the opened encoder, and the header can only be written once the file is
        // open.
        ok = stream && avcodec_open2(codec, encoder, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, codec) >= 0 &&
             avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
        if (ok) {
            stream->time_base = {1, 1000};
            ok = avformat_write_header(out, nullptr) >= 0;
        }
        // A failed bar ends the loop with ok false, which also skips the trailer.
        for (const Bar& bar : bars) {
            if (!ok) break;
            // Palette entries are ARGB: transparent, white, black.
            const uint32_t palette[4] = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u};
            // Every pixel holds palette index 1, the opaque white, so the bar is a solid block.
            std::vector<uint8_t> pixels(static_cast<size_t>(bar.width) * barHeight, 1);
            AVSubtitleRect rect{};
            rect.type = SUBTITLE_BITMAP;
            // Centred: x is 300 for the short bar and 80 for the long one. Both have y = 240 - 20
            // - 16 = 204, leaving 16 rows below.
            rect.x = (width - bar.width) / 2;
            rect.y = height - barHeight - 16;
            rect.w = bar.width;
            rect.h = barHeight;
            rect.nb_colors = 4;
            rect.data[0] = pixels.data();
            rect.linesize[0] = bar.width;
            rect.data[1] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(palette));
            AVSubtitleRect* rects[] = {&rect};
            AVSubtitle subtitle{};
            subtitle.start_display_time = 0;
            // Display time is relative to the start, in milliseconds: 900 for the short line, 1200
            // for the long one.
            subtitle.end_display_time = static_cast<uint32_t>((bar.end - bar.start) * 1000.0 + 0.5);
            subtitle.num_rects = 1;
            subtitle.rects = rects;
            // The subtitle's pts is in AV_TIME_BASE units (microseconds), while the packet's times
            // below are in milliseconds: a start of 0.6 s is about 600000 here and 600 there.
            subtitle.pts = static_cast<int64_t>(bar.start * AV_TIME_BASE);
            std::vector<uint8_t> buffer(1 << 20);
            const int size = avcodec_encode_subtitle(codec, buffer.data(), static_cast<int>(buffer.size()), &subtitle);
            AVPacket* packet = size > 0 ? av_packet_alloc() : nullptr;
            // The packet gets a payload of its own, which the muxer can keep for interleaving
            // after the local buffer is gone.
            ok = packet && av_new_packet(packet, size) >= 0;
            if (ok) {
                std::memcpy(packet->data, buffer.data(), static_cast<size_t>(size));
                packet->pts = packet->dts = static_cast<int64_t>(bar.start * 1000.0 + 0.5);
                packet->duration = subtitle.end_display_time;
                packet->stream_index = 0;
                ok = av_interleaved_write_frame(out, packet) >= 0;
            }
            av_packet_free(&packet);
        }
        if (ok) ok = av_write_trailer(out) >= 0;
    }
    // Reached on success and failure alike. The file is closed before its format context is freed,
    // since pb is found through that context.
    avcodec_free_context(&codec);
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

const char* videoCodecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -ac 2 ";

}  // namespace

// Cues are numbered from 1 and a blank line ends each one, so longLine must not contain a blank
// line itself.
std::string srtScript(const std::string& longLine) {
    return "1\n" + clock(shortStart) + " --> " + clock(shortEnd) + "\n" + shortText + "\n\n2\n" + clock(longStart) +
           " --> " + clock(longEnd) + "\n" + longLine + "\n\n";
}

// Alignment 8 in the Top style means top centre. PlayResX and PlayResY repeat the picture's 640 by
// 240, so font size and margins are in picture pixels; change them along with width and height.
std::string assScript() {
    return "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 240\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
           "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
           "MarginL, MarginR, MarginV, Encoding\n"
           "Style: Top,DejaVu Sans,22,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,8,10,10,"
           "10,1\n\n[Events]\n"
           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
           "Dialogue: 0," +
           assClock(shortStart) + "," + assClock(shortEnd) + ",Top,,0,0,0,," + shortText + "\nDialogue: 0," +
           assClock(longStart) + "," + assClock(longEnd) + ",Top,,0,0,0,," + longText + "\n";
}

std::string mkvSrtAndAss() {
    const std::string srt = fixtures::textFile("two-lines.srt", srtScript());
    const std::string ass = fixtures::textFile("two-lines-top.ass", assScript());
    // Inputs 2 and 3 are the SubRip and ASS files, and their map order fixes the track order that
    // the s:0 and s:1 options refer to. Disposition 0 clears the default flag on the second track.
    return fixtures::media("dark-srt-ass.mkv",
                           sources() + "-i " + fixtures::shellQuote(srt) + " -i " + fixtures::shellQuote(ass) +
                               " -map 0:v -map 1:a -map 2:s -map 3:s " + videoCodecs +
                               "-c:s:0 srt -c:s:1 ass -metadata:s:s:0 language=eng -metadata:s:s:1 language=fre "
                               "-disposition:s:0 default -disposition:s:1 0 -t 4");
}

std::string mp4TimedText() {
    const std::string srt = fixtures::textFile("two-lines.srt", srtScript());
    return fixtures::media("dark-timed-text.mp4", sources() + "-i " + fixtures::shellQuote(srt) +
                                                      " -map 0:v -map 1:a -map 2:s " + videoCodecs +
                                                      "-c:s mov_text -metadata:s:s:0 language=eng -t 4");
}

std::string mkvDvdBitmaps() {
    namespace fs = std::filesystem;
    // This intermediate file holds only the subtitle track and is kept, so later calls skip the
    // encoding.
    const fs::path lines = fs::path(fixtures::mediaDir()) / "dvd-lines.mkv";
    if (!fs::exists(lines)) {
        // Published by rename, as the other fixtures are: test programs may ask for it concurrently.
        const fs::path partial =
            fs::path(fixtures::mediaDir()) / (".partial-" + std::to_string(getpid()) + "-dvd-lines.mkv");
        // The process id in the partial name keeps concurrent programs from writing to the same
        // file, and the rename stays within one folder, so the final name never shows a
        // half-written track.
        if (!writeDvdLines(partial.string())) {
            ADD_FAILURE() << "cannot write the DVD subtitle track " << partial;
            return "";
        }
        fs::rename(partial, lines);
    }
    const std::string clip = plainClip();
    if (clip.empty()) return "";
    // Input 0 gives picture and sound, input 1 the bitmaps; copying leaves the encoded bars
    // untouched.
    return fixtures::media("dark-dvdsub.mkv", "-i " + fixtures::shellQuote(clip) + " -i " +
                                                  fixtures::shellQuote(lines.string()) +
                                                  " -map 0:v -map 0:a -map 1:s -c copy -metadata:s:s:0 language=eng");
}

std::string plainClip() { return fixtures::media("dark-plain.mp4", sources() + videoCodecs + "-t 4"); }

}  // namespace subtitle_media
