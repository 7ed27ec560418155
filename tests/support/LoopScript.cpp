/*
 * Turns a list of named steps into the step function of GuiHarness::run. The builder methods only
 * queue steps; run then asks the current one each turn whether it is done and moves on, or fails
 * the test by the step's name once its limit is used up.
 */
#include "support/LoopScript.h"

#include <gtest/gtest.h>
#include <chrono>

#include <memory>
#include <optional>

#include "gui/FileBrowser.h"

void LoopScript::then(std::string what, std::function<void()> action) {
    steps.push_back({std::move(what),
                     [action] {
                         action();
                         return true;
                     },
                     1});
}

void LoopScript::waitUntil(std::string what, std::function<bool()> condition, int limit) {
    steps.push_back({std::move(what), std::move(condition), limit});
}

void LoopScript::waitTurns(int turns) {
    // The counter is shared because copies of a std::function must count together. With 3 turns
    // the checks see 2, 1 and 0, so the third one finishes.
    auto left = std::make_shared<int>(turns);
    steps.push_back({"wait " + std::to_string(turns) + " turns", [left] { return --*left <= 0; }, turns + 1});
}

void LoopScript::waitSeconds(double seconds) {
    using Clock = std::chrono::steady_clock;
    auto start = std::make_shared<std::optional<Clock::time_point>>();
    // The turn limit only guards a loop that stopped turning: paced turns take at least 2.5 ms.
    steps.push_back({"wait " + std::to_string(seconds) + " s",
                     [start, seconds] {
                         // Time starts at the step's first check, not when the script is written.
                         if (!*start) *start = Clock::now();
                         return std::chrono::duration<double>(Clock::now() - **start).count() >= seconds;
                     },
                     static_cast<int>(seconds * 400) + 400});
}

void LoopScript::clickBrowserItem(const std::string& key) {
    auto last = std::make_shared<std::optional<FileBrowser::ItemRect>>();
    steps.push_back(
        {"click " + key,
         [this, key, last] {
             const auto rect = h.gui().fileBrowser().itemRect(key);
             // Clicks only once the item has had the same rectangle on two checks in a row, so a
             // layout still moving cannot make the click miss. An item that vanishes starts the
             // comparison over.
             const bool stable = rect && *last && rect->minX == (*last)->minX && rect->minY == (*last)->minY &&
                                 rect->maxX == (*last)->maxX && rect->maxY == (*last)->maxY;
             *last = rect;
             if (!stable) return false;
             h.click(static_cast<int>((rect->minX + rect->maxX) / 2), static_cast<int>((rect->minY + rect->maxY) / 2));
             return true;
         },
         200});
}

bool LoopScript::run() {
    size_t index = 0;
    int turns = 0;
    int budget = 10;
    // The slack of 2 turns a step and 10 overall lets a step's own limit, which names the step,
    // trip before the harness's general one.
    for (const Step& s : steps) budget += s.limit + 2;
    const int result = h.run(
        [&](int) {
            if (index >= steps.size()) return false;
            if (!steps[index].done()) {
                if (++turns > steps[index].limit) {
                    ADD_FAILURE() << "step not done within " << steps[index].limit << " turns: " << steps[index].what;
                    return false;
                }
                return true;
            }
            ++index;
            turns = 0;
            return true;  // one step a turn, so each sees the frame its predecessor caused
        },
        budget);
    EXPECT_EQ(result, 0);
    // False also when the loop ended before the last step was done.
    return index == steps.size();
}
