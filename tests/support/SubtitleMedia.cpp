#include "support/SubtitleMedia.h"

#include <cstdio>

#include "support/MediaFixtures.h"

namespace subtitle_media {
namespace {

std::string clock(double s) {
    const int ms = static_cast<int>(s * 1000.0 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "00:00:%02d,%03d", ms / 1000, ms % 1000);
    return text;
}

std::string assClock(double s) {
    const int cs = static_cast<int>(s * 100.0 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "0:00:%02d.%02d", cs / 100, cs % 100);
    return text;
}

std::string sources() {
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", width, height);
    return "-f lavfi -i color=c=0x203050:size=" + std::string(size) +
           ":rate=25:duration=4 -f lavfi -i "
           "sine=frequency=440:sample_rate=48000:duration=4 ";
}

const char* videoCodecs = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -ac 2 ";

}  // namespace

std::string srtScript(const std::string& longLine) {
    return "1\n" + clock(shortStart) + " --> " + clock(shortEnd) + "\n" + shortText + "\n\n2\n" + clock(longStart) +
           " --> " + clock(longEnd) + "\n" + longLine + "\n\n";
}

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

std::string plainClip() { return fixtures::media("dark-plain.mp4", sources() + videoCodecs + "-t 4"); }

}  // namespace subtitle_media
