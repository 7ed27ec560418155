#include "platform/StateFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "pipeline/ErrorCapture.h"
#include "support/Process.h"
#include "support/TempFolder.h"

namespace {
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Root reads a file whatever its mode: while this lives, this thread (and only this one: the file system's
// user is per thread) reaches files as `nobody`, so a file of mode 000 is refused to it as to its owner.
// Other users are refused such a file anyway and change nothing.
class FilesAsNobody {
public:
    FilesAsNobody() {
        if (geteuid() != 0) return;
        setfsgid(nobody);
        setfsuid(nobody);
        switched = true;
    }
    ~FilesAsNobody() {
        if (!switched) return;
        setfsuid(0);
        setfsgid(0);
    }
    FilesAsNobody(const FilesAsNobody&) = delete;
    FilesAsNobody& operator=(const FilesAsNobody&) = delete;

private:
    static constexpr unsigned nobody = 65534;
    bool switched = false;
};

}  // namespace

TEST(StateFile, WritesAWholeFileThatReadsBack) {
    const TempFolder temp;
    StateFile file(temp.path() / "new" / "folders" / "settings.ini");
    ASSERT_TRUE(file.update([](StateDocument& d) {
        d.group("player").set("volume", "0.5");
        d.group("/v/a%20b.mkv").set("position", "12.5");
    }));
    ASSERT_TRUE(file.update([](StateDocument& d) { d.group("player").set("play-next", "true"); }));
    ErrorCapture errors;
    const StateDocument back = StateFile(file.path()).read();
    EXPECT_EQ(errors.text(), "");
    ASSERT_NE(back.find("player"), nullptr);
    EXPECT_EQ(*back.find("player")->find("volume"), "0.5");
    EXPECT_EQ(*back.find("player")->find("play-next"), "true");
    EXPECT_EQ(*back.find("/v/a%20b.mkv")->find("position"), "12.5");
    // Plain text, private to the user, and no temporary file left behind.
    EXPECT_NE(contents(file.path()).find("[player]\nvolume=0.5\n"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto& entry : std::filesystem::directory_iterator(file.path().parent_path()))
        EXPECT_TRUE(entry.path() == file.path() || entry.path().extension() == ".lock") << entry.path();
}

TEST(StateFile, ABadFileReadsAsTheDefaultsWithOneLineAndTheNextWriteReplacesIt) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool reported;
    };
    auto write = [](std::string text) {
        return [text](const std::filesystem::path& p) { TempFolder::write(p, text); };
    };
    const std::string good = "[player]\nvolume=0.5\n[browser]\nfolder=/home/u/Videos\n";
    const Case cases[] = {
        {"missing: the first run", [](const std::filesystem::path&) {}, false},
        {"empty", write(""), true},
        {"truncated in a group name", write(good.substr(0, good.find("[browser]") + 4)), true},
        {"truncated in a key", write("[player]\nvolu"), true},
        {"binary",
         write(std::string("\x7F"
                           "ELF\x02\x01\x01\0\0\0",
                           10) +
               "[player]\n"),
         true},
        {"a NUL byte in a value", write(std::string("[player]\nvolume=0.5\0rest\n", 25)), true},
        {"not UTF-8", write("[player]\nvolume=\xFF\xFE\n"), true},
        {"a huge line", write("[player]\nvolume=" + std::string(StateFile::maximumLineBytes + 1, '1') + "\n"), true},
        {"too large", write(good + std::string(StateFile::maximumBytes, '#')), true},
        {"keys outside any group", write("volume=0.5\n"), true},
        {"a path with a newline inside a group name", write("[/v/a\n.mkv]\nposition=3\n"), true},
        {"a folder in its place", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }, true},
        {"a pipe in its place: reading it would block",
         [](const std::filesystem::path& p) {
             std::filesystem::create_directories(p.parent_path());
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder temp;
        const std::filesystem::path path = temp.path() / "kelvora" / "settings.ini";
        c.make(path);
        StateFile file(path);
        ErrorCapture errors;
        EXPECT_TRUE(file.read().groups.empty());
        EXPECT_TRUE(file.read().groups.empty());  // read again: no second line
        const auto lines = process::lines(errors.text());
        if (c.reported) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("Failed to read " + path.string() + " (", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("): using the defaults"), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // A folder in the way stays in the way; anything else is replaced by a whole file.
        if (std::filesystem::is_directory(path)) continue;
        if (!std::filesystem::is_regular_file(path) && std::filesystem::exists(path)) std::filesystem::remove(path);
        ASSERT_TRUE(file.update([](StateDocument& d) { d.group("player").set("volume", "0.25"); }));
        ErrorCapture after;
        const StateDocument back = StateFile(path).read();
        EXPECT_EQ(after.text(), "");
        ASSERT_NE(back.find("player"), nullptr);
        EXPECT_EQ(*back.find("player")->find("volume"), "0.25");
    }
}

// A file that is there but cannot be read may hold every place the user kept: writing the defaults over it
// would lose them all. It is left as it is, nothing is written, and one line says so.
TEST(StateFile, AFileThatIsThereButCannotBeReadIsKeptAndNotWrittenOver) {
    const std::string kept = "[/v/film.mkv]\nposition=1234.5\n[/v/series/e01.mkv]\nposition=600\n";
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool readsAsNobody;
    };
    const Case cases[] = {
        {"no permission to read it",
         [&](const std::filesystem::path& p) {
             TempFolder::write(p, kept);
             std::filesystem::permissions(p, std::filesystem::perms::none);
         },
         true},
        {"a folder in its place", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); },
         false},
        {"a pipe in its place",
         [](const std::filesystem::path& p) {
             std::filesystem::create_directories(p.parent_path());
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder temp;
        const std::filesystem::path path = temp.path() / "kelvora" / "positions.ini";
        c.make(path);
        // Writable by anyone, so only the file itself can stop the save.
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms::all);
        const std::filesystem::file_type type = std::filesystem::symlink_status(path).type();
        StateFile file(path);
        ErrorCapture errors;
        bool first = true, second = true;
        {
            std::optional<FilesAsNobody> nobody;
            if (c.readsAsNobody) {
                nobody.emplace();
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
                ASSERT_LT(fd, 0) << "the file can still be read";
            }
            first = file.update([](StateDocument& d) { d.group("/v/new.mkv").set("position", "3"); });
            second = file.update([](StateDocument& d) { d.group("/v/other.mkv").set("position", "4"); });
        }
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        const auto lines = process::lines(errors.text());
        EXPECT_EQ(lines.size(), 1u);
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("Failed to save " + path.string() + " (", 0), 0u) << line;
            EXPECT_NE(line.find("kept as it is): going on without it"), std::string::npos) << line;
        }
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
        if (type == std::filesystem::file_type::regular) {
            EXPECT_EQ(contents(path), kept);
        }
        // Nothing was written beside it either: no temporary file left behind.
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
            EXPECT_TRUE(entry.path() == path || entry.path().extension() == ".lock") << entry.path();
    }
}

TEST(StateFile, AFolderThatCannotBeWrittenIsReportedOnce) {
    const TempFolder temp;
    // A plain file where a folder should be stops even root from creating it.
    const std::filesystem::path blocker = temp.file("not-a-folder");
    StateFile file(blocker / "kelvora" / "positions.ini");
    ErrorCapture errors;
    EXPECT_FALSE(file.update([](StateDocument& d) { d.group("a").set("b", "c"); }));
    EXPECT_FALSE(file.update([](StateDocument& d) { d.group("a").set("b", "d"); }));
    EXPECT_TRUE(file.read().groups.empty());
    const auto lines = process::lines(errors.text());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Failed to save " + file.path().string() + " (", 0), 0u) << lines[0];
}

TEST(StateFile, TwoWritersAtOnceNeitherCorruptNorLoseEachOthersEntries) {
    const TempFolder temp;
    const std::filesystem::path path = temp.path() / "kelvora" / "positions.ini";
    constexpr int writes = 150;
    std::atomic<bool> writing{true};
    std::atomic<int> unreadable{0}, reads{0};
    // A reader that opens the file while it is being replaced sees the old whole file or the new one.
    std::thread reader([&] {
        while (writing.load()) {
            const std::string text = contents(path);
            if (text.empty()) continue;  // not written yet
            StateDocument d;
            if (!StateFile::parse(text, d).empty()) ++unreadable;
            ++reads;
        }
    });
    auto writer = [&](const std::string& name) {
        // Each player has its own. Patient enough to outlast the other's save however the disk syncs: what
        // is checked is that the lock keeps the two from undoing each other's saves.
        StateFile file(path, std::chrono::seconds(10));
        for (int i = 0; i < writes; ++i)
            EXPECT_TRUE(
                file.update([&](StateDocument& d) { d.group(name + "-" + std::to_string(i)).set("position", "1"); }));
    };
    std::thread first(writer, "first"), second(writer, "second");
    first.join();
    second.join();
    writing = false;
    reader.join();
    EXPECT_EQ(unreadable.load(), 0) << "of " << reads.load() << " reads";
    ErrorCapture errors;
    const StateDocument all = StateFile(path).read();
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(all.groups.size(), 2u * writes);
    for (int i = 0; i < writes; ++i) {
        EXPECT_NE(all.find("first-" + std::to_string(i)), nullptr) << i;
        EXPECT_NE(all.find("second-" + std::to_string(i)), nullptr) << i;
    }
}

// A lock held elsewhere for good (a hung player, a `flock` left running) costs a save, with one line for
// any number of them, and the first save after it lets go goes through; the lock is only tried, so each
// skipped save returns within its few attempts (printed, not asserted).
TEST(StateFile, ALockHeldElsewhereSkipsTheSaveWithOneLineInsteadOfWaiting) {
    const TempFolder temp;
    const std::filesystem::path path = temp.path() / "kelvora" / "positions.ini";
    StateFile file(path);
    ASSERT_TRUE(file.update([](StateDocument& d) { d.group("kept").set("position", "1"); }));
    // Another open file description conflicts with ours as another process's would.
    const int holder = ::open((path.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ErrorCapture errors;
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(file.update([&](StateDocument& d) { d.group("skipped-" + std::to_string(i)).set("x", "1"); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    std::printf("[ figure ] a save skipped on a held lock returned in %.0f ms\n", seconds / 3 * 1000);
    const auto lines = process::lines(errors.text());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Failed to save " + path.string() + " (another process holds " + path.string() +
                            ".lock): going on without it");
    ::close(holder);
    EXPECT_TRUE(file.update([](StateDocument& d) { d.group("after").set("position", "2"); }));
    const StateDocument back = StateFile(path).read();
    EXPECT_NE(back.find("kept"), nullptr);
    EXPECT_NE(back.find("after"), nullptr);
    EXPECT_EQ(back.find("skipped-0"), nullptr);
}

// A link left at the lock file's name is never followed: no file appears where it points, and the save
// is skipped, since writing without the lock could undo another player's save.
TEST(StateFile, ALinkAtTheLockFilesNameIsNotFollowed) {
    const TempFolder temp;
    const std::filesystem::path path = temp.path() / "kelvora" / "positions.ini";
    const std::filesystem::path target = temp.path() / "outside" / "created-here";
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::create_symlink(target, path.string() + ".lock");
    StateFile file(path);
    ErrorCapture errors;
    EXPECT_FALSE(file.update([](StateDocument& d) { d.group("a").set("b", "c"); }));
    const auto lines = process::lines(errors.text());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot open " + path.string() + ".lock"), std::string::npos) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
}

TEST(StateFile, TellsItsOwnTemporaryNames) {
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {"positions.ini.Ab3xZ9", true},   {"positions.ini.000000", true},  {"positions.ini.Ab3xZ", false},
        {"positions.ini.Ab3xZ99", false}, {"positions.ini.Ab3-Z9", false}, {"positions.ini.lock", false},
        {"positions.ini", false},         {"settings.ini.Ab3xZ9", false},  {"positions.iniXAb3xZ9", false},
        {"xpositions.ini.Ab3xZ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(StateFile::isTemporaryName("positions.ini", c.name), c.temporary) << c.name;
}

// A save killed half-way (kill -9) leaves GLib's temporary file: the next start removes those older than a
// minute, and nothing else: not a save in progress, not another file's, not a link or a folder of that name.
TEST(StateFile, OrphanTemporaryFilesOlderThanAMinuteAreRemovedAtStart) {
    const TempFolder temp;
    const std::filesystem::path folder = temp.folder("kelvora");
    const auto old = std::filesystem::file_time_type::clock::now() - StateFile::orphanAge - std::chrono::seconds(5);
    auto make = [&](const std::string& name, bool isOld) {
        const std::filesystem::path p = temp.file("kelvora/" + name, 10);
        if (isOld) std::filesystem::last_write_time(p, old);
        return p;
    };
    const auto orphan = make("positions.ini.k3Jx9Q", true);
    const auto another = make("positions.ini.ZZ0000", true);
    const auto fresh = make("positions.ini.a1b2c3", false);
    const auto otherFiles = make("settings.ini.k3Jx9Q", true);
    const auto kept = make("positions.ini", true);
    const auto lock = make("positions.ini.lock", true);
    const auto outside = make("outside", true);
    const std::filesystem::path link = folder / "positions.ini.L1nk00";
    std::filesystem::create_symlink(outside, link);
    const std::filesystem::path subfolder = temp.folder("kelvora/positions.ini.D1r000");
    StateFile file(folder / "positions.ini");
    EXPECT_FALSE(std::filesystem::exists(orphan));
    EXPECT_FALSE(std::filesystem::exists(another));
    for (const auto& p : {fresh, otherFiles, kept, lock, outside, subfolder})
        EXPECT_TRUE(std::filesystem::exists(p)) << p;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}
