#pragma once

#include <optional>
#include <string>
#include <vector>

// Which subtitle track shows, what the message names when the user switches, and when the lines on
// screen next change; free of FFmpeg and libass so tests call it directly.
namespace subtitle_choice {

struct TrackInfo {
    bool sideFile = false;  // loaded from a file beside the media, not embedded in it
    bool isDefault = false;
    bool forced = false;
    std::string language;  // "eng"; empty when unknown
    std::string title;     // the stream's title, or a side file's name
};

// A line on screen from `start` until before `end`, in seconds.
struct Interval {
    double start = 0.0;
    double end = 0.0;
};

// The track shown when a file opens, as mpv and VLC choose: an embedded track the file marks forced, else
// one it marks default, else the first side file, else none (-1).
int initialTrack(const std::vector<TrackInfo>& tracks);

// The track after `current` when cycling forwards (`step` 1) or backwards (-1) through the tracks and "off"
// (-1): off, 0, 1, ..., count - 1, off.
int nextTrack(int current, int count, int step = 1);

// A track's name for a menu: its title and language, "Commentary (eng)", or whichever of them is known;
// empty when neither is.
std::string trackName(const TrackInfo& track);

// The on-screen message after switching to `index` of `tracks`: "Subtitles 2/3: eng", "Subtitles off",
// "No subtitles" when the file has none.
std::string trackMessage(int index, const std::vector<TrackInfo>& tracks);

// The first start or end of a line strictly after `now`, or nothing when no line starts or ends later.
std::optional<double> nextChange(const std::vector<Interval>& lines, double now);

}  // namespace subtitle_choice
