#pragma once

#include <string>

// Clips with subtitles for the subtitle tests, made once with `ffmpeg` into the shared media cache. The
// picture is one dark colour, so light text pixels over it are the subtitles' own; it is 640 x 240, wider
// than the video area, so the area has room above and below the picture where no text may appear. Every
// subtitle track holds the same two lines: a short one from `shortStart` to `shortEnd`, a long one from
// `longStart` to `longEnd`, told apart on screen by their width.
namespace subtitle_media {

constexpr int width = 640;
constexpr int height = 240;
constexpr double seconds = 4.0;
constexpr double shortStart = 0.6, shortEnd = 1.5;
constexpr double longStart = 2.0, longEnd = 3.2;
constexpr const char* shortText = "Hi";
constexpr const char* longText = "This line runs across most of the picture";

// The SubRip script of the two lines; `longText` replaces the long line's text (for other encodings).
std::string srtScript(const std::string& longLine = longText);
// An ASS script of the two lines placed at the top of the picture (SubRip places them at the bottom).
std::string assScript();

// MKV: video, sound, a SubRip track (English, default) and an ASS track (French), in that order.
std::string mkvSrtAndAss();
// MP4 with a timed-text (mov_text) track.
std::string mp4TimedText();
// MKV: video, sound and a DVD bitmap track (the lines drawn as white bars, the long one wide, the short
// one narrow, at the bottom). ffmpeg cannot turn text into bitmaps, so the track is encoded here with
// libavcodec's DVD subtitle encoder and joined to the clip by stream copy.
std::string mkvDvdBitmaps();
// The dark clip without subtitles, for side files.
std::string plainClip();

}  // namespace subtitle_media
