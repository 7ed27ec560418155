#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The arithmetic and the texts of the player's keyboard and menu actions (speed, volume, audio track,
// frame step, saved picture), free of SDL and Dear ImGui so that tests call them directly.
namespace action_steps {

// The speeds [ and ] step through, as mpv users know them; Backspace goes back to 1.
constexpr std::array<double, 6> speeds{0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

// The next speed of the list above (`direction` +1) or below (-1) `current`; the end of the list stays.
double nextSpeed(double current, int direction);
// "Speed 1.25×": as few decimals as the value needs, at least one.
std::string speedText(double speed);

// `current` moved by `steps` steps of 5 % (rounded to the step first, so a level the slider set between
// steps lands on one), within [0, 1].
float stepVolume(float current, int steps);
// "Volume 45 %".
std::string volumeText(float level);

// The track after `current` among `count`, wrapping to the first; 0 when none plays; -1 without tracks.
int nextTrack(int current, int count);
// "Audio 2/2: eng".
std::string audioTrackText(int index, int count, const std::string& label);

// Where an exact seek finds the picture after (`direction` +1) or before (-1) the one shown at `shownTime`,
// each picture lasting `frameDuration`: half a picture past the neighbour's start, so rounding of the
// times cannot pick the wrong one. Nothing when there is no neighbour that way (the first picture, the
// last one before `duration`) or the picture's length is unknown.
std::optional<double> frameStepTarget(double shownTime, double frameDuration, int direction, double duration);
// The number of the picture at `time` (1 for the first).
long long frameNumber(double time, double frameDuration);

// The saved picture's name without extension: the media file's name without its extension, then the time
// as hh-mm-ss.mmm ("clip name 00-01-23.456"); characters a file name cannot hold are replaced.
std::string screenshotStem(const std::string& mediaPath, double seconds);
// `folder`/`stem`.png, or with " (2)", " (3)", … before the extension, the first for which `exists` is
// false; nothing when every candidate is taken.
std::optional<std::filesystem::path> freeScreenshotPath(
    const std::filesystem::path& folder, const std::string& stem,
    const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace action_steps
