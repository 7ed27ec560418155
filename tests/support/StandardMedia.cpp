/*
 * Builds the ffmpeg arguments for small generated test clips and hands them, with a file name, to
 * fixtures::media, whose result each clip function returns. The helpers supply the lavfi inputs,
 * picture first and then sound, and the clip function appends the codecs and mappings after them,
 * because ffmpeg applies options to the next file named. The length goes into both the name and
 * the arguments, so the two must be changed together.
 */
#include "support/StandardMedia.h"

#include <cstdio>

#include "support/MediaFixtures.h"

namespace standard_media {
namespace {

// %g drops trailing zeros, so 2.0 gives "2" and 2.5 gives "2.5"; it keeps six significant digits.
std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

// The trailing space lets the next input or option be appended directly.
std::string video(const std::string& size, double s) {
    return "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + seconds(s) + " ";
}

std::string tone(double s, int frequency = 440) {
    return "-f lavfi -i sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000:duration=" + seconds(s) +
           " ";
}

std::string name(const std::string& stem, double s, const std::string& extension) {
    return stem + "-" + seconds(s) + "s." + extension;
}

}  // namespace

std::string h264Aac(double s) {
    return fixtures::media(name("h264-aac", s, "mp4"),
                           video("320x240", s) + tone(s) +
                               "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -ac 2 -shortest");
}

std::string vp9Opus(double s) {
    return fixtures::media(name("vp9-opus", s, "webm"),
                           video("320x240", s) + tone(s) +
                               "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 300k -c:a libopus -ac 2 -shortest");
}

std::string mpeg4Mp3(double s) {
    return fixtures::media(name("mpeg4-mp3", s, "avi"),
                           video("320x240", s) + tone(s) + "-c:v mpeg4 -q:v 5 -c:a libmp3lame -ac 2 -shortest");
}

std::string mpeg2Mp2(double s) {
    return fixtures::media(name("mpeg2-mp2", s, "ts"),
                           video("320x240", s) + tone(s) + "-c:v mpeg2video -q:v 5 -c:a mp2 -ac 2 -shortest");
}

std::string mkvTwoAudioAndSubtitle(double s) {
    // A one-cue SubRip track, written next to the clip.
    const std::string srt = fixtures::mediaDir() + "/one-cue.srt";
    // The doubled backslashes reach the shell as \n, which its printf expands into the line breaks
    // SubRip needs.
    fixtures::run("printf '1\\n00:00:00,000 --> 00:00:01,000\\nhello\\n' > " + fixtures::shellQuote(srt));
    // The inputs are numbered in order: 0 picture, 1 the 440 Hz tone, 2 the 880 Hz tone, 3 the
    // script. The maps rely on that order. The length is set with -t, independent of the cue,
    // which ends at 1 s.
    return fixtures::media(name("two-audio-sub", s, "mkv"),
                           video("320x240", s) + tone(s) + tone(s, 880) + "-i " + fixtures::shellQuote(srt) +
                               " -map 0:v -map 1:a -map 2:a -map 3:s -c:v libx264 -preset ultrafast -pix_fmt yuv420p"
                               " -c:a aac -ac 2 -c:s srt -t " +
                               seconds(s));
}

std::string videoOnly(double s) {
    return fixtures::media(name("video-only", s, "mp4"),
                           video("320x240", s) + "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25");
}

// There is no -shortest here, as it would cut the picture where the sound ends: 3 s of picture
// gets a 1 s tone.
std::string shortSound(double s) {
    return fixtures::media(
        name("short-sound", s, "mp4"),
        video("320x240", s) + tone(s / 3.0) + "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -ac 2");
}

std::string oddSize(double s) {
    return fixtures::media(
        name("odd-101x75", s, "mp4"),
        video("101x75", s) + tone(s) + "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -shortest");
}

std::string audioOnly(const std::string& extension, double s) {
    std::string codec;
    if (extension == "mp3") codec = "-c:a libmp3lame";
    else if (extension == "flac") codec = "-c:a flac";
    else if (extension == "wav") codec = "-c:a pcm_s16le";
    else if (extension == "ogg") codec = "-c:a libvorbis";
    else if (extension == "m4a") codec = "-c:a aac";
    else if (extension == "opus") codec = "-c:a libopus";
    // The extension picks the container and the codec. One not listed above leaves the codec to
    // ffmpeg's default for that container.
    return fixtures::media(name("tone", s, extension), tone(s) + codec + " -ac 2");
}

std::string surround(double s) {
    return fixtures::media(name("h264-aac51", s, "mp4"),
                           video("320x240", s) + tone(s) +
                               "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -ac 6 -shortest");
}

std::string monoLowRate(double s) {
    return fixtures::media(
        name("h264-aac8k-mono", s, "mp4"),
        video("320x240", s) + tone(s) +
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -ac 1 -ar 8000 -shortest");
}

}  // namespace standard_media
