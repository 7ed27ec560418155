#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "support/GuiHarness.h"
#include "support/Process.h"
#include "support/StandardMedia.h"

// Files damaged after they were written play what they can, or fail to open with the usual lines; they
// never crash or hang the player that opens them through its interface.
namespace {

struct Damage {
    const char* name;
    std::string (*apply)(const std::string& bytes);
};

std::string firstHalf(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }
std::string firstNinetyPercent(const std::string& bytes) { return bytes.substr(0, bytes.size() * 9 / 10); }
std::string scrambledMiddle(const std::string& bytes) {
    std::string damaged = bytes;
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 4000 && i < damaged.size(); i += 7)
        damaged[i] = static_cast<char>(i * 131);
    return damaged;
}

class DamagedFile : public testing::TestWithParam<Damage> {};

}  // namespace

TEST_P(DamagedFile, PlaysToItsEndOrIsRefused) {
    const std::string source = standard_media::h264Aac(3.0);
    ASSERT_FALSE(source.empty());
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 10000u);
    const std::string path = testing::TempDir() + GetParam().name + ".mp4";
    std::ofstream(path, std::ios::binary) << GetParam().apply(bytes);

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    testing::internal::CaptureStderr();
    // Ten turns after the end is declared, so that the end is drawn, or ten after a refusal; a file that
    // neither ends nor is refused is stopped by the time limit and fails below.
    constexpr double limitSeconds = 12.0;
    const auto start = std::chrono::steady_clock::now();
    int endTurn = -1;
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(path, true);
            if (endTurn < 0 && (h.core.sync().isPlaybackFinished() || (turn > 0 && !h.core.isMediaLoaded())))
                endTurn = turn;
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return (endTurn < 0 || turn < endTurn + 10) && elapsed < limitSeconds;
        },
        100000);
    const bool finished = h.core.sync().isPlaybackFinished();
    h.core.stop();
    const std::vector<std::string> lines = process::lines(testing::internal::GetCapturedStderr());
    const bool refused =
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Fallo en: ", 0) == 0; });
    std::string log;
    for (const std::string& l : lines) log += l + "\n";
    EXPECT_TRUE(finished || refused) << log;
    EXPECT_EQ(h.core.state().load(), Idle);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFile,
                         testing::Values(Damage{"TruncatedHalf", firstHalf},
                                         Damage{"TruncatedAtNinetyPercent", firstNinetyPercent},
                                         Damage{"ScrambledMiddle", scrambledMiddle}),
                         [](const testing::TestParamInfo<Damage>& damage) { return std::string(damage.param.name); });
