/*
 * Stateless arithmetic for the player's step actions, paired with functions that word the result
 * for display. The caller holds the current speed, level, track or time, passes it in and applies
 * what comes back. For a saved picture two functions chain: screenshotStem builds a name from the
 * media file and the time, and freeScreenshotPath takes such a stem and asks the caller's `exists`
 * about one candidate after another.
 */
#include "app/ActionSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace action_steps {
namespace {
// Speeds and times are compared with this slack: 0.75 + 0.5 is not always what it prints as.
constexpr double slack = 1e-6;
// Volume steps: 5 % each.
constexpr float volumeStep = 0.05f;
// Names tried for a saved picture before giving up; far more than anyone saves of one moment.
constexpr int maxNameTries = 10000;
}  // namespace

double nextSpeed(double current, int direction) {
    if (direction > 0) {
        // Ascending, so the first hit is the nearest faster speed: 1.1 goes to 1.25. Without the
        // slack a current of 1.2499999999 would "step" to 1.25 and seem to do nothing.
        for (double s : speeds)
            if (s > current + slack) return s;
        // A current speed beyond the list, such as 3.0, stays as it is, so a step up cannot slow
        // playback.
        return std::max(current, speeds.back());
    }
    for (auto it = speeds.rbegin(); it != speeds.rend(); ++it)
        if (*it < current - slack) return *it;
    return std::min(current, speeds.front());
}

std::string speedText(double speed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", speed);
    // Zeros are cut from the end until one digit is left after the point: "1.50" becomes "1.5",
    // "1.00" stops at "1.0".
    std::string number = text;
    while (number.size() > 1 && number.back() == '0' && number[number.size() - 2] != '.') number.pop_back();
    return "Speed " + number + "\u00d7";
}

float stepVolume(float current, int steps) {
    // A NaN would pass through the clamp below unchanged, so a level that is not finite counts as
    // silence.
    const float level = std::isfinite(current) ? current : 0.0f;
    // 0.52 is 10.4 steps, rounded to 10; one step up then gives 11 steps, 0.55.
    const float stepped = (std::round(level / volumeStep) + static_cast<float>(steps)) * volumeStep;
    return std::clamp(stepped, 0.0f, 1.0f);
}

std::string volumeText(float level) {
    return "Volume " + std::to_string(static_cast<int>(std::lround(std::clamp(level, 0.0f, 1.0f) * 100.0f))) + " %";
}

int nextTrack(int current, int count) {
    if (count <= 0) return -1;
    if (current < 0 || current >= count) return 0;
    return (current + 1) % count;
}

std::string audioTrackText(int index, int count, const std::string& label) {
    return "Audio " + std::to_string(index + 1) + "/" + std::to_string(count) + (label.empty() ? "" : ": " + label);
}

std::optional<double> frameStepTarget(double shownTime, double frameDuration, int direction, double duration) {
    // Written as a negation so that a NaN length is refused too.
    if (!(frameDuration > 0.0) || !std::isfinite(shownTime)) return std::nullopt;
    if (direction > 0) {
        // With pictures of 0.04 s and 1.00 shown, the target is 1.02, half a picture before the
        // next start at 1.04.
        const double target = shownTime + frameDuration / 2;
        // The last picture starts a picture before the end; nothing follows it.
        if (duration > 0.0 && shownTime + frameDuration > duration - frameDuration / 2 + slack) return std::nullopt;
        return target;
    }
    if (shownTime < frameDuration / 2) return std::nullopt;  // the first picture
    // Half a picture before the previous start: from 1.00 it is 0.94, the neighbour starting at
    // 0.96. From the second picture the result would be negative, hence the 0.
    return std::max(0.0, shownTime - frameDuration * 1.5);
}

long long frameNumber(double time, double frameDuration) {
    if (!(frameDuration > 0.0)) return 0;
    // Rounded to the nearest, so 0.9999 with pictures of 0.04 s still counts as picture 26, like
    // 1.0.
    return std::llround(std::max(0.0, time) / frameDuration) + 1;
}

std::string screenshotStem(const std::string& mediaPath, double seconds) {
    std::string name = std::filesystem::path(mediaPath).stem().string();
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.empty()) name = "picture";
    // Rounding to whole milliseconds before splitting lets the carry reach every field: 59.9996 s
    // becomes 00-01-00.000, not a 60 in the seconds.
    const long long ms = std::llround(std::max(0.0, std::isfinite(seconds) ? seconds : 0.0) * 1000.0);
    char time[48];
    std::snprintf(time, sizeof time, " %02lld-%02lld-%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return name + time;
}

std::optional<std::filesystem::path> freeScreenshotPath(
    const std::filesystem::path& folder, const std::string& stem,
    const std::function<bool(const std::filesystem::path&)>& exists) {
    // The first try is the bare stem, so numbering starts at " (2)".
    for (int n = 1; n <= maxNameTries; ++n) {
        const std::string suffix = n == 1 ? "" : " (" + std::to_string(n) + ")";
        std::filesystem::path candidate = folder / (stem + suffix + ".png");
        if (!exists(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace action_steps
