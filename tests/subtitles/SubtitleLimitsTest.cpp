/*
 * Checks the caps put on sizes in subtitle override tags. The first test covers how the caps are
 * derived from a script's declared width and height, the second how text is rewritten under a
 * fixed set of caps. The tests are independent, so a change to the derivation leaves the rewriting
 * cases as they are.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subtitles/SubtitleLimits.h"

TEST(SubtitleLimits, FollowTheScriptHeightLibassUses) {
    struct Case {
        int x, y;
        double height;
    };
    // A positive height is used as it is. Without one, the height is three quarters of the width,
    // so 1920 gives 1440, except that 1280 gives 1024. With neither, it is 288, and negative sizes
    // count as absent.
    for (const Case& c : std::vector<Case>{
             {640, 480, 480}, {0, 1080, 1080}, {1920, 0, 1440}, {1280, 0, 1024}, {0, 0, 288}, {-5, -5, 288}}) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        const subtitle_limits::Limits limits = subtitle_limits::forScript(c.x, c.y);
        EXPECT_DOUBLE_EQ(limits.fontSize, c.height / 4);
        EXPECT_DOUBLE_EQ(limits.scalePercent, 200);
        EXPECT_DOUBLE_EQ(limits.border, c.height / 20);
        EXPECT_DOUBLE_EQ(limits.spacing, c.height / 4);
        EXPECT_DOUBLE_EQ(limits.blur, c.height / 48);
        EXPECT_DOUBLE_EQ(limits.drawing, c.height * 2);
    }
}

TEST(SubtitleLimits, SizeTagsBeyondTheLimitsAreBroughtDown) {
    // Round, distinct caps, so an expected value shows which cap was applied; the order must
    // follow the fields of Limits.
    const subtitle_limits::Limits limits{240, 400, 24, 240, 50, 480};
    struct Case {
        const char* text;
        const char* expected;
    };
    // A cap bounds the magnitude and keeps the sign, so \fsp-90000 becomes \fsp-240. Values within
    // the cap keep their exact spelling. A number too large for a double is capped, but one too
    // small, such as 1e-999, must stay: both are range errors to a parser, and confusing them
    // would blow up a vanishing size. Drawing coordinates are capped only between \p1 or higher
    // and \p0, and the cap doubles at \p2, from 480 to 960.
    const std::vector<Case> cases = {
        {"{\\fs100000}Big", "{\\fs240}Big"},
        {"{\\fs30}Normal", "{\\fs30}Normal"},
        {"{\\fs240}At the limit", "{\\fs240}At the limit"},
        {"{\\fs 99999.5}Spaced", "{\\fs 240}Spaced"},
        {"{\\fs+5000}Relative", "{\\fs+240}Relative"},
        {"{\\fscx100000\\fscy150}Wide", "{\\fscx400\\fscy150}Wide"},
        {"{\\fsp-90000}Tight", "{\\fsp-240}Tight"},
        {"{\\bord500\\xbord1e9\\shad3\\yshad-800}Edges", "{\\bord24\\xbord24\\shad3\\yshad-24}Edges"},
        {"{\\blur1000\\be2}Soft", "{\\blur50\\be2}Soft"},
        {"{\\b1\\fn Arial\\fs}Untouched", "{\\b1\\fn Arial\\fs}Untouched"},
        {"{\\t(0,500,\\fs9000\\fscy900)}Grows", "{\\t(0,500,\\fs240\\fscy400)}Grows"},
        {"Outside \\fs9000 a block", "Outside \\fs9000 a block"},
        {"{\\fs99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "99999999999999}Overflow",
         "{\\fs240}Overflow"},
        {"{\\fs", "{\\fs"},
        {"{\\fs2e-3}Tiny", "{\\fs2e-3}Tiny"},
        {"{\\fs1e-999\\bord0.000e999}Vanishing", "{\\fs1e-999\\bord0.000e999}Vanishing"},
        {"{\\fs1e999}Beyond a double", "{\\fs240}Beyond a double"},
        {"{\\fs1", "{\\fs1"},
        {"Two {\\fs5000}blocks {\\fs20}here", "Two {\\fs240}blocks {\\fs20}here"},
        {"{\\p1}m 0 0 l 100000 0 100000 -90000.5 0 1e999{\\p0} 99999 text",
         "{\\p1}m 0 0 l 480 0 480 -480 0 480{\\p0} 99999 text"},
        {"{\\p2}m 0 0 l 900 0 b 1000 5 -3000 7e-999{\\p0}", "{\\p2}m 0 0 l 900 0 b 960 5 -960 7e-999{\\p0}"},
        {"{\\pos(10,20)\\pbo5}9999 {\\p0}9999", "{\\pos(10,20)\\pbo5}9999 {\\p0}9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(subtitle_limits::capOverrides(c.text, limits), c.expected);
    }
}
