/*
 * Compares two snapshots of the player's state and checks the list of property names to signal.
 * Each case copies one playing state, changes the copy and compares it with the original, so no
 * case sees another's change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop/MprisState.h"

// Which properties a change of the player's state signals: exactly those whose value changed, never the
// position (MPRIS clients read it, and follow Seeked).
TEST(MprisState, ChangedPropertiesNameWhatDiffers) {
    // The starting point has to differ from a default MprisState, or the "stopped" case would have
    // nothing to signal.
    MprisState playing;
    playing.playbackStatus = "Playing";
    playing.trackId = "/io/github/kelvora/Kelvora/track/0000000000000001";
    playing.path = "/media/a.mp4";
    playing.title = "a.mp4";
    playing.lengthMicros = 10'000'000;
    playing.positionMicros = 1'000'000;
    playing.canPlay = playing.canPause = playing.canSeek = true;

    struct Case {
        const char* what;
        std::function<void(MprisState&)> change;
        std::vector<std::string> signalled;
    };
    // Names are compared in order, so a row lists them as changedProperties returns them. Track,
    // path, title and length all travel inside Metadata: three of them changing together still
    // give one name.
    const std::vector<Case> cases = {
        {"nothing", [](MprisState&) {}, {}},
        {"the position moves", [](MprisState& s) { s.positionMicros += 40'000'000; }, {}},
        {"paused", [](MprisState& s) { s.playbackStatus = "Paused"; }, {"PlaybackStatus"}},
        {"another file",
         [](MprisState& s) {
             s.trackId = "/io/github/kelvora/Kelvora/track/0000000000000002";
             s.path = "/media/b.mp4";
             s.title = "b.mp4";
         },
         {"Metadata"}},
        {"the length found at the end", [](MprisState& s) { s.lengthMicros = 9'500'000; }, {"Metadata"}},
        {"louder", [](MprisState& s) { s.volume = 0.5; }, {"Volume"}},
        {"faster", [](MprisState& s) { s.rate = 1.5; }, {"Rate"}},
        {"a next file appears", [](MprisState& s) { s.canGoNext = true; }, {"CanGoNext"}},
        {"a previous file appears", [](MprisState& s) { s.canGoPrevious = true; }, {"CanGoPrevious"}},
        {"stopped",
         [](MprisState& s) { s = MprisState{}; },
         {"PlaybackStatus", "Metadata", "CanPlay", "CanPause", "CanSeek"}},
        {"paused and quieter together",
         [](MprisState& s) {
             // 0.0 is a real volume and must be signalled like any other change.
             s.playbackStatus = "Paused";
             s.volume = 0.0;
         },
         {"PlaybackStatus", "Volume"}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps the changes from adding up.
        MprisState after = playing;
        c.change(after);
        EXPECT_EQ(mpris_state::changedProperties(playing, after), c.signalled) << c.what;
    }
}
