#include "gui/WindowEvents.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/InterfaceTuning.h"

namespace fs = std::filesystem;

namespace {
SDL_Event dropEvent(Uint32 type, const char* file = nullptr) {
    SDL_Event e{};
    e.type = type;
    e.drop.file = file ? SDL_strdup(file) : nullptr;  // takeDrop frees it, as SDL's own
    return e;
}
}  // namespace

// A drop is handed over when its end arrives; one whose end was lost (SDL's event queue full) is handed
// over once it has been quiet for tuning::dropQuietSeconds, with the files that arrived, and not before;
// the loop is told how long to sleep until then.
TEST(WindowEvents, ADropWhoseEndIsLostIsHandedOverAfterAQuietTime) {
    constexpr double quiet = tuning::dropQuietSeconds;
    WindowEvents events;
    EXPECT_FALSE(events.unfinishedDropIn(0.0));
    EXPECT_FALSE(events.takeUnfinishedDrop(100.0));

    // A finished drop.
    EXPECT_FALSE(events.takeDrop(dropEvent(SDL_DROPBEGIN), 1.0));
    EXPECT_FALSE(events.takeDrop(dropEvent(SDL_DROPFILE, "/a/one.mp4"), 1.0));
    const auto whole = events.takeDrop(dropEvent(SDL_DROPCOMPLETE), 1.0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, std::vector<fs::path>{"/a/one.mp4"});
    EXPECT_FALSE(events.takeUnfinishedDrop(1.0 + 10 * quiet));

    // An unfinished one: files keep it open, quiet hands it over once.
    EXPECT_FALSE(events.takeDrop(dropEvent(SDL_DROPBEGIN), 10.0));
    EXPECT_FALSE(events.takeDrop(dropEvent(SDL_DROPFILE, "/a/two.mp4"), 10.0));
    EXPECT_FALSE(events.takeDrop(dropEvent(SDL_DROPFILE, "/a/three.mp4"), 10.0 + quiet / 2));
    EXPECT_FALSE(events.takeUnfinishedDrop(10.0 + quiet));  // quiet since the last file only half as long
    ASSERT_TRUE(events.unfinishedDropIn(10.0 + quiet));
    EXPECT_DOUBLE_EQ(*events.unfinishedDropIn(10.0 + quiet), quiet / 2);
    const auto unfinished = events.takeUnfinishedDrop(10.0 + quiet / 2 + quiet);
    ASSERT_TRUE(unfinished);
    EXPECT_EQ(*unfinished, (std::vector<fs::path>{"/a/two.mp4", "/a/three.mp4"}));
    EXPECT_FALSE(events.unfinishedDropIn(20.0));
    EXPECT_FALSE(events.takeUnfinishedDrop(30.0)) << "handed over once";

    // A lone file, as older drivers send, is a drop of its own and leaves nothing open.
    const auto lone = events.takeDrop(dropEvent(SDL_DROPFILE, "/a/four.mp4"), 40.0);
    ASSERT_TRUE(lone);
    EXPECT_EQ(*lone, std::vector<fs::path>{"/a/four.mp4"});
    EXPECT_FALSE(events.unfinishedDropIn(40.0));
}
