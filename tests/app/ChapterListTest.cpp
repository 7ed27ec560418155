/*
 * Tests how a chapter list is made from the chapters a file states, and how it answers for a time
 * of playback. The first tests read the cleaned list back through its entries; the later ones ask
 * it which chapter holds a time, where a jump forward or back leads and what message goes with it.
 * Times are in seconds and indexes count from 0, with -1 for a time that no chapter holds.
 */
#include "app/ChapterList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using Jump = ChapterList::Jump;

// Splits the entries into plain columns, so a whole list is compared at once and a mismatch prints
// both sides.
std::vector<double> startsOf(const ChapterList& list) {
    std::vector<double> starts;
    for (const ChapterList::Entry& entry : list.entries()) starts.push_back(entry.start);
    return starts;
}
std::vector<std::string> namesOf(const ChapterList& list) {
    std::vector<std::string> names;
    for (const ChapterList::Entry& entry : list.entries()) names.push_back(entry.name);
    return names;
}

// Chapters as files state them, good and bad, and the list the player makes of them.
TEST(ChapterList, BadChaptersAreSortedClampedNamedAndDropped) {
    const double nan = std::nan("");
    const struct {
        const char* what;
        // Start, end and title in the file's order, which decides between chapters at one start.
        // Starts below 0 must count as 0 before that choice: sorted by its stated -3, Early would
        // win over Zero.
        std::vector<Chapter> stated;
        // 0 means unknown, so no start can be past the end.
        double duration;
        std::vector<double> starts;
        // EF BF BD is U+FFFD in UTF-8. Its literal is split before break because the b would
        // otherwise be read as one more hex digit of the escape.
        std::vector<std::string> names;
    } cases[] = {
        {"in order", {{0, 10, "A"}, {10, 20, "B"}}, 20, {0, 10}, {"A", "B"}},
        {"out of order", {{20, 30, "C"}, {0, 10, "A"}, {10, 20, "B"}}, 30, {0, 10, 20}, {"A", "B", "C"}},
        {"overlapping: each runs to the next one's start",
         {{0, 60, "Whole"}, {30, 90, "Late"}, {45, 50, "Inside"}},
         90,
         {0, 30, 45},
         {"Whole", "Late", "Inside"}},
        {"two at one start: the first listed stays",
         {{0, 10, "A"}, {10, 20, "B"}, {10, 15, "B too"}},
         20,
         {0, 10},
         {"A", "B"}},
        {"one start in two time bases, a digit apart",
         {{6.6, 8, "Calm"}, {6.6000000001, 8, "Calm"}},
         8,
         {6.6},
         {"Calm"}},
        {"before the start: moved to 0", {{-5, 10, "Early"}, {10, 20, "B"}}, 20, {0, 10}, {"Early", "B"}},
        {"before the start and one at 0: the file's first stays",
         {{0, 10, "Zero"}, {-3, 5, "Early"}},
         20,
         {0},
         {"Zero"}},
        {"past the end or at it: dropped, one ending past it kept",
         {{0, 10, "A"}, {15, 99, "Long"}, {20, 30, "At the end"}, {50, 60, "Past"}},
         20,
         {0, 15},
         {"A", "Long"}},
        {"duration unknown: nothing dropped", {{0, 10, "A"}, {500, 510, "Far"}}, 0, {0, 500}, {"A", "Far"}},
        {"unnamed: named by their place once sorted",
         {{30, 40, ""}, {0, 10, "Named"}, {10, 20, "  "}},
         40,
         {0, 10, 30},
         {"Named", "Chapter 2", "Chapter 3"}},
        {"blanks around a title go, control characters are replaced",
         {{0, 10, "  Storm \n"}, {10, 20, "Line\nbreak"}},
         20,
         {0, 10},
         {"Storm",
          "Line\xEF\xBF\xBD"
          "break"}},
        {"times that are not numbers: dropped", {{nan, 10, "Lost"}, {5, nan, "Kept"}}, 20, {5}, {"Kept"}},
        {"none", {}, 20, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChapterList list(c.stated, c.duration);
        // Compared exactly, so of the two starts a digit apart it is 6.6 itself that has to
        // remain.
        EXPECT_EQ(startsOf(list), c.starts);
        EXPECT_EQ(namesOf(list), c.names);
    }
}

TEST(ChapterList, AHundredChaptersInReverseAreSortedAndFound) {
    std::vector<Chapter> stated;
    // Only odd chapters get a title. The one at 24 s is stated 96th but sorts to index 4, so its
    // name must be Chapter 5.
    for (int i = 99; i >= 0; --i) stated.push_back({i * 6.0, i * 6.0 + 6.0, i % 2 ? "Odd " + std::to_string(i) : ""});
    const ChapterList list(stated, 600.0);
    // Ends the test on a wrong count, as the loop below indexes all hundred entries.
    ASSERT_EQ(list.count(), 100);
    for (int i = 0; i < 100; ++i) {
        const ChapterList::Entry& entry = list.entries()[static_cast<size_t>(i)];
        EXPECT_DOUBLE_EQ(entry.start, i * 6.0);
        EXPECT_EQ(entry.name, i % 2 ? "Odd " + std::to_string(i) : "Chapter " + std::to_string(i + 1));
        EXPECT_EQ(list.indexAt(i * 6.0 + 3.0), i);
    }
    EXPECT_EQ(list.message(99), "Chapter 100/100: Odd 99");
}

// Which chapter holds a time, and where `@` and `!` go from there (mpv's rule for `!`, within 2 s).
TEST(ChapterList, WhereTheChapterKeysGo) {
    const ChapterList fromZero({{0, 10, "Intro"}, {10, 20, "A"}, {20, 30, "B"}, {30, 40, ""}}, 40);
    // Starts at 5 s, so the time before that belongs to no chapter. Going back from there, or from
    // the first 2 s of First, leads to Jump{-1, 0}; at 8 s, 3 s in, it leads to First's own start.
    const ChapterList late({{5, 15, "First"}, {15, 25, "Second"}}, 25);
    const ChapterList none({}, 40);
    constexpr double within = 2.0;
    const std::optional<int> noLanding;
    const struct {
        const char* what;
        const ChapterList& list;
        double time;
        // The chapter last jumped to, which holds while the clock is still short of it: at 19.98
        // with 2 landed on, the answer is 2 although B starts at 20. Once the clock is in a later
        // chapter, the clock decides.
        std::optional<int> landed;
        int holding;
        // A jump pairs the chapter's index with the time to go to; nullopt means there is nowhere
        // to go.
        std::optional<Jump> next, previous;
    } cases[] = {
        {"inside the first", fromZero, 5, noLanding, 0, Jump{1, 10}, Jump{0, 0}},
        {"at a chapter's start: that chapter", fromZero, 10, noLanding, 1, Jump{2, 20}, Jump{0, 0}},
        {"just before a start", fromZero, 9.999, noLanding, 0, Jump{1, 10}, Jump{0, 0}},
        {"1 s into a chapter: ! goes to the one before", fromZero, 21, noLanding, 2, Jump{3, 30}, Jump{1, 10}},
        {"exactly 2 s in: still the one before", fromZero, 22, noLanding, 2, Jump{3, 30}, Jump{1, 10}},
        {"past 2 s: ! restarts it", fromZero, 22.5, noLanding, 2, Jump{3, 30}, Jump{2, 20}},
        {"in the last: no next", fromZero, 35, noLanding, 3, std::nullopt, Jump{3, 30}},
        {"the first at 0, within 2 s: its start", fromZero, 1, noLanding, 0, Jump{1, 10}, Jump{0, 0}},
        {"landed on B, clock not there yet", fromZero, 19.98, 2, 2, Jump{3, 30}, Jump{1, 10}},
        {"landed on A, clock played on into B", fromZero, 21, 1, 2, Jump{3, 30}, Jump{1, 10}},
        {"landed on a chapter that is not there: ignored", fromZero, 5, 9, 0, Jump{1, 10}, Jump{0, 0}},
        {"before the first: the start of the file", late, 3, noLanding, -1, Jump{0, 5}, Jump{-1, 0}},
        {"in the first, late-starting, within 2 s", late, 6, noLanding, 0, Jump{1, 15}, Jump{-1, 0}},
        {"in the first, late-starting, later", late, 8, noLanding, 0, Jump{1, 15}, Jump{0, 5}},
        {"no chapters", none, 5, noLanding, -1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // indexAt knows only the clock, so it can differ from the holding chapter after a jump:
        // 19.98 alone is still in A.
        if (!c.landed) {
            EXPECT_EQ(c.list.indexAt(c.time), c.holding);
        }
        EXPECT_EQ(c.list.currentAt(c.time, c.landed), c.holding);
        EXPECT_EQ(c.list.next(c.time, c.landed), c.next);
        EXPECT_EQ(c.list.previous(c.time, c.landed, within), c.previous);
    }
}

// The index counts from 0 and the text from 1. An unnamed chapter shows its place just once, and
// -1 is the index that a jump back to before the first chapter carries.
TEST(ChapterList, MessagesNameTheChapterAndItsPlace) {
    const ChapterList list({{0, 10, "Intro"}, {10, 20, ""}, {20, 30, "The Storm"}}, 30);
    EXPECT_EQ(list.message(2), "Chapter 3/3: The Storm");
    EXPECT_EQ(list.message(1), "Chapter 2/3") << "no \"Chapter 2/3: Chapter 2\"";
    EXPECT_EQ(list.message(-1), "Start of the file");
}

}  // namespace
