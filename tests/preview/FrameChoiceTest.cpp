#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "preview/FrameChoice.h"

namespace {

// Pictures every 40 ms from `first` on, `count` of them.
std::vector<std::optional<double>> every40ms(int count, double first = 0.0) {
    std::vector<std::optional<double>> times;
    for (int i = 0; i < count; ++i) times.emplace_back(first + i * 0.04);
    return times;
}

}  // namespace

TEST(FrameChoice, PicksTheFirstPictureFromFiftyMillisecondsBeforeTheTarget) {
    const auto times = every40ms(100);  // 0.00 .. 3.96
    struct Case {
        double target;
        int index;
    };
    for (const Case& c : {Case{1.00, 24},                                // 0.96 is the first at or after 0.95
                          Case{0.96, 23},                                // 0.92 is within the slack of 0.96
                          Case{0.00, 0}, Case{-3.0, 0}, Case{2.02, 50},  // 2.00 is the first at or after 1.97
                          Case{3.99, 99}}) {
        EXPECT_EQ(chooseFrame(times, c.target), c.index) << "target " << c.target;
    }
}

TEST(FrameChoice, PastTheEndTheClosestPictureAnswersAndTheEarliestWinsATie) {
    EXPECT_EQ(chooseFrame(every40ms(100), 50.0), 99);
    // Reordered output: the closest need not be the last one seen.
    EXPECT_EQ(chooseFrame({0.5, 0.9, 0.7}, 5.0), 1);
    // 0.8 is as close to 1.0 as 1.2, but only 1.2 is at or after 0.95: the first such picture answers.
    EXPECT_EQ(chooseFrame({0.8, 1.2}, 1.0), 1);
    // Two pictures at the same distance, neither an answer: the earlier stays.
    EXPECT_EQ(chooseFrame({0.6, 0.6, 0.5}, 1.0), 0);
}

TEST(FrameChoice, PicturesWithoutTimeOnlyUseUpTheBudget) {
    EXPECT_EQ(chooseFrame({std::nullopt, std::nullopt}, 1.0), -1);
    EXPECT_EQ(chooseFrame(std::vector<std::optional<double>>(400, std::nullopt), 0.0), -1);
    EXPECT_EQ(chooseFrame({std::nullopt, 0.4, std::nullopt, 2.0}, 1.0), 3);
    EXPECT_EQ(chooseFrame({}, 1.0), -1);
}

TEST(FrameChoice, StopsLookingAfterThreeHundredPictures) {
    // 400 pictures before the target: only the first 300 are looked at, so the 300th is the closest seen
    // even though later ones are closer, and the answer at the very end is never reached.
    auto times = every40ms(400);
    times.emplace_back(100.0);
    EXPECT_EQ(chooseFrame(times, 100.0), FrameChoice::frameBudget - 1);

    // Unusable pictures count too.
    std::vector<std::optional<double>> mixed(299, std::nullopt);
    mixed.emplace_back(0.1);   // the 300th: looked at, becomes the best
    mixed.emplace_back(50.0);  // never looked at
    EXPECT_EQ(chooseFrame(mixed, 50.0), 299);

    FrameChoice choice(10.0);
    for (int i = 0; i < FrameChoice::frameBudget - 1; ++i) choice.offerUnusable();
    EXPECT_FALSE(choice.exhausted());
    EXPECT_EQ(choice.offer(1.0), FrameChoice::Verdict::Best);
    EXPECT_TRUE(choice.exhausted());
}

TEST(FrameChoice, VerdictsOfSinglePictures) {
    FrameChoice choice(2.0);
    EXPECT_FALSE(choice.haveBest());
    EXPECT_EQ(choice.offer(1.0), FrameChoice::Verdict::Best);
    EXPECT_EQ(choice.offer(0.5), FrameChoice::Verdict::Worse);
    EXPECT_EQ(choice.offer(1.5), FrameChoice::Verdict::Best);
    EXPECT_EQ(choice.examinedCount(), 3);
    EXPECT_EQ(choice.offer(1.95), FrameChoice::Verdict::Answer);
    EXPECT_TRUE(choice.haveBest());
}
