#pragma once

#include <string>

// A chapter as the open file states it, before any tidying (app/ChapterList sorts, clamps and names them):
// seconds on the media time line, which starts at 0 even where the container's clock does not.
struct Chapter {
    double start = 0.0;
    double end = 0.0;   // as stated; may lie before the start or past the file's end
    std::string title;  // empty when the file names none
    bool operator==(const Chapter&) const = default;
};
