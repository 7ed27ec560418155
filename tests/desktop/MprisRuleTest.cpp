/*
 * Checks the player-control rules as plain functions, with no bus and no player behind them.
 * Requests go in as the desktop sends them, in microseconds or as raw doubles, and come out as
 * seconds, a clamped value or an empty optional that means the request has no effect. Most tests
 * walk a table and print the row's name or input on failure, so one wrong row does not hide the
 * others. The edges get rows of their own: the ends of the file, an unknown length, the extreme
 * integers and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "desktop/MprisRule.h"

using mpris_rule::SeekOutcome;

// Seek's offset from the position, in microseconds, on a 10 s file.
TEST(MprisRule, SeekGoesWithinTheFileOrOnToTheNext) {
    // Position, length and target are in seconds, only the offset in microseconds. A length of 0.0
    // means the length is not known.
    struct Case {
        const char* what;
        double position;
        int64_t offset;
        double length;
        bool hasNext;
        SeekOutcome::Kind kind;
        double target;
    };
    // The sum is 2.0 s + 3'000'000 us = 5.0 s. The two extreme offsets are there because adding or
    // negating them as 64-bit integers could overflow; they must end at the start or go to the
    // next file like any large offset. With the length unknown there is no end to pass, so 8 s +
    // 50 s gives 58 s even though a next file exists.
    const std::vector<Case> cases = {
        {"forward", 2.0, 3'000'000, 10.0, true, SeekOutcome::Kind::SeekTo, 5.0},
        {"back", 5.0, -1'500'000, 10.0, false, SeekOutcome::Kind::SeekTo, 3.5},
        {"back past the start", 2.0, -60'000'000, 10.0, true, SeekOutcome::Kind::SeekTo, 0.0},
        {"the most negative offset", 2.0, std::numeric_limits<int64_t>::min(), 10.0, true, SeekOutcome::Kind::SeekTo,
         0.0},
        {"past the end with a next file", 8.0, 5'000'000, 10.0, true, SeekOutcome::Kind::Next, 0.0},
        {"the largest offset with a next file", 8.0, std::numeric_limits<int64_t>::max(), 10.0, true,
         SeekOutcome::Kind::Next, 0.0},
        {"past the end, last file: to the end", 8.0, 5'000'000, 10.0, false, SeekOutcome::Kind::SeekTo, 10.0},
        {"exactly to the end", 8.0, 2'000'000, 10.0, false, SeekOutcome::Kind::SeekTo, 10.0},
        {"unknown length never passes", 8.0, 50'000'000, 0.0, true, SeekOutcome::Kind::SeekTo, 58.0},
        {"nothing", 4.0, 0, 10.0, true, SeekOutcome::Kind::SeekTo, 4.0},
    };
    for (const Case& c : cases) {
        const SeekOutcome outcome = mpris_rule::seekBy(c.position, c.offset, c.length, c.hasNext);
        EXPECT_EQ(outcome.kind, c.kind) << c.what;
        // Next leaves the file, so the 0.0 in those rows is not compared.
        if (c.kind == SeekOutcome::Kind::SeekTo) {
            EXPECT_DOUBLE_EQ(outcome.target, c.target) << c.what;
        }
    }
}

// SetPosition names the track it means; a stale one or a place outside the file is ignored.
TEST(MprisRule, SetPositionOnlyForTheOpenTrackWithinIt) {
    // Both ids come from the rule itself, so the rows depend on two paths giving different ids and
    // not on how an id is spelled.
    const std::string open = mpris_rule::trackIdFor("/media/a.mp4");
    const std::string other = mpris_rule::trackIdFor("/media/b.mp4");
    struct Case {
        const char* what;
        std::string track, current;
        int64_t micros;
        double length;
        // Empty means the call is ignored.
        std::optional<double> target;
    };
    // Both ends belong to the file: 10'000'000 us on a 10 s file is accepted and one microsecond
    // more is not. Without a length there is no upper bound, so 50 s passes.
    const std::vector<Case> cases = {
        {"the open track", open, open, 2'500'000, 10.0, 2.5},
        {"its start", open, open, 0, 10.0, 0.0},
        {"its end", open, open, 10'000'000, 10.0, 10.0},
        {"a stale track", other, open, 2'500'000, 10.0, std::nullopt},
        {"nothing open", open, "", 2'500'000, 10.0, std::nullopt},
        {"negative", open, open, -1, 10.0, std::nullopt},
        {"past the end", open, open, 10'000'001, 10.0, std::nullopt},
        {"unknown length", open, open, 50'000'000, 0.0, 50.0},
    };
    // The optionals are compared exactly, and an empty one never equals a place, not even 0.0.
    for (const Case& c : cases)
        EXPECT_EQ(mpris_rule::positionFor(c.track, c.current, c.micros, c.length), c.target) << c.what;
}

// Volume is clamped to 0 to 1. Speed is clamped to 0.5 to 2, but zero asks for a pause and a
// negative rate is refused instead of being raised to 0.5.
TEST(MprisRule, VolumeAndRateWrittenAreKeptInRange) {
    // NaN compares false with every bound, so a bare clamp would let it through to the player; it
    // needs its own answer.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct VolumeCase {
        double requested;
        std::optional<double> volume;
    };
    for (const VolumeCase& c : std::vector<VolumeCase>{
             {0.3, 0.3}, {0.0, 0.0}, {1.0, 1.0}, {3.0, 1.0}, {-0.5, 0.0}, {1e300, 1.0}, {nan, std::nullopt}})
        EXPECT_EQ(mpris_rule::volumeFor(c.requested), c.volume) << c.requested;

    // The speed is compared only when the rate is neither refused nor a pause.
    struct RateCase {
        double requested;
        bool refused, pause;
        double speed;
    };
    for (const RateCase& c : std::vector<RateCase>{{1.5, false, false, 1.5},
                                                   {0.75, false, false, 0.75},
                                                   {8.0, false, false, 2.0},
                                                   {0.1, false, false, 0.5},
                                                   {0.0, false, true, 1.0},
                                                   {-1.0, true, false, 0.0},
                                                   {nan, true, false, 0.0}}) {
        const auto rate = mpris_rule::rateFor(c.requested);
        // An assertion, because the lines below dereference the optional: it stops the test if a
        // refusal came where a rate was expected.
        ASSERT_EQ(!rate, c.refused) << c.requested;
        if (!rate) continue;
        EXPECT_EQ(rate->pause, c.pause) << c.requested;
        if (!c.pause) {
            EXPECT_DOUBLE_EQ(rate->speed, c.speed) << c.requested;
        }
    }
}

TEST(MprisRule, TrackIdsAreObjectPathsOfTheFile) {
    // D-Bus allows only letters, digits and underscores in an object path, with no empty element
    // and no slash at the end. The whole id must match, so one raw byte of a file name would fail
    // it.
    const std::regex objectPath("(/[A-Za-z0-9_]+)+");
    // Spaces, letters outside ASCII, a line break and a byte that is not valid UTF-8: all legal in
    // a Linux file name, none of them allowed in an object path.
    for (const std::string path : {"/media/a.mp4", "/media/ä ö #1.mkv", "relative/file.webm", "/x/\n\xff.mp4"}) {
        const std::string id = mpris_rule::trackIdFor(path);
        EXPECT_TRUE(std::regex_match(id, objectPath)) << id;
        EXPECT_EQ(id.rfind("/io/github/kelvora/Kelvora/track/", 0), 0u) << id;
        EXPECT_EQ(id, mpris_rule::trackIdFor(path)) << "the same file, the same id";
    }
    EXPECT_NE(mpris_rule::trackIdFor("/media/a.mp4"), mpris_rule::trackIdFor("/media/b.mp4"));
    EXPECT_EQ(mpris_rule::trackIdFor(""), "");
}

// A seek nobody announced shows as the clock leaving its course between two turns.
TEST(MprisRule, JumpsAreTheClockLeavingItsCourse) {
    // The clock read on two turns, the real time between them and the speed, where 0.0 means
    // paused. On its course the clock reaches before + elapsed * speed.
    struct Case {
        const char* what;
        double before, after, elapsed, speed;
        bool jumped;
    };
    // At double speed 3.0 + 1.0 * 2.0 = 5.0, so no jump. The tolerance depends on the state: a
    // playing clock may fall a whole second behind, as it does at the end of the file, while a
    // paused one that moves by 0.04 s has jumped.
    const std::vector<Case> cases = {
        {"playing on", 3.0, 3.01, 0.01, 1.0, false},
        {"playing on after a long turn", 3.0, 4.0, 1.0, 1.0, false},
        {"playing on at double speed", 3.0, 5.0, 1.0, 2.0, false},
        {"skipped forward", 3.0, 8.0, 0.01, 1.0, true},
        {"skipped back", 8.0, 3.0, 0.01, 1.0, true},
        {"standing at the end while playing", 10.0, 10.0, 1.0, 1.0, false},
        {"paused, standing", 3.0, 3.0, 1.0, 0.0, false},
        {"paused, one picture on", 3.0, 3.04, 0.01, 0.0, true},
        {"paused, one picture back", 3.04, 3.0, 0.01, 0.0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mpris_rule::jumped(c.before, c.after, c.elapsed, c.speed), c.jumped) << c.what;
}
