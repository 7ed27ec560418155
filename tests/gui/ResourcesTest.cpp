/*
 * Checks how icons and the interface font are found on disk, loaded and prepared, and that the
 * style reaches the screen. The search tests compare lists of folders or build small trees in a
 * temporary folder and see which file wins. The font tests run in a Dear ImGui context without a
 * window and inspect its font atlas. The icon tests write tiny PNGs, load them through a software
 * renderer and read pixels back over a red background. The last test draws the real interface in a
 * harness and samples two controls.
 */
#include "gui/Resources.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/GuiHarness.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A real font file for the tests that need one that parses; they copy it to wherever the case
// wants a font.
const fs::path systemKarla = "/usr/share/fonts/truetype/karla/Karla-Regular.otf";
// The path below a searched folder at which the font is expected.
const fs::path fontTail = fs::path("external") / "imgui" / "misc" / "fonts" / "Karla-Regular.ttf";

void copyFile(const fs::path& from, const fs::path& to) {
    // Creating the parents first lets a test name any depth of folder.
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

using Pixel = std::array<std::uint8_t, 4>;

// Saves `rows` (one character a pixel: 'W' opaque white, '#' opaque black, '.' transparent) as an RGBA PNG.
void writePng(const fs::path& file, const std::vector<std::string>& rows) {
    // The width comes from the first row, so there must be at least one row and they must all be
    // equally long.
    const int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
    std::vector<std::uint8_t> bytes;
    for (const std::string& row : rows)
        for (char c : row) {
            const Pixel p = c == 'W' ? Pixel{255, 255, 255, 255} : c == '#' ? Pixel{0, 0, 0, 255} : Pixel{0, 0, 0, 0};
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
    fs::create_directories(file.parent_path());
    // SDL does not copy these pixels, so bytes must stay alive and unchanged until the surface is
    // freed. The pitch is width * 4 because the rows are packed without padding.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    // A fatal assertion needs a function returning void; it leaves this helper but does not stop
    // the calling test.
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(IMG_SavePNG(surface, file.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(surface);
}

// A software renderer drawing into an RGBA surface, so a test can read back what a texture looks like
// when blended over a known colour.
class Canvas {
public:
    Canvas(int width, int height) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
        // The renderer stays null if either step fails, so tests check just the renderer before
        // drawing.
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    // The renderer draws into the surface, so it has to go first.
    ~Canvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    // Fills with opaque red, then draws `texture` over the whole canvas.
    void draw(SDL_Texture* texture) {
        SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
        SDL_RenderClear(renderer);
        // Null rectangles stretch the whole texture over the whole canvas, whatever its size.
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        // SDL may queue drawing commands; presenting makes sure they have reached the surface
        // before at() reads it.
        SDL_RenderPresent(renderer);
    }
    Pixel at(int x, int y) const {
        // Rows are found through the pitch, which may be larger than width * 4.
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
    }
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

// The background colour: a pixel that reads red after draw() was fully transparent in the texture.
constexpr Pixel red{255, 0, 0, 255};
constexpr Pixel opaqueWhite{255, 255, 255, 255};
constexpr Pixel opaqueBlack{0, 0, 0, 255};

// Destroying a renderer destroys its textures too, so an icon has to be released while its canvas
// still exists. An empty record is accepted, and the reset prevents a second release.
void release(IconTexture& icon) {
    if (icon.texture) SDL_DestroyTexture(icon.texture);
    icon = IconTexture{};
}

// The shipped icons, looked up by the two tests at the end that go through all of them.
const char* const iconFiles[] = {"controles/izquierda.png", "controles/boton-de-play.png", "controles/pausa.png",
                                 "controles/derecha.png", "controles/detener.png"};

}  // namespace

TEST(ResourcesTest, ResourceSearchTakesTheFirstFolderHoldingTheFile) {
    TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const fs::path cwd = temp.path() / "work";
    const fs::path base = temp.path() / "opt" / "kelvora" / "bin";
    // Some searched folders are spelled base/.. and so on, and the system resolves such a path
    // only when base itself exists.
    fs::create_directories(cwd);
    fs::create_directories(base);
    const std::vector<fs::path> folders = Resources::resourceFolders(cwd, base);
    const fs::path relative = "controles/pausa.png";
    for (const fs::path& folder : folders) TempFolder::write(folder / relative, "icon");

    // Removing the winner each time shows that every folder is searched, in order.
    for (const fs::path& folder : folders) {
        // The result is the folder as listed joined with the name, so any .. in it is kept and the
        // paths compare equal as text.
        EXPECT_EQ(Resources::findResourceIn(folders, relative), folder / relative);
        fs::remove(folder / relative);
    }
    EXPECT_TRUE(Resources::findResourceIn(folders, relative).empty());
}

TEST(ResourcesTest, WorkingFolderResourcesWinOverTheExecutables) {
    TempFolder temp;
    const fs::path cwd = temp.path() / "work";
    const fs::path base = temp.path() / "app" / "bin";
    fs::create_directories(base);
    // Both copies exist, so the result shows the order of the search and not merely what is
    // available.
    TempFolder::write(base / "resources" / "controles" / "detener.png", "next to the executable");
    TempFolder::write(cwd / "resources" / "controles" / "detener.png", "in the working folder");
    EXPECT_EQ(Resources::findResourceIn(Resources::resourceFolders(cwd, base), "controles/detener.png"),
              cwd / "resources" / "controles" / "detener.png");
}

TEST(ResourcesTest, OnlyRegularFilesCountLinksFollowed) {
    TempFolder temp;
    const fs::path first = temp.path() / "first", second = temp.path() / "second", third = temp.path() / "third";
    const std::vector<fs::path> folders{first, second, third};
    // The three folders hold, in order, a directory, a link to nothing and a link to a file. The
    // first two must be passed over without ending the search.
    fs::create_directories(first / "controles" / "pausa.png");  // a folder of that name
    fs::create_directories(second / "controles");
    fs::create_symlink(temp.path() / "nowhere.png", second / "controles" / "pausa.png");  // dangling link
    TempFolder::write(temp.path() / "real.png", "icon");
    fs::create_directories(third / "controles");
    fs::create_symlink(temp.path() / "real.png", third / "controles" / "pausa.png");
    // The path returned is that of the link, not of the file it points to.
    EXPECT_EQ(Resources::findResourceIn(folders, "controles/pausa.png"), third / "controles" / "pausa.png");
}

TEST(ResourcesTest, FontIsSearchedThreeLevelsAboveTheExecutableAndOneAboveTheWorkingFolder) {
    TempFolder temp;
    // From base, two levels up is root/a and three levels up is root; the steps below put a font
    // in each.
    const fs::path base = temp.path() / "root" / "a" / "b" / "c";
    const fs::path elsewhere = temp.path() / "other" / "place";
    fs::create_directories(base);
    fs::create_directories(elsewhere);

    // Two levels above the executable's folder: not a candidate of its own...
    TempFolder::write(base / ".." / ".." / fontTail, "font");
    EXPECT_TRUE(Resources::firstRegularFile(Resources::fontCandidates(elsewhere, base)).empty());
    // ...but one level above a working folder of base/..
    EXPECT_EQ(Resources::firstRegularFile(Resources::fontCandidates(base / "..", base)), base / ".." / ".." / fontTail);

    TempFolder::write(base / ".." / ".." / ".." / fontTail, "font");
    EXPECT_EQ(Resources::firstRegularFile(Resources::fontCandidates(elsewhere, base)),
              base / ".." / ".." / ".." / fontTail);

    // All three fonts now exist, and the one in the working folder wins over the one three levels
    // above the executable.
    TempFolder::write(elsewhere / fontTail, "font");
    EXPECT_EQ(Resources::firstRegularFile(Resources::fontCandidates(elsewhere, base)), elsewhere / fontTail);
}

// The whole search order, from the places around the working folder and the executable to the data
// folders and, for a program running from its own build tree only, the source tree's resources.
TEST(ResourcesTest, SearchOrderRunsFromTheNearFoldersToTheDataFoldersToTheSourceTree) {
    Resources::SearchRoots roots;
    roots.workingFolder = "/work";
    roots.executableFolder = "/opt/k/bin";
    // Relative to the executable's folder, so an installed program can be moved as a whole.
    roots.installedData = "../share/kelvora";
    roots.userDataFolder = "/home/u/.local/share";
    // The empty entry must be skipped: no path for it appears in dataFolders.
    roots.systemDataFolders = {"/usr/local/share", "", "/usr/share"};
    roots.buildFolder = "/opt/k";
    roots.sourceResources = "/src/resources";
    const std::vector<fs::path> nearFolders = {"/work/resources", "/work/Core/resources", "/opt/k/bin/resources",
                                               "/opt/k/bin/../resources", "/opt/k/bin/../../resources"};
    const std::vector<fs::path> dataFolders = {"/opt/k/bin/../share/kelvora", "/home/u/.local/share/kelvora",
                                               "/usr/local/share/kelvora", "/usr/share/kelvora"};
    const fs::path font = fs::path("fonts") / "Karla-Regular.otf";
    const fs::path debianFont = fs::path("fonts") / "truetype" / "karla" / "Karla-Regular.otf";

    // The source tree is searched when the executable's folder is the build folder or lies below
    // it. The comparison goes by whole path components: /opt/k/bi begins /opt/k/bin as text but is
    // not a parent of it, and a trailing slash makes no difference.
    const struct {
        const char* what;
        fs::path executableFolder;
        fs::path buildFolder;
        bool sourceSearched;
    } cases[] = {
        {"in the build tree", "/opt/k/bin", "/opt/k", true},
        {"at the build tree's top", "/opt/k/bin/", "/opt/k/bin", true},
        {"installed elsewhere", "/opt/k/bin", "/build/k", false},
        {"beside the build tree", "/opt/k/bin", "/opt/k/bi", false},
        {"above the build tree", "/opt/k/bin", "/opt/k/bin/tests", false},
        {"no build tree known", "/opt/k/bin", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        roots.executableFolder = c.executableFolder;
        roots.buildFolder = c.buildFolder;
        const fs::path base = c.executableFolder;
        // The near folders are taken from the two-argument overload here, which is itself compared
        // with literal paths after the loop.
        std::vector<fs::path> expected = Resources::resourceFolders(roots.workingFolder, base);
        expected.push_back(base / "../share/kelvora");
        // The first data folder depends on the executable, so it was added above from this case's
        // own base and is skipped here.
        expected.insert(expected.end(), dataFolders.begin() + 1, dataFolders.end());
        if (c.sourceSearched) expected.push_back("/src/resources");
        EXPECT_EQ(Resources::resourceFolders(roots), expected);
    }

    roots.executableFolder = "/opt/k/bin";
    roots.buildFolder = "/opt/k";
    EXPECT_EQ(Resources::resourceFolders(roots.workingFolder, roots.executableFolder), nearFolders);
    std::vector<fs::path> fonts = Resources::fontCandidates(roots.workingFolder, roots.executableFolder);
    // Each data folder is tried with the program's own fonts layout first. The two system folders
    // then follow with the distribution's layout, without the kelvora part; the user's folder is
    // not tried that way.
    for (const fs::path& data : dataFolders) fonts.push_back(data / font);
    fonts.push_back(fs::path("/usr/local/share") / debianFont);
    fonts.push_back(fs::path("/usr/share") / debianFont);
    EXPECT_EQ(Resources::fontCandidates(roots), fonts);

    // Unknown roots contribute nothing; the source tree is never searched without an executable's folder.
    const Resources::SearchRoots none{{}, {}, "../share/kelvora", {}, {}, "/opt/k", "/src/resources"};
    EXPECT_TRUE(Resources::resourceFolders(none).empty());
    EXPECT_TRUE(Resources::fontCandidates(none).empty());
}

// The process's own roots: this test program runs from the build tree, so the shipped icons are found
// from any working folder, and the data folders are the platform's.
TEST(ResourcesTest, ProcessRootsComeFromThePlatformAndTheBuild) {
    const Resources::SearchRoots roots = Resources::searchRoots();
    EXPECT_EQ(roots.userDataFolder, Platform::instance().userDataFolder());
    EXPECT_EQ(roots.systemDataFolders, Platform::instance().systemDataFolders());
    EXPECT_FALSE(roots.userDataFolder.empty());
    EXPECT_FALSE(roots.installedData.empty());
    EXPECT_TRUE(roots.installedData.is_relative());
    const std::vector<fs::path> folders = Resources::resourceFolders(roots);
    // This check is fatal because back() on an empty vector is undefined.
    ASSERT_FALSE(folders.empty());
    std::error_code error;
    // equivalent() asks whether both paths lead to the same folder, so differing spellings do not
    // matter. With an error code it returns false instead of throwing when a path is missing. The
    // source tree comes last in the list, hence back().
    EXPECT_TRUE(fs::equivalent(folders.back(), fs::path(KELVORA_SOURCE_DIR) / "resources", error));
}

class ResourcesImGuiTest : public testing::Test {
protected:
    void SetUp() override {
        // With no other context around, the new one also becomes the current one, which the font
        // functions work on.
        context = ImGui::CreateContext();
        // Keeps Dear ImGui from reading or writing a settings file in the working folder.
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override { ImGui::DestroyContext(context); }
    // Builds the atlas as the renderer backend does on the first frame.
    bool buildAtlas() {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Asking for the pixels builds the atlas if that has not happened yet, adding the built-in
        // font when none was loaded. The pixels belong to the atlas and are not freed here.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        return pixels && width > 0 && height > 0;
    }
    ImGuiContext* context = nullptr;
};

// Where the font may be put to be used, around the working folder and the executable; places near them
// that are not searched leave the built-in font.
TEST_F(ResourcesImGuiTest, FontIsLoadedFromEachSearchedPlace) {
    // The searched places are the working folder and its parent, and the executable's folder and
    // the one three levels above it. From a/b/c/base that is a, while a/b and a/b/c lie between
    // and are skipped.
    const struct {
        const char* place;  // relative to a scratch root holding w/cwd (working folder) and a/b/c/base
        bool found;
    } cases[] = {
        {"w/cwd", true}, {"w", true},    {"a/b/c/base", true}, {"a", true},
        {"", false},     {"a/b", false}, {"a/b/c", false},     {"w/cwd/sub", false},
    };
    ASSERT_TRUE(fs::exists(systemKarla)) << "the fonts-karla package provides the interface font";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        TempFolder temp;
        const fs::path cwd = temp.path() / "w" / "cwd", base = temp.path() / "a" / "b" / "c" / "base";
        fs::create_directories(cwd);
        fs::create_directories(base);
        // The copy is named .ttf although its source is an .otf.
        copyFile(systemKarla, temp.path() / c.place / fontTail);

        ImGuiIO& io = ImGui::GetIO();
        EXPECT_EQ(Resources::loadFontFrom(Resources::fontCandidates(cwd, base)), c.found);
        EXPECT_EQ(io.FontDefault != nullptr, c.found);
        // The context is shared by the cases. Clearing the atlas frees its fonts, so the default
        // pointer must be reset with it or it would dangle into the next case.
        io.Fonts->Clear();
        io.FontDefault = nullptr;
    }
}

TEST_F(ResourcesImGuiTest, FirstExistingFontBecomesTheDefaultAt15Pixels) {
    ASSERT_TRUE(fs::exists(systemKarla)) << "the fonts-karla package provides the interface font";
    TempFolder temp;
    const fs::path font = temp.path() / "second" / "Karla-Regular.ttf";
    copyFile(systemKarla, font);
    copyFile(systemKarla, temp.path() / "third" / "Karla-Regular.ttf");

    // The first path does not exist and the other two do, so a single atlas entry proves that
    // loading stopped at the first file found.
    EXPECT_TRUE(Resources::loadFontFrom(
        {temp.path() / "first" / "Karla-Regular.ttf", font, temp.path() / "third" / "Karla-Regular.ttf"}));
    ImGuiIO& io = ImGui::GetIO();
    ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
    EXPECT_EQ(io.Fonts->ConfigData[0].SizePixels, 15.0f);
    ASSERT_NE(io.FontDefault, nullptr);
    // Size and glyphs are read after this because the atlas fills them in when it is built.
    ASSERT_TRUE(buildAtlas());
    EXPECT_EQ(io.FontDefault->FontSize, 15.0f);
    // The lookup without fallback returns null for a missing glyph, so a replacement character
    // cannot pass for the letter.
    EXPECT_NE(io.FontDefault->FindGlyphNoFallback(U'A'), nullptr);
}

TEST_F(ResourcesImGuiTest, DamagedFontLeavesTheBuiltInFontAndLaterCandidatesUntried) {
    TempFolder temp;
    const fs::path good = temp.path() / "good" / "Karla-Regular.ttf";
    copyFile(systemKarla, good);
    std::string truncated;
    {
        std::ifstream in(systemKarla, std::ios::binary);
        // The first 2000 bytes keep the beginning of a real font file while the rest is cut off.
        truncated.resize(2000);
        in.read(truncated.data(), static_cast<std::streamsize>(truncated.size()));
    }
    // OTTO is the signature that opens an OpenType file with CFF outlines, so the second case
    // starts correctly and then ends at once.
    const std::pair<const char*, std::string> damaged[] = {
        {"not a font", "This is not a font file at all, just text.\n"},
        {"too short", "OTTO"},
        {"truncated", truncated},
        {"empty", ""},
    };
    for (const auto& [what, content] : damaged) {
        SCOPED_TRACE(what);
        const fs::path bad = temp.path() / "bad" / "Karla-Regular.ttf";
        TempFolder::write(bad, content);
        // The good font comes second and is still not used: the search settles on the first
        // regular file, and a failure to load it is final.
        EXPECT_FALSE(Resources::loadFontFrom({bad, good}));
        ImGuiIO& io = ImGui::GetIO();
        // A failed load must leave no entry behind, or building the atlas later would meet the bad
        // data.
        EXPECT_EQ(io.Fonts->ConfigData.Size, 0);
        EXPECT_EQ(io.FontDefault, nullptr);
    }
    // The first frame then builds Dear ImGui's own font instead of failing.
    EXPECT_TRUE(buildAtlas());
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
}

TEST_F(ResourcesImGuiTest, NoFontFoundChangesNothing) {
    TempFolder temp;
    EXPECT_FALSE(Resources::loadFontFrom({temp.path() / "a.ttf", temp.path() / "b.ttf"}));
    EXPECT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, 0);
    EXPECT_EQ(ImGui::GetIO().FontDefault, nullptr);
}

TEST_F(ResourcesImGuiTest, LoadFontUsesTheProcessCandidates) {
    // What is expected depends on the machine, so the test works out the first candidate itself
    // and accepts either outcome.
    const fs::path expected = Resources::firstRegularFile(Resources::fontCandidates());
    Resources::loadFont();
    ImGuiIO& io = ImGui::GetIO();
    if (expected.empty()) {
        EXPECT_EQ(io.Fonts->ConfigData.Size, 0);
    } else {
        ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
        EXPECT_NE(io.FontDefault, nullptr);
        // The file name has to occur in the label, so other text around it, such as a size, is
        // allowed.
        EXPECT_NE(std::string(io.Fonts->ConfigData[0].Name).find(expected.filename().string()), std::string::npos);
    }
}

TEST(ResourcesIconTest, IconBecomesABlendedTextureOfTheCleanedPixels) {
    TempFolder temp;
    const fs::path resources = temp.path() / "resources";
    // White connected to the border is background and becomes transparent; the black square in the
    // middle has to stay opaque.
    writePng(resources / "controles" / "ring.png", {"WWWWW", "W###W", "W###W", "W###W", "WWWWW"});
    Canvas canvas(5, 5);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();

    IconTexture icon;
    // The first folder does not exist, so this also covers moving on to the next one.
    ASSERT_TRUE(Resources::loadIconFrom(canvas.renderer, {temp.path() / "missing", resources}, "controles/ring.png",
                                        icon, true));
    ASSERT_NE(icon.texture, nullptr);
    EXPECT_EQ(icon.width, 5);
    EXPECT_EQ(icon.height, 5);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    EXPECT_EQ(SDL_GetTextureBlendMode(icon.texture, &mode), 0);
    // Without blending the texture's alpha would be ignored and the transparent pixels copied over
    // the red.
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);

    canvas.draw(icon.texture);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // The outermost pixels of the 5 x 5 picture were white, so the red background has to
            // show through there.
            const bool ring = x == 0 || y == 0 || x == 4 || y == 4;
            EXPECT_EQ(canvas.at(x, y), ring ? red : opaqueBlack) << x << "," << y;
        }
    release(icon);
}

// Where an icon may be put to be found, next to the working folder or the executable; places near them
// that are not searched find nothing.
TEST(ResourcesIconTest, IconIsLoadedFromEachSearchedPlace) {
    // The five found places are resources and Core/resources under the working folder, and
    // resources in the executable's folder, its parent and its grandparent. A parent of the
    // working folder is not searched, unlike for the font.
    const struct {
        const char* place;  // relative to a scratch root holding work/dir (cwd) and opt/kelvora/bin (base)
        bool found;
    } cases[] = {
        {"work/dir/resources", true},
        {"work/dir/Core/resources", true},
        {"opt/kelvora/bin/resources", true},
        {"opt/kelvora/resources", true},
        {"opt/resources", true},
        {"work/resources", false},
        {"resources", false},
        {"work/dir/bin/resources", false},
    };
    Canvas canvas(3, 3);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        TempFolder temp;
        const fs::path cwd = temp.path() / "work" / "dir", base = temp.path() / "opt" / "kelvora" / "bin";
        fs::create_directories(cwd);
        fs::create_directories(base);
        // A black plus with white corners: the corners touch the border and turn transparent,
        // which the two samples below rely on.
        writePng(temp.path() / c.place / "controles" / "pausa.png", {"W#W", "###", "W#W"});

        IconTexture icon;
        EXPECT_EQ(Resources::loadIconFrom(canvas.renderer, Resources::resourceFolders(cwd, base), "controles/pausa.png",
                                          icon, true),
                  c.found);
        // Without a file there is no texture to draw.
        if (c.found) {
            canvas.draw(icon.texture);
            EXPECT_EQ(canvas.at(1, 1), opaqueBlack);
            EXPECT_EQ(canvas.at(0, 0), red);
        }
        release(icon);
    }
}

TEST(ResourcesIconTest, EnclosedHoleIsFilledOnlyWhenAsked) {
    TempFolder temp;
    const fs::path resources = temp.path() / "resources";
    // A black ring with one transparent pixel in the middle, cut off from the transparent
    // surroundings.
    writePng(resources / "controles" / "hole.png", {".....", ".###.", ".#.#.", ".###.", "....."});
    Canvas canvas(5, 5);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();

    for (bool fillEnclosed : {false, true}) {
        SCOPED_TRACE(fillEnclosed);
        IconTexture icon;
        ASSERT_TRUE(Resources::loadIconFrom(canvas.renderer, {resources}, "controles/hole.png", icon, fillEnclosed));
        canvas.draw(icon.texture);
        // Asked to fill, the loader turns the enclosed pixel opaque white; otherwise it stays
        // transparent and shows red. The outer corner is not enclosed, so it is red both times.
        EXPECT_EQ(canvas.at(2, 2), fillEnclosed ? opaqueWhite : red);
        EXPECT_EQ(canvas.at(1, 1), opaqueBlack);
        EXPECT_EQ(canvas.at(0, 0), red);
        release(icon);
    }
}

TEST(ResourcesIconTest, FailedLoadLeavesAnEmptyRecordAndNoRendererLeavesItAlone) {
    TempFolder temp;
    const fs::path resources = temp.path() / "resources";
    writePng(resources / "controles" / "pausa.png", {"W#W", "###", "W#W"});
    TempFolder::write(resources / "controles" / "detener.png", "not an image");
    Canvas canvas(3, 3);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();

    IconTexture icon;
    ASSERT_TRUE(Resources::loadIconFrom(canvas.renderer, {resources}, "controles/pausa.png", icon, true));
    // A copy of the record that refers to the same texture. It is there for comparison and must
    // not be released as well.
    const IconTexture loaded = icon;

    // Without a renderer the call gives up before touching the record, so the icon loaded earlier
    // remains usable.
    EXPECT_FALSE(Resources::loadIconFrom(nullptr, {resources}, "controles/pausa.png", icon, true));
    EXPECT_EQ(icon.texture, loaded.texture);
    EXPECT_EQ(icon.width, 3);
    EXPECT_EQ(icon.height, 3);

    // A reload releases the old texture first, so a failure leaves nothing behind.
    EXPECT_FALSE(Resources::loadIconFrom(canvas.renderer, {resources}, "controles/detener.png", icon, true));
    EXPECT_EQ(icon.texture, nullptr);
    EXPECT_EQ(icon.width, 0);
    EXPECT_EQ(icon.height, 0);

    // Loading again fills the emptied record, so that the next failure, a file that does not
    // exist, also has something to clear.
    ASSERT_TRUE(Resources::loadIconFrom(canvas.renderer, {resources}, "controles/pausa.png", icon, true));
    EXPECT_FALSE(Resources::loadIconFrom(canvas.renderer, {resources}, "controles/izquierda.png", icon, true));
    EXPECT_EQ(icon.texture, nullptr);
    EXPECT_EQ(icon.width, 0);
}

TEST(ResourcesIconTest, WithoutAnyResourceFolderEveryIconStaysNull) {
    TempFolder temp;
    Canvas canvas(4, 4);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    // Neither folder is created, so the search has to cope with paths that do not exist.
    const std::vector<fs::path> folders = Resources::resourceFolders(temp.path() / "work", temp.path() / "bin");
    for (const char* file : iconFiles) {
        IconTexture icon;
        EXPECT_FALSE(Resources::loadIconFrom(canvas.renderer, folders, file, icon, true)) << file;
        EXPECT_EQ(icon.texture, nullptr);
    }
}

// The test program lives in <build>/tests; with the build folder inside the source tree, the executable's
// folder two levels up holds the shipped resources.
TEST(ResourcesIconTest, ShippedIconsAreFoundAndLoaded) {
    Canvas canvas(8, 8);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    const fs::path shipped = fs::path(KELVORA_SOURCE_DIR) / "resources";
    for (const char* file : iconFiles) {
        SCOPED_TRACE(file);
        // This overload takes no folders and uses the process's own search order.
        const fs::path found = Resources::findResource(file);
        ASSERT_FALSE(found.empty());
        std::error_code error;
        // The file found may be spelled through .. or a link, so the comparison is by identity and
        // not by text.
        EXPECT_TRUE(fs::equivalent(found, shipped / file, error));

        IconTexture icon;
        ASSERT_TRUE(Resources::loadIcon(canvas.renderer, file, icon, true));
        EXPECT_EQ(icon.width, 128);
        EXPECT_EQ(icon.height, 128);
        // The 128 x 128 icon is shrunk to 8 x 8, so the sampled corner stands for a 16 x 16 block
        // of the picture.
        canvas.draw(icon.texture);
        EXPECT_EQ(canvas.at(0, 0), red) << "the page around the symbol is transparent";
        release(icon);
    }
}

// The interface's colours are what reaches the screen: a button and a text field of the running interface
// are drawn in them, not in Dear ImGui's own scheme.
TEST(ResourcesStyle, ControlsAreDrawnInTheInterfaceColours) {
    ImVec4 button, field, ownButton, ownField;
    {
        ImGuiContext* scratch = ImGui::CreateContext();
        // Creating a context does not replace one that is already current, so the scratch one is
        // selected explicitly.
        ImGui::SetCurrentContext(scratch);
        // Dear ImGui's own colours have to be read before applyStyle() overwrites them.
        ownButton = ImGui::GetStyle().Colors[ImGuiCol_Button];
        ownField = ImGui::GetStyle().Colors[ImGuiCol_FrameBg];
        Resources::applyStyle();
        // The colours are copied by value, so they remain valid after the scratch context is
        // destroyed.
        button = ImGui::GetStyle().Colors[ImGuiCol_Button];
        field = ImGui::GetStyle().Colors[ImGuiCol_FrameBg];
        ImGui::DestroyContext(scratch);
    }

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    std::optional<FileBrowser::ItemRect> browse, filter;
    // The callback asks for more turns while turn is below 5 and overwrites both rectangles each
    // time, so the positions used below are those of its last call.
    h.run([&](int turn) {
        browse = h.gui().fileBrowser().itemRect("Browse");
        filter = h.gui().fileBrowser().itemRect("##file_filter");
        return turn < 5;
    });
    // Both controls must have been laid out, since the rectangles are dereferenced below.
    ASSERT_TRUE(browse && filter);

    // Just inside the left edge at mid-height: clear of the rounded corners and of the label or hint.
    const auto shownAt = [&](const FileBrowser::ItemRect& r) {
        return h.pixel(static_cast<int>(r.minX) + 3, static_cast<int>((r.minY + r.maxY) * 0.5f));
    };
    const auto expectColour = [](const GuiHarness::Pixel& p, const ImVec4& c, const ImVec4& own) {
        // Rounds to the nearest byte instead of cutting off: 0.5 becomes 128.
        const auto byte = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
        EXPECT_NEAR(p.r, byte(c.x), 2);
        EXPECT_NEAR(p.g, byte(c.y), 2);
        EXPECT_NEAR(p.b, byte(c.z), 2);
        // A pixel within 2 of Dear ImGui's colour in each channel would differ by at most 6 in
        // total, so a sum above 12 rules that colour out.
        EXPECT_GT(std::abs(p.r - byte(own.x)) + std::abs(p.g - byte(own.y)) + std::abs(p.b - byte(own.z)), 12)
            << "Dear ImGui's own colour would look the same";
    };
    {
        SCOPED_TRACE("Browse button");
        expectColour(shownAt(*browse), button, ownButton);
    }
    {
        SCOPED_TRACE("filter field");
        expectColour(shownAt(*filter), field, ownField);
    }
}
