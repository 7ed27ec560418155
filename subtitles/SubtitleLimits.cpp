#include "subtitles/SubtitleLimits.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace subtitle_limits {

namespace {

// VSFilter's and libass's height for a script that names no size.
constexpr int defaultScriptHeight = 288;
// libass's first drawing of a line grows with the area of its glyphs, outlines and blur: on a busy
// two-core machine at 1080 lines, a long line at every bound here at once took two seconds, one in a font
// four times the picture's height most of a minute. Dialogue uses a twentieth of the height and title signs
// rarely more than a fifth, so these bounds leave real scripts as they are.
constexpr double fontSizeOfHeight = 0.25;
// Zoom effects scale lines up to about twice their size.
constexpr double maxScalePercent = 200.0;
// Outlines and shadows of a twentieth of the height are far past any readable style.
constexpr double borderOfHeight = 0.05;
// Spacing of a line's height between letters spreads a word across the picture.
constexpr double spacingOfHeight = 0.25;
// Soft edges and glows blur by a few units; the cost of blurring grows with the radius.
constexpr double blurOfHeight = 1.0 / 48.0;
// Masks and shapes reach past the picture's edges but not by pictures: a drawing 20 picture heights wide
// took ten seconds at 1080 lines.
constexpr double drawingOfHeight = 2.0;
// \p levels beyond this are no drawings anyone makes; the scale factor stays a plain number.
constexpr int maxDrawingLevel = 16;

enum class Kind { FontSize, Scale, Border, Spacing, Blur };

struct Tag {
    std::string_view name;
    Kind kind;
};

// Longest names first, so \fscx is not read as \fs followed by "cx".
constexpr std::array<Tag, 12> tags{{{"fscx", Kind::Scale},
                                    {"fscy", Kind::Scale},
                                    {"fsp", Kind::Spacing},
                                    {"fs", Kind::FontSize},
                                    {"xbord", Kind::Border},
                                    {"ybord", Kind::Border},
                                    {"bord", Kind::Border},
                                    {"xshad", Kind::Border},
                                    {"yshad", Kind::Border},
                                    {"shad", Kind::Border},
                                    {"blur", Kind::Blur},
                                    {"be", Kind::Blur}}};

double limitOf(Kind kind, const Limits& limits) {
    switch (kind) {
    case Kind::FontSize: return limits.fontSize;
    case Kind::Scale: return limits.scalePercent;
    case Kind::Border: return limits.border;
    case Kind::Spacing: return limits.spacing;
    case Kind::Blur: return limits.blur;
    }
    return 0.0;
}

std::string numberText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::floor(value));
    return buffer;
}

// Whether the unsigned number `digits` is beyond `limit`. One too large for a double is; one that vanishes
// (a negative exponent, or nothing but zeros before the point) is not.
bool exceeds(std::string_view digits, double limit) {
    double value = 0.0;
    const std::from_chars_result parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (parsed.ec == std::errc()) return value > limit;
    if (parsed.ec != std::errc::result_out_of_range) return false;
    const bool vanishing =
        digits.find("e-") != std::string_view::npos || digits.find("E-") != std::string_view::npos ||
        digits.substr(0, digits.find_first_of(".eE")).find_first_not_of('0') == std::string_view::npos;
    return !vanishing;
}

}  // namespace

Limits forScript(int playResX, int playResY) {
    // libass's choice for a script naming only its width: 4:3, but 1280 wide means 1024 tall.
    double height = defaultScriptHeight;
    if (playResY > 0) height = playResY;
    else if (playResX > 0) height = playResX == 1280 ? 1024 : playResX * 3.0 / 4.0;
    return {height * fontSizeOfHeight, maxScalePercent,       height * borderOfHeight,
            height * spacingOfHeight,  height * blurOfHeight, height * drawingOfHeight};
}

std::string capOverrides(std::string_view text, const Limits& limits) {
    std::string out;
    out.reserve(text.size());
    bool inBlock = false;
    int drawingLevel = 0;  // the \p in force: 0 for text
    auto isDigit = [&](size_t k) { return k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); };
    // Where the digits, points and exponent of a number starting at `at` end: libass reads numbers with
    // their exponent, so "1e9" is a billion, not one.
    auto numberEnd = [&](size_t at) {
        while (isDigit(at) || (at < text.size() && text[at] == '.')) ++at;
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            const size_t sign = at + 1 < text.size() && (text[at + 1] == '+' || text[at + 1] == '-') ? 1 : 0;
            if (isDigit(at + 1 + sign)) {
                at += 1 + sign;
                while (isDigit(at)) ++at;
            }
        }
        return at;
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '{') inBlock = true;
        else if (c == '}') inBlock = false;
        if (!inBlock && drawingLevel > 0 && (isDigit(i) || c == '-' || c == '.')) {
            // A drawing's coordinate.
            const size_t digitsStart = i + (c == '-' ? 1 : 0);
            const size_t at = numberEnd(digitsStart);
            const double bound = limits.drawing * std::ldexp(1.0, std::min(drawingLevel, maxDrawingLevel) - 1);
            if (at > digitsStart && exceeds(text.substr(digitsStart, at - digitsStart), bound)) {
                out.append(text.substr(i, digitsStart - i));
                out += numberText(bound);
            } else {
                out.append(text.substr(i, at - i));
            }
            i = std::max(at, i + 1);
            continue;
        }
        if (!inBlock || c != '\\') {
            out += c;
            ++i;
            continue;
        }
        out += c;
        ++i;
        if (i < text.size() && text[i] == 'p' && isDigit(i + 1)) {
            // \p switches drawing on (its level scales the coordinates down) or off (\p0).
            size_t at = i + 1;
            int level = 0;
            while (isDigit(at)) {
                level = std::min(level * 10 + (text[at] - '0'), maxDrawingLevel + 1);
                ++at;
            }
            drawingLevel = level;
            out.append(text.substr(i, at - i));
            i = at;
            continue;
        }
        const Tag* tag = nullptr;
        for (const Tag& candidate : tags)
            if (text.substr(i, candidate.name.size()) == candidate.name) {
                tag = &candidate;
                break;
            }
        if (!tag) continue;
        out += tag->name;
        i += tag->name.size();
        size_t at = i;
        while (at < text.size() && text[at] == ' ') ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const size_t digitsStart = at;
        if (!isDigit(at) && !(at < text.size() && text[at] == '.')) continue;  // no number: the style's value
        at = numberEnd(at);
        if (exceeds(text.substr(digitsStart, at - digitsStart), limitOf(tag->kind, limits))) {
            out.append(text.substr(i, digitsStart - i));  // spaces and sign as they were
            out += numberText(limitOf(tag->kind, limits));
        } else {
            out.append(text.substr(i, at - i));
        }
        i = at;
    }
    return out;
}

}  // namespace subtitle_limits
