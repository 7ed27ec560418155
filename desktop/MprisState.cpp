/*
 * A field-by-field comparison of two snapshots that keeps no state; the order of the tests is the
 * order of the names returned.
 */
#include "desktop/MprisState.h"

namespace mpris_state {

// positionMicros, minimumRate and maximumRate are not compared, so a change in them alone gives an
// empty list.
std::vector<std::string> changedProperties(const MprisState& before, const MprisState& after) {
    std::vector<std::string> names;
    if (before.playbackStatus != after.playbackStatus) names.emplace_back("PlaybackStatus");
    if (before.rate != after.rate) names.emplace_back("Rate");
    // Four fields share one property: a new title and length together add "Metadata" once.
    if (before.trackId != after.trackId || before.path != after.path || before.title != after.title ||
        before.lengthMicros != after.lengthMicros)
        names.emplace_back("Metadata");
    if (before.volume != after.volume) names.emplace_back("Volume");
    if (before.canGoNext != after.canGoNext) names.emplace_back("CanGoNext");
    if (before.canGoPrevious != after.canGoPrevious) names.emplace_back("CanGoPrevious");
    if (before.canPlay != after.canPlay) names.emplace_back("CanPlay");
    if (before.canPause != after.canPause) names.emplace_back("CanPause");
    if (before.canSeek != after.canSeek) names.emplace_back("CanSeek");
    return names;
}

}  // namespace mpris_state
