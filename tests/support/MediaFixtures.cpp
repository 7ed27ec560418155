/*
 * Makes test media on demand and keeps it in a cache folder, where a file is found again by its
 * name alone. An existing file is returned without comparing the arguments or content it was made
 * from, so changing either takes effect only under a new name or after the old file is deleted.
 * New files are made under a partial name in the same folder and then renamed.
 */
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace fixtures {

std::string mediaDir() {
    const char* env = std::getenv("KELVORA_TEST_MEDIA");
    fs::path dir = env && *env ? fs::path(env) : fs::temp_directory_path() / "kelvora-test-media";
    fs::create_directories(dir);
    return dir.string();
}

// A quote inside the text closes the quoted part, adds an escaped quote and opens a new part, so
// it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// A shell that could not be started or was ended by a signal gives -1, which media() treats like
// any other nonzero status.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string media(const std::string& name, const std::string& ffmpegArgs) {
    const fs::path path = fs::path(mediaDir()) / name;
    if (fs::exists(path)) return path.string();
    // Write to a unique temporary name and rename, so concurrent test programs never see half a file.
    const fs::path partial = fs::path(mediaDir()) / (".partial-" + std::to_string(getpid()) + "-" + name);
    // The arguments go in unquoted so that the shell splits them. The partial name ends in the
    // real name, so ffmpeg still sees the extension it picks the output format from.
    const std::string command = "ffmpeg -nostdin -y -loglevel error " + ffmpegArgs + " " + shellQuote(partial.string());
    if (run(command) != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << command;
        return "";
    }
    fs::rename(partial, path);
    return path.string();
}

std::string textFile(const std::string& name, const std::string& content) {
    const fs::path path = fs::path(mediaDir()) / name;
    if (fs::exists(path)) return path.string();
    // Same publication scheme as media(): other test programs may ask for the same file concurrently.
    const fs::path partial = fs::path(mediaDir()) / (".partial-" + std::to_string(getpid()) + "-" + name);
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) {
            ADD_FAILURE() << "cannot write " << partial;
            return "";
        }
    }
    fs::rename(partial, path);
    return path.string();
}

}  // namespace fixtures
