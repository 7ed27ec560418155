#pragma once

#include <string_view>

// How the bytes of a subtitle file are to be read before its text reaches the decoder, free of FFmpeg so
// tests call it directly. Files in UTF-8 (with or without a byte-order mark) and UTF-16 with its mark are
// read as they are (libavformat's text reader converts UTF-16 itself); anything else is taken for the
// Windows code page most older subtitle files were saved in, which also covers Latin-1's printable range.
namespace subtitle_text {

enum class Reading {
    AsIs,         // UTF-8, or UTF-16 with its byte-order mark
    Windows1252,  // not UTF-8: converted from Windows-1252
    Binary,       // holds NUL bytes without being UTF-16: not a text file at all
};

bool isValidUtf8(std::string_view bytes);
Reading readingFor(std::string_view bytes);

// The iconv name of the code page assumed for text that is not UTF-8.
constexpr const char* fallbackCharset = "WINDOWS-1252";

}  // namespace subtitle_text
