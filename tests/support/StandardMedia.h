#pragma once

#include <string>

// The clips several test programs play, made once with `ffmpeg` into the shared media cache. Each has a
// 440 Hz tone where it has sound and the moving test picture where it has video. The sound is stereo, so
// the player's output level is the file's own (a mono source is spread over both channels at -3 dB).
namespace standard_media {

constexpr double toneFrequency = 440.0;

// `seconds` long; the name encodes the length so clips of several lengths can coexist.
std::string h264Aac(double seconds = 2.0);                 // .mp4, 320x240 25 fps
std::string vp9Opus(double seconds = 2.0);                 // .webm
std::string mpeg4Mp3(double seconds = 2.0);                // .avi
std::string mpeg2Mp2(double seconds = 2.0);                // .ts, which starts at a non-zero time
std::string mkvTwoAudioAndSubtitle(double seconds = 2.0);  // second audio track is 880 Hz
std::string videoOnly(double seconds = 2.0);               // .mp4
std::string shortSound(double seconds = 3.0);              // .mp4 whose sound stops after a third of the picture
std::string oddSize(double seconds = 2.0);                 // 101x75 .mp4
std::string audioOnly(const std::string& extension, double seconds = 2.0);  // mp3 flac wav ogg m4a opus
std::string surround(double seconds = 2.0);     // .mp4 whose sound is 5.1 (the tone on every channel)
std::string monoLowRate(double seconds = 2.0);  // .mp4 whose sound is mono at 8 kHz

}  // namespace standard_media
