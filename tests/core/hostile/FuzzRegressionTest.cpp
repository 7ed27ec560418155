#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/FuzzCase.h"

// Replays the fuzz target's sequence (tests/support/FuzzCase) on every kept input: the seeds, which are
// sound media and must play, and the inputs that once made the player crash, hang, leak or run away,
// which must now run through and leave the player stopped. (tests/fuzz/pending/ holds inputs whose fix
// is not in yet; they move to tests/fuzz/regressions/ with it.)
namespace {
namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const std::string& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(KELVORA_SOURCE_DIR) / folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string testName(const testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

FuzzCase::Outcome replay(const fs::path& path) {
    const std::vector<uint8_t> bytes = bytesOf(path);
    EXPECT_FALSE(bytes.empty()) << path;
    FuzzCase fuzzCase;
    EXPECT_TRUE(fuzzCase.ready());
    const FuzzCase::Outcome outcome = fuzzCase.run(bytes.data(), bytes.size());
    // Whatever the file did, the whole sequence ran and the stop left nothing open.
    EXPECT_EQ(outcome.turnsRun, FuzzCase::turns);
    EXPECT_EQ(outcome.stateAfter, Idle);
    EXPECT_FALSE(outcome.loadedAfter);
    // The audio decoder keeps about one second queued ahead of the device, whatever the stream claims:
    // a far larger backlog means one conversion ran away (and no stop could cut it short).
    EXPECT_LE(outcome.peakQueuedSeconds, 1.5);
    return outcome;
}
}  // namespace

class FuzzSeed : public testing::TestWithParam<fs::path> {};
class FuzzRegression : public testing::TestWithParam<fs::path> {};

// The seeds are small but sound files: they open, and those with a picture show some.
TEST_P(FuzzSeed, Plays) {
    const FuzzCase::Outcome outcome = replay(GetParam());
    EXPECT_TRUE(outcome.opened);
    if (outcome.hasVideo) {
        EXPECT_GT(outcome.picturesShown, 0);
    }
}

TEST_P(FuzzRegression, RunsThroughAndStops) { replay(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Seeds, FuzzSeed, testing::ValuesIn(filesIn("tests/fuzz/seeds")), testName);
INSTANTIATE_TEST_SUITE_P(Kept, FuzzRegression, testing::ValuesIn(filesIn("tests/fuzz/regressions")), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);
