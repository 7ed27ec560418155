#pragma once

#include <cstddef>

// The session's tuning numbers, each with why it is what it is.
namespace session_tuning {

// "Resumed at ..." stays longer than an action's message: it offers a key to press, which takes a moment
// to read and decide.
constexpr double resumeMessageSeconds = 3.0;

// A drop plays (or adds as subtitles) at most this many of its files: a list of ten thousand files is more
// than anyone plays through, and checking each dropped path reads the disk on the interface thread.
constexpr std::size_t maximumDroppedFiles = 10000;
// The message saying so names a number to take in, as "Resumed at ..." does.
constexpr double boundMessageSeconds = 3.0;
// `!` this far into a chapter goes back to its start, and before it to the chapter before: long enough to
// press the key twice after a jump, short enough that a chapter watched a while restarts (mpv's rule; its 5 s
// default skips back too far on the short chapters of music and lectures).
constexpr double chapterRestartSeconds = 2.0;

// A playlist file larger than this is not read: a hundred thousand entries with long paths fit in it.
constexpr std::size_t maximumPlaylistBytes = 16u << 20;
// A playlist holds at most this many entries, nested lists included: more than anyone plays through, and each
// local entry is checked on the disk while the list is read.
constexpr std::size_t maximumPlaylistEntries = 100000;
// Lists named by lists are followed this deep: lists of lists made by hand go two or three levels, and the
// bound stops a long chain of distinct lists, which the set of lists already read does not.
constexpr int maximumPlaylistNesting = 8;

}  // namespace session_tuning
