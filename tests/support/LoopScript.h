#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/GuiHarness.h"

// A list of steps run one per turn of the real interface loop (GuiHarness::run): a step is done when its
// function returns true; one that is not done within its turn limit fails the test and ends the loop, so
// a script never waits without bound.
//
// Threads: everything runs on the test's main thread, inside the loop's turns.
class LoopScript {
public:
    explicit LoopScript(GuiHarness& harness) : h(harness) {}

    // Runs `action` once, on the turn the step is reached.
    void then(std::string what, std::function<void()> action);
    void waitUntil(std::string what, std::function<bool()> condition, int limit = 600);
    void waitTurns(int turns);
    // Waits `seconds` of wall time from when the step is reached.
    void waitSeconds(double seconds);
    // Clicks the middle of the browser control `key` (see FileBrowser::itemRect) once it has been drawn at
    // the same place in two frames in a row.
    void clickBrowserItem(const std::string& key);
    // The key of a listed file or folder of the browser.
    static std::string mediaKey(const std::string& path) { return "media:" + path; }

    // Runs the loop until every step is done or one times out; true when all were done.
    bool run();

protected:
    GuiHarness& h;

private:
    struct Step {
        std::string what;
        std::function<bool()> done;
        int limit;
    };
    std::vector<Step> steps;
};
