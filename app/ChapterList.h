#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/Chapter.h"

// The open file's chapters as the player uses them, free of SDL and Dear ImGui: sorted by start, within
// the file, one per start, each named. A chapter runs from its start to the next one's (as in mpv): the
// ends files state are unreliable (overlapping, missing, past the file), and a time between two chapters
// then still belongs to one. Which chapter holds a time, and where the chapter keys go from there.
//
// Threads: a plain value; built and read on the main thread.
class ChapterList {
public:
    struct Entry {
        double start = 0.0;
        std::string name;    // the file's title, or "Chapter N" when it gives none
        bool named = false;  // the file gave the title
    };
    // Where a chapter key goes: `index` -1 is the start of the file, before the first chapter.
    struct Jump {
        int index = -1;
        double time = 0.0;
        bool operator==(const Jump&) const = default;
    };

    // Starts closer than this are one start: a file listing its chapters twice (MP4's QuickTime and Nero
    // lists) gives the same time in two time bases, which may differ in the last digit; no chapter is this short.
    static constexpr double sameStartSeconds = 0.001;

    ChapterList() = default;
    // From the chapters as the file states them and its duration (0 when unknown: nothing is dropped for
    // lying past it). Starts before 0 move to 0; starts at or past the end, or not numbers, are dropped;
    // of several at one start (within sameStartSeconds) the first the file lists stays.
    ChapterList(const std::vector<Chapter>& stated, double duration);

    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    int count() const { return static_cast<int>(entries_.size()); }

    // The chapter holding `time`: the last one starting at or before it; -1 before the first (or none).
    int indexAt(double time) const;
    // The chapter the keys count from at `time`: the one holding it, or `landed` (a chapter a key jumped
    // to, whose seek may not have moved the clock yet) when that is further on.
    int currentAt(double time, std::optional<int> landed) const;
    // `@`: the start of the chapter after the current one; nothing from the last (or without chapters).
    std::optional<Jump> next(double time, std::optional<int> landed) const;
    // `!`, mpv's rule: within `restartWithin` seconds of the current chapter's start, the chapter before
    // (the start of the file before the first); later in it, back to its own start. Nothing without
    // chapters.
    std::optional<Jump> previous(double time, std::optional<int> landed, double restartWithin) const;
    // "Chapter 3/8: The Storm"; "Chapter 3/8" for one the file did not name; "Start of the file" for -1.
    std::string message(int index) const;

private:
    std::vector<Entry> entries_;
};
