/*
 * Checks the rules that pick, cycle, name and time subtitle tracks, using hand-built track lists
 * and intervals, so no media file or decoder is needed. Two helpers build embedded and side-file
 * tracks, and most tests walk a table of cases, tracing each one so that a failure names its row.
 * Tracks are known by their zero-based place in the list, with -1 standing for no subtitles
 * throughout.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "subtitles/SubtitleChoice.h"

using subtitle_choice::Interval;
using subtitle_choice::TrackInfo;

namespace {

TrackInfo embedded(bool isDefault, bool forced, std::string language = "") {
    TrackInfo t;
    t.isDefault = isDefault;
    t.forced = forced;
    t.language = std::move(language);
    return t;
}

// The default title matters to the naming tests: with no language given, it is all that is left to
// name the track by.
TrackInfo side(std::string language = "", std::string title = "clip.srt") {
    TrackInfo t;
    t.sideFile = true;
    t.language = std::move(language);
    t.title = std::move(title);
    return t;
}

}  // namespace

// Order of preference: forced, then default, then the first side file, otherwise -1. Position
// breaks ties only within a rank, so a forced track at index 1 beats a default one at index 0.
TEST(SubtitleChoice, TheTrackShownAtOpen) {
    struct Case {
        const char* label;
        std::vector<TrackInfo> tracks;
        int expected;
    };
    const std::vector<Case> cases = {
        {"no tracks", {}, -1},
        {"plain embedded tracks only", {embedded(false, false), embedded(false, false)}, -1},
        {"the default one", {embedded(false, false), embedded(true, false)}, 1},
        {"forced before default", {embedded(true, false), embedded(false, true)}, 1},
        {"default before a side file", {side(), embedded(true, false)}, 1},
        {"a side file when nothing is marked", {embedded(false, false), side("eng")}, 1},
        {"the first side file", {side(), side("eng")}, 0},
        {"a side file's own flags do not count",
         {[] {
              auto t = side();
              t.forced = true;
              return t;
          }(),
          side()},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(subtitle_choice::initialTrack(c.tracks), c.expected);
    }
}

TEST(SubtitleChoice, CyclingPassesThroughOff) {
    struct Case {
        int current, count, step, expected;
    };
    // Off sits between the last track and the first, making a ring of count + 1 stops: with three
    // tracks, stepping on from 2 gives -1, and stepping back from -1 gives 2. With no tracks, off
    // is the only stop.
    const std::vector<Case> cases = {
        {-1, 3, 1, 0}, {0, 3, 1, 1},  {2, 3, 1, -1},  {-1, 3, -1, 2}, {0, 3, -1, -1},
        {-1, 1, 1, 0}, {0, 1, 1, -1}, {-1, 0, 1, -1}, {5, 3, 1, 0},  // a stale index starts over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " of " + std::to_string(c.count) + " step " + std::to_string(c.step));
        EXPECT_EQ(subtitle_choice::nextTrack(c.current, c.count, c.step), c.expected);
    }
}

TEST(SubtitleChoice, TheMessageNamesTheTrack) {
    // The number shown is the index plus one, and the colon goes when the track has no name.
    const std::vector<TrackInfo> tracks = {embedded(true, false, "eng"), embedded(false, false), side("", "clip.srt")};
    EXPECT_EQ(subtitle_choice::trackMessage(0, tracks), "Subtitles 1/3: eng");
    EXPECT_EQ(subtitle_choice::trackMessage(1, tracks), "Subtitles 2/3");
    EXPECT_EQ(subtitle_choice::trackMessage(2, tracks), "Subtitles 3/3: clip.srt");
    EXPECT_EQ(subtitle_choice::trackMessage(-1, tracks), "Subtitles off");
    EXPECT_EQ(subtitle_choice::trackMessage(-1, {}), "No subtitles");
}

TEST(SubtitleChoice, TheMenuNamesTitleAndLanguage) {
    TrackInfo both = embedded(false, false, "eng");
    both.title = "Commentary";
    TrackInfo same = embedded(false, false, "eng");
    same.title = "eng";
    EXPECT_EQ(subtitle_choice::trackName(both), "Commentary (eng)");
    EXPECT_EQ(subtitle_choice::trackName(same), "eng");
    EXPECT_EQ(subtitle_choice::trackName(embedded(false, false, "fre")), "fre");
    EXPECT_EQ(subtitle_choice::trackName(side("", "clip.srt")), "clip.srt");
    EXPECT_EQ(subtitle_choice::trackName(embedded(false, false)), "");
}

TEST(SubtitleChoice, TheNextChangeIsTheFirstBoundaryAfterNow) {
    const std::vector<Interval> lines = {{2.0, 3.0}, {0.5, 1.5}, {1.0, 4.0}};
    struct Case {
        double now;
        std::optional<double> expected;
    };
    // Starts and ends both count, the intervals need not be sorted, and the comparison is strict:
    // at 0.5 the answer is 1.0, not 0.5 again. From 4.0, the last end, nothing is left to wait
    // for.
    const std::vector<Case> cases = {{0.0, 0.5}, {0.5, 1.0}, {1.2, 1.5},          {1.5, 2.0},
                                     {2.5, 3.0}, {3.5, 4.0}, {4.0, std::nullopt}, {9.0, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(subtitle_choice::nextChange(lines, c.now), c.expected);
    }
    EXPECT_EQ(subtitle_choice::nextChange({}, 0.0), std::nullopt);
}
