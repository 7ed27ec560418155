#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/FileBrowser.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

// The start-up folder and the locations as the real platform answers them, for a home folder and XDG
// user-directories file made by the test. GLib reads the home folder once per process, so each case runs
// the test again in a fresh child process with the prepared environment; the child does the checking.
namespace {

constexpr const char* childFlag = "KELVORA_BROWSER_STARTUP_CHILD";

bool inChild() { return std::getenv(childFlag) != nullptr; }

struct ChildResult {
    int exitCode = -1;
    std::string output;
};

// Runs the current test again in a child process with `environment` applied (nullopt removes a
// variable) and `workingFolder` as its working folder; kills it after `timeoutSeconds`.
ChildResult rerunInChild(const std::vector<std::pair<std::string, std::optional<std::string>>>& environment,
                         const fs::path& workingFolder, const fs::path& outputFile, int timeoutSeconds = 60) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    ChildResult result;
    const pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(workingFolder.c_str()) != 0) _exit(120);
        for (const auto& [name, value] : environment) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        setenv(childFlag, "1", 1);
        execl("/proc/self/exe", "kelvora_gui_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        result.output = "(killed after " + std::to_string(timeoutSeconds) + " s)\n";
    }
    if (done != 0 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    result.output += text.str();
    return result;
}

// The environment of a child whose home is `home`: nothing of the caller's XDG settings leaks in.
std::vector<std::pair<std::string, std::optional<std::string>>> homeEnvironment(const fs::path& home,
                                                                                const fs::path& expected) {
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt},
            {"KELVORA_EXPECTED_START", expected.string()}};
}

void writeUserDirs(const fs::path& home, const std::string& lines) {
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << lines;
}

// In the child: the real platform's start-up.
FileBrowser startedBrowser() {
    FileBrowser browser([](const fs::path&, bool) {});
    browser.initBrowser();
    return browser;
}

fs::path expectedStart() { return fs::path(std::getenv("KELVORA_EXPECTED_START")); }

}  // namespace

TEST(FileBrowserStartup, OpensTheVideosFolderAndListsTheUserFolders) {
    if (inChild()) {
        const FileBrowser browser = startedBrowser();
        const fs::path home = std::getenv("HOME");
        EXPECT_EQ(browser.currentFolder(), expectedStart());
        EXPECT_EQ(browser.error(), "");
        std::vector<std::pair<std::string, fs::path>> got;
        for (const LocationEntry& e : browser.locations()) got.emplace_back(e.label, e.path);
        ASSERT_GE(got.size(), 5u);
        EXPECT_EQ(got[0], std::make_pair(std::string("Videos"), home / "Clips"));
        EXPECT_EQ(got[1], std::make_pair(std::string("Home"), home));
        EXPECT_EQ(got[2], std::make_pair(std::string("Desktop"), home / "Desktop"));
        EXPECT_EQ(got[3], std::make_pair(std::string("Downloads"), home / "Incoming"));
        EXPECT_EQ(got[4], std::make_pair(std::string("/"), fs::path("/")));
        for (size_t i = 4; i < got.size(); ++i) EXPECT_EQ(got[i].first, got[i].second.string());
        return;
    }
    TempFolder t;
    const fs::path home = t.folder("home");
    t.folder("home/Clips");
    t.folder("home/Desktop");
    t.folder("home/Incoming");
    writeUserDirs(home, "XDG_VIDEOS_DIR=\"$HOME/Clips\"\nXDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
    const ChildResult r = rerunInChild(homeEnvironment(home, home / "Clips"), t.folder("cwd"), t.path() / "out.txt");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(FileBrowserStartup, OpensTheHomeFolderWhenVideosIsMissing) {
    if (inChild()) {
        const FileBrowser browser = startedBrowser();
        EXPECT_EQ(browser.currentFolder(), expectedStart());
        EXPECT_EQ(browser.error(), "");
        // Neither the missing Videos folder nor the missing Desktop and Downloads are offered.
        ASSERT_FALSE(browser.locations().empty());
        EXPECT_EQ(browser.locations()[0].label, "Home");
        for (const LocationEntry& e : browser.locations()) EXPECT_NE(e.label, "Videos");
        return;
    }
    TempFolder t;
    const fs::path home = t.folder("home");
    writeUserDirs(home, "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n");  // named, but not on disk
    const ChildResult r = rerunInChild(homeEnvironment(home, home), t.folder("cwd"), t.path() / "out.txt");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(FileBrowserStartup, OpensTheWorkingFolderWithoutAHomeFolder) {
    if (inChild()) {
        const FileBrowser browser = startedBrowser();
        EXPECT_EQ(browser.currentFolder(), expectedStart());
        EXPECT_EQ(browser.error(), "");
        for (const LocationEntry& e : browser.locations()) {
            EXPECT_NE(e.label, "Videos");
            EXPECT_NE(e.label, "Home");
        }
        return;
    }
    TempFolder t;
    const fs::path cwd = t.folder("cwd");
    const ChildResult r = rerunInChild(homeEnvironment(t.path() / "no-home", cwd), cwd, t.path() / "out.txt");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}
