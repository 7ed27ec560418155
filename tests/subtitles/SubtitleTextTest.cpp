/*
 * Checks the choice of how a subtitle file's bytes are to be read, from the bytes alone. Each case
 * states two results, whether the bytes are valid UTF-8 and which reading follows, because the
 * first doesn't settle the second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "subtitles/SubtitleText.h"

namespace {

struct TextCase {
    const char* label;
    std::string bytes;
    bool utf8;
    subtitle_text::Reading reading;
};

}  // namespace

TEST(SubtitleText, DecidesHowAFileIsRead) {
    using subtitle_text::Reading;
    // Strings with NUL bytes are given an explicit length, as the constructor would otherwise stop
    // at the first NUL. Their literals are split because a hex escape takes in every hex digit
    // after it, such as the E of ELF. The last case is valid UTF-8 yet Binary, while UTF-16 text,
    // also full of NULs, is AsIs thanks to its mark.
    const std::vector<TextCase> cases = {
        {"ascii", "1\n00:00:01,000 --> 00:00:02,000\nHello\n", true, Reading::AsIs},
        {"utf-8 accents", "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu", true, Reading::AsIs},
        {"utf-8 with its mark", "\xEF\xBB\xBFHello", true, Reading::AsIs},
        {"four-byte utf-8", "\xF0\x9F\x98\x80", true, Reading::AsIs},
        {"empty", "", true, Reading::AsIs},
        {"windows-1252 accents", "Caf\xE9 d\xE9j\xE0 vu", false, Reading::Windows1252},
        {"windows-1252 quotes", "\x93quoted\x94 \x85", false, Reading::Windows1252},
        {"cut multi-byte sequence", "Caf\xC3", false, Reading::Windows1252},
        {"overlong slash", "\xC0\xAF", false, Reading::Windows1252},
        {"overlong three-byte", "\xE0\x80\xAF", false, Reading::Windows1252},
        {"surrogate", "\xED\xA0\x80", false, Reading::Windows1252},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, Reading::Windows1252},
        {"lone continuation", "a\x80z", false, Reading::Windows1252},
        {"utf-16le with its mark",
         std::string("\xFF\xFE"
                     "1\0\n\0",
                     6),
         false, Reading::AsIs},
        {"utf-16be with its mark",
         std::string("\xFE\xFF\0"
                     "1\0\n",
                     6),
         false, Reading::AsIs},
        {"binary with NUL bytes",
         std::string("\x7F"
                     "ELF\x02\x01\0\0\0",
                     9),
         true, Reading::Binary},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(subtitle_text::isValidUtf8(c.bytes), c.utf8);
        EXPECT_EQ(subtitle_text::readingFor(c.bytes), c.reading);
    }
}
