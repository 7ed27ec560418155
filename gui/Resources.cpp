/*
 * Finds the program's font and pictures by trying an ordered list of places, and prepares them,
 * with the colours and spacing, for Dear ImGui and SDL. searchRoots collects the starting folders;
 * resourceFolders and fontCandidates turn them into candidates without checking that they exist,
 * and the first regular file wins. A font is then checked before the atlas gets it, and a picture
 * is decoded, cleaned up and uploaded as a texture. The overloads that take no roots or folders
 * gather the roots afresh on each call. applyStyle and the font loading need a current ImGui
 * context.
 */
#include "gui/Resources.h"

#include <SDL.h>
#include <imgui.h>
#include <stb_truetype.h>

#include <climits>
#include <cstdint>
#include <string>
#include <system_error>

#include "common/Diagnostics.h"
#include "common/WholeFile.h"
#include "gui/IconCleaner.h"
#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

const fs::path fontFile = fs::path("external") / "imgui" / "misc" / "fonts" / "Karla-Regular.ttf";
const fs::path installedFontFile = fs::path("fonts") / "Karla-Regular.otf";
const fs::path debianFontFile = fs::path("fonts") / "truetype" / "karla" / "Karla-Regular.otf";
const fs::path dataFolderName = "kelvora";
// Larger files are not fonts we would want: Karla is 60 KB, and stb_truetype takes offsets as int.
constexpr std::size_t maximumFontBytes = 64u << 20;

// Where the program keeps its data among the shared folders, in search order.
std::vector<fs::path> dataFolders(const Resources::SearchRoots& roots) {
    std::vector<fs::path> folders;
    // Joining an empty installedData would add the executable's own folder; an absolute one
    // replaces the executable's folder, as path joining does.
    if (!roots.executableFolder.empty() && !roots.installedData.empty())
        folders.push_back(roots.executableFolder / roots.installedData);
    if (!roots.userDataFolder.empty()) folders.push_back(roots.userDataFolder / dataFolderName);
    for (const fs::path& system : roots.systemDataFolders)
        if (!system.empty()) folders.push_back(system / dataFolderName);
    return folders;
}

// Compares the paths as text, without touching the disk. For the folder /b/out, /b/out/bin gives
// bin and is inside, the folder itself gives a dot and counts as inside, and /b/outer starts with
// .. and is not.
bool isInside(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// The caller must know that at + 3 lies inside data. Each byte is widened before the shift; 00 00
// 01 2C gives 300.
std::uint32_t bigEndian32(const std::vector<unsigned char>& data, std::size_t at) {
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
           std::uint32_t{data[at + 3]};
}

// Dear ImGui aborts the program when the font atlas meets data stb_truetype cannot take, instead of
// reporting a failure. So the file is read and checked first with the same stb_truetype calls the atlas
// makes, after checking that its table directory lies inside the file; a file that fails keeps the
// built-in font in use.
bool fontFileUsable(const fs::path& file) {
    std::string bytes;
    if (!whole_file::read(file.string(), maximumFontBytes, bytes).empty()) return false;
    const std::vector<unsigned char> data(bytes.begin(), bytes.end());
    if (data.size() < 12) return false;
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    // A negative offset means no font was recognised; in a collection the first font starts past
    // 0, so the 12-byte header is checked from there.
    if (offset < 0 || static_cast<std::size_t>(offset) + 12 > data.size()) return false;
    // The table count is two bytes, high byte first, and each directory record takes 16 bytes: 17
    // tables at offset 0 end the directory at 12 + 272 = 284.
    const std::size_t tables = (std::size_t{data[offset + 4]} << 8) | data[offset + 5];
    const std::size_t directoryEnd = static_cast<std::size_t>(offset) + 12 + 16 * tables;
    if (directoryEnd > data.size()) return false;
    for (std::size_t entry = static_cast<std::size_t>(offset) + 12; entry < directoryEnd; entry += 16) {
        // A record holds the table's offset at byte 8 and its length at byte 12. The sum is 64-bit
        // because in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
        const std::uint64_t tableEnd = std::uint64_t{bigEndian32(data, entry + 8)} + bigEndian32(data, entry + 12);
        if (tableEnd > data.size()) return false;
    }
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data.data(), offset) != 0;
}

// With an error code, a missing or unreadable path gives false instead of an exception; links are
// followed.
bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::status(path, error));
}

}  // namespace

std::vector<fs::path> Resources::resourceFolders(const Path& workingFolder, const Path& executableFolder) {
    std::vector<Path> folders;
    if (!workingFolder.empty()) {
        folders.push_back(workingFolder / "resources");
        folders.push_back(workingFolder / "Core" / "resources");
    }
    if (!executableFolder.empty()) {
        folders.push_back(executableFolder / "resources");
        folders.push_back(executableFolder / ".." / "resources");
        folders.push_back(executableFolder / ".." / ".." / "resources");
    }
    return folders;
}

std::vector<fs::path> Resources::fontCandidates(const Path& workingFolder, const Path& executableFolder) {
    std::vector<Path> candidates;
    if (!workingFolder.empty()) {
        candidates.push_back(workingFolder / fontFile);
        candidates.push_back(workingFolder / ".." / fontFile);
    }
    if (!executableFolder.empty()) {
        candidates.push_back(executableFolder / fontFile);
        candidates.push_back(executableFolder / ".." / ".." / ".." / fontFile);
    }
    return candidates;
}

std::vector<fs::path> Resources::resourceFolders(const SearchRoots& roots) {
    std::vector<Path> folders = resourceFolders(roots.workingFolder, roots.executableFolder);
    for (const Path& data : dataFolders(roots)) folders.push_back(data);
    // The source tree's resources come last, and only for an executable inside the build folder.
    if (!roots.sourceResources.empty() && isInside(roots.executableFolder, roots.buildFolder))
        folders.push_back(roots.sourceResources);
    return folders;
}

std::vector<fs::path> Resources::fontCandidates(const SearchRoots& roots) {
    std::vector<Path> candidates = fontCandidates(roots.workingFolder, roots.executableFolder);
    // With the system folder /usr/share this tries /usr/share/kelvora/fonts/Karla-Regular.otf, and
    // the loop below tries /usr/share/fonts/truetype/karla/Karla-Regular.otf, which lies outside
    // the program's own folder.
    for (const Path& data : dataFolders(roots)) candidates.push_back(data / installedFontFile);
    for (const Path& system : roots.systemDataFolders)
        if (!system.empty()) candidates.push_back(system / debianFontFile);
    return candidates;
}

fs::path Resources::firstRegularFile(const std::vector<Path>& candidates) {
    for (const Path& candidate : candidates)
        if (isRegularFile(candidate)) return candidate;
    return {};
}

fs::path Resources::findResourceIn(const std::vector<Path>& folders, const Path& relativePath) {
    for (const Path& folder : folders) {
        Path candidate = folder / relativePath;
        if (isRegularFile(candidate)) return candidate;
    }
    return {};
}

fs::path Resources::workingFolder() {
    std::error_code error;
    Path folder = fs::current_path(error);
    return error ? Path() : folder;
}

fs::path Resources::executableFolder() {
    // SDL hands over the string, so it is freed once Path has copied it; null means the folder is
    // unknown.
    char* base = SDL_GetBasePath();
    if (!base) return {};
    Path folder(base);
    SDL_free(base);
    return folder;
}

Resources::SearchRoots Resources::searchRoots() {
    SearchRoots roots;
    roots.workingFolder = workingFolder();
    roots.executableFolder = executableFolder();
    roots.installedData = KELVORA_INSTALLED_DATA;
    roots.userDataFolder = Platform::instance().userDataFolder();
    roots.systemDataFolders = Platform::instance().systemDataFolders();
    // Compared with the executable's folder, which SDL reports with links resolved.
    std::error_code error;
    // Works even when the end of the path does not exist. On an error the cleared folder makes
    // isInside false, which leaves the source resources out.
    roots.buildFolder = fs::weakly_canonical(KELVORA_BUILD_FOLDER, error);
    if (error) roots.buildFolder.clear();
    roots.sourceResources = KELVORA_SOURCE_RESOURCES;
    return roots;
}

std::vector<fs::path> Resources::resourceFolders() { return resourceFolders(searchRoots()); }

std::vector<fs::path> Resources::fontCandidates() { return fontCandidates(searchRoots()); }

fs::path Resources::findResource(const Path& relativePath) { return findResourceIn(resourceFolders(), relativePath); }

// Changes the style of the current ImGui context; colours not set here keep their values. The zero
// window padding lets the panels reach the window's edge.
void Resources::applyStyle() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(0.0f, 0.0f);
    style.WindowRounding = 0.0f;
    style.WindowBorderSize = 0.0f;
    style.ChildRounding = 10.0f;
    style.ChildBorderSize = 0.0f;
    style.PopupRounding = 6.0f;
    style.FramePadding = ImVec2(12.0f, 8.0f);
    style.FrameRounding = 7.0f;
    style.FrameBorderSize = 0.0f;
    style.ItemSpacing = ImVec2(10.0f, 10.0f);
    style.ItemInnerSpacing = ImVec2(8.0f, 6.0f);
    style.ScrollbarRounding = 8.0f;
    style.GrabRounding = 5.0f;

    ImVec4* colors = style.Colors;
    colors[ImGuiCol_Text] = ImVec4(0.91f, 0.92f, 0.94f, 1.0f);
    colors[ImGuiCol_TextDisabled] = ImVec4(0.42f, 0.43f, 0.47f, 1.0f);
    colors[ImGuiCol_WindowBg] = ImVec4(0.035f, 0.038f, 0.045f, 1.0f);
    colors[ImGuiCol_ChildBg] = ImVec4(0.07f, 0.075f, 0.085f, 1.0f);
    colors[ImGuiCol_PopupBg] = ImVec4(0.075f, 0.08f, 0.092f, 0.98f);
    colors[ImGuiCol_Border] = ImVec4(0.19f, 0.2f, 0.23f, 1.0f);
    colors[ImGuiCol_FrameBg] = ImVec4(0.115f, 0.12f, 0.135f, 1.0f);
    colors[ImGuiCol_FrameBgHovered] = ImVec4(0.16f, 0.17f, 0.19f, 1.0f);
    colors[ImGuiCol_FrameBgActive] = ImVec4(0.2f, 0.21f, 0.24f, 1.0f);
    colors[ImGuiCol_TitleBg] = ImVec4(0.035f, 0.038f, 0.045f, 1.0f);
    colors[ImGuiCol_TitleBgActive] = ImVec4(0.035f, 0.038f, 0.045f, 1.0f);
    colors[ImGuiCol_CheckMark] = ImVec4(0.92f, 0.93f, 0.95f, 1.0f);
    colors[ImGuiCol_Button] = ImVec4(0.145f, 0.15f, 0.17f, 1.0f);
    colors[ImGuiCol_ButtonHovered] = ImVec4(0.23f, 0.24f, 0.27f, 1.0f);
    colors[ImGuiCol_ButtonActive] = ImVec4(0.78f, 0.8f, 0.84f, 1.0f);
    colors[ImGuiCol_Header] = ImVec4(0.14f, 0.15f, 0.17f, 1.0f);
    colors[ImGuiCol_HeaderHovered] = ImVec4(0.21f, 0.22f, 0.25f, 1.0f);
    colors[ImGuiCol_HeaderActive] = ImVec4(0.76f, 0.78f, 0.82f, 0.28f);
    colors[ImGuiCol_Separator] = ImVec4(0.19f, 0.2f, 0.23f, 1.0f);
    colors[ImGuiCol_ResizeGrip] = ImVec4(0.44f, 0.46f, 0.5f, 0.35f);
    colors[ImGuiCol_ResizeGripHovered] = ImVec4(0.68f, 0.7f, 0.74f, 0.55f);
    colors[ImGuiCol_ResizeGripActive] = ImVec4(0.9f, 0.91f, 0.94f, 0.85f);
}

void Resources::loadFont() {
    if (!loadFontFrom(fontCandidates()))
        diagnostics::writeLine("No se pudo cargar la fuente Karla; se usa la incorporada");
}

bool Resources::loadFontFrom(const std::vector<Path>& candidates) {
    const Path file = firstRegularFile(candidates);
    // Only the first regular file is considered; if the check turns it down, later candidates are
    // not tried.
    if (file.empty() || !fontFileUsable(file)) return false;
    ImGuiIO& io = ImGui::GetIO();
    // Latin-1 as before, and the dashes and quotation marks of General Punctuation that messages use.
    static const ImWchar glyphs[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    // The ranges are inclusive pairs ended by 0, and static because the atlas keeps the pointer
    // until it is built.
    ImFont* font = io.Fonts->AddFontFromFileTTF(file.c_str(), 15.0f, nullptr, glyphs);
    if (!font) return false;
    io.FontDefault = font;
    return true;
}

std::optional<DecodedImage> Resources::loadIconPixels(const Path& file, bool fillEnclosed) {
    std::optional<DecodedImage> image = Platform::instance().decodeImageFile(file);
    if (!image) return std::nullopt;
    // The background goes first, so the optional fill works on the already cleared picture.
    clearLightBackground(image->pixels, image->width, image->height);
    if (fillEnclosed) fillEnclosedTranslucent(image->pixels, image->width, image->height);
    return image;
}

bool Resources::loadIcon(SDL_Renderer* renderer, const Path& relativePath, IconTexture& icon, bool fillEnclosed) {
    return loadIconFrom(renderer, resourceFolders(), relativePath, icon, fillEnclosed);
}

bool Resources::loadIconFrom(SDL_Renderer* renderer, const std::vector<Path>& folders, const Path& relativePath,
                             IconTexture& icon, bool fillEnclosed) {
    // With no renderer the icon keeps its old texture; a later failure leaves it without one.
    if (!renderer) return false;
    if (icon.texture) {
        SDL_DestroyTexture(icon.texture);
        icon = IconTexture{};
    }
    const Path file = findResourceIn(folders, relativePath);
    if (file.empty()) return false;
    std::optional<DecodedImage> image = loadIconPixels(file, fillEnclosed);
    // The row length in bytes, width * 4, must fit an int; a width of 64 gives 256.
    if (!image || image->width > INT_MAX / 4) return false;

    SDL_Texture* texture = nullptr;
    // The surface borrows the pixels without copying them, so image must outlive it. RGBA32 means
    // the bytes R, G, B, A in that order on any processor.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image->pixels.data(), image->width, image->height, 32,
                                                              image->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface) {
        texture = SDL_CreateTextureFromSurface(renderer, surface);
        SDL_FreeSurface(surface);
    }
    if (!texture) return false;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // From here icon holds the only handle to the texture; the next load into the same icon
    // destroys it.
    icon = IconTexture{texture, image->width, image->height};
    return true;
}
