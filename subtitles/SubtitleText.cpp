/*
 * Decides from the bytes alone how a subtitle file is to be read. readingFor tests in a fixed
 * order: a UTF-16 mark first, then any NUL byte, and only then isValidUtf8, which walks the bytes
 * one sequence at a time and stops at the first bad one. Empty input counts as valid UTF-8.
 */
#include "subtitles/SubtitleText.h"

#include <cstdint>

namespace subtitle_text {

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        size_t length = 0;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07u;
        } else {
            return false;  // a continuation byte first, an overlong two-byte lead, or beyond U+10FFFF
        }
        // A sequence cut off by the end is invalid, and this check keeps the loop below inside the
        // view.
        if (i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(bytes[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            codePoint = (codePoint << 6u) | (next & 0x3Fu);
        }
        // Lead bytes alone let these through: E0 80 80 decodes to 0, ED A0 80 to 0xD800, F4 90 80
        // 80 to 0x110000.
        const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (overlong || surrogate || codePoint > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

Reading readingFor(std::string_view bytes) {
    // Must come before the NUL test: Latin letters in UTF-16 carry a NUL byte each and would read
    // as Binary.
    const bool utf16 =
        bytes.size() >= 2 && ((static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) ||
                              (static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF));
    if (utf16) return Reading::AsIs;
    if (bytes.find('\0') != std::string_view::npos) return Reading::Binary;
    return isValidUtf8(bytes) ? Reading::AsIs : Reading::Windows1252;
}

}  // namespace subtitle_text
