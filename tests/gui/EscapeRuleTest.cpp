/*
 * Pins the order in which escape_rule::decide picks its step: popup, key list, fullscreen, video
 * only, and quitting when none of them is open.
 */
#include <gtest/gtest.h>

#include "gui/EscapeRule.h"

namespace {

using escape_rule::Step;

TEST(EscapeRule, ClosesWhatIsOnTopFirstAndQuitsLast) {
    struct Case {
        escape_rule::Open open;
        Step expected;
    };
    // Rows with several flags set prove the order: {false, false, true, true} must give
    // LeaveFullscreen and not LeaveVideoOnly.
    const Case cases[] = {
        {{true, true, true, true}, Step::ClosePopup},         {{true, false, false, false}, Step::ClosePopup},
        {{false, true, true, true}, Step::CloseKeyList},      {{false, false, true, true}, Step::LeaveFullscreen},
        {{false, false, true, false}, Step::LeaveFullscreen}, {{false, false, false, true}, Step::LeaveVideoOnly},
        {{false, false, false, false}, Step::Quit},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_rule::decide(c.open), c.expected)
            << "popup " << c.open.popup << ", key list " << c.open.keyList << ", fullscreen " << c.open.fullscreen
            << ", video only " << c.open.videoOnly;
    }
}

}  // namespace
