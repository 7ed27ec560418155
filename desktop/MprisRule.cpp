#include "desktop/MprisRule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ActionSteps.h"

namespace mpris_rule {

namespace {
// Where a playing clock may be found off its course between two turns without anyone having moved it:
// the audio clock advances by device buffers, not smoothly.
constexpr double playingTolerance = 0.25;
// A paused clock does not move at all; a frame step moves it by a picture (a few hundredths of a second).
constexpr double pausedTolerance = 0.001;
}  // namespace

std::string trackIdFor(const std::string& path) {
    if (path.empty()) return {};
    // FNV-1a: short, stable across runs, and only letters and digits, as an object path needs.
    uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("/io/github/kelvora/Kelvora/track/") + digits;
}

SeekOutcome seekBy(double position, int64_t offsetMicros, double length, bool hasNext) {
    const double target = std::max(0.0, position + static_cast<double>(offsetMicros) / 1e6);
    if (length > 0.0 && target >= length) {
        if (hasNext) return {SeekOutcome::Kind::Next, 0.0};
        return {SeekOutcome::Kind::SeekTo, length};
    }
    return {SeekOutcome::Kind::SeekTo, target};
}

std::optional<double> positionFor(const std::string& trackId, const std::string& currentTrackId, int64_t micros,
                                  double length) {
    if (currentTrackId.empty() || trackId != currentTrackId || micros < 0) return std::nullopt;
    const double target = static_cast<double>(micros) / 1e6;
    if (length > 0.0 && target > length) return std::nullopt;
    return target;
}

std::optional<double> volumeFor(double requested) {
    if (std::isnan(requested)) return std::nullopt;
    return std::clamp(requested, 0.0, 1.0);
}

std::optional<RateOutcome> rateFor(double requested) {
    if (std::isnan(requested) || requested < 0.0) return std::nullopt;
    if (requested == 0.0) return RateOutcome{true, 1.0};
    return RateOutcome{false, std::clamp(requested, action_steps::speeds.front(), action_steps::speeds.back())};
}

bool jumped(double before, double after, double elapsed, double speed) {
    if (speed <= 0.0) return std::abs(after - before) > pausedTolerance;
    return after > before + elapsed * speed + playingTolerance || after < before - playingTolerance;
}

}  // namespace mpris_rule
