/*
 * Turns paths into percent-escaped text and back, keeping no state. Escaping walks the bytes and
 * copies a multi-byte character only if it is complete and well formed; otherwise it escapes one
 * byte and goes on at the next. Unescaping rejects the whole text at the first bad escape.
 */
#include "common/StateDocument.h"

namespace {
// Length of the well-formed UTF-8 character of more than one byte at the start of `s`, or 0.
std::size_t multiByteLength(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto follows = [&](std::size_t n) {
        if (s.size() < n) return false;
        for (std::size_t i = 1; i < n; ++i)
            if ((byte(i) & 0xC0) != 0x80) return false;
        return true;
    };
    const unsigned char lead = byte(0);
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) return follows(2) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The length is checked before byte(1) is read. After E0 a low second byte would be
        // overlong; after ED a high one would be a surrogate.
        if (!follows(3) || (lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F)) return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // Rules out overlong forms after F0 and values above U+10FFFF after F4.
        if (!follows(4) || (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F)) return 0;
        return 4;
    }
    return 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string StateDocument::escapePath(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        const auto c = static_cast<unsigned char>(path[i]);
        // '%' itself is escaped, so each '%' in the result starts an escape: "a b%" becomes
        // "a%20b%25".
        if (c > 0x20 && c < 0x7F && c != '%' && c != '[' && c != ']') {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = c >= 0x80 ? multiByteLength(path.substr(i)) : 0; n > 0) {
            out.append(path.substr(i, n));
            i += n;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
            ++i;
        }
    }
    return out;
}

std::optional<std::string> StateDocument::unescapePath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "a%4" has size 3 and its '%' at 1, so it gives nothing.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        // A NUL cannot be part of a path.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (out.empty()) return std::nullopt;
    return out;
}
