#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/WholeFile.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

// Files from outside read whole or refused with a reason, never thrown past the caller: the ones the
// standard streams get wrong (a read(2) error, a pipe that would block, a size that lies).
TEST(WholeFile, ReadsOrSaysWhyNot) {
    TempFolder folder;
    const std::string text = "1\n00:00:01,000 --> 00:00:02,000\nHi\n";
    TempFolder::write(folder.path() / "plain.srt", text);
    folder.file("big.srt", 1001);
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.srt").c_str(), 0600), 0);
    fs::create_symlink("/proc/self/mem", folder.path() / "io-error.srt");
    fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling.srt");
    const struct {
        const char* label;
        std::string path;
        std::size_t maximum;
        bool read;           // contents came back
        const char* reason;  // part of the reason when not
    } cases[] = {
        {"plain file", (folder.path() / "plain.srt").string(), 1000, true, ""},
        {"exactly at the bound", (folder.path() / "plain.srt").string(), text.size(), true, ""},
        {"one byte past the bound", (folder.path() / "plain.srt").string(), text.size() - 1, false, "too large"},
        {"larger than the bound", (folder.path() / "big.srt").string(), 1000, false, "too large"},
        // read(2) fails with EIO at offset 0 of a process's own memory: a bad sector, a vanished stick.
        {"read error", (folder.path() / "io-error.srt").string(), 1000, false, "error"},
        {"pipe (would block)", (folder.path() / "pipe.srt").string(), 1000, false, "not a plain file"},
        {"folder", folder.path().string(), 1000, false, "not a plain file"},
        {"missing", (folder.path() / "missing.srt").string(), 1000, false, "No such file"},
        {"dangling link", (folder.path() / "dangling.srt").string(), 1000, false, "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string contents = "left over";
        std::string problem;
        ASSERT_NO_THROW(problem = whole_file::read(c.path, c.maximum, contents));
        if (c.read) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(contents, text);
        } else {
            EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
            EXPECT_EQ(contents, "");
        }
    }
}

// Files under /proc report a size of 0 and hold more: the size is a hint, the read goes to the end.
TEST(WholeFile, ReadsPastASizeOfZero) {
    std::string contents;
    ASSERT_EQ(whole_file::read("/proc/self/status", 1u << 20, contents), "");
    EXPECT_NE(contents.find("Pid:"), std::string::npos);
    EXPECT_NE(whole_file::read("/proc/self/status", 10, contents), "");
}
