#include "gui/Resources.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const fs::path systemKarla = "/usr/share/fonts/truetype/karla/Karla-Regular.otf";
const fs::path fontTail = fs::path("external") / "imgui" / "misc" / "fonts" / "Karla-Regular.ttf";

void copyFile(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

using Pixel = std::array<std::uint8_t, 4>;

// Saves `rows` (one character a pixel: 'W' opaque white, '#' opaque black, '.' transparent) as an RGBA PNG.
void writePng(const fs::path& file, const std::vector<std::string>& rows) {
    const int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
    std::vector<std::uint8_t> bytes;
    for (const std::string& row : rows)
        for (char c : row) {
            const Pixel p = c == 'W' ? Pixel{255, 255, 255, 255} : c == '#' ? Pixel{0, 0, 0, 255} : Pixel{0, 0, 0, 0};
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
    fs::create_directories(file.parent_path());
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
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
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Canvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    // Fills with opaque red, then draws `texture` over the whole canvas.
    void draw(SDL_Texture* texture) {
        SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    Pixel at(int x, int y) const {
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]};
    }
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

constexpr Pixel red{255, 0, 0, 255};
constexpr Pixel white{255, 255, 255, 255};
constexpr Pixel black{0, 0, 0, 255};

void release(IconTexture& icon) {
    if (icon.texture) SDL_DestroyTexture(icon.texture);
    icon = IconTexture{};
}

const char* const iconFiles[] = {"controles/izquierda.png", "controles/boton-de-play.png", "controles/pausa.png",
                                 "controles/derecha.png", "controles/detener.png"};

}  // namespace

TEST(ResourcesTest, ResourceFoldersComeInSearchOrder) {
    const fs::path cwd = "/work/dir", base = "/opt/kelvora/bin/";
    EXPECT_EQ(Resources::resourceFolders(cwd, base),
              (std::vector<fs::path>{cwd / "resources", cwd / "Core" / "resources", base / "resources",
                                     base / ".." / "resources", base / ".." / ".." / "resources"}));
    EXPECT_EQ(Resources::resourceFolders(cwd, {}),
              (std::vector<fs::path>{cwd / "resources", cwd / "Core" / "resources"}));
    EXPECT_EQ(Resources::resourceFolders({}, base),
              (std::vector<fs::path>{base / "resources", base / ".." / "resources", base / ".." / ".." / "resources"}));
}

TEST(ResourcesTest, FontCandidatesComeInSearchOrder) {
    const fs::path cwd = "/work/dir", base = "/opt/kelvora/bin/";
    const std::vector<fs::path> all = Resources::fontCandidates(cwd, base);
    EXPECT_EQ(all, (std::vector<fs::path>{cwd / fontTail, cwd / ".." / fontTail, base / fontTail,
                                          base / ".." / ".." / ".." / fontTail}));
    EXPECT_EQ(all[0].string(), "/work/dir/external/imgui/misc/fonts/Karla-Regular.ttf");
    EXPECT_EQ(all[3].string(), "/opt/kelvora/bin/../../../external/imgui/misc/fonts/Karla-Regular.ttf");
    EXPECT_EQ(Resources::fontCandidates({}, {}).size(), 0u);
}

TEST(ResourcesTest, ResourceSearchTakesTheFirstFolderHoldingTheFile) {
    TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const fs::path cwd = temp.path() / "work";
    const fs::path base = temp.path() / "opt" / "kelvora" / "bin";
    fs::create_directories(cwd);
    fs::create_directories(base);
    const std::vector<fs::path> folders = Resources::resourceFolders(cwd, base);
    const fs::path relative = "controles/pausa.png";
    for (const fs::path& folder : folders) TempFolder::write(folder / relative, "icon");

    // Removing the winner each time shows that every folder is searched, in order.
    for (const fs::path& folder : folders) {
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
    TempFolder::write(base / "resources" / "controles" / "detener.png", "next to the executable");
    TempFolder::write(cwd / "resources" / "controles" / "detener.png", "in the working folder");
    EXPECT_EQ(Resources::findResourceIn(Resources::resourceFolders(cwd, base), "controles/detener.png"),
              cwd / "resources" / "controles" / "detener.png");
}

TEST(ResourcesTest, OnlyRegularFilesCountLinksFollowed) {
    TempFolder temp;
    const fs::path first = temp.path() / "first", second = temp.path() / "second", third = temp.path() / "third";
    const std::vector<fs::path> folders{first, second, third};
    fs::create_directories(first / "controles" / "pausa.png");  // a folder of that name
    fs::create_directories(second / "controles");
    fs::create_symlink(temp.path() / "nowhere.png", second / "controles" / "pausa.png");  // dangling link
    TempFolder::write(temp.path() / "real.png", "icon");
    fs::create_directories(third / "controles");
    fs::create_symlink(temp.path() / "real.png", third / "controles" / "pausa.png");
    EXPECT_EQ(Resources::findResourceIn(folders, "controles/pausa.png"), third / "controles" / "pausa.png");
}

TEST(ResourcesTest, FontIsSearchedThreeLevelsAboveTheExecutableAndOneAboveTheWorkingFolder) {
    TempFolder temp;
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

    TempFolder::write(elsewhere / fontTail, "font");
    EXPECT_EQ(Resources::firstRegularFile(Resources::fontCandidates(elsewhere, base)), elsewhere / fontTail);
}

class ResourcesImGuiTest : public testing::Test {
protected:
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override { ImGui::DestroyContext(context); }
    // Builds the atlas as the renderer backend does on the first frame.
    bool buildAtlas() {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        return pixels && width > 0 && height > 0;
    }
    ImGuiContext* context = nullptr;
};

TEST_F(ResourcesImGuiTest, FirstExistingFontBecomesTheDefaultAt15Pixels) {
    ASSERT_TRUE(fs::exists(systemKarla)) << "the fonts-karla package provides the interface font";
    TempFolder temp;
    const fs::path font = temp.path() / "second" / "Karla-Regular.ttf";
    copyFile(systemKarla, font);
    copyFile(systemKarla, temp.path() / "third" / "Karla-Regular.ttf");

    EXPECT_TRUE(Resources::loadFontFrom({temp.path() / "first" / "Karla-Regular.ttf", font,
                                         temp.path() / "third" / "Karla-Regular.ttf"}));
    ImGuiIO& io = ImGui::GetIO();
    ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
    EXPECT_EQ(io.Fonts->ConfigData[0].SizePixels, 15.0f);
    ASSERT_NE(io.FontDefault, nullptr);
    ASSERT_TRUE(buildAtlas());
    EXPECT_EQ(io.FontDefault->FontSize, 15.0f);
    EXPECT_NE(io.FontDefault->FindGlyphNoFallback(U'A'), nullptr);
}

TEST_F(ResourcesImGuiTest, DamagedFontLeavesTheBuiltInFontAndLaterCandidatesUntried) {
    TempFolder temp;
    const fs::path good = temp.path() / "good" / "Karla-Regular.ttf";
    copyFile(systemKarla, good);
    std::string truncated;
    {
        std::ifstream in(systemKarla, std::ios::binary);
        truncated.resize(2000);
        in.read(truncated.data(), static_cast<std::streamsize>(truncated.size()));
    }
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
        EXPECT_FALSE(Resources::loadFontFrom({bad, good}));
        ImGuiIO& io = ImGui::GetIO();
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
    const fs::path expected = Resources::firstRegularFile(Resources::fontCandidates());
    Resources::loadFont();
    ImGuiIO& io = ImGui::GetIO();
    if (expected.empty()) {
        EXPECT_EQ(io.Fonts->ConfigData.Size, 0);
    } else {
        ASSERT_EQ(io.Fonts->ConfigData.Size, 1);
        EXPECT_NE(io.FontDefault, nullptr);
        EXPECT_NE(std::string(io.Fonts->ConfigData[0].Name).find(expected.filename().string()), std::string::npos);
    }
}

TEST_F(ResourcesImGuiTest, ApplyStyleSetsTheInterfaceLookAndKeepsTheRest) {
    const ImGuiStyle defaults = ImGui::GetStyle();
    Resources::applyStyle();
    const ImGuiStyle& style = ImGui::GetStyle();

    struct Size {
        const char* name;
        float got, want;
    };
    const Size sizes[] = {
        {"WindowPadding.x", style.WindowPadding.x, 0}, {"WindowPadding.y", style.WindowPadding.y, 0},
        {"WindowRounding", style.WindowRounding, 0},   {"WindowBorderSize", style.WindowBorderSize, 0},
        {"ChildRounding", style.ChildRounding, 10},    {"ChildBorderSize", style.ChildBorderSize, 0},
        {"PopupRounding", style.PopupRounding, 6},     {"FramePadding.x", style.FramePadding.x, 12},
        {"FramePadding.y", style.FramePadding.y, 8},   {"FrameRounding", style.FrameRounding, 7},
        {"FrameBorderSize", style.FrameBorderSize, 0}, {"ItemSpacing.x", style.ItemSpacing.x, 10},
        {"ItemSpacing.y", style.ItemSpacing.y, 10},    {"ItemInnerSpacing.x", style.ItemInnerSpacing.x, 8},
        {"ItemInnerSpacing.y", style.ItemInnerSpacing.y, 6}, {"ScrollbarRounding", style.ScrollbarRounding, 8},
        {"GrabRounding", style.GrabRounding, 5},
    };
    for (const Size& s : sizes) EXPECT_EQ(s.got, s.want) << s.name;

    struct Colour {
        ImGuiCol index;
        ImVec4 want;
    };
    const Colour colours[] = {
        {ImGuiCol_Text, {0.91f, 0.92f, 0.94f, 1.0f}},
        {ImGuiCol_TextDisabled, {0.42f, 0.43f, 0.47f, 1.0f}},
        {ImGuiCol_WindowBg, {0.035f, 0.038f, 0.045f, 1.0f}},
        {ImGuiCol_ChildBg, {0.07f, 0.075f, 0.085f, 1.0f}},
        {ImGuiCol_PopupBg, {0.075f, 0.08f, 0.092f, 0.98f}},
        {ImGuiCol_Border, {0.19f, 0.2f, 0.23f, 1.0f}},
        {ImGuiCol_FrameBg, {0.115f, 0.12f, 0.135f, 1.0f}},
        {ImGuiCol_FrameBgHovered, {0.16f, 0.17f, 0.19f, 1.0f}},
        {ImGuiCol_FrameBgActive, {0.2f, 0.21f, 0.24f, 1.0f}},
        {ImGuiCol_TitleBg, {0.035f, 0.038f, 0.045f, 1.0f}},
        {ImGuiCol_TitleBgActive, {0.035f, 0.038f, 0.045f, 1.0f}},
        {ImGuiCol_CheckMark, {0.92f, 0.93f, 0.95f, 1.0f}},
        {ImGuiCol_Button, {0.145f, 0.15f, 0.17f, 1.0f}},
        {ImGuiCol_ButtonHovered, {0.23f, 0.24f, 0.27f, 1.0f}},
        {ImGuiCol_ButtonActive, {0.78f, 0.8f, 0.84f, 1.0f}},
        {ImGuiCol_Header, {0.14f, 0.15f, 0.17f, 1.0f}},
        {ImGuiCol_HeaderHovered, {0.21f, 0.22f, 0.25f, 1.0f}},
        {ImGuiCol_HeaderActive, {0.76f, 0.78f, 0.82f, 0.28f}},
        {ImGuiCol_Separator, {0.19f, 0.2f, 0.23f, 1.0f}},
        {ImGuiCol_ResizeGrip, {0.44f, 0.46f, 0.5f, 0.35f}},
        {ImGuiCol_ResizeGripHovered, {0.68f, 0.7f, 0.74f, 0.55f}},
        {ImGuiCol_ResizeGripActive, {0.9f, 0.91f, 0.94f, 0.85f}},
    };
    bool changed[ImGuiCol_COUNT] = {};
    for (const Colour& c : colours) {
        changed[c.index] = true;
        const ImVec4 got = style.Colors[c.index];
        EXPECT_TRUE(got.x == c.want.x && got.y == c.want.y && got.z == c.want.z && got.w == c.want.w)
            << ImGui::GetStyleColorName(c.index);
    }
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        if (changed[i]) continue;
        const ImVec4 got = style.Colors[i], was = defaults.Colors[i];
        EXPECT_TRUE(got.x == was.x && got.y == was.y && got.z == was.z && got.w == was.w)
            << ImGui::GetStyleColorName(i) << " keeps the dark scheme";
    }
    EXPECT_EQ(style.Alpha, defaults.Alpha);
    EXPECT_EQ(style.ScrollbarSize, defaults.ScrollbarSize);
    EXPECT_EQ(style.GrabMinSize, defaults.GrabMinSize);
    EXPECT_EQ(style.IndentSpacing, defaults.IndentSpacing);
    EXPECT_EQ(style.TabRounding, defaults.TabRounding);
    EXPECT_EQ(style.PopupBorderSize, defaults.PopupBorderSize);
}

TEST(ResourcesIconTest, IconBecomesABlendedTextureOfTheCleanedPixels) {
    TempFolder temp;
    const fs::path resources = temp.path() / "resources";
    writePng(resources / "controles" / "ring.png", {"WWWWW", "W###W", "W###W", "W###W", "WWWWW"});
    Canvas canvas(5, 5);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();

    IconTexture icon;
    ASSERT_TRUE(Resources::loadIconFrom(canvas.renderer, {temp.path() / "missing", resources}, "controles/ring.png",
                                        icon, true));
    ASSERT_NE(icon.texture, nullptr);
    EXPECT_EQ(icon.width, 5);
    EXPECT_EQ(icon.height, 5);
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    EXPECT_EQ(SDL_GetTextureBlendMode(icon.texture, &mode), 0);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);

    canvas.draw(icon.texture);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool ring = x == 0 || y == 0 || x == 4 || y == 4;
            EXPECT_EQ(canvas.at(x, y), ring ? red : black) << x << "," << y;
        }
    release(icon);
}

TEST(ResourcesIconTest, EnclosedHoleIsFilledOnlyWhenAsked) {
    TempFolder temp;
    const fs::path resources = temp.path() / "resources";
    writePng(resources / "controles" / "hole.png", {".....", ".###.", ".#.#.", ".###.", "....."});
    Canvas canvas(5, 5);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();

    for (bool fillEnclosed : {false, true}) {
        SCOPED_TRACE(fillEnclosed);
        IconTexture icon;
        ASSERT_TRUE(Resources::loadIconFrom(canvas.renderer, {resources}, "controles/hole.png", icon, fillEnclosed));
        canvas.draw(icon.texture);
        EXPECT_EQ(canvas.at(2, 2), fillEnclosed ? white : red);
        EXPECT_EQ(canvas.at(1, 1), black);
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
    const IconTexture loaded = icon;

    EXPECT_FALSE(Resources::loadIconFrom(nullptr, {resources}, "controles/pausa.png", icon, true));
    EXPECT_EQ(icon.texture, loaded.texture);
    EXPECT_EQ(icon.width, 3);
    EXPECT_EQ(icon.height, 3);

    // A reload releases the old texture first, so a failure leaves nothing behind.
    EXPECT_FALSE(Resources::loadIconFrom(canvas.renderer, {resources}, "controles/detener.png", icon, true));
    EXPECT_EQ(icon.texture, nullptr);
    EXPECT_EQ(icon.width, 0);
    EXPECT_EQ(icon.height, 0);

    ASSERT_TRUE(Resources::loadIconFrom(canvas.renderer, {resources}, "controles/pausa.png", icon, true));
    EXPECT_FALSE(Resources::loadIconFrom(canvas.renderer, {resources}, "controles/izquierda.png", icon, true));
    EXPECT_EQ(icon.texture, nullptr);
    EXPECT_EQ(icon.width, 0);
}

TEST(ResourcesIconTest, WithoutAnyResourceFolderEveryIconStaysNull) {
    TempFolder temp;
    Canvas canvas(4, 4);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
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
        const fs::path found = Resources::findResource(file);
        ASSERT_FALSE(found.empty());
        std::error_code error;
        EXPECT_TRUE(fs::equivalent(found, shipped / file, error));

        IconTexture icon;
        ASSERT_TRUE(Resources::loadIcon(canvas.renderer, file, icon, true));
        EXPECT_EQ(icon.width, 128);
        EXPECT_EQ(icon.height, 128);
        canvas.draw(icon.texture);
        EXPECT_EQ(canvas.at(0, 0), red) << "the page around the symbol is transparent";
        release(icon);
    }
}
