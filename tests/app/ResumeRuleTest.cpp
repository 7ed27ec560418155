/*
 * Checks when a watched position is worth keeping, and how kept positions are stored in a
 * StateDocument and found again. judge decides from position and duration alone, while keep, find
 * and record work on the document through a FileIdentity. The stamp that orders entries by age is
 * passed in as a plain number, so the tests need no clock. The last test covers the escaping that
 * turns a path into a group name and back.
 */
#include "app/ResumeRule.h"

#include <gtest/gtest.h>

#include <string>

using resume_rule::FileIdentity;
using resume_rule::Verdict;

TEST(ResumeRule, WhenAPositionIsKeptClearedOrLeft) {
    struct Case {
        double position, duration;
        Verdict expected;
        const char* why;
    };
    // The end zone is the larger of 10 s and 5 % of the duration. For 70 s, 5 % is 3.5 s, so 10 s
    // counts and 60.1 is cleared; for 1200 s it is 60 s, so 1139 with 61 s to go is kept and 1150
    // is cleared. NaN compares false with every number, so it needs a row of its own.
    const Case cases[] = {
        {30.0, 59.9, Verdict::Clear, "shorter than a minute"},
        {30.0, 60.0, Verdict::Keep, "a minute long"},
        {6.0, 70.0, Verdict::Keep, "part-way"},
        {4.9, 70.0, Verdict::Leave, "nothing watched yet"},
        {0.0, 70.0, Verdict::Leave, "at the start"},
        {59.9, 70.0, Verdict::Keep, "just over 10 s to go"},
        {60.1, 70.0, Verdict::Clear, "the last 10 s"},
        {70.0, 70.0, Verdict::Clear, "played to the end"},
        {1000.0, 1200.0, Verdict::Keep, "200 s to go, over 5 %"},
        {1150.0, 1200.0, Verdict::Clear, "50 s to go, under 5 %"},
        {1139.0, 1200.0, Verdict::Keep, "61 s to go, just over 5 %"},
        {30.0, 0.0, Verdict::Clear, "unknown duration"},
        {30.0, std::numeric_limits<double>::infinity(), Verdict::Clear, "endless"},
        {std::numeric_limits<double>::quiet_NaN(), 70.0, Verdict::Clear, "no clock"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resume_rule::judge(c.position, c.duration), c.expected)
            << c.why << ": " << c.position << " of " << c.duration;
}

TEST(ResumeRule, AFileIsKnownByItsPathSizeAndModificationTime) {
    // The time is in nanoseconds and must stay a 64-bit integer all the way. Near this size
    // neighbouring doubles are 256 apart, so a detour through double would lose the one-nanosecond
    // difference tested below.
    const FileIdentity file{"/videos/film.mkv", 1000, 1700000000123456789};
    StateDocument document;
    resume_rule::keep(document, file, 95.5, 1);
    EXPECT_EQ(resume_rule::find(document, file), 95.5);

    struct Case {
        FileIdentity other;
        const char* why;
    };
    // Each row differs from the kept file in one field only, so a comparison that skipped that
    // field would be caught.
    const Case changed[] = {
        {{"/videos/other.mkv", 1000, 1700000000123456789}, "another path"},
        {{"/videos/film.mkv", 1001, 1700000000123456789}, "another size"},
        {{"/videos/film.mkv", 1000, 1700000000123456790}, "modified since, one nanosecond later"},
    };
    for (const Case& c : changed) EXPECT_FALSE(resume_rule::find(document, c.other)) << c.why;

    // The changed file keeps its new place; the old entry for the path is replaced, not doubled.
    const FileIdentity rewritten{"/videos/film.mkv", 2000, 1800000000000000000};
    resume_rule::keep(document, rewritten, 12.0, 2);
    EXPECT_FALSE(resume_rule::find(document, file));
    EXPECT_EQ(resume_rule::find(document, rewritten), 12.0);
    EXPECT_EQ(document.groups.size(), 1u);

    // One second is left of 2000 and the end zone is 100 s, so the entry is removed and not
    // updated.
    resume_rule::record(document, rewritten, 1999.0, 2000.0, 3);  // watched to the end
    EXPECT_TRUE(document.groups.empty());
}

TEST(ResumeRule, TheOldestEntriesGoFirstOnceThereAreTooMany) {
    StateDocument document;
    auto file = [](std::size_t i) { return FileIdentity{"/v/" + std::to_string(i) + ".mp4", i, 0}; };
    // Stamps out of order, so the file's order is not what decides.
    const std::size_t total = resume_rule::maximumEntries + 3;
    // As long as total shares no factor with 7919, this product modulo total gives each stamp from
    // 0 to total - 1 exactly once, in scattered order.
    for (std::size_t i = 0; i < total; ++i) {
        const std::int64_t stamp = static_cast<std::int64_t>((i * 7919) % total);
        resume_rule::keep(document, file(i), 30.0, stamp);
    }
    EXPECT_EQ(document.groups.size(), resume_rule::maximumEntries);
    std::size_t missing = 0;
    for (std::size_t i = 0; i < total; ++i) {
        // Three files more than the limit were kept, so the ones stamped 0, 1 and 2 must be gone.
        // The count at the end confirms that the formula marked three.
        const bool oldest = (i * 7919) % total < 3;
        EXPECT_EQ(resume_rule::find(document, file(i)).has_value(), !oldest) << i;
        missing += oldest ? 1 : 0;
    }
    EXPECT_EQ(missing, 3u);
}

TEST(ResumeRule, DamagedEntriesAreIgnoredAndDroppedOnTheNextWrite) {
    StateDocument document;
    const FileIdentity good{"/v/good.mp4", 10, 20};
    // Pushes a group straight into the document, past keep, so that names and values can be
    // malformed.
    auto entry = [&](std::string name, std::vector<std::pair<std::string, std::string>> values) {
        document.groups.push_back(StateGroup{std::move(name), std::move(values)});
    };
    const std::vector<std::pair<std::string, std::string>> whole = {
        {"size", "10"}, {"modified", "20"}, {"position", "30"}, {"used", "1"}};
    entry("/v/a.mp4", {{"size", "10"}, {"modified", "20"}, {"position", "thirty"}, {"used", "1"}});
    entry("/v/b.mp4", {{"size", "10"}, {"modified", "20"}, {"position", "-4"}, {"used", "1"}});
    entry("/v/c.mp4", {{"size", "10"}, {"modified", "20"}, {"position", "nan"}, {"used", "1"}});
    entry("/v/d.mp4", {{"size", "10"}, {"position", "30"}, {"used", "1"}});
    // These two carry valid values under names that do not unescape: an encoded zero byte, and an
    // escape with one hex digit. No path leads to them, so the lookups below leave them out and
    // the final count covers them.
    entry("/v/e%00.mp4", whole);
    entry("/v/f%4.mp4", whole);
    entry("/v/g.mp4", {{"size", "10 "}, {"modified", "20"}, {"position", "30"}, {"used", "1"}});
    for (const char* name : {"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/d.mp4", "/v/g.mp4"})
        EXPECT_FALSE(resume_rule::find(document, {name, 10, 20})) << name;
    resume_rule::keep(document, good, 42.0, 5);
    // Writing one good entry has dropped all seven damaged ones.
    ASSERT_EQ(document.groups.size(), 1u);
    EXPECT_EQ(resume_rule::find(document, good), 42.0);
}

TEST(ResumeRule, AnyPathSurvivesAsAGroupName) {
    struct Case {
        std::string path;
        std::string escaped;
    };
    // The percent sign is escaped as well: left as it is, a file whose name holds the characters
    // %20 would come back with a space.
    const Case cases[] = {
        {"/v/film.mkv", "/v/film.mkv"},
        {"/v/two words.mkv", "/v/two%20words.mkv"},
        {"/v/line\nbreak.mkv", "/v/line%0Abreak.mkv"},
        {"/v/[group] 100%.mkv", "/v/%5Bgroup%5D%20100%25.mkv"},
        {"/v/caf\xC3\xA9.mkv", "/v/caf\xC3\xA9.mkv"},  // UTF-8 stays readable
        {"/v/caf\xE9.mkv", "/v/caf%E9.mkv"},           // Latin-1 bytes are not UTF-8
        {"/v/\xED\xA0\x80.mkv", "/v/%ED%A0%80.mkv"},   // an encoded surrogate is not UTF-8 either
        {"/v/tab\t\x7F.mkv", "/v/tab%09%7F.mkv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StateDocument::escapePath(c.path), c.escaped);
        EXPECT_EQ(StateDocument::unescapePath(c.escaped), c.path);
    }
    // Refused in turn: an empty name, a zero byte, an escape cut short after one digit or after
    // none, and digits that are not hexadecimal.
    for (const char* made : {"", "/v/%00", "/v/%4", "/v/%", "/v/%GG"})
        EXPECT_FALSE(StateDocument::unescapePath(made)) << made;
}
