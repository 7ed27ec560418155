#include "app/FileSequence.h"

#include <gtest/gtest.h>

#include "app/FolderListing.h"

namespace {
std::vector<BrowserEntry> listing(std::initializer_list<const char*> names) {
    std::vector<BrowserEntry> entries;
    for (const char* name : names) {
        BrowserEntry e;
        std::string n = name;
        e.isFolder = n.back() == '/';
        if (e.isFolder) n.pop_back();
        e.path = std::filesystem::path("/m") / n;
        e.name = n;
        entries.push_back(e);
    }
    sortEntries(entries);
    return entries;
}
}  // namespace

TEST(FileSequence, NextAndPreviousInTheBrowsersOrderThroughItsFilter) {
    const auto entries = listing({"zz/", "extras/", "b.mkv", "A.mp4", "c.webm", "Clip 2.mp4", "clip 10.mp4"});
    // Sorted: extras/ zz/ A.mp4 b.mkv c.webm "clip 10.mp4" "Clip 2.mp4" (folded bytes: '1' before '2').
    struct Case {
        const char* current;
        bool forward;
        const char* filter;
        const char* expected;  // "" when there is none
    };
    const Case cases[] = {
        {"A.mp4", true, "", "b.mkv"},
        {"b.mkv", false, "", "A.mp4"},
        {"A.mp4", false, "", ""},  // folders are not files to play
        {"Clip 2.mp4", true, "", ""},
        {"c.webm", true, "", "clip 10.mp4"},
        {"clip 10.mp4", true, "", "Clip 2.mp4"},
        {"A.mp4", true, "CLIP", "clip 10.mp4"},  // the filter folds case, as the browser's
        {"Clip 2.mp4", false, "clip", "clip 10.mp4"},
        {"clip 10.mp4", false, "clip", ""},
        {"b.mkv", true, "clip", "clip 10.mp4"},  // the open file need not pass the filter itself
        // Gone from the folder since it was opened: its name still places it.
        {"bb.mp4", true, "", "c.webm"},
        {"bb.mp4", false, "", "b.mkv"},
        {"0.mp4", false, "", ""},
        {"zzz.mp4", true, "", ""},
    };
    for (const Case& c : cases) {
        const auto next =
            FileSequence::neighbourInListing(entries, c.filter, std::filesystem::path("/m") / c.current, c.forward);
        SCOPED_TRACE(std::string(c.current) + (c.forward ? " forward" : " back") + " filter '" + c.filter + "'");
        const std::filesystem::path expected =
            *c.expected ? std::filesystem::path("/m") / c.expected : std::filesystem::path();
        EXPECT_EQ(next.value_or(std::filesystem::path()), expected);
    }
    EXPECT_FALSE(FileSequence::neighbourInListing({}, "", "/m/a.mp4", true));
}

TEST(FileSequence, FilesGivenTogetherAreTheOrderWhileOneOfThemIsOpen) {
    FileSequence sequence;
    sequence.setList({"/x/3.mp4", "/y/1.mkv", "/x/2.avi"});
    struct Case {
        const char* current;
        bool forward;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"/x/3.mp4", true, "/y/1.mkv", ""},
        {"/y/1.mkv", true, "/x/2.avi", ""},
        {"/x/2.avi", true, "", "Last file in the list"},
        {"/x/2.avi", false, "/y/1.mkv", ""},
        {"/x/3.mp4", false, "", "First file in the list"},
        {"/x/../x/3.mp4", true, "/y/1.mkv", ""},  // the same file, spelt otherwise
        // Not in the list: its folder, which here does not exist.
        {"/nowhere/4.mp4", true, "", "Last file in the folder"},
        {"/nowhere/4.mp4", false, "", "First file in the folder"},
    };
    for (const Case& c : cases) {
        const FileSequence::Outcome out = sequence.step(c.current, c.forward, "");
        EXPECT_EQ(out.file.string(), c.file) << c.current;
        EXPECT_EQ(out.message, c.message) << c.current;
    }
    // One file is no list.
    sequence.setList({"/x/3.mp4"});
    EXPECT_TRUE(sequence.list().empty());
}
