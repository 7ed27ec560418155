/*
 * Checks the platform layer's image decoding, environment lookup, drive roots and known folders.
 * The image tests write a PNG from known bytes through savePng and compare what the decoder gives
 * back. The folder tests call probe, which starts this same executable with a prepared
 * environment; in that child the initializer of probeRan writes key=value lines to a file and ends
 * the process, and the parent reads the file back into a map. Failures inside probe are reported
 * there and leave an empty map, so a later at() throws and the test fails.
 */
#include "platform/LinuxPlatform.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

// POSIX leaves declaring environ to the program; probe walks it to build the child's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// GLib caches the home folder and the configuration folder for the life of a process, so each HOME a
// test needs is examined by a fresh copy of this program started as a probe: with KELVORA_PLATFORM_PROBE
// set it answers the folder queries into that file and exits before any test runs. With
// KELVORA_PLATFORM_PROBE_LATE_DIRS set it then installs that user-dirs file and answers again, prefixed
// "late.".
void writeFolders(std::ostream& out, const std::string& prefix) {
    Platform& platform = Platform::instance();
    // A folder reported as an empty path still gets its line, so its key exists in the map with
    // the value "".
    out << prefix << "videos=" << platform.knownFolderPath(KnownFolder::Videos).string() << "\n"
        << prefix << "profile=" << platform.knownFolderPath(KnownFolder::Profile).string() << "\n"
        << prefix << "desktop=" << platform.knownFolderPath(KnownFolder::Desktop).string() << "\n"
        << prefix << "downloads=" << platform.knownFolderPath(KnownFolder::Downloads).string() << "\n";
}

// Being a namespace-scope constant, it is initialized at program start, ahead of the test runner.
// An ordinary run leaves at the first check with false.
const bool probeRan = [] {
    const char* output = std::getenv("KELVORA_PLATFORM_PROBE");
    if (!output) return false;
    std::ostringstream text;
    writeFolders(text, "");
    // Both rounds run in one process, so anything cached by the first is still in place when the
    // second asks. Only that can show whether a changed file is noticed.
    if (const char* late = std::getenv("KELVORA_PLATFORM_PROBE_LATE_DIRS")) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        // HOME can be used unchecked here because probe puts it in every environment it builds.
        const fs::path folder = config ? fs::path(config) : fs::path(std::getenv("HOME")) / ".config";
        fs::create_directories(folder);
        fs::copy_file(late, folder / "user-dirs.dirs", fs::copy_options::overwrite_existing);
        writeFolders(text, "late.");
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. A named one would still be open at _Exit, which runs no destructors, and its buffered
    // text could be lost.
    std::ofstream(output) << text.str();
    std::_Exit(0);
}();

// Runs the probe with HOME and, when not empty, XDG_CONFIG_HOME set as given (any other XDG_CONFIG_HOME
// removed) plus `extra` assignments; returns its answers, or an empty map after a failure.
std::map<std::string, std::string> probe(const fs::path& home, const fs::path& configHome,
                                         const std::vector<std::string>& extra = {}) {
    const fs::path output = home / "probe-answers.txt";
    std::vector<std::string> assignments;
    // Inherited values are dropped so that each name appears once in the child. The first two
    // prefixes include '=', so HOMEPAGE=x is kept; the last has none, so it also removes the
    // late-dirs variable.
    for (char** entry = environ; *entry; ++entry) {
        const std::string assignment = *entry;
        if (assignment.rfind("HOME=", 0) == 0 || assignment.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
            assignment.rfind("KELVORA_PLATFORM_PROBE", 0) == 0)
            continue;
        assignments.push_back(assignment);
    }
    assignments.push_back("HOME=" + home.string());
    // An empty configHome leaves the variable unset rather than set to "", so the child falls back
    // to .config under HOME.
    if (!configHome.empty()) assignments.push_back("XDG_CONFIG_HOME=" + configHome.string());
    assignments.push_back("KELVORA_PLATFORM_PROBE=" + output.string());
    assignments.insert(assignments.end(), extra.begin(), extra.end());
    // envp points into the strings of assignments, so it is filled only after the last insertion;
    // a later one could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (std::string& assignment : assignments) envp.push_back(assignment.data());
    envp.push_back(nullptr);
    std::string program = "kelvora-platform-probe";
    char* argv[] = {program.data(), nullptr};

    pid_t child = -1;
    // Whichever process resolves /proc/self/exe, it names this executable. posix_spawn returns the
    // error number directly, with 0 for success.
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "cannot start the probe";
        return {};
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, waitpid returns 0 while the child is still running, so polling leaves room for
    // the deadline.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon and reaps the child
            // instead of leaving a zombie.
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the probe did not finish";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the probe failed, status " << status;
        return {};
    }
    std::map<std::string, std::string> answers;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        // Splitting at the first '=' keeps later ones in the value: videos=/a=b gives the key
        // videos and the value /a=b.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) answers[line.substr(0, equals)] = line.substr(equals + 1);
    }
    EXPECT_FALSE(answers.empty()) << "the probe wrote no answers";
    return answers;
}

// Initialized after probeRan, so the child exits before this string exists and the probe code must
// not use it. Tests hand it over as a file instead. The German names differ from the Desktop
// fallback, so a value read from the file can be told from a default.
const std::string userDirs =
    "# written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
    "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";

using Pixel = std::array<std::uint8_t, 4>;

// Saves a surface of `format` holding `bytes` as PNG.
void savePng(const fs::path& file, std::vector<std::uint8_t> bytes, int width, int height, int pitch, Uint32 format) {
    // The surface borrows the pixels instead of copying them, so bytes must outlive it; taking the
    // vector by value also gives SDL the writable memory it asks for.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), width, height, SDL_BITSPERPIXEL(format), pitch, format);
    // A fatal assertion returns from this helper only; the calling test carries on without the
    // file.
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    EXPECT_EQ(IMG_SavePNG(surface, file.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(surface);
}

}  // namespace

TEST(LinuxPlatformTest, DecodesRgbaWithStraightAlphaInByteOrder) {
    TempFolder temp;
    // The partly transparent pixels expose premultiplying: green 255 at alpha 128 would come back
    // as about 128, and {200, 100, 50, 0} would lose its colour entirely.
    const std::vector<Pixel> pixels = {
        {255, 0, 0, 255}, {0, 255, 0, 128},  {0, 0, 255, 255},  // red, half-transparent green, blue
        {10, 20, 30, 40}, {200, 100, 50, 0}, {255, 255, 255, 255},
    };
    std::vector<std::uint8_t> bytes;
    for (const Pixel& p : pixels) bytes.insert(bytes.end(), p.begin(), p.end());
    // The pitch of 12 is 3 pixels of 4 bytes, so these rows have no padding.
    const fs::path file = temp.path() / "rgba.png";
    savePng(file, bytes, 3, 2, 12, SDL_PIXELFORMAT_RGBA32);

    const std::optional<DecodedImage> image = Platform::instance().decodeImageFile(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->pixels, bytes) << "bytes R, G, B, A, rows top to bottom, alpha not premultiplied";
}

TEST(LinuxPlatformTest, DecodesOpaqueRgbRowsTightlyPacked) {
    TempFolder temp;
    // 24-bit rows of 3 pixels are 9 bytes; SDL pads its surface rows to 12.
    const int width = 3, height = 3, pitch = 12;
    // The filler 0xEE stays in the 3 padding bytes of each row, so padding copied into the result
    // would show up in the comparison.
    std::vector<std::uint8_t> source(pitch * height, 0xEE);
    std::vector<std::uint8_t> expected;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(10 * x + 1), static_cast<std::uint8_t>(10 * y + 2),
                                         static_cast<std::uint8_t>(100 + x + y)};
            // For x = 2, y = 1 the colour 21, 12, 103 goes to offsets 18 to 20, while expected
            // receives 21, 12, 103, 255. All nine pixels make 36 bytes.
            for (int c = 0; c < 3; ++c) source[y * pitch + x * 3 + c] = rgb[c];
            expected.insert(expected.end(), {rgb[0], rgb[1], rgb[2], 255});
        }
    const fs::path file = temp.path() / "rgb.png";
    savePng(file, source, width, height, pitch, SDL_PIXELFORMAT_RGB24);

    const std::optional<DecodedImage> image = Platform::instance().decodeImageFile(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->pixels, expected);
}

TEST(LinuxPlatformTest, ImageDecodingFailsQuietlyOnWhatIsNotAnImage) {
    TempFolder temp;
    TempFolder::write(temp.path() / "text.png", "This is not a PNG file.\n");
    TempFolder::write(temp.path() / "empty.png", "");
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end after the 8-byte signature. These 16 bytes stop right after the IHDR chunk's
    // length and type, before any of its 13 data bytes.
    TempFolder::write(temp.path() / "cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    fs::create_directories(temp.path() / "folder.png");
    for (const char* name : {"text.png", "empty.png", "cut.png", "folder.png", "missing.png"})
        EXPECT_FALSE(Platform::instance().decodeImageFile(temp.path() / name)) << name;
}

TEST(LinuxPlatformTest, EnvironmentVariableTellsUnsetFromEmpty) {
    Platform& platform = Platform::instance();
    const std::string name = "KELVORA_TEST_VARIABLE";
    // The last argument, 1, makes setenv replace an existing value; with 0 the second call would
    // leave the first value in place.
    ASSERT_EQ(setenv(name.c_str(), "Kelvora value", 1), 0);
    EXPECT_EQ(platform.environmentVariable(name), std::optional<std::string>("Kelvora value"));
    ASSERT_EQ(setenv(name.c_str(), "", 1), 0);
    EXPECT_EQ(platform.environmentVariable(name), std::optional<std::string>(""));
    ASSERT_EQ(unsetenv(name.c_str()), 0);
    EXPECT_EQ(platform.environmentVariable(name), std::nullopt);
}

TEST(LinuxPlatformTest, DriveRootsStartWithTheFileSystemRoot) {
    const std::vector<fs::path> roots = Platform::instance().driveRoots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots[0], fs::path("/"));
    // Paths are compared element by element as written, so /mnt/a and /mnt/a/ would count as two
    // different roots.
    std::set<fs::path> seen;
    for (const fs::path& root : roots) {
        EXPECT_TRUE(root.is_absolute()) << root;
        EXPECT_TRUE(seen.insert(root).second) << root << " is listed twice";
    }
}

TEST(LinuxPlatformTest, WithoutUserDirsOnlyHomeAndDesktopAreKnown) {
    TempFolder home;
    // The empty second argument means no XDG_CONFIG_HOME, and this home holds no user-dirs file.
    const auto answers = probe(home.path(), {});
    EXPECT_EQ(answers.at("profile"), home.path().string());
    EXPECT_EQ(answers.at("desktop"), (home.path() / "Desktop").string());
    EXPECT_EQ(answers.at("videos"), "");
    EXPECT_EQ(answers.at("downloads"), "");
}

TEST(LinuxPlatformTest, UserDirsFileNamesTheFolders) {
    TempFolder home;
    // The file is in place before the probe starts, so the child's first query can already find
    // it; $HOME in it must expand to the probe's own home.
    TempFolder::write(home.path() / ".config" / "user-dirs.dirs", userDirs);
    const auto answers = probe(home.path(), {});
    EXPECT_EQ(answers.at("profile"), home.path().string());
    EXPECT_EQ(answers.at("videos"), (home.path() / "Filme").string());
    EXPECT_EQ(answers.at("desktop"), (home.path() / "Schreibtisch").string());
    EXPECT_EQ(answers.at("downloads"), (home.path() / "Downloads").string());
}

TEST(LinuxPlatformTest, UserDirsFileIsReadFromTheConfigurationFolder) {
    TempFolder home;
    const fs::path config = home.path() / "settings";
    // An absolute path outside the home must come back unchanged. The file names no desktop, so
    // that answer falls back to Desktop under the home, not to Schreibtisch from the other file.
    TempFolder::write(config / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"/srv/media/videos\"\n");
    TempFolder::write(home.path() / ".config" / "user-dirs.dirs", userDirs);  // not the one in use
    const auto answers = probe(home.path(), config);
    EXPECT_EQ(answers.at("videos"), "/srv/media/videos");
    EXPECT_EQ(answers.at("desktop"), (home.path() / "Desktop").string());
    EXPECT_EQ(answers.at("downloads"), "");
}

TEST(LinuxPlatformTest, FolderQueriesFollowTheUserDirsFileAsItChanges) {
    TempFolder home;
    TempFolder::write(home.path() / "later-user-dirs", userDirs);
    // Under this name the file is not picked up in the first round; the child copies it to
    // .config/user-dirs.dirs between its two rounds.
    const auto answers =
        probe(home.path(), {}, {"KELVORA_PLATFORM_PROBE_LATE_DIRS=" + (home.path() / "later-user-dirs").string()});
    EXPECT_EQ(answers.at("videos"), "");
    EXPECT_EQ(answers.at("desktop"), (home.path() / "Desktop").string());
    EXPECT_EQ(answers.at("late.videos"), (home.path() / "Filme").string());
    EXPECT_EQ(answers.at("late.desktop"), (home.path() / "Schreibtisch").string());
    EXPECT_EQ(answers.at("late.downloads"), (home.path() / "Downloads").string());
}
