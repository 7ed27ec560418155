#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/Process.h"

namespace fs = std::filesystem;

// The files that tell the desktop about the player, as they are shipped in resources/, checked by the
// freedesktop tools a distribution checks them with.
namespace {

// The application id the build gives the desktop entry, the icons and the D-Bus name.
const std::string shippedId = KELVORA_APP_ID;
const fs::path shipped = fs::path(KELVORA_SOURCE_DIR) / "resources";
const fs::path desktopFile = shipped / "desktop" / (shippedId + ".desktop");
const fs::path metainfoFile = shipped / "desktop" / (shippedId + ".metainfo.xml");

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of `key` in the desktop entry's main group, or "" when absent.
std::string entryValue(const std::string& key) {
    std::istringstream in(read(desktopFile));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

std::set<std::string> listValues(const std::string& value) {
    std::set<std::string> items;
    std::istringstream in(value);
    for (std::string item; std::getline(in, item, ';');)
        if (!item.empty()) items.insert(item);
    return items;
}

}  // namespace

TEST(DesktopFiles, ValidatorsAcceptThem) {
    const struct {
        const char* tool;
        std::string commandLine;
    } checks[] = {
        {"desktop-file-validate", "desktop-file-validate " + process::shellQuoted(desktopFile.string())},
        {"appstreamcli", "appstreamcli validate --no-net " + process::shellQuoted(metainfoFile.string())},
    };
    for (const auto& check : checks) {
        SCOPED_TRACE(check.tool);
        ASSERT_EQ(process::runCommand(std::string("command -v ") + check.tool).exitCode, 0)
            << check.tool << " is installed by scripts/setup.sh";
        const process::Result r = process::runCommand(check.commandLine);
        EXPECT_EQ(r.exitCode, 0) << r.standardError;
    }
    // desktop-file-validate passes a file with only hints; its warnings are faults here too.
    EXPECT_EQ(process::runCommand("desktop-file-validate " + process::shellQuoted(desktopFile.string())).standardError,
              "");
}

TEST(DesktopFiles, EntryOpensFilesOfTheCommonMediaTypes) {
    EXPECT_EQ(entryValue("Exec"), "kelvora %F");
    EXPECT_EQ(listValues(entryValue("Categories")), (std::set<std::string>{"AudioVideo", "Video", "Player"}));
    EXPECT_EQ(entryValue("Icon"), shippedId);

    const std::set<std::string> types = listValues(entryValue("MimeType"));
    EXPECT_GE(types.size(), 40u);
    // The containers and codecs named for "Open with", one type each at least.
    for (const char* type : {"video/mp4",   "video/x-matroska", "video/webm", "video/x-msvideo", "video/quicktime",
                             "video/mpeg",  "video/mp2t",       "video/ogg",  "video/x-flv",     "video/x-ms-wmv",
                             "video/3gpp",  "audio/mpeg",       "audio/flac", "audio/ogg",       "audio/x-opus+ogg",
                             "audio/x-wav", "audio/aac",        "audio/mp4",  "audio/x-m4a",     "audio/x-ms-wma"})
        EXPECT_EQ(types.count(type), 1u) << type;
    for (const std::string& type : types) {
        const std::string kind = type.substr(0, type.find('/'));
        EXPECT_TRUE(kind == "video" || kind == "audio" || kind == "application") << type;
    }
}

// The desktop entry, the AppStream component and the icon are one application to the desktop only when
// they share its id.
TEST(DesktopFiles, EntryMetadataAndIconShareTheApplicationId) {
    const std::string metainfo = read(metainfoFile);
    EXPECT_NE(metainfo.find("<id>" + shippedId + "</id>"), std::string::npos);
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + shippedId + ".desktop</launchable>"),
              std::string::npos);
    const fs::path theme = shipped / "icons" / "hicolor";
    EXPECT_TRUE(fs::is_regular_file(theme / "scalable" / "apps" / (shippedId + ".svg")));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path png = theme / folder / "apps" / (shippedId + ".png");
        SCOPED_TRACE(png.string());
        ASSERT_TRUE(fs::is_regular_file(png));
        // The PNG header's width and height, big-endian at bytes 16 and 20, match the theme folder.
        std::ifstream in(png, std::ios::binary);
        unsigned char header[24] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        const auto at = [&](int i) {
            return (header[i] << 24) | (header[i + 1] << 16) | (header[i + 2] << 8) | header[i + 3];
        };
        EXPECT_EQ(at(16), size);
        EXPECT_EQ(at(20), size);
    }
}
