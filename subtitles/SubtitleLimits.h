#pragma once

#include <string>
#include <string_view>

// Bounds on the sizes an ASS script may ask for, so a hostile or broken script (a font size of 1000, an
// outline wider than the picture) cannot make libass spend seconds or minutes on one line on the interface
// thread. The bounds sit above what real scripts use, in the script's own units (its PlayResY), so they
// scale with the picture like the text they bound. Free of libass so tests call it directly.
namespace subtitle_limits {

struct Limits {
    double fontSize = 0.0;      // script units
    double scalePercent = 0.0;  // \fscx, \fscy; styles hold it as a fraction
    double border = 0.0;        // outline and shadow, script units
    double spacing = 0.0;       // letter spacing either way, script units
    double blur = 0.0;          // \blur and \be, script units
    double drawing = 0.0;       // a vector drawing's coordinates either way, script units at \p1
};

// The limits for a script whose picture is `playResX` x `playResY` units; 0 or less where the script did
// not say, and the height is then the one libass takes.
Limits forScript(int playResX, int playResY);

// `text` (an event's text, override blocks and all) with every size tag beyond `limits` brought down to
// it, keeping its sign; tags inside \t(...) animations too; and the coordinates of vector drawings (the
// text after \p1, \p2, … until \p0) within the drawing bound, which \pN scales by 2^(N-1). Anything
// else is left byte for byte.
std::string capOverrides(std::string_view text, const Limits& limits);

}  // namespace subtitle_limits
