/*
 * Builds short display texts from a time, a path or a level, with no state kept between calls.
 * Numbers are rounded before they are split or printed, so a carry reaches the larger unit.
 */
#include "common/Format.h"

#include <cmath>
#include <cstdio>

std::string formatTime(double seconds) {
    char text[32];
    if (!std::isfinite(seconds) || seconds < 0) {
        std::snprintf(text, sizeof text, "%02d:%02d", 0, 0);
        return text;
    }
    // Beyond what 32 bits hold the text would be meaningless anyway; keep the conversion defined.
    const double rounded = std::floor(seconds + 0.5);
    const int total = rounded > 2147483647.0 ? 2147483647 : static_cast<int>(rounded);
    // 59.5 has become 60 here and prints as 01:00; 3599.5 becomes 3600 and prints as 1:00:00.
    const int hours = total / 3600, minutes = (total % 3600) / 60, secs = total % 60;
    if (hours <= 0) std::snprintf(text, sizeof text, "%02d:%02d", minutes, secs);
    else std::snprintf(text, sizeof text, "%d:%02d:%02d", hours, minutes, secs);
    return text;
}

std::string mediaTitle(const std::string& path) {
    if (path.empty()) return "No media";
    const size_t separator = path.find_last_of("\\/");
    // A path that ends in a separator gives an empty title.
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string volumeText(float level) {
    char text[32];
    std::snprintf(text, sizeof text, "Volume %d%%", static_cast<int>(std::roundf(level * 100.0f)));
    return text;
}
